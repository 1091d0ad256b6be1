#!/usr/bin/env python3
"""Writes the seeds of fuzz_amf0 into amf0_corpus/: the encodings of the exchange cases of
tests/engine/net/amf0_peer.py (as values, and as members with a name each), the onMetaData
tags of the FLV fixtures of tests/engine/net/data, and a shared-object data section.
The first byte of a seed picks the reader (0 values, 1 members, 2 shared-object data)."""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
NET = os.path.join(HERE, '..', 'engine', 'net')
sys.path.insert(0, NET)
import amf0_peer  # noqa: E402

OUT = os.path.join(HERE, 'amf0_corpus')


def write(name, data):
    with open(os.path.join(OUT, name), 'wb') as out:
        out.write(data)


def main():
    os.makedirs(OUT, exist_ok=True)
    for index, (name, _, values, _) in enumerate(amf0_peer.exchange_cases()):
        data = b''.join(amf0_peer.encode(v) for v in values)
        if len(data) > 8192:
            continue
        write('values_%02d' % index, b'\x00' + data)
        members = b''.join(amf0_peer.name_bytes('m%d' % i) + amf0_peer.encode(v) for i, v in enumerate(values))
        write('members_%02d' % index, b'\x01' + members)
    for flv in ('flv_mp3_audioonly.flv', 'flv_h264_aac.flv', 'flv_sorenson_nelly22k.flv'):
        for kind, payload in amf0_peer.flv_tags(os.path.join(NET, 'data', flv)):
            if kind == 18:
                write('metadata_' + flv.replace('.flv', ''), b'\x00' + payload)
    section = struct.pack('>I', 7)
    section += amf0_peer.name_bytes('count') + amf0_peer.encode(3.0) + b'\x01'
    section += amf0_peer.name_bytes('self') + amf0_peer.encode(amf0_peer.Ref(0)) + b'\x02'
    section += amf0_peer.name_bytes('list') + amf0_peer.encode(amf0_peer.Strict(['a', None])) + b'\x00'
    write('shared_object', b'\x02' + section)


if __name__ == '__main__':
    main()
