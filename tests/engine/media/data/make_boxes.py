#!/usr/bin/env python3
"""Rewrites an ffmpeg-made MP4 into the box forms ffmpeg does not write for such a small file:
64-bit box sizes (moov and mdat), co64 chunk offsets in place of stco, and a pdin box.
Writes mp4_large_boxes.mp4 from mp4_h264base_aac_faststart.mp4 (run from this folder)."""
import struct

CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"udta", b"edts", b"dinf"}
LARGE = {b"moov", b"mdat"}


def parse(data, start, end):
    boxes = []
    while start + 8 <= end:
        size, kind = struct.unpack(">I4s", data[start:start + 8])
        header = 8
        if size == 1:
            size = struct.unpack(">Q", data[start + 8:start + 16])[0]
            header = 16
        body = data[start + header:start + size]
        children = parse(data, start + header, start + size) if kind in CONTAINERS else None
        boxes.append([kind, body, children])
        start += size
    return boxes


def serialize(boxes, shift):
    out = b""
    for kind, body, children in boxes:
        if children is not None:
            body = serialize(children, shift)
        elif kind == b"stco":
            count = struct.unpack(">I", body[4:8])[0]
            offsets = struct.unpack(">%dI" % count, body[8:8 + 4 * count])
            kind = b"co64"
            body = body[:8] + b"".join(struct.pack(">Q", o + shift) for o in offsets)
        if kind in LARGE:
            out += struct.pack(">I4sQ", 1, kind, len(body) + 16) + body
        else:
            out += struct.pack(">I4s", len(body) + 8, kind) + body
    return out


def main():
    source = open("mp4_h264base_aac_faststart.mp4", "rb").read()
    boxes = parse(source, 0, len(source))
    # Two pdin entries (rate in bytes per second, initial delay) straight after ftyp.
    pdin = [b"pdin", struct.pack(">I", 0) + struct.pack(">IIII", 50000, 3000, 100000, 1000), None]
    boxes.insert(1, pdin)
    mdat_at = lambda out: out.index(b"mdat") - 4
    old_data = source.index(b"mdat") + 4
    first = serialize(boxes, 0)
    new_data = mdat_at(first) + 16
    open("mp4_large_boxes.mp4", "wb").write(serialize(boxes, new_data - old_data))


main()
