#!/usr/bin/env python3
"""Rewrites ffmpeg-made MP4 files into forms ffmpeg does not write (run from this folder):
- mp4_large_boxes.mp4 (from mp4_h264base_aac_faststart.mp4): 64-bit box sizes (moov and
  mdat), co64 chunk offsets in place of stco, and a pdin box;
- mp4_two_audio.mp4 (from mp4_h264base_aac_moovatend.mp4): the audio track twice;
- mp4_description_change.mp4 (from the same): the audio track's sample description twice,
  the second used from the third chunk on.
The last two keep the moov box behind the media data, so every sample keeps its offset."""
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


def find(boxes, kind):
    for box in boxes:
        if box[0] == kind:
            return box
    return None


def audio_trak(moov):
    traks = [box for box in moov[2] if box[0] == b"trak"]
    return traks[1]


def stbl_of(trak):
    return find(find(find(trak[2], b"mdia")[2], b"minf")[2], b"stbl")


def two_audio():
    source = open("mp4_h264base_aac_moovatend.mp4", "rb").read()
    boxes = parse(source, 0, len(source))
    moov = find(boxes, b"moov")
    trak = audio_trak(moov)
    moov[2].insert(moov[2].index(trak) + 1, trak)
    open("mp4_two_audio.mp4", "wb").write(plain(boxes))


def plain(boxes):
    out = b""
    for kind, body, children in boxes:
        if children is not None:
            body = plain(children)
        out += struct.pack(">I4s", len(body) + 8, kind) + body
    return out


def description_change():
    source = open("mp4_h264base_aac_moovatend.mp4", "rb").read()
    boxes = parse(source, 0, len(source))
    stbl = stbl_of(audio_trak(find(boxes, b"moov")))
    stsd = find(stbl[2], b"stsd")
    entry = stsd[1][8:]
    stsd[1] = stsd[1][:4] + struct.pack(">I", 2) + entry + entry
    stsc = find(stbl[2], b"stsc")
    count = struct.unpack(">I", stsc[1][4:8])[0]
    runs = [struct.unpack(">III", stsc[1][8 + 12 * i:20 + 12 * i]) for i in range(count)]
    chunks = struct.unpack(">I", find(stbl[2], b"stco")[1][4:8])[0]
    per_chunk = []
    for chunk in range(1, chunks + 1):
        per_chunk.append([run[1] for run in runs if run[0] <= chunk][-1])
    entries = []
    for chunk, samples in enumerate(per_chunk, 1):
        description = 1 if chunk < 3 else 2
        if not entries or entries[-1][1:] != (samples, description):
            entries.append((chunk, samples, description))
    stsc[1] = stsc[1][:4] + struct.pack(">I", len(entries)) + b"".join(struct.pack(">III", *e) for e in entries)
    open("mp4_description_change.mp4", "wb").write(plain(boxes))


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
    two_audio()
    description_change()


main()
