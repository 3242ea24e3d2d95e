#!/usr/bin/env python3
"""Writes the seeds of the BR/EDR profile fuzz targets (corpus/avdtp,
corpus/avrcp, corpus/rfcomm): records of an operation byte, a length byte
and the bytes, as the targets read them, following a peer's main exchanges."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def rec(op, data=b""):
    data = bytes(data)
    return bytes([op, len(data)]) + data


def write(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


SBC = [0x07, 0x06, 0x00, 0x00, 0x21, 0x15, 0x02, 0x35]
RTP = bytes([0x80, 0x60, 0x00, 0x01, 0, 0, 0, 0, 1, 2, 3, 4, 0x01, 0x9C, 0xBD, 0x3B, 0x11])

stream = (rec(0, [0x10, 0x01]) + rec(0, [0x20, 0x0C, 0x04]) +
          rec(0, [0x30, 0x03, 0x04, 0x04, 0x01, 0x00] + SBC + [0x08, 0x00]) +
          rec(0, [0x40, 0x06, 0x04]) + rec(2) + rec(6) + rec(0, [0x50, 0x07, 0x04]) + rec(5, [1]) +
          rec(1, RTP) + rec(1, RTP) + rec(0, [0x60, 0x09, 0x04]) + rec(0, [0x70, 0x07, 0x04]) + rec(5, [0]) +
          rec(0, [0x80, 0x08, 0x04]) + rec(3, [1]) + rec(8))
write("avdtp", "stream_life", stream)
write("avdtp", "abort_and_lost", stream[:60] + rec(0, [0x90, 0x0A, 0x04]) + rec(4) + rec(2) +
      rec(0, [0x10, 0x03, 0x04, 0x04, 0x01, 0x00] + SBC))
write("avdtp", "refused", rec(0, [0x10, 0x05, 0x04] + SBC) + rec(0, [0x10, 0x20]) + rec(7, [0xC2]) +
      rec(0, [0x30, 0x03, 0x04, 0x04, 0x01, 0x00] + SBC) + rec(0, [0x12, 0x0D]))


def avctp(label, frame, response=False):
    return [(label << 4) | (2 if response else 0), 0x11, 0x0E] + frame


def vendor(ctype, pdu, params, pkt=0):
    return [ctype, 0x48, 0x00, 0x00, 0x19, 0x58, pdu, pkt, 0, len(params)] + params


ctl = (rec(1) + rec(0, avctp(0, vendor(0x0C, 0x10, [0x03, 0x03, 0x01, 0x02, 0x0D]), True)) + rec(2, [0x0D]) +
       rec(0, avctp(1, vendor(0x0F, 0x31, [0x0D, 0x30]), True)) +
       rec(0, avctp(1, vendor(0x0D, 0x31, [0x0D, 0x40]), True)) + rec(3) +
       rec(0, avctp(3, vendor(0x0C, 0x30, [0, 0, 0, 1, 0, 0, 0, 1, 1]), True)) + rec(5, [2]) + rec(4) +
       rec(0, avctp(4, vendor(0x0C, 0x20, [2, 0, 0, 0, 1, 0, 0x6A, 0, 4], 1), True)) +
       rec(0, avctp(5, vendor(0x0C, 0x20, [ord(c) for c in "Song"], 3), True)))
write("avrcp", "controller", ctl)
tg = (rec(0, avctp(0, vendor(0x00, 0x50, [0x40]))) + rec(0, avctp(1, vendor(0x03, 0x31, [0x0D, 0, 0, 0, 0]))) +
      rec(8, [0x50]) + rec(0, avctp(2, [0x00, 0x48, 0x7C, 0x41, 0x00])) +
      rec(0, avctp(3, [0x01, 0xFF, 0x30, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF])) + rec(0, avctp(4, vendor(0x01, 0x30, []))) +
      rec(6, [0x44]) + rec(7) + rec(10) + rec(11))
write("avrcp", "target", tg)


def at(s):
    return s.encode()


slc = bytes([0x00]) + (rec(1, at("\r\n+BRSF: 3585\r\n\r\nOK\r\n")) + rec(1, at("\r\nOK\r\n")) +
                       rec(1, at("\r\n+CIND: (\"service\",(0,1)),(\"call\",(0,1)),(\"callsetup\",(0-3))\r\n")) +
                       rec(1, at("\r\nOK\r\n")) + rec(1, at("\r\n+CIND: 1,0,0\r\n\r\nOK\r\n")) +
                       rec(1, at("\r\nOK\r\n")) + rec(1, at("\r\n+CHLD: (0,1,2)\r\n\r\nOK\r\n")) +
                       rec(1, at("\r\nOK\r\n")) + rec(1, at("\r\n+BIND: (1,2)\r\n\r\nOK\r\n")) +
                       rec(1, at("\r\n+BIND: 2,1\r\n\r\nOK\r\n")) + rec(1, at("\r\nOK\r\n\r\nOK\r\n\r\nOK\r\n")))
write("rfcomm", "service_level", slc)
call = slc + (rec(1, at("\r\n+CIEV: 3,1\r\n\r\nRING\r\n\r\n+CLIP: \"+15551234\",145\r\n")) + rec(10, [50]) +
              rec(1, at("\r\nOK\r\n\r\n+CIEV: 2,1\r\n\r\n+BCS: 2\r\n")) + rec(1, at("\r\nOK\r\n")) + rec(4, [2]) +
              rec(5, [60]) + rec(8, [1]) + rec(6, [0x01, 0x08] + [0] * 58) + rec(6, [0x01, 0x38] + [0] * 58) +
              rec(9, at("12345")) + rec(1, at("\r\nOK\r\n\r\n+VGS: 9\r\n")) + rec(7) + rec(13))
write("rfcomm", "call", call)
raw = bytes([0x80]) + (rec(0, [0x03, 0x3F, 0x01, 0x1C]) + rec(0, [0x03, 0xEF, 0x15, 0x83, 0x11, 0x02, 0xF0, 0, 0, 0x7F, 0,
                                                                   0, 0x07, 0x70]) +
                       rec(0, [0x0B, 0x3F, 0x01, 0x59]) + rec(0, [0x03, 0xEF, 0x09, 0xE3, 0x05, 0x0B, 0x8D, 0x70]) +
                       rec(0, [0x0B, 0x53, 0x01, 0x00]))
write("rfcomm", "raw_frames", raw)
