#!/usr/bin/env python3
"""Decodes every entry of the old code pages' line-break tables with Python's codec for its code
page and fails on any entry that is not exactly one character, so a mistyped byte in a table
shows up as a non-character instead of a silently wrong break.

Usage: check_old_break_tables.py path/to/ELocalLineBreak.cpp
"""
import re
import sys

CODECS = {10: "cp950", 11: "cp936", 12: "cp932", 13: "cp949"}
LEAD, RANGE = 1, 2

# Codes in the tables that no codec assigns a character to.
UNASSIGNED = {11: {0x80}, 12: set(range(0x879F, 0x87B6)) | set(range(0x87BD, 0x87C2))}


def entries(byte_list):
    """Yields each code of a byte list (lead x 256 + trail; trail alone under lead 0)."""
    lead, i = 0, 0
    while i < len(byte_list) and byte_list[i] != 0:
        b = byte_list[i]
        if b == LEAD:
            lead, i = byte_list[i + 1], i + 2
        elif b == RANGE:
            for trail in range(byte_list[i + 1], byte_list[i + 2] + 1):
                yield (lead << 8) | trail
            i += 3
        else:
            yield (lead << 8) | b
            i += 1
    if i >= len(byte_list):
        raise ValueError("byte list without its terminating 0")


def code_bytes(code):
    return bytes([code >> 8, code & 0xFF]) if code > 0xFF else bytes([code])


def main(source_path):
    source = open(source_path, encoding="utf-8").read()
    tables = re.findall(r"const uint8_t k(\w+?)Page(1[0-3])\[\] = \{([^}]*)\};", source)
    if len(tables) != 16:
        print(f"expected 16 old tables, found {len(tables)}")
        return 1
    failures, checked = [], 0
    for name, page, body in tables:
        page = int(page)
        values = [int(v, 16) for v in re.findall(r"0x[0-9A-Fa-f]+", body)]
        for code in entries(values):
            checked += 1
            if code in UNASSIGNED.get(page, ()):
                continue
            try:
                text = code_bytes(code).decode(CODECS[page])
            except UnicodeDecodeError:
                text = None
            if text is None or len(text) != 1:
                failures.append(f"{name} page {page}: 0x{code:X} decodes to {text!r}")
    for line in failures:
        print(line)
    print(f"{checked} entries checked, {len(failures)} not one character")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
