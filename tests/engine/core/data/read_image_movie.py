#!/usr/bin/env python3
"""Prints what an independent reader (Debian's python3-yaswfp) sees in an image movie.

Usage: read_image_movie.py FILE...

The movie has no End tag (the engine's image movies end after their frame), so the reader is
given the bytes with one appended. For each file, "file NAME", then:
  header SIGNATURE VERSION FILELENGTH FRAMECOUNT RATE XMIN XMAX YMIN YMAX
  tag CODE
  shape ID XMIN XMAX YMIN YMAX FILLTYPE:BITMAPID:SCALEX:SCALEY ...
  place DEPTH CHARACTER HASMATRIX [SCALEX SCALEY]
  unread HEX   (a tag whose body the reader decoded to a length other than the declared one)
"""
import io
import sys

from yaswfp import swfparser

NAME_TO_CODE = {name: code for code, name in swfparser.TAG_NAMES.items()}


def tag_code(tag):
    prefix = "UnspecifiedObject(tag="
    if tag.name.startswith(prefix):
        return int(tag.name[len(prefix):].rstrip(")"))
    return NAME_TO_CODE[tag.name]


def read(path):
    with open(path, "rb") as f:
        data = f.read()
    parser = swfparser.SWFParser(io.BytesIO(data + b"\x00\x00"))
    h = parser.header
    print("header", h.Signature, h.Version, h.FileLength, h.FrameCount, h.FrameRate, *h.FrameSize)
    for tag in parser.tags:
        code = tag_code(tag)
        print("tag", code)
        if type(tag).__name__ == "FailingObject":
            print("unread", tag.raw_payload.hex())
        elif tag.name == "DefineShape":
            fills = []
            for style in tag.Shapes.FillStyles.FillStyles:
                m = style.BitmapMatrix
                fills.append("%d:%d:%d:%d" % (style.FillStyleType, style.BitmapId, m.ScaleX, m.ScaleY))
            print("shape", tag.ShapeId, *tag.ShapeBounds, *fills)
        elif tag.name == "PlaceObject2":
            line = ["place", tag.Depth, tag.CharacterId, tag.PlaceFlagHasMatrix]
            if tag.PlaceFlagHasMatrix and tag.Matrix.HasScale:
                line += [tag.Matrix.ScaleX, tag.Matrix.ScaleY]
            print(*line)


def main():
    for path in sys.argv[1:]:
        print("file", path.rsplit("/", 1)[-1])
        read(path)


if __name__ == "__main__":
    main()
