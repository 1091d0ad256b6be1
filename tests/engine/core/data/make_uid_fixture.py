#!/usr/bin/env python3
"""Writes uid_movie.swf, a one-frame SWF 7 movie (uncompressed, 320x240 stage, a background
colour so its bytes are not trivial), and uid_movie.md5, the lowercase MD5 hex digest of its
bytes as hashlib computes it: the root movie's global id the player must report."""
import hashlib
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
# Stage rectangle 0..6400 x 0..4800 twips in 15-bit fields.
bits = "01111" + format(0, "015b") + format(6400, "015b") + format(0, "015b") + format(4800, "015b")
bits += "0" * (-len(bits) % 8)
rect = bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
body = rect + struct.pack("<HH", 12 << 8, 1)
body += struct.pack("<H", (9 << 6) | 3) + bytes([0x33, 0x66, 0x99])  # SetBackgroundColor
body += struct.pack("<H", 1 << 6)  # ShowFrame
body += struct.pack("<H", 0)  # End
movie = b"FWS" + bytes([7]) + struct.pack("<I", 8 + len(body)) + body
with open(os.path.join(here, "uid_movie.swf"), "wb") as out:
    out.write(movie)
with open(os.path.join(here, "uid_movie.md5"), "w") as out:
    out.write(hashlib.md5(movie).hexdigest() + "\n")
