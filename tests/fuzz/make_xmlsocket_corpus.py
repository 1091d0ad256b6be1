#!/usr/bin/env python3
"""Writes the seeds of fuzz_xmlsocket into xmlsocket_corpus/. The first byte of a seed picks
the player (0 SWF 5, 1 SWF 6, 2 SWF 8, 3 SWF 8 with the system code page), the second seeds
the piece sizes; the rest is what the server sends: messages ended by zero bytes, empty
messages, UTF-16 text after either byte-order mark (units without zero bytes), odd trailing
bytes, XML, Latin-1 and broken UTF-8, and a message left open."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, 'xmlsocket_corpus')

STREAMS = {
    'split': b'a\x00b' + b'c\x00',
    'empties': b'\x00\x00\x00',
    'utf16be': b'\xfe\xff\x4e\x2d\x65\x87\x00',
    'utf16le': b'\xff\xfe\x2d\x4e\x87\x65\x00',
    'utf16odd': b'\xfe\xff\x4e\x2d\x41\x00\xff\xfe\x41\x00',
    'marks_only': b'\xfe\xff\x00\xff\xfe\x00\xfe\x00',
    'xml': b'<msg to="all"><text>hello &amp; bye</text></msg>\x00<ping/>\x00',
    'latin1': 'caf\u00e9 \u00fcber'.encode('latin-1') + b'\x00',
    'utf8': '\u4e2d\u6587 \u00e9t\u00e9'.encode('utf-8') + b'\x00',
    'broken_utf8': b'\xc3\x28\xe2\x82\x00\xf0\x9f\x98\x00\xed\xa0\x80\x00',
    'open': b'never ended ' * 40,
    'long': (b'x' * 5000) + b'\x00' + (b'y' * 3000),
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, stream in sorted(STREAMS.items()):
        for player in range(4):
            for seed in (1, 200):
                path = os.path.join(OUT, '%s_%d_%d' % (name, player, seed))
                with open(path, 'wb') as out:
                    out.write(bytes([player, seed]) + stream)


if __name__ == '__main__':
    main()
