#!/usr/bin/env python3
"""Writes the seeds of fuzz_videoadapter from the runner's test movies with embedded video:
each seed picks a codec, sends metadata, asks the configuration, decodes a few real frames,
fetches rows, changes the rectangle and sends commands.

usage: make_videoadapter_corpus.py [OUT_DIR]   (default: videoadapter_corpus beside this script)
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
MOVIES = os.path.join(HERE, '..', 'tools', 'runner', 'data', 'video')


def video_frames(path, count):
    data = open(path, 'rb').read()
    pos = 8 + (5 + 4 * (data[8] >> 3) + 7) // 8 + 4
    frames = []
    while pos + 2 <= len(data) and len(frames) < count:
        code_length, = struct.unpack_from('<H', data, pos)
        code, length, head = code_length >> 6, code_length & 0x3F, 2
        if length == 0x3F:
            length, = struct.unpack_from('<I', data, pos + 2)
            head = 6
        if code == 0:
            break
        if code == 61:
            frames.append(data[pos + head + 4:pos + head + length])
        pos += head + length
    return frames


def seed(codec_index, frames, width, height):
    out = bytearray([codec_index])
    # metadata: embedded, the frame size
    out += bytes([0]) + struct.pack('<BBiHHBBII', 1, 1, 2000, width, height, 0, 1, 500, 0)
    out += bytes([4, 0x20])  # configuration, MP3 sound
    out += bytes([1]) + struct.pack('<hhhh', -20, 339, 10, 249)  # a rectangle off the left side
    for frame in frames:
        out += bytes([5, 1]) + struct.pack('<H', len(frame)) + frame + struct.pack('<HH', width, height)
        out += bytes([7]) + struct.pack('<hhH', 0, 100, width)
    out += bytes([2, 2]) + struct.pack('<I', 0xFFFFFFFF)  # seek to the start
    out += bytes([10, 11])  # flush, reset
    return bytes(out)


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, 'videoadapter_corpus')
    os.makedirs(out_dir, exist_ok=True)
    seeds = {
        'sorenson.bin': seed(0, video_frames(os.path.join(MOVIES, 'swf_sorenson_mp3.swf'), 3), 320, 240),
        'vp6.bin': seed(1, video_frames(os.path.join(MOVIES, 'swf_vp6_mp3.swf'), 3), 320, 240),
        'h264_garbage.bin': seed(2, [bytes(range(64))], 64, 64),
        'audio_only.bin': bytes([3, 4, 0x20, 8]) + struct.pack('<H', 4) + b'\xff\xfb\x90\x00' + bytes([0]) +
        struct.pack('<I', 40) + bytes([9, 0]),
    }
    for name, data in seeds.items():
        with open(os.path.join(out_dir, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
