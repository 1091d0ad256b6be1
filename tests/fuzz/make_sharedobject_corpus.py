#!/usr/bin/env python3
"""Writes the seeds of fuzz_sharedobject: stored "KPSO" records of versions 2, 3 and 4 for an
object named "prefs", each with a data section of AMF0 members (numbers, strings, a nested
object, an array, a date and a reference back to the data object).

Usage: make_sharedobject_corpus.py OUTPUT_DIR
"""
import os
import struct
import sys


def s16(text):
    data = text.encode()
    return struct.pack(">H", len(data)) + data


def number(value):
    return b"\x00" + struct.pack(">d", value)


def string(text):
    return b"\x02" + s16(text)


def obj(members):
    return b"\x03" + b"".join(s16(k) + v for k, v in members) + b"\x00\x00\x09"


def strict_array(values):
    return b"\x0a" + struct.pack(">I", len(values)) + b"".join(values)


def date(ms):
    return b"\x0b" + struct.pack(">dh", ms, 0)


def reference(index):
    return b"\x07" + struct.pack(">H", index)


def record(version, name, members):
    body = b"KPSO" + struct.pack(">H", version)
    if version == 4:
        body += struct.pack(">I", 0)
    body += s16(name) + struct.pack(">I", 0)
    for key, value in members:
        body += s16(key) + value + b"\x00"
    return struct.pack(">H", (2 << 6) | 0x3F) + struct.pack(">I", len(body)) + body


SETS = {
    "numbers": [("n", number(42)), ("m", number(-0.5))],
    "mixed": [("s", string("text")), ("o", obj([("a", number(1)), ("b", string("x"))])),
              ("arr", strict_array([number(1), number(2), number(3)])), ("d", date(1234567890000.0))],
    "self": [("self", reference(0)), ("n", number(3))],
    "empty": [],
}


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for version in (2, 3, 4):
        for label, members in SETS.items():
            with open(os.path.join(out, "v%d_%s.kpso" % (version, label)), "wb") as handle:
                handle.write(record(version, "prefs", members))


if __name__ == "__main__":
    main()
