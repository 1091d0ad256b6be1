#!/usr/bin/env python3
"""The shared-object files of a base directory, as the runner tests see them from outside.

  shared_object_files.py read BASE STOREPATH FULLNAME
      Finds the object at BASE/shared-objects/<MD5 of STOREPATH>/<MD5 of FULLNAME> (upper-case
      hexadecimal, as hashlib gives them), decodes its "KPSO" record and AMF0 data section and
      prints "name <stored name>", "version <n>" and one "member <key> = <value>" line per member.
      Exits 1 when the file is missing or does not decode.
  shared_object_files.py write BASE STOREPATH FULLNAME:VERSION:STOREDNAME:MAGIC...
      Writes, for each object, a record of that version, stored name and magic with the
      members n = 7 and s = "from python" at the same place.
"""
import hashlib
import os
import struct
import sys


def key(text):
    return hashlib.md5(text.encode()).hexdigest().upper()


def object_path(base, store_path, full_name):
    return os.path.join(base, "shared-objects", key(store_path), key(full_name))


class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0
        self.objects = []

    def take(self, count):
        if self.at + count > len(self.data):
            raise ValueError("record ends early at %d" % self.at)
        piece = self.data[self.at:self.at + count]
        self.at += count
        return piece

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack(">H", self.take(2))[0]

    def u32(self):
        return struct.unpack(">I", self.take(4))[0]

    def text(self):
        return self.take(self.u16()).decode("utf-8")

    def members(self):
        members = []
        while True:
            name = self.text()
            if name == "" and self.data[self.at] == 9:
                self.at += 1
                return members
            members.append((name, self.value()))

    def value(self):
        marker = self.u8()
        if marker == 0:
            number = struct.unpack(">d", self.take(8))[0]
            return repr(int(number)) if number == int(number) else repr(number)
        if marker == 1:
            return "true" if self.u8() else "false"
        if marker == 2:
            return '"%s"' % self.text()
        if marker in (3, 8):
            if marker == 8:
                self.u32()
            self.objects.append(None)
            inner = self.members()
            return ("array {" if marker == 8 else "{") + ", ".join("%s: %s" % pair for pair in inner) + "}"
        if marker in (5, 6):
            return "null" if marker == 5 else "undefined"
        if marker == 7:
            return "ref %d" % self.u16()
        if marker == 10:
            self.objects.append(None)
            return "[" + ", ".join(self.value() for _ in range(self.u32())) + "]"
        if marker == 11:
            ms, _zone = struct.unpack(">dh", self.take(10))
            return "date %d" % ms
        if marker == 12:
            return '"%s"' % self.take(self.u32()).decode("utf-8")
        raise ValueError("AMF0 marker %d" % marker)


def read(base, store_path, full_name):
    path = object_path(base, store_path, full_name)
    if not os.path.isfile(path):
        print("missing " + path)
        return 1
    data = open(path, "rb").read()
    reader = Reader(data)
    word = reader.u16()
    if word >> 6 != 2:
        raise ValueError("tag %d" % (word >> 6))
    length = reader.u32() if word & 0x3F == 0x3F else word & 0x3F
    if length != len(data) - reader.at:
        raise ValueError("tag length %d for %d bytes" % (length, len(data) - reader.at))
    if reader.take(4) != b"KPSO":
        raise ValueError("magic")
    version = reader.u16()
    if version == 4:
        reader.u32()
    print("name " + reader.text())
    print("version %d" % version)
    reader.u32()
    reader.objects.append(None)
    while reader.at < len(data):
        name = reader.text()
        value = reader.value()
        reader.u8()  # the byte after each member
        print("member %s = %s" % (name, value))
    return 0


def write(base, store_path, full_name, version, stored_name, magic):
    def s16(text):
        raw = text.encode()
        return struct.pack(">H", len(raw)) + raw

    body = magic.encode() + struct.pack(">H", version)
    if version == 4:
        body += struct.pack(">I", 0)
    body += s16(stored_name) + struct.pack(">I", 0)
    body += s16("n") + b"\x00" + struct.pack(">d", 7) + b"\x00"
    body += s16("s") + b"\x02" + s16("from python") + b"\x00"
    record = struct.pack(">HI", (2 << 6) | 0x3F, len(body)) + body
    path = object_path(base, store_path, full_name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as handle:
        handle.write(record)
    return 0


def main(argv):
    if len(argv) == 5 and argv[1] == "read":
        try:
            return read(argv[2], argv[3], argv[4])
        except (ValueError, UnicodeDecodeError, IndexError) as problem:
            print("undecodable: %s" % problem)
            return 1
    if len(argv) >= 5 and argv[1] == "write":
        for spec in argv[4:]:
            full_name, version, stored_name, magic = spec.split(":")
            write(argv[2], argv[3], full_name, int(version), stored_name, magic)
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
