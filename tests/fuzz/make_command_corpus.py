#!/usr/bin/env python3
"""Writes the seed corpus of the command channel fuzz target
(tests/fuzz/corpus/command).

Each seed is what command_fuzz.cpp reads: a set-up byte (bit 0 audio active,
bit 1 the controller address reported, bits 2-7 the piece size), then
messages as the channel carries them after its channel byte: the type (a
command id, or 0xFF for a host audio frame), the payload length
little-endian, the payload. One seed per kind of command and per way a
message can be wrong.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "command")


def msg(kind, payload, length=None):
    if isinstance(payload, str):
        payload = payload.encode()
    n = len(payload) if length is None else length
    return bytes([kind]) + struct.pack("<H", n) + payload


SEEDS = {
    "scan_name": (0x00, [msg(0, "scan start -n AB"), msg(0, "scan stop")]),
    "scan_addr": (0x00, [msg(0, "scan start -a AABBCCDDEEFF 1"), msg(0, "scan start -n")]),
    "scan_long_name": (0x04, [msg(0, "scan start -n " + "N" * 30)]),
    "connect": (0x00, [msg(1, "x AABBCCDDEEFF 1"), msg(2, "DISCONNECT 0"), msg(2, "DISCONNECT"), msg(3, "CANCEL")]),
    "media": (0x00, [msg(k, "MEDIA") for k in range(4, 12)]),
    "get": (0x02, [msg(12, "GET_APP"), msg(25, "GET_ADDRESS"), msg(25, "")]),
    "audio_cfg": (0x00, [msg(13, "AUDIO configure -m 16_2_1"), msg(13, "AUDIO configure -r"),
                         msg(13, "AUDIO configure -c " + "c" * 40)]),
    "scan_source": (0x00, [msg(14, "SCAN_SOURCE start"), msg(14, "SCAN_SOURCE stop"),
                           msg(15, "GET_STREAMS 112233445566 0 3")]),
    "listen": (0x00, [msg(16, "LISTEN 112233445566 1 2 A1B2C3 4294967295"), msg(16, "LISTEN stop"),
                      msg(16, "LISTEN pause"), msg(16, "LISTEN 1 1 1 A1B2C3D4 123456789")]),
    "broadcast": (0x00, [msg(17, "BROADCAST configure -k 00112233445566778899AABBCCDDEEFF"),
                         msg(17, "BROADCAST configure -p secretcode"),
                         msg(17, "BROADCAST configure -p 01234567890123456789"),
                         msg(17, "BROADCAST start"), msg(17, "BROADCAST stop")]),
    "call": (0x00, [msg(20, "CALL " + w) for w in ("accept", "terminate", "in", "out", "answer", "hold")]),
    "misc": (0x00, [msg(k, "W") for k in (18, 19, 21, 22, 23, 24, 26)] +
             [msg(27, "ENABLE 2_channels"), msg(27, "ENABLE adv"), msg(28, "EXIT")]),
    "unknown": (0x00, [msg(0x1D, "NOPE with words"), msg(0x80, "x" * 25)]),
    "long_words": (0x00, [msg(1, "w" * 25 + " " + "a" * 25 + " 1 2 3 4 5 6 7")]),
    "zero_bytes": (0x00, [msg(0, b"scan\0start -n AB"), msg(12, b"\0\0\0")]),
    "audio_frames": (0x01, [msg(0xFF, b"\x01\x00" + bytes(range(40))), msg(0xFF, b"\x02"),
                            msg(0xFF, b"")]),
    "audio_inactive": (0x00, [msg(0xFF, b"\x05\x00abc")]),
    "pieces": (0x0C, [msg(12, "GET_APP"), msg(1, "CONNECT 010203040506 0")]),
    "short_payload": (0x00, [msg(12, "GET", length=40)]),
    "too_long": (0x00, [msg(12, "", length=0xFFFF)]),
    # More than the buffers hold, the payload made of what looks like an HCI
    # event (a disconnection): it must be read past, never parsed as one.
    "no_buffer": (0x00, [msg(12, b"\x04\x05\x04\x00\x40\x00\x13" * 4, length=0xF000)]),
    "longest_no_buffer": (0x00, [msg(0xFF, b"\x04\x05\x04\x00\x40\x00\x13" * 4, length=0xFFFF)]),
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, (setup, messages) in SEEDS.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(bytes([setup]) + b"".join(messages))


if __name__ == "__main__":
    main()
