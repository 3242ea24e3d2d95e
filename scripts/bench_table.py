#!/usr/bin/env python3
"""The table scripts/bench prints at its end.

Reads the ctest log of the bench run (the lines ZV_BENCH|table|row|column|value
the scenario suites' bench cases print, tests/support/scenario_bench.h) and
the kernel benchmark's JSON, and prints one table per kind of figure.
"""
import json
import re
import sys

TITLES = {
    "speed": "Scenarios, steady state: virtual seconds per second of CPU time (one core)",
    "tickless": "Tickless step per sleep: entry (its wait for the system timer included) and exit, virtual us",
    "heap": "Scheduler heap in the streaming scenario (bytes)",
    "kernel": "Kernel on the simulated board",
}


def main(log_path, rtos_json):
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
    main(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else "")
