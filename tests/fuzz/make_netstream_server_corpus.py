#!/usr/bin/env python3
"""Writes the seeds of fuzz_netstream_server into netstream_server_corpus/: the records a
streaming server sends a NetStream (see NetStreamServerFuzz.cpp for the layout), made from the
commands and statuses the Python RTMP peer (tests/engine/net/rtmp/rtmp_peer.py) sends in its
"ns" scenarios, and audio, video and data messages shaped like those of the media fixtures."""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, 'netstream_server_corpus')
sys.path.insert(0, os.path.join(HERE, '..', 'support'))
from amf0_codec import encode  # noqa: E402

COMMAND, DATA, VIDEO, AUDIO, BUFFER, TICK, PAUSE, CLOSE = range(8)


def message(kind, payload, step=40):
    return bytes([kind]) + struct.pack('>HH', len(payload), step) + payload


def command(*values):
    return message(COMMAND, b''.join(encode(v) for v in values), 0)


def data(*values):
    return message(DATA, b''.join(encode(v) for v in values))


def frames(codec, count, key_every=3, step=40):
    out = b''
    for i in range(count):
        kind = 1 if i % key_every == 0 else 2
        payload = bytes([kind << 4 | codec])
        if codec == 7:
            payload += bytes([0 if i == 0 else 1, 0, 0, 0]) + bytes(range(8))
        else:
            payload += bytes((i * 7 + n) & 0xFF for n in range(24))
        out += message(VIDEO, payload, step) + bytes([TICK])
    return out


def aac(count, header=True):
    out = message(AUDIO, bytes([0xAF, 0, 0x12, 0x10]), 0) if header else b''
    for i in range(count):
        out += message(AUDIO, bytes([0xAF, 1]) + bytes((i + n) & 0xFF for n in range(20)), 23)
    return out


SEEDS = {
    'statuses': b'\x00' + command('onStatus', 0, None, {'level': 'status', 'code': 'NetStream.Play.Start'}) +
    command('onStatus', 0, None, {'level': 'error', 'code': 'NetStream.Play.StreamNotFound'}) +
    command('hello', 0, None, 'w') + command('cue', 5, None, 1, 2) + command('missing', 6, None) +
    command('_result', 99, None, 'nobody') + bytes([TICK]) +
    command('onStatus', 0, None, {'level': 'error', 'code': 'NetStream.Publish.BadName'}) + bytes([TICK]),
    'live': b'\x01' + data('onMetaData', {'duration': 2, 'width': 80, 'height': 40, 'framerate': 25}) +
    frames(2, 12) + data('cue', 1, 2) + bytes([BUFFER, 5]) + frames(2, 6) + bytes([BUFFER, 0]) + frames(4, 6),
    'buffered': b'\x00' + data('onMetaData', {'duration': 1, 'audiodatarate': 64, 'videodatarate': 200}) +
    frames(2, 8) + aac(8) + bytes([TICK, PAUSE, TICK, PAUSE]) + frames(2, 8) + bytes([CLOSE, TICK]),
    'switch': b'\x02' + frames(7, 6) + aac(6) +
    data('onPlayStatus', {'code': 'NetStream.Play.TransitionComplete'}) + frames(4, 6) + aac(6, header=False) +
    data('onPlayStatus', {'code': 'NetStream.Play.Switch'}) + bytes([TICK, TICK]),
    'broken': b'\x01' + message(COMMAND, encode('onStatus') + encode(0)) +
    message(COMMAND, encode(5) + encode(0) + encode(None)) +
    message(COMMAND, encode('onStatus') + encode(0) + encode(None) + b'\x03\x00\x04co') +
    message(DATA, b'\x0a\xff\xff\xff\xff') + message(VIDEO, b'') + message(AUDIO, b'\xff') + bytes([TICK]),
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, seed in SEEDS.items():
        with open(os.path.join(OUT, name), 'wb') as f:
            f.write(seed)


if __name__ == '__main__':
    main()
