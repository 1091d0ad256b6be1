#!/usr/bin/env python3
"""The tests' independent peer for the network serialisation code.

Written from the AMF0 marker table and the MP3 frame-header layout, not from the engine:

  mp3-samples FILE   for each audio tag of an FLV file, the samples its MP3 frames hold
"""
import struct
import sys

MP3_BITRATES = {  # kbit/s by (MPEG-1?, layer) and index
    (True, 1): [0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448],
    (True, 2): [0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384],
    (True, 3): [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
    (False, 1): [0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256],
    (False, 2): [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
}
MP3_RATES = {3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000]}


def mp3_frame(data, at):
    """(frame bytes, samples) of the frame header at data[at], or None."""
    if at + 4 > len(data) or data[at] != 0xFF or (data[at + 1] & 0xE0) != 0xE0:
        return None
    version = (data[at + 1] >> 3) & 3
    layer = 4 - ((data[at + 1] >> 1) & 3)
    bitrate_index = data[at + 2] >> 4
    rate_index = (data[at + 2] >> 2) & 3
    padding = (data[at + 2] >> 1) & 1
    if version == 1 or layer == 4 or bitrate_index in (0, 15) or rate_index == 3:
        return None
    mpeg1 = version == 3
    table = MP3_BITRATES[(mpeg1, layer)] if mpeg1 or layer == 1 else MP3_BITRATES[(False, 2)]
    bitrate = table[bitrate_index] * 1000
    rate = MP3_RATES[version][rate_index]
    if layer == 1:
        return (12 * bitrate // rate + padding) * 4, 384
    if layer == 3 and not mpeg1:
        return 72 * bitrate // rate + padding, 576
    return 144 * bitrate // rate + padding, 1152


def flv_tags(path):
    data = open(path, 'rb').read()
    at = struct.unpack('>I', data[5:9])[0] + 4
    while at + 11 <= len(data):
        size = int.from_bytes(data[at + 1:at + 4], 'big')
        yield data[at], data[at + 11:at + 11 + size]
        at += 11 + size + 4


def mp3_samples(path):
    for kind, payload in flv_tags(path):
        if kind != 8:
            continue
        at, samples = 1, 0
        while True:
            frame = mp3_frame(payload, at)
            if not frame or at + frame[0] > len(payload):
                break
            samples += frame[1]
            at += frame[0]
        print(samples)


def main():
    if sys.argv[1] == 'mp3-samples':
        mp3_samples(sys.argv[2])


if __name__ == '__main__':
    main()
