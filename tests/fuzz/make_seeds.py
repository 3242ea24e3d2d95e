#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets other than the request and SBC
ones (tests/fuzz/corpus/<target>): hci, le, rpmsg, codec.

hci seeds: a set-up byte (bits 0-1: none, connected, paired and discovered,
streaming; bits 2-7 the piece size) and H4 packets from the controller.
le seeds: a set-up byte, then records {type, length, bytes} as le_fuzz.cpp
reads them. The handles are those of cis_acceptor_fw's server as the
harness configures it: PAC records 8, locations 11, available contexts 14,
supported contexts 17, the sink ASE 21 (its CCC 22), the control point 24
(its CCC 25).
rpmsg seeds: a byte whose bit 0 makes the host hold what it gets, then
records {type, length, bytes} as rpmsg_fuzz.cpp reads them; the endpoints
are at 1024 on both sides.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

ASE, ASE_CCC, CP, CP_CCC, PAC = 21, 22, 24, 25, 8


def u16(*vs):
    return b"".join(struct.pack("<H", v & 0xFFFF) for v in vs)


def rec(kind, body):
    return bytes([kind, len(body)]) + bytes(body)


def att(*pdus):
    return b"".join(rec(1, bytes(p)) for p in pdus)


def write(hdl, value):
    return bytes([0x12]) + u16(hdl) + bytes(value)


def event(code, params):
    return bytes([4, code, len(params)]) + bytes(params)


def le_event(params):
    return event(0x3E, params)


CODEC = [0x01, 1, 1, 2, 2, 0x06, 0, 0, 0, 0, 10, 2, 1, 3, 2, 2, 1, 3, 4, 0x28, 0]
QOS = [0x02, 1, 1, 1, 1] + list(struct.pack("<I", 10000)[:3]) + [0, 2] + list(u16(40)) + [2] + list(u16(20)) + \
    list(struct.pack("<I", 20000)[:3])
ENABLE = [0x03, 1, 1, 4, 3, 2, 4, 0]
DISABLE = [0x05, 1, 1]
RELEASE = [0x08, 1, 1]
CIS_REQ = [0x1A] + list(u16(0x0040, 0x0060)) + [1, 1]


def iso(seq, payload, status=0, ts=False):
    head = (struct.pack("<I", 1000 * seq) if ts else b"") + u16(seq, len(payload) | (status << 14))
    return rec(6, bytes([2 | (4 if ts else 0)]) + head + bytes(payload))


def le_seeds():
    conn = [0x0A, 0] + list(u16(0x0040)) + [1, 0, 1, 2, 3, 4, 5, 6] + [0] * 12 + list(u16(24, 0, 400)) + [0]
    return {
        "discovery": bytes([2]) + att([0x02, 0xF7, 0x00], [0x10, 1, 0, 0xFF, 0xFF, 0x00, 0x28],
                                      [0x08, 1, 0, 0xFF, 0xFF, 0x03, 0x28], [0x04, 1, 0, 0xFF, 0xFF]),
        "pac_reads": bytes([2]) + att([0x0A] + list(u16(PAC)), [0x0C] + list(u16(PAC, 5)), [0x0A] + list(u16(11)),
                                      [0x0A] + list(u16(14)), [0x0A] + list(u16(17)), [0x08, 1, 0, 0xFF, 0xFF, 0xC9, 0x2B]),
        "pac_writes": bytes([2]) + att(write(11, [1, 0, 0, 0]), write(9, [1, 0]), write(PAC, [0]), [0x52] + list(u16(11)) + [2, 0, 0, 0]),
        "ase_stream": bytes([2]) + att(write(ASE_CCC, [1, 0]), write(CP_CCC, [1, 0]), write(CP, CODEC), write(CP, QOS),
                                       write(CP, ENABLE), [0x0A] + list(u16(ASE))) + rec(4, bytes(CIS_REQ)),
        "ase_twice": bytes([2]) + att(write(CP, CODEC[:1] + [2] + CODEC[2:] + CODEC[2:]), write(CP, [0x05, 2, 1, 1]),
                                      [0x1E], [0x06, 1, 0, 0xFF, 0xFF, 0x00, 0x28, 0x4E, 0x18]),
        "streaming": bytes([3]) + iso(0, range(40)) + iso(1, range(40), ts=True) + iso(2, [], status=2) +
                     iso(3, range(60)) + rec(7, b"\x03") + att(write(CP, DISABLE), write(CP, RELEASE)) +
                     rec(5, bytes([0x05, 0]) + u16(0x0060) + b"\x13"),
        "smp": bytes([1]) + rec(2, bytes([0x01, 0x03, 0x00, 0x09, 0x10, 0x07, 0x07])) + rec(2, bytes([0x05, 0x05])) +
               rec(5, bytes([0x08, 0]) + u16(0x0040) + b"\x01") + rec(7, b"\x64"),
        "link_events": bytes([1]) + rec(4, bytes([0x03, 0]) + u16(0x0040, 40, 0, 500)) +
                       rec(4, bytes([0x07]) + u16(0x0040, 251, 2120, 251, 2120)) +
                       rec(4, bytes([0x06]) + u16(0x0040, 6, 12, 0, 400)) + rec(3, u16(5) + bytes([0x12, 1, 16, 0])) +
                       rec(5, bytes([0x13, 1]) + u16(0x0040, 1)) + rec(5, bytes([0x05, 0]) + u16(0x0040) + b"\x13"),
        "no_link": bytes([0]) + rec(0, le_event(conn)) + att([0x0A, 3, 0]),
        "bond": bytes([6]) + bytes(range(60)) + bytes([0, 3, 1, 0, 1, 0, 1, 4, 0]) + att([0x0A] + list(u16(ASE))) +
                rec(7, b"\x01"),
        "raw_after_link": bytes([3]) + rec(0, bytes([5]) + u16(0x2060, 8) + bytes(8)) + rec(0, bytes([2, 0x40, 0x20, 1])),
    }


def hci_seeds():
    conn = le_event([0x0A, 0] + list(u16(0x0040)) + [1, 0, 1, 2, 3, 4, 5, 6] + [0] * 12 + list(u16(24, 0, 400)) + [0])
    acl = bytes([2]) + u16(0x2040, 7) + u16(3, 4) + bytes([0x0A, 3, 0])
    return {
        "idle_events": bytes([0]) + event(0x0E, [1, 0x03, 0x0C, 0]) + event(0x0F, [0, 1, 0x06, 0x04]) + event(0x10, [0]) + conn,
        "connected_acl": bytes([1 | (3 << 2)]) + acl + bytes([2]) + u16(0x1040, 2) + b"\x00\x01",
        "encrypted_mix": bytes([2]) + acl + event(0x08, [0, 0x40, 0, 1]) + event(0x05, [0, 0x40, 0, 0x13]),
        "streaming_iso": bytes([3 | (1 << 2)]) + bytes([5]) + u16(0x2060, 44) + u16(7, 40) + bytes(40) +
                         bytes([5]) + u16(0x6060, 8) + struct.pack("<I", 5) + u16(8, 0x8000),
        "bad_types": bytes([2]) + bytes([0, 9, 0xFF, 3, 4]) + event(0xFF, [1] * 10),
    }


def rpmsg_seeds():
    def hdr(src, dst, n, flags=0):
        return struct.pack("<IIIHH", src, dst, 0, n, flags)

    def msg(payload, used=None, ident=None):
        head = bytes([1]) + struct.pack("<I", ident) if ident is not None else bytes(5)
        n = 16 + len(payload) if used is None else used
        return rec(0, head + u16(n) + hdr(1024, 1024, len(payload)) + payload)

    return {
        "message": bytes([0]) + msg(b"hello") + rec(2, [5]),
        "held": bytes([1]) + msg(b"abcd") + msg(b"efgh") + rec(3, [1]) + rec(3, [0]),
        "bad_id": bytes([0]) + msg(b"wxyz", ident=0x40000000) + rec(2, [3]),
        "long_len": bytes([0]) + rec(0, bytes(5) + u16(400) + hdr(1024, 1024, 300) + b"x"),
        "ns": bytes([0]) + rec(4, b"other" + bytes(27) + struct.pack("<II", 1030, 0)) +
              rec(4, b"zv_ipc" + bytes(26) + struct.pack("<II", 1024, 1)) + rec(5, b""),
        "raw_ring": bytes([0]) + rec(1, u16(164) + bytes([0x22, 0])) + rec(1, u16(2) + bytes([0x7F, 0])) + rec(2, [0x82]),
        "nocopy": bytes([0]) + rec(2, [0x80 | 10]) + rec(2, [0x80 | 120]) + rec(2, [1]) + rec(2, [2]) + rec(2, [3]),
    }


def codec_seeds():
    import random
    rnd = random.Random(20)
    seeds = {
        "cvsd_silence": bytes([0, 59]) + bytes([0x55] * 240),
        "cvsd_ramp": bytes([0, 7]) + bytes([0xFF] * 64 + [0x00] * 64),
        "cvsd_noise": bytes([0, 29]) + bytes(rnd.randrange(256) for _ in range(300)),
    }
    # LC3: the rate bits, the duration bit, then frames of 40 bytes (byte 20),
    # one of them lost.
    for name, mode in (("lc3_16k_10ms", 1 | (1 << 1)), ("lc3_48k_7ms5", 1 | 0x20 | 8), ("lc3_8k", 1), ("lc3_hr", 1 | 0x10)):
        frames = b"".join(bytes(rnd.randrange(256) for _ in range(40)) for _ in range(3))
        seeds[name] = bytes([mode, 20]) + frames + bytes([0xFF]) + bytes(39)
    return seeds


for sub, seeds in (("le", le_seeds()), ("hci", hci_seeds()), ("rpmsg", rpmsg_seeds()), ("codec", codec_seeds())):
    out = os.path.join(HERE, "corpus", sub)
    os.makedirs(out, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
