#!/usr/bin/env python3
"""Writes the seed corpus of the SWF-reading fuzz target into corpus/: a tiny movie, its
compressed twin, a movie with FileAttributes and Metadata, one whose tags carry RECT,
MATRIX, CXFORM and SOUNDINFO bodies, the baseline JPEG fixture of the foundation tests and
the two movies of the player-core tests made by an outside writer."""
import os
import shutil
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus")
STAGE = bytes.fromhex("7800055F00000FA000")  # RECT 0, 11000, 0, 8000


def tag(code, body, long_form=False):
    if len(body) < 0x3F and not long_form:
        return struct.pack("<H", code << 6 | len(body)) + body
    return struct.pack("<HI", code << 6 | 0x3F, len(body)) + body


def movie(version, tags, compressed=False):
    body = STAGE + struct.pack("<HH", 0x0C00, 1) + b"".join(tags) + tag(0, b"")
    length = 8 + len(body)
    if compressed:
        return b"CWS" + bytes([version]) + struct.pack("<I", length) + zlib.compress(body)
    return b"FWS" + bytes([version]) + struct.pack("<I", length) + body


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


os.makedirs(OUT, exist_ok=True)
tiny = movie(6, [tag(1, b"")])
write("tiny.swf", tiny)
write("tiny_cws.swf", movie(6, [tag(1, b"")], compressed=True))
write("metadata.swf", movie(8, [tag(69, bytes([0x10, 0, 0, 0])), tag(77, b"<rdf:RDF>seed</rdf:RDF>\0"), tag(1, b"")]))
records = [
    tag(9, bytes.fromhex("2794380000")),                      # RECT -1, 2, -8, 7
    tag(26, bytes.fromhex("C500018000 89CAF800".replace(" ", ""))),  # MATRIX
    tag(23, bytes.fromhex("E5FE8080193FE007FC00")),           # CXFORM with alpha
    tag(15, bytes.fromhex("2F10000000200000000300") + bytes([2]) + bytes(16)),  # SOUNDINFO
    tag(43, b"label\0", long_form=True),
    tag(1, b""),
]
write("records.swf", movie(8, records))
write("records_cws.swf", movie(8, records, compressed=True))
shutil.copy(os.path.join(HERE, "..", "engine", "core", "data", "ramp.jpg"), os.path.join(OUT, "ramp.jpg"))
for name in ("ffmpeg_mjpeg.swf", "ffmpeg_flv1_mp3.swf"):
    shutil.copy(os.path.join(HERE, "..", "engine", "core", "data", name), os.path.join(OUT, name))
