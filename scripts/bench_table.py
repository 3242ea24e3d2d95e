#!/usr/bin/env python3
"""The table scripts/bench prints at its end.

Reads the ctest log of the bench run (the lines ZV_BENCH|table|row|column|value
the scenario suites' bench cases print, tests/support/scenario_bench.h), the
kernel benchmark's JSON and the callgrind function lists of each audio graph's
bench case streaming one and two seconds, and prints one table per kind of
figure.
"""
import json
import os
import re
import sys

CODEC_OBJECTS = re.compile(r"lib(lc3|sbc|speexdsp)\.so")
LINE = re.compile(r"^\s*([\d,]+)\s+\(\s*[\d.]+%\)\s+(.*?):(.*?)(?: \[(.*)\])?\s*$")
PARTS = ["codec libraries", "rest of firmware", "simulator", "test harness", "C and C++ libraries"]


def split_instructions(root, path):
    """Instructions of a callgrind function list by where they ran."""
    parts = dict.fromkeys(PARTS, 0)
    for line in open(path, errors="replace"):
        m = LINE.match(line)
        if not m:
            continue
        ir = int(m.group(1).replace(",", ""))
        f = m.group(2)
        if f.startswith("=>") or f == "PROGRAM TOTALS":
            continue  # a call arc of an annotated source, the total
        obj = m.group(4) or ""
        # Paths relative to the build tree (the compiler cache's base
        # directory makes them so) are taken from there.
        full = os.path.normpath(f if f.startswith("/") else os.path.join(root, "build", "sim-release", f))
        if f.startswith("?"):
            full = ""
        rel = os.path.relpath(full, root) if full.startswith(root + os.sep) else ""
        if full and not rel:
            # Compiled in another checkout (the compiler cache is shared): the
            # longest tail of the path that names a file of this tree.
            pieces = full.split(os.sep)
            for i in range(1, len(pieces)):
                tail = os.path.join(*pieces[i:])
                if os.path.isfile(os.path.join(root, tail)):
                    rel = tail
                    break
        if CODEC_OBJECTS.search(obj) or rel.startswith("audio_codec/cvsd/"):
            parts["codec libraries"] += ir
        elif rel.startswith("tests/"):
            parts["test harness"] += ir
        elif rel.startswith("sim/"):
            parts["simulator"] += ir
        elif rel and not rel.startswith(".."):
            parts["rest of firmware"] += ir
        else:
            parts["C and C++ libraries"] += ir
    return parts

TITLES = {
    "speed": "Scenarios, steady state: virtual seconds per second of CPU time (one core)",
    "tickless": "Tickless step per sleep: entry (its wait for the system timer included) and exit, virtual us",
    "heap": "Scheduler heap in the streaming scenario (bytes)",
    "graph": "Audio graphs: instructions per frame while streaming (callgrind, two seconds less one)",
    "kernel": "Kernel on the simulated board",
}


def main(root, log_path, rtos_json, graphs_path):
    tables = {}
    order = []
    for line in open(log_path, errors="replace"):
        m = re.search(r"ZV_BENCH\|([^|]*)\|([^|]*)\|([^|]*)\|(.*)$", line.rstrip("\n"))
        if not m:
            continue
        table, row, col, value = m.groups()
        if table not in tables:
            tables[table] = ({}, [], [])
            order.append(table)
        cells, rows, cols = tables[table]
        if row not in rows:
            rows.append(row)
        if col not in cols:
            cols.append(col)
        cells[(row, col)] = value
    try:
        data = json.load(open(rtos_json))
        for b in data.get("benchmarks", []):
            if b.get("name") == "BM_ContextSwitch" and "per_switch" in b:
                tables.setdefault("kernel", ({}, [], []))
                if "kernel" not in order:
                    order.append("kernel")
                cells, rows, cols = tables["kernel"]
                rows.append("context switch")
                cols.append("host ns per switch")
                cells[("context switch", "host ns per switch")] = "%.1f" % (b["per_switch"] * 1e9)
    except (OSError, ValueError):
        pass
    periods = {r: int(v) for (r, c), v in tables.pop("frame", ({}, [], []))[0].items()}
    if "frame" in order:
        order.remove("frame")
    try:
        graph_lines = [l.rstrip("\n").split("|") for l in open(graphs_path) if l.strip()]
    except OSError:
        graph_lines = []
    for g in graph_lines:
        name, one, two = g[0], g[1], g[2]
        if name not in periods:
            continue
        frames = 1e6 / periods[name]  # in the one second between the runs
        a, b = split_instructions(root, one), split_instructions(root, two)
        if "graph" not in tables:
            tables["graph"] = ({}, [], [])
            order.append("graph")
        cells, rows, cols = tables["graph"]
        rows.append(name)
        for p in PARTS:
            if p not in cols:
                cols.append(p)
            cells[(name, p)] = "%.0f" % ((b[p] - a[p]) / frames)
    if "heap" in tables:
        cells, rows, cols = tables["heap"]
        cols.append("used at most")
        for r in rows:
            try:
                size = int(cells[(r, "heap size")])
                low = int(cells[(r, "minimum ever free")])
                cells[(r, "used at most")] = "%d (%.0f %%)" % (size - low, 100.0 * (size - low) / size)
            except (KeyError, ValueError):
                pass
    print()
    print("=" * 78)
    for t in order:
        cells, rows, cols = tables[t]
        print()
        print(TITLES.get(t, t))
        widths = [max([len("")] + [len(r) for r in rows])]
        for c in cols:
            widths.append(max([len(c)] + [len(cells.get((r, c), "")) for r in rows]))
        print("  " + "".ljust(widths[0]) + "".join("  " + c.rjust(w) for c, w in zip(cols, widths[1:])))
        for r in rows:
            print("  " + r.ljust(widths[0]) + "".join("  " + cells.get((r, c), "-").rjust(w)
                                                      for c, w in zip(cols, widths[1:])))
    print()


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else "", sys.argv[4] if len(sys.argv) > 4 else "")
