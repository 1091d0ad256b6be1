#!/usr/bin/env python3
"""Writes the seeds of fuzz_urlstream (urlstream_corpus/): the step lists of UrlStreamFuzz.h
for normal loads, blocks of every size, lengths declared, missing and huge, redirects,
failed closes with statuses, hostile records and unknown ids. Run from tests/fuzz. Inputs
the fuzzer found are kept beside them under names starting "found_"; this script leaves them."""
import os
import struct

OPENED, DATA, FINAL, CLOSED, TICK, LOAD, FOREIGN = 0, 1, 3, 4, 5, 6, 7


def u16(n):
    return struct.pack('<H', n)


def u32(n):
    return struct.pack('<I', n & 0xFFFFFFFF)


def text(s):
    b = s.encode()
    return bytes([len(b)]) + b


def opened(index, headers=(), form=1):
    out = bytes([OPENED, index, len(headers)])
    for name, value in headers:
        out += bytes([name]) if isinstance(name, int) else bytes([0x80]) + text(name)
        if value is None:
            out += bytes([0])
        elif isinstance(value, int):
            # A number is the input's 32 bits shifted left by (byte % 48): 0x30 shifts by 0.
            shift = max(0, value.bit_length() - 32)
            out += bytes([0x30 + shift]) + u32(value >> shift)
        else:
            out += bytes([0x80]) + text(value)
    return out + bytes([form])


def data(index, body, overclaim=False, op=DATA):
    return bytes([op, index]) + u16(len(body)) + body + bytes([0 if overclaim else 1])


def final(index, form, value=0, url=None):
    out = bytes([FINAL, index, form])
    if form & 0x80:
        out += text(url)
    return out + bytes([value])


def closed(index, kind, status):
    return bytes([CLOSED, index, kind + 1]) + u32(status)


def swf(frames=1):
    body = b'\x00' + u16(12 << 8) + u16(frames) + b'\x40\x00' * frames + b'\x00\x00'
    return b'FWS\x08' + u32(8 + len(body)) + body


def blocks(index, body, size):
    return b''.join(data(index, body[i:i + size]) for i in range(0, len(body), size))


MOVIE = swf(2)
VARS = b'a=1&b=two+words&c=%41'
SEEDS = {
    'normal_three_loads': opened(0) + opened(1) + opened(2) + TICK.to_bytes(1, 'little') +
    data(0, MOVIE) + data(1, MOVIE) + data(2, VARS) + closed(0, 1, 200) + closed(1, 1, 200) +
    closed(2, 1, 200) + bytes([TICK, TICK]),
    'one_byte_blocks': opened(0, [(0, len(MOVIE))]) + blocks(0, MOVIE, 1) + closed(0, 1, 200) + bytes([TICK]),
    'declared_lengths': opened(0, [(0, 1 << 40)]) + opened(1, [(1, 7)]) + opened(2, [(0x80 | 0, '-5')]) +
    data(0, MOVIE) + data(1, MOVIE) + data(2, VARS) + bytes([TICK]) + closed(2, 1, 299),
    'redirects': opened(0) + final(0, 0) + opened(1) + final(1, 3) + opened(2) + final(2, 2) +
    bytes([TICK]) + data(2, VARS) + closed(2, 1, 200) + bytes([TICK, TICK]),
    'failed_closes': opened(0) + data(0, MOVIE[:10]) + closed(0, 0, 503) + closed(1, 0, 404) +
    opened(2) + closed(2, 7, -1) + bytes([TICK, TICK]),
    'hostile_records': opened(0) + data(0, MOVIE, overclaim=True) + bytes([TICK]),
    'foreign_and_unknown': opened(0xF0) + opened(0xF2) + b'\x34\x12' + data(1, VARS, op=FOREIGN) +
    bytes([DATA, 0xF1]) + u32(0x10001) + u16(3) + b'abc' + b'\x01' + closed(0xF2, 1, 200) + b'\x99\x99',
    'more_kinds': bytes([LOAD, 3, LOAD, 4, LOAD, 5]) + opened(3, [(2, 'text/xml')]) + opened(4, [(0, 5)]) + opened(5) +
    data(3, b'<cross-domain-policy/>') + data(4, b'FLV\x01\x05') + data(5, MOVIE) + closed(3, 1, 200) +
    closed(4, 1, 200) + closed(5, 1, 200) + bytes([TICK, TICK]),
    # Level 1 asked for twice: the second open takes the movie, the first stream is cancelled
    # and its host must not write into the buffer it held.
    'level_opened_twice': opened(0) + bytes([LOAD, 0]) + opened(3) + data(0, MOVIE) + data(3, MOVIE) +
    closed(3, 1, 200) + bytes([TICK, TICK]),
    'null_headers': opened(0, [(0x40, 'x'), (0, None)], form=16) + opened(0, [(0x40, 'x'), (0, None)]) +
    data(0, MOVIE) + closed(0, 1, 200),
}

# The host destroys the player from its error callback (first byte 0x40).
DESTROYING = {
    'destroy_on_overfill': opened(0) + data(0, MOVIE, overclaim=True) + bytes([TICK]),
}

os.makedirs('urlstream_corpus', exist_ok=True)
for name in os.listdir('urlstream_corpus'):
    if not name.startswith('found_'):
        os.remove(os.path.join('urlstream_corpus', name))
for seeds, selector in ((SEEDS, 0x00), (DESTROYING, 0x40)):
    for name, body in seeds.items():
        with open(os.path.join('urlstream_corpus', name), 'wb') as f:
            f.write(bytes([selector]) + body)
