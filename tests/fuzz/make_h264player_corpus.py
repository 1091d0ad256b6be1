#!/usr/bin/env python3
"""Writes the seeds of fuzz_h264player from the H.264 FLV test file: runs of its packets in the
target's input form (a byte whose low bit says audio, a 16-bit big-endian length, the bytes).

    tests/fuzz/make_h264player_corpus.py tests/host/streamplayer/data/flv_h264_aac.flv tests/fuzz/h264player_corpus
"""
import os
import struct
import sys


def flv_tags(path):
    data = open(path, "rb").read()
    at = struct.unpack(">I", data[5:9])[0] + 4
    while at + 11 <= len(data):
        kind = data[at]
        size = int.from_bytes(data[at + 1:at + 4], "big")
        body = data[at + 11:at + 11 + size]
        if len(body) < size:
            break
        if kind in (8, 9):
            yield kind, body
        at += 11 + size + 4


def packet(kind, body):
    body = body[:0xFFFF]
    return bytes([1 if kind == 8 else 0]) + struct.pack(">H", len(body)) + body


def main():
    source, folder = sys.argv[1], sys.argv[2]
    tags = list(flv_tags(source))
    video = [t for t in tags if t[0] == 9]
    audio = [t for t in tags if t[0] == 8]
    seeds = {
        "start": tags[:8],
        "video_head": video[:4],
        "audio_head": audio[:6],
        "mixed_small": [t for t in tags[:40] if len(t[1]) < 600],
    }
    os.makedirs(folder, exist_ok=True)
    for name, chosen in seeds.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(b"".join(packet(kind, body) for kind, body in chosen))


if __name__ == "__main__":
    main()
