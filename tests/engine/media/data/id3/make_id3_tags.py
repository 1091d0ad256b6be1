#!/usr/bin/python3
"""Writes the ID3v2 tag fixtures of ID3V2Test and the frames Debian's python3-mutagen reads
back from them (expected.txt). Run in this folder: /usr/bin/python3 make_id3_tags.py

Each tag is written by mutagen, or built here byte by byte (byte-order marks mutagen does not
write, unsynchronisation, zlib-compressed frames) and then read back by mutagen. expected.txt
holds, a line a frame in tag order, the file, the frame id and the frame's text as UTF-8 in
hex ("-" for an empty text): the first string of text frames, the value of TXXX, WXXX and
COMM. Frames the engine does not return (pictures, URL frames other than WXXX) are left out.
"""
import os
import struct
import zlib

from mutagen.id3 import COMM, ID3, TALB, TIT2, TPE1, TRCK, TXXX, WOAR, WXXX, APIC, Encoding

HERE = os.path.dirname(os.path.abspath(__file__))


def synchsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def unsynchronise(data):
    out = bytearray()
    for i, b in enumerate(data):
        out.append(b)
        if b == 0xFF and (i + 1 == len(data) or data[i + 1] == 0 or data[i + 1] >= 0xE0):
            out.append(0)
    return bytes(out)


def tag(version, flags, body):
    return b"ID3" + bytes([version, 0, flags]) + synchsafe(len(body)) + body


def frame23(fid, data, fmt=0):
    return fid.encode() + struct.pack(">I", len(data)) + bytes([0, fmt]) + data


def frame24(fid, data, fmt=0):
    return fid.encode() + synchsafe(len(data)) + bytes([0, fmt]) + data


def mutagen_tag(name, version, frames):
    path = os.path.join(HERE, name)
    if os.path.exists(path):
        os.remove(path)
    tags = ID3()
    for f in frames:
        tags.add(f)
    tags.save(path, v2_version=version, padding=lambda info: 0)


def by_hand(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def text_of(frame):
    fid = frame.FrameID
    if fid == "WXXX":
        return frame.url
    if fid == "COMM" or fid.startswith("T"):
        return str(frame.text[0]) if frame.text else ""
    return None


def main():
    mutagen_tag("v24_encodings.id3", 4, [
        TIT2(encoding=Encoding.LATIN1, text=["Caf\u00e9 au lait"]),
        TPE1(encoding=Encoding.UTF16, text=["Bj\u00f6rk \u2603 \U0001F600"]),
        TALB(encoding=Encoding.UTF16BE, text=["\u00c5lbum \u00fc"]),
        TRCK(encoding=Encoding.UTF8, text=["3/12"]),
        TXXX(encoding=Encoding.UTF8, desc="Mood", text=["calm \u00e9t\u00e9"]),
        WXXX(encoding=Encoding.UTF16, desc="home", url="http://example.org/a?b=1"),
        WOAR(url="http://example.org/artist"),
        COMM(encoding=Encoding.UTF16, lang="eng", desc="", text=["nice \u00fc"]),
        APIC(encoding=Encoding.LATIN1, mime="image/png", type=3, desc="", data=b"\x89PNG...."),
    ])
    mutagen_tag("v23_encodings.id3", 3, [
        TIT2(encoding=Encoding.LATIN1, text=["Stra\u00dfe"]),
        TPE1(encoding=Encoding.UTF16, text=["\u65e5\u672c \U0001F3B5"]),
        TRCK(encoding=Encoding.LATIN1, text=["7"]),
        TXXX(encoding=Encoding.UTF16, desc="Key", text=["F\u266f"]),
        WXXX(encoding=Encoding.LATIN1, desc="", url="http://example.org/"),
        COMM(encoding=Encoding.LATIN1, lang="deu", desc="d", text=["gut"]),
    ])
    mutagen_tag("v24_multi.id3", 4, [
        TPE1(encoding=Encoding.UTF8, text=["First", "Second"]),
    ])

    # UTF-16 with a big-endian byte-order mark.
    be = b"\x01\xfe\xff" + "Hi \u00e9".encode("utf-16-be") + b"\x00\x00"
    by_hand("v24_utf16_bom_be.id3", tag(4, 0, frame24("TIT2", be) + frame24("TALB", b"\x02" + "BE".encode("utf-16-be"))))

    # Tag unsynchronisation in 2.3: the tag is unsynchronised as a whole, sizes count its
    # bytes before that.
    title = b"\x00\xff\xe0\xff" + b"x"  # Latin-1: y-umlaut, a-grave, y-umlaut, x
    body = frame23("TIT2", title) + frame23("TPE1", b"\x01\xff\xfe" + "\u00ff\u00ff".encode("utf-16-le"))
    by_hand("v23_unsync.id3", tag(3, 0x80, unsynchronise(body)))

    # Frame unsynchronisation in 2.4 (format flag 0x02, data-length indicator 0x01).
    data = b"\x00\xff\xe0\xffz"
    stored = unsynchronise(data)
    by_hand("v24_unsync_frame.id3",
            tag(4, 0, frame24("TIT2", synchsafe(len(data)) + stored, 0x03) + frame24("TALB", b"\x00after")))

    # Compressed frames: 2.3 with the 4-byte size, 2.4 with the data-length indicator.
    text = b"\x00" + b"compressed text " * 8
    packed = zlib.compress(text)
    by_hand("v23_compressed.id3",
            tag(3, 0, frame23("TIT2", struct.pack(">I", len(text)) + packed, 0x80) + frame23("TRCK", b"\x009")))
    text4 = b"\x03" + "zlib \u00e9 ".encode() * 10
    by_hand("v24_compressed.id3",
            tag(4, 0, frame24("TIT2", synchsafe(len(text4)) + zlib.compress(text4), 0x09) + frame24("TRCK", b"\x031")))

    lines = []
    for name in sorted(os.listdir(HERE)):
        if not name.endswith(".id3"):
            continue
        tags = ID3(os.path.join(HERE, name))
        # Frames in the order of the file.
        for frame in tags.values():
            value = text_of(frame)
            if value is None:
                continue
            lines.append("%s %s %s" % (name, frame.FrameID, value.encode("utf-8").hex() or "-"))
    with open(os.path.join(HERE, "expected.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
