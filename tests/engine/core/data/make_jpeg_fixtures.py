#!/usr/bin/env python3
"""Writes the source picture of the JPEG fixtures: a 40x24 PPM with a red-to-blue
horizontal ramp and a green vertical ramp, so decoded pixels can be checked by position."""
import sys

W, H = 40, 24
out = bytearray(b"P6\n%d %d\n255\n" % (W, H))
for y in range(H):
    for x in range(W):
        r = 255 * x // (W - 1)
        g = 255 * y // (H - 1)
        b = 255 - r
        out += bytes((r, g, b))
sys.stdout.buffer.write(out)
