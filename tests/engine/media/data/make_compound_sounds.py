#!/usr/bin/env python3
"""Writes the compound device-sound blobs DeviceSoundTest reads.

A compound blob: "QVCS", a part count byte, then per part a big-endian u32 id, a
big-endian u32 length and that many bytes.
"""

import os
import struct


def compound(parts, count=None):
    body = b'QVCS' + bytes([len(parts) if count is None else count])
    for kind, data in parts:
        body += struct.pack('>II', kind, len(data)) + data
    return body


here = os.path.dirname(os.path.abspath(__file__))
blobs = {
    # A MIDI part, an SMAF-5 part and an MFi variant part.
    'compound_three.bin': compound([(0x20000, b'MThd-midi-part'), (0x40005, b'MMMD-smaf-part'),
                                    (0x10011, b'melo-mfi-part')]),
    # The last part's data runs past the end of the blob.
    'compound_truncated.bin': compound([(0x20000, b'MThd-midi')])[:-3],
    # Claims two parts, holds one.
    'compound_missing_part.bin': compound([(0x20000, b'MThd-midi')], count=2),
}
for name, data in blobs.items():
    with open(os.path.join(here, name), 'wb') as out:
        out.write(data)
