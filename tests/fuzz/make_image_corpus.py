#!/usr/bin/env python3
"""Writes the seeds of fuzz_imagedecoder into the folder given (tests/fuzz/image_corpus):
small PNGs (RGB, RGBA, palette with transparency) written here, and JPEGs (baseline,
progressive, greyscale) made by cjpeg from a picture written here. Each seed starts with the
harness's choice byte (bit 0 PNG, bits 1-4 the JPEG scale less one, bit 5 half the rows).
Usage: make_image_corpus.py FOLDER (needs cjpeg from libjpeg-turbo-progs)."""
import os
import struct
import subprocess
import sys
import tempfile
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xffffffff)


def png(colour, width, height, pixel, extra=b''):
    rows = b''.join(b'\0' + b''.join(pixel(x, y) for x in range(width)) for y in range(height))
    header = struct.pack('>IIBBBBB', width, height, 8, colour, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + extra + chunk(b'IDAT', zlib.compress(rows))
            + chunk(b'IEND', b''))


def main(folder):
    def write(name, data):
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)

    write('png-rgb', b'\x01' + png(2, 12, 9, lambda x, y: bytes([x * 20, y * 25, 90])))
    write('png-rgba-half-rows', b'\x21' + png(6, 12, 9, lambda x, y: bytes([x * 20, y * 25, 90, x * y])))
    palette = chunk(b'PLTE', bytes(range(12))) + chunk(b'tRNS', bytes([255, 128, 0, 9]))
    write('png-palette', b'\x01' + png(3, 12, 9, lambda x, y: bytes([(x + y) % 4]), palette))
    with tempfile.NamedTemporaryFile(suffix='.ppm') as picture:
        picture.write(b'P6\n40 24\n255\n' +
                      b''.join(bytes([x * 6, y * 10, (x * y) & 255]) for y in range(24) for x in range(40)))
        picture.flush()
        for name, first, options in [('jpeg-baseline', 0x00, []),
                                     ('jpeg-progressive-scale3', 0x04, ['-progressive']),
                                     ('jpeg-gray-scale2-half-rows', 0x22, ['-grayscale'])]:
            jpeg = subprocess.run(['cjpeg', '-quality', '75'] + options + [picture.name],
                                  capture_output=True, check=True).stdout
            write(name, bytes([first]) + jpeg)


if __name__ == '__main__':
    main(sys.argv[1])
