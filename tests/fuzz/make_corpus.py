#!/usr/bin/env python3
"""Writes the seed corpus of the request fuzz target (tests/fuzz/corpus/request).

Each seed is what request_fuzz.cpp reads: a kind byte, then for the request
kinds a sequence of {u16 little-endian length, request bytes}. The requests
are built here from the wire format (big-endian fields), one seed per kind of
block and per kind of fault, so that the fuzzer starts from messages the
manager accepts and from each way a message can be wrong.
"""
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "request")


def be16(*vs):
    return b"".join(struct.pack(">H", v & 0xFFFF) for v in vs)


def f32(v):
    return struct.pack(">f", v)


def msg(msg_id, robj, body, count, pn_length=None):
    if pn_length is None:
        pn_length = 12 + len(body) - 6
    return bytes([0, 4, 12, 0]) + be16(pn_length) + bytes([robj, 2, 0x5A, msg_id]) + be16(count) + body


def ctrl(robj, blocks, **kw):
    body = b"".join(be16(i, 4 + len(p)) + p for i, p in blocks)
    return msg(27, robj, body, len(blocks), **kw)


def read(ids, robj=16):
    return msg(29, robj, be16(*ids), len(ids))


def seq(kind, *reqs):
    return bytes([kind]) + b"".join(struct.pack("<H", len(r)) + r for r in reqs)


def peq(n):
    b = be16(n, 1)
    for k in range(n):
        b += be16(k & 1, 100 * (k + 1)) + f32(-1.5 * k) + f32(0.7 + k) + be16(k % 3)
    return b


def drc_bands(n):
    return b"".join(be16(1 if k % 5 else 0, 500 * k, 100, 20, 200, 90, -3, 70, 2, 50, 5, 0, -9) for k in range(n))


def mbdrc(n):
    return be16(n, -140) + f32(1.0) + drc_bands(n)


def wdrc(n):
    return be16(n, -130) + f32(1.5) + be16(1, 1) + drc_bands(n)


PARAMS = [
    (0x00, be16(1, 384, 0, 0, 1)), (0x08, be16(1, 10, 200, 15000)), (0x10, be16(1, 10)),
    (0x20, be16(1, 10, 110, -10, -30, 102)), (0x28, be16(1)), (0x30, be16(1, 3, 4, -10, 1)),
    (0x38, be16(1, 2)), (0x40, be16(1, 2) + f32(0.02) + be16(30)), (0x44, be16(1, 640, 160, 1, 1)),
    (0x88, be16(1, 10, 110, -6, -60, 102)), (0x98, be16(1) + f32(-27.0)), (0xA8, be16(1)),
    (0xE2, bytes([22, 0, 3])), (0xE3, bytes([16])), (0xE4, bytes([0, 15, 0, 0, 16])),
]
OBJ_BASE = {13: 0x00, 8: 0x08, 14: 0x10, 11: 0x18, 9: 0x20, 22: 0x28, 24: 0x30, 23: 0x38, 20: 0x40,
            26: 0x44, 12: 0x80, 10: 0x88, 17: 0x90, 18: 0x94, 7: 0x98, 19: 0xA8}

seeds = {
    "read_config": seq(0, read([0xF0])),
    "read_config_mcps": seq(0, read([0xF0, 0xF1, 0xF0, 0xF0])),
    "dsp_params": seq(0, ctrl(16, PARAMS)),
    "dsp_bands": seq(0, ctrl(16, [(0x18, peq(16)), (0x80, peq(3)), (0x90, mbdrc(17))]), read([0xF0])),
    "dsp_wdrc65": seq(0, ctrl(16, [(0x94, wdrc(65))]), read([0xF0])),
    "dsp_switches": seq(0, ctrl(16, [(i, b"\x01") for i in (0x01, 0x09, 0x99, 0xA1, 0xD9, 0x45, 0x03, 0x41, 0xF2, 0xE1)]
                                 + [(0xE0, bytes(range(14)))] * 3)),
    "dsp_config": seq(0, ctrl(16, [(0x10, be16(0, 99)), (0xF0, b"\x00"), (0xF0, b"\x01"), (0xF0, b"\x02")])),
    "objects": seq(0, *[ctrl(o, [(b, PARAMS[0][1] if b == 0 else be16(1, 2)), (b + 1, b"\x01"), (b + 3, b"\x00"),
                                 (0x55, b"\x00")]) for o, b in OBJ_BASE.items()],
                   ctrl(21, [(0xA1, b"\x01")]), ctrl(25, [(0xD9, b"\x01")]), ctrl(15, [(0x55, b"\x01")])),
    "user": seq(0, ctrl(1, [(0xD0, b"\x01\x02"), (0x55, b"")])),
    "too_many_blocks": seq(0, ctrl(16, [(0x100 + i, b"\x00") for i in range(25)] + [(0x99, bytes([i])) for i in range(41)])),
    "bad_blocks": seq(0, ctrl(16, [(0x98, b"\x00" * 5), (0x18, be16(17) + bytes(2 + 14 * 17)), (0x80, be16(2, 0) + bytes(14)),
                                   (0x94, be16(66) + bytes(10 + 26 * 66)), (0x99, b""), (0xE0, bytes(13))])),
    "bad_structure": seq(0, ctrl(16, [(0x98, be16(1) + f32(1.0))], pn_length=40),
                         ctrl(16, [(0x98, be16(1) + f32(1.0))])[:-3], msg(27, 16, be16(0x98, 2) + be16(1, 2), 2),
                         read([0xF0])[:-1], msg(29, 16, be16(0xF0), 9), b"\x00" * 11),
    "volume": seq(4, bytes([0, 4, 4, 0, 0, 16, 7, 1, 0, 27]) + be16(1, 0x98, 10, 1) + f32(-27.0)),
    "refusals": seq(3, ctrl(16, PARAMS + [(0x18, peq(16)), (0x94, wdrc(17))]), ctrl(7, [(0x98, be16(1) + f32(2.0))])),
    # Stored records: the offset of the patch, then its bytes.
    "stored_peq_bands": bytes([1]) + struct.pack("<H", 12 + 20 * 10 + 4) + be16(200)[::-1],
    "stored_wdrc_bands": bytes([1]) + struct.pack("<H", 12 + 20 * 79 + 9) + bytes([66]),
    "stored_mbdrc": bytes([1]) + struct.pack("<H", 12 + 20 * 44) + bytes([0xFF] * 10 + [18, 0]),
    # Whole stored records, header included: type, size, then the image
    # (its layout version first); each header field right and wrong.
    "record_header_ok": bytes([5]) + struct.pack("<HHI", 0, 4336, 0x14052001) + bytes(64),
    "record_other_type": bytes([5]) + struct.pack("<HHI", 1, 4336, 0x14052001) + bytes(16),
    "record_other_size": bytes([5]) + struct.pack("<HHI", 0, 4335, 0x14052001) + bytes(16),
    "record_other_version": bytes([5]) + struct.pack("<HHI", 0, 4336, 0x14052002) + bytes(16),
    "record_erased": bytes([5]) + bytes([0xFF] * 8),
}

os.makedirs(OUT, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)
print(f"{len(seeds)} seeds in {OUT}")
