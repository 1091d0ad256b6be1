#!/usr/bin/env python3
"""Writes the reference tables of the string native tests from Python's own string
operations, with a fixed seed so that the files are reproducible.

Texts are UTF-16 code units written in hex and joined by '.', '-' for the empty text.
Only units outside the surrogate range are drawn, so a Python index is a unit index.
"""
import random

rng = random.Random(20261215)

ALPHABET = [0x61, 0x62, 0x2C, 0x20, 0xE9, 0x4E2D, 0x416, 0x20AC, 0xFFFD]


def random_unit():
    if rng.random() < 0.7:
        return rng.choice(ALPHABET)
    while True:
        unit = rng.randint(1, 0xFFFF)
        if not 0xD800 <= unit <= 0xDFFF:
            return unit


def random_text(max_length):
    return "".join(chr(random_unit()) for _ in range(rng.randint(0, max_length)))


def units(text):
    return ".".join("%04x" % ord(c) for c in text) if text else "-"


def write_slices(out):
    for _ in range(300):
        text = random_text(12)
        start = rng.randint(-15, 15)
        if rng.random() < 0.3:
            out.write("%s %d u %s\n" % (units(text), start, units(text[start:])))
        else:
            end = rng.randint(-15, 15)
            out.write("%s %d %d %s\n" % (units(text), start, end, units(text[start:end])))


def write_splits(out):
    for _ in range(300):
        text = random_text(14)
        if text and rng.random() < 0.6:
            at = rng.randrange(len(text))
            separator = text[at:at + rng.randint(1, 2)]
        else:
            separator = random_text(2) or ","
        parts = text.split(separator)
        out.write("%s %s %d %s\n" % (units(text), units(separator), len(parts), " ".join(units(p) for p in parts)))


def write_finds(out):
    for _ in range(300):
        text = random_text(12)
        if text and rng.random() < 0.6:
            at = rng.randrange(len(text))
            search = text[at:at + rng.randint(0, 3)]
        else:
            search = random_text(2)
        if rng.random() < 0.4:
            out.write("%s %s u %d %d\n" % (units(text), units(search), text.find(search), text.rfind(search)))
            continue
        start = rng.randint(0, 14)
        # The last match that begins at start or before it.
        last = text.rfind(search, 0, start + len(search))
        out.write("%s %s %d %d %d\n" % (units(text), units(search), start, text.find(search, start), last))


DIGITS = "0123456789abcdefghijklmnopqrstuvwxyz"


def write_parse_ints(out):
    for _ in range(300):
        radix = rng.randint(2, 36)
        # Values stay below 2**53, where a double holds every integer.
        longest = 1
        while radix ** (longest + 1) < 2 ** 53:
            longest += 1
        while True:
            digits = "".join(rng.choice(DIGITS[:radix]) for _ in range(rng.randint(1, longest)))
            digits = "".join(c.upper() if rng.random() < 0.5 else c for c in digits)
            # A leading "0x" is a hex prefix to the script's parseInt whatever the radix.
            if not digits.lower().startswith("0x"):
                break
        text = rng.choice(["", "-", "+"]) + digits
        out.write("%d %s %d\n" % (radix, text, int(text, radix)))


def escaped(data):
    keep = set(b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")
    return "".join(chr(b) if b in keep else "%%%02X" % b for b in data) or "-"


def write_escapes(out):
    for _ in range(200):
        data = bytes(rng.randint(1, 255) for _ in range(rng.randint(0, 16)))
        out.write("%s %s\n" % (data.hex() or "-", escaped(data)))


for name, writer in [("slice.txt", write_slices), ("split.txt", write_splits), ("find.txt", write_finds),
                     ("parseint.txt", write_parse_ints), ("escape.txt", write_escapes)]:
    with open(name, "w") as out:
        writer(out)
