#!/usr/bin/env python3
"""The tests' independent peer for the network serialisation code.

Written from the AMF0 marker table and the MP3 frame-header layout, not from the engine:

  mp3-samples FILE   for each audio tag of an FLV file, the samples its MP3 frames hold
  cases              the exchange cases: name, strict-array flag, the values' AMF0 bytes in
                     hex, and the canonical text the engine must write back, tab-separated
  decode FILE        for each line "name hex" of FILE, "name<TAB>canonical text" of the values
  metadata FILE...   "file<TAB>canonical text" of the values of each script data tag of FLV files

Canonical text: numbers "n:" and Python's repr of the float, true, false, null, undefined,
strings as JSON, objects {"name":value,...}, typed objects Class{...}, ECMA arrays
ecma(count){...}, strict arrays [...], references ref(index), dates date(ms), XML xml("text");
the values of one stream are separated by spaces.
"""
import json
import struct
import sys

MP3_BITRATES = {  # kbit/s by (MPEG-1?, layer) and index
    (True, 1): [0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448],
    (True, 2): [0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384],
    (True, 3): [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
    (False, 1): [0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256],
    (False, 2): [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
}
MP3_RATES = {3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000]}


def mp3_frame(data, at):
    """(frame bytes, samples) of the frame header at data[at], or None."""
    if at + 4 > len(data) or data[at] != 0xFF or (data[at + 1] & 0xE0) != 0xE0:
        return None
    version = (data[at + 1] >> 3) & 3
    layer = 4 - ((data[at + 1] >> 1) & 3)
    bitrate_index = data[at + 2] >> 4
    rate_index = (data[at + 2] >> 2) & 3
    padding = (data[at + 2] >> 1) & 1
    if version == 1 or layer == 4 or bitrate_index in (0, 15) or rate_index == 3:
        return None
    mpeg1 = version == 3
    table = MP3_BITRATES[(mpeg1, layer)] if mpeg1 or layer == 1 else MP3_BITRATES[(False, 2)]
    bitrate = table[bitrate_index] * 1000
    rate = MP3_RATES[version][rate_index]
    if layer == 1:
        return (12 * bitrate // rate + padding) * 4, 384
    if layer == 3 and not mpeg1:
        return 72 * bitrate // rate + padding, 576
    return 144 * bitrate // rate + padding, 1152


def flv_tags(path):
    data = open(path, 'rb').read()
    at = struct.unpack('>I', data[5:9])[0] + 4
    while at + 11 <= len(data):
        size = int.from_bytes(data[at + 1:at + 4], 'big')
        yield data[at], data[at + 11:at + 11 + size]
        at += 11 + size + 4


def mp3_samples(path):
    for kind, payload in flv_tags(path):
        if kind != 8:
            continue
        at, samples = 1, 0
        while True:
            frame = mp3_frame(payload, at)
            if not frame or at + frame[0] > len(payload):
                break
            samples += frame[1]
            at += frame[0]
        print(samples)


# --- AMF0, from the marker table ------------------------------------------------------


class Undefined:
    pass


class Obj:
    def __init__(self, members, cls=None):
        self.members, self.cls = list(members), cls


class Ecma:
    def __init__(self, count, members):
        self.count, self.members = count, list(members)


class Strict:
    def __init__(self, elements):
        self.elements = list(elements)


class Ref:
    def __init__(self, index):
        self.index = index


class Date:
    def __init__(self, ms, tz=0):
        self.ms, self.tz = ms, tz


class Xml:
    def __init__(self, text):
        self.text = text


class Raw:
    """Bytes written as they are (markers the encoder has no value kind for)."""
    def __init__(self, data, canonical):
        self.data, self.canonical = data, canonical


class LongString(str):
    pass


class MovieClip(str):
    pass


def u16(n):
    return struct.pack('>H', n)


def name_bytes(name):
    data = name.encode('utf-8')
    return u16(len(data)) + data


def encode(value):
    if isinstance(value, Raw):
        return value.data
    if value is None:
        return b'\x05'
    if isinstance(value, Undefined):
        return b'\x06'
    if isinstance(value, bool):
        return b'\x01' + bytes([1 if value else 0])
    if isinstance(value, (int, float)):
        return b'\x00' + struct.pack('>d', float(value))
    if isinstance(value, MovieClip):
        return b'\x04' + name_bytes(value)
    if isinstance(value, str):
        data = value.encode('utf-8')
        if isinstance(value, LongString) or len(data) > 65535:
            return b'\x0c' + struct.pack('>I', len(data)) + data
        return b'\x02' + u16(len(data)) + data
    if isinstance(value, Ref):
        return b'\x07' + u16(value.index)
    if isinstance(value, Date):
        return b'\x0b' + struct.pack('>dh', value.ms, value.tz)
    if isinstance(value, Xml):
        data = value.text.encode('utf-8')
        return b'\x0f' + struct.pack('>I', len(data)) + data
    if isinstance(value, Strict):
        return b'\x0a' + struct.pack('>I', len(value.elements)) + b''.join(encode(e) for e in value.elements)
    end = b'\x00\x00\x09'
    if isinstance(value, Ecma):
        body = b''.join(name_bytes(k) + encode(v) for k, v in value.members)
        return b'\x08' + struct.pack('>I', value.count) + body + end
    body = b''.join(name_bytes(k) + encode(v) for k, v in value.members)
    if value.cls is not None:
        return b'\x10' + name_bytes(value.cls) + body + end
    return b'\x03' + body + end


class Reader:
    def __init__(self, data):
        self.data, self.at, self.objects = data, 0, 0

    def take(self, n):
        if self.at + n > len(self.data):
            raise ValueError('cut at %d' % self.at)
        chunk = self.data[self.at:self.at + n]
        self.at += n
        return chunk

    def name(self):
        return self.take(struct.unpack('>H', self.take(2))[0]).decode('utf-8')

    def members(self):
        members = []
        while True:
            key = self.name()
            if self.data[self.at:self.at + 1] == b'\x09':
                self.at += 1
                return members
            members.append((key, self.value()))

    def value(self):
        marker = self.take(1)[0]
        if marker == 0:
            return struct.unpack('>d', self.take(8))[0]
        if marker == 1:
            return self.take(1)[0] != 0
        if marker in (2, 4):
            return self.name()
        if marker == 5:
            return None
        if marker in (6, 13):
            return Undefined()
        if marker == 7:
            return Ref(struct.unpack('>H', self.take(2))[0])
        if marker == 12:
            return LongString(self.take(struct.unpack('>I', self.take(4))[0]).decode('utf-8'))
        if marker == 11:
            ms, tz = struct.unpack('>dh', self.take(10))
            return Date(ms, tz)
        if marker == 15:
            return Xml(self.take(struct.unpack('>I', self.take(4))[0]).decode('utf-8'))
        if marker == 10:
            count = struct.unpack('>I', self.take(4))[0]
            self.objects += 1
            return Strict([self.value() for _ in range(count)])
        if marker == 8:
            count = struct.unpack('>I', self.take(4))[0]
            self.objects += 1
            return Ecma(count, self.members())
        if marker == 3:
            self.objects += 1
            return Obj(self.members())
        if marker == 16:
            cls = self.name()
            self.objects += 1
            return Obj(self.members(), cls)
        raise ValueError('marker %d at %d' % (marker, self.at - 1))


def canonical(value):
    if isinstance(value, Raw):
        return value.canonical
    if value is None:
        return 'null'
    if isinstance(value, Undefined):
        return 'undefined'
    if isinstance(value, bool):
        return 'true' if value else 'false'
    if isinstance(value, (int, float)):
        return 'n:' + repr(float(value))
    if isinstance(value, str):
        return json.dumps(str(value))
    if isinstance(value, Ref):
        return 'ref(%d)' % value.index
    if isinstance(value, Date):
        return 'date(%r)' % value.ms
    if isinstance(value, Xml):
        return 'xml(%s)' % json.dumps(value.text)
    if isinstance(value, Strict):
        return '[' + ','.join(canonical(e) for e in value.elements) + ']'
    body = '{' + ','.join(json.dumps(k) + ':' + canonical(v) for k, v in value.members) + '}'
    if isinstance(value, Ecma):
        return 'ecma(%d)%s' % (value.count, body)
    return (value.cls or '') + body


def decode_all(data):
    reader = Reader(data)
    values = []
    while reader.at < len(data):
        values.append(reader.value())
    return ' '.join(canonical(v) for v in values)


def exchange_cases():
    """(name, strict arrays, values, canonical text the engine writes back or None for the
    canonical text of the values themselves)."""
    nested = Obj([('a', Obj([('b', Obj([('c', 1.0)]))])), ('list', Strict([1.0, 'two']))])
    shared = Obj([('k', 'v')])
    return [
        ('zero', False, [0.0], None),
        # Script numbers keep no negative zero.
        ('negative zero', False, [-0.0], 'n:0.0'),
        ('nan', False, [float('nan')], None),
        ('infinities', False, [float('inf'), float('-inf')], None),
        ('denormal', False, [5e-324], None),
        ('two to the 53', False, [2.0 ** 53], None),
        ('fraction', False, [-1234.5678], None),
        ('booleans', False, [True, False], None),
        ('null and undefined', False, [None, Undefined()], None),
        ('empty string', False, [''], None),
        ('string of 65535 bytes', False, ['s' * 65535], None),
        ('string of 65536 bytes', False, [LongString('L' * 65536)], None),
        # A long string short enough for a u16 length comes back as a string.
        ('short long string', False, [LongString('abc')], '"abc"'),
        ('non-ASCII text', False, ['Grüße, 東京 ✓'], None),
        ('nested objects', True, [nested], None),
        # Script objects have no member with an empty name: it is read and dropped.
        ('object with odd names', False, [Obj([('', 1.0), ('with space', 'x'), ('ü', True)])],
         '{"with space":"x","\\u00fc":true}'),
        ('strict array', True, [Strict([1.0, 'a', None, True])], None),
        ('strict array written as ECMA', False, [Strict([1.0, 'a'])], 'ecma(2){"0":n:1.0,"1":"a"}'),
        ('ECMA array of numbers only', True, [Ecma(2, [('0', 'x'), ('1', 'y')])], '["x","y"]'),
        ('ECMA array with a name', True, [Ecma(3, [('0', 1.0), ('1', 2.0), ('2', 3.0), ('x', 'z')])], None),
        ('same object twice', True, [Strict([shared, Ref(1)])], None),
        ('same object in two values', False, [shared, Ref(0)], None),
        ('object holding itself', False, [Obj([('self', Ref(0))])], None),
        ('XML before a reference', True, [Strict([Xml('<a/>'), shared, Ref(1)])], '[xml("<a />"),{"k":"v"},ref(1)]'),
        ('date', False, [Date(1234567890123.0, -60)], None),
        ('date before 1970', False, [Date(-86400000.0, 0)], None),
        ('XML document', False, [Xml('<doc id="1"><item>text</item></doc>')], None),
        ('registered typed object', False, [Obj([('x', 1.0), ('y', 2.0)], 'Point')], None),
        ('unregistered typed object', False, [Obj([('x', 1.0)], 'Unknown')], '{"x":n:1.0}'),
        ('movie clip marker', False, [MovieClip('_level0.clip')], '"_level0.clip"'),
        ('unsupported marker', False, [Raw(b'\x0d', 'undefined'), 1.0], 'undefined n:1.0'),
        ('recordset marker', False, [1.0, Raw(b'\x0e', 'undefined')], 'n:1.0 undefined'),
        ('switch marker', False, [Raw(b'\x11', 'undefined')], 'undefined'),
    ]


def print_cases():
    for name, strict, values, expected in exchange_cases():
        data = b''.join(encode(v) for v in values)
        text = expected if expected is not None else ' '.join(canonical(v) for v in values)
        print('%s\t%d\t%s\t%s' % (name, 1 if strict else 0, data.hex(), text))


def decode_file(path):
    for line in open(path):
        name, _, data = line.rstrip('\n').partition('\t')
        try:
            print('%s\t%s' % (name, decode_all(bytes.fromhex(data))))
        except (ValueError, struct.error, UnicodeDecodeError) as error:
            print('%s\tundecodable: %s' % (name, error))


def metadata(paths):
    for path in paths:
        for kind, payload in flv_tags(path):
            if kind == 18:
                print('%s\t%s' % (path.rsplit('/', 1)[-1], decode_all(payload)))


def main():
    command = sys.argv[1]
    if command == 'mp3-samples':
        mp3_samples(sys.argv[2])
    elif command == 'cases':
        print_cases()
    elif command == 'decode':
        decode_file(sys.argv[2])
    elif command == 'metadata':
        metadata(sys.argv[2:])


if __name__ == '__main__':
    main()
