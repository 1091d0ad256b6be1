#!/usr/bin/env python3
"""Writes the audio payloads of an FLV file (each audio tag less its format byte), joined."""
import sys

data = open(sys.argv[1], 'rb').read()
pos = int.from_bytes(data[5:9], 'big') + 4
out = b''
packets = 0
while pos + 11 <= len(data):
    kind = data[pos]
    size = int.from_bytes(data[pos + 1:pos + 4], 'big')
    body = data[pos + 11:pos + 11 + size]
    if kind == 8 and body:
        out += body[1:]
        packets += 1
    pos += 11 + size + 4
open(sys.argv[2], 'wb').write(out)
print(packets, 'packets')
