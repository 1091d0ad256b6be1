# AMF0 values for the Python peers of the tests (the RTMP peer, the remoting gateway) and the
# NetConnection corpus writer: encode() writes a value, Reader reads them back. The peers run
# from a temporary file, so the test prepends this text to theirs (support/PythonScript.h).
import struct


def encode(value):
    if value is None:
        return b"\x05"
    if isinstance(value, bool):
        return b"\x01" + bytes([1 if value else 0])
    if isinstance(value, (int, float)):
        return b"\x00" + struct.pack(">d", float(value))
    if isinstance(value, str):
        data = value.encode()
        return b"\x02" + struct.pack(">H", len(data)) + data
    if isinstance(value, list):
        return b"\x0a" + struct.pack(">I", len(value)) + b"".join(encode(v) for v in value)
    if isinstance(value, dict):
        out = b"\x03"
        for key, item in value.items():
            data = key.encode()
            out += struct.pack(">H", len(data)) + data + encode(item)
        return out + b"\x00\x00\x09"
    raise TypeError(value)


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("short")
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def u16(self):
        return struct.unpack(">H", self.take(2))[0]

    def u32(self):
        return struct.unpack(">I", self.take(4))[0]

    def text(self):
        return self.take(self.u16()).decode("utf-8", "replace")

    def members(self, out):
        while True:
            key = self.text()
            if key == "" and self.data[self.pos:self.pos + 1] == b"\x09":
                self.pos += 1
                return out
            out[key] = self.value()

    def value(self):
        marker = self.take(1)[0]
        if marker == 0:
            number = struct.unpack(">d", self.take(8))[0]
            return int(number) if number == int(number) else number
        if marker == 1:
            return self.take(1)[0] != 0
        if marker == 2:
            return self.text()
        if marker == 3:
            return self.members({})
        if marker in (5, 6):
            return None if marker == 5 else "<undefined>"
        if marker == 8:
            self.take(4)
            return self.members({})
        if marker == 10:
            return [self.value() for _ in range(self.u32())]
        raise ValueError("marker %d" % marker)

    def all(self):
        out = []
        while self.pos < len(self.data):
            out.append(self.value())
        return out
