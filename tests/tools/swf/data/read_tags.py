#!/usr/bin/env python3
"""Lists the tags of a SWF file as an independent reader (Debian's python3-yaswfp) sees them.

Usage: read_tags.py FILE

Prints the header as "header SIGNATURE VERSION FILELENGTH FRAMECOUNT", then one line per tag,
"tag DEPTH CODE LENGTH STATUS", in file order; the tags inside a sprite follow the sprite with
DEPTH + 1. STATUS is "parsed" when the reader decoded the body and used exactly the declared
length, "failed" when its decoding of the body disagreed with the length, and "unknown" when it
has no decoder for that tag. The reader stops at an End tag without listing it.
"""
import io
import sys

from yaswfp import swfparser

NAME_TO_CODE = {name: code for code, name in swfparser.TAG_NAMES.items()}


def _with_length(handler):
    def wrapper(self):
        # The reader sets the guard to the declared body length just before calling a handler.
        length = self._src.guard
        obj = handler(self)
        object.__setattr__(obj, "declared_length", length)
        return obj
    return wrapper


class RecordingParser(swfparser.SWFParser):
    pass


for _name in dir(swfparser.SWFParser):
    if _name.startswith("_handle_tag_"):
        setattr(RecordingParser, _name, _with_length(getattr(swfparser.SWFParser, _name)))


def tag_code(tag):
    name = tag.name
    prefix = "UnspecifiedObject(tag="
    if name.startswith(prefix):
        return int(name[len(prefix):].rstrip(")"))
    return NAME_TO_CODE[name]


def walk(tags, depth):
    for tag in tags:
        kind = type(tag).__name__
        if kind == "UnknownObject":
            status, length = "unknown", len(tag.raw_payload)
        elif kind == "FailingObject":
            status, length = "failed", len(tag.raw_payload)
        else:
            status, length = "parsed", tag.declared_length
        print("tag", depth, tag_code(tag), length, status)
        if status == "parsed" and tag.name == "DefineSprite":
            walk(tag.ControlTags, depth + 1)


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    parser = RecordingParser(io.BytesIO(data))
    h = parser.header
    print("header", h.Signature, h.Version, h.FileLength, h.FrameCount)
    walk(parser.tags, 0)


if __name__ == "__main__":
    main()
