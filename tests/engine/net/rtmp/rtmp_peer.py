# An RTMP server peer for the chunk stream tests, written from the format: its own handshake,
# chunk reader and writer, Diffie-Hellman over the RFC 2409 1024-bit group and RC4 (checked
# against RFC 6229 at start), and the digest stand-in's HMAC scheme. It binds 127.0.0.1 on a
# free port, prints "PORT <n>", serves one connection and reports what it saw on stdout.
#
#   rtmp_peer.py exchange            plain handshake, then echoes every message it receives
#   rtmp_peer.py s0 <version>        answers with S0 = version, then a plain handshake
#   rtmp_peer.py early               sends a byte before reading the client's C0
#   rtmp_peer.py zeros1              sends an S1 of zero bytes
#   rtmp_peer.py echo                S1 byte 7 = 0, S1 sent in two halves 200 ms apart; checks C2
#   rtmp_peer.py rtmpe               the encrypted variant, then echoes every message
#   rtmp_peer.py nc <scenario>       a NetConnection server (plain handshake; "nc-rtmpe <scenario>"
#                                    for the encrypted one): answers connect, then plays the scenario
#                                    (see NC_SCENARIOS) and prints what the client sent as JSON
#   rtmp_peer.py ns <scenario>       a NetStream server: answers connect and createStream (stream
#                                    id 1), then plays the scenario (see ns_scenario) and prints
#                                    the client's commands as "SCMD <stream id> <JSON>"
import hashlib
import hmac
import json
import os
import socket
import struct
import sys
import time

PRIME = int(
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD"
    "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
    "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381FFFFFFFFFFFFFFFF", 16)
CLIENT_KEY = b"Vireo stand-in digest: client key"
SERVER_KEY = b"Vireo stand-in digest: server key"
BLOCK = 1536


def say(*words):
    print(*words, flush=True)


class RC4:
    def __init__(self, key):
        s = list(range(256))
        j = 0
        for i in range(256):
            j = (j + s[i] + key[i % len(key)]) & 0xFF
            s[i], s[j] = s[j], s[i]
        self.s, self.i, self.j = s, 0, 0

    def crypt(self, data):
        s, i, j = self.s, self.i, self.j
        out = bytearray(len(data))
        for n, byte in enumerate(data):
            i = (i + 1) & 0xFF
            j = (j + s[i]) & 0xFF
            s[i], s[j] = s[j], s[i]
            out[n] = byte ^ s[(s[i] + s[j]) & 0xFF]
        self.i, self.j = i, j
        return bytes(out)


def check_rc4():
    # RFC 6229, the 128-bit key 0x0102...10, at offsets 0 and 1536.
    cipher = RC4(bytes(range(1, 17)))
    stream = cipher.crypt(bytes(1552))
    assert stream[:16].hex() == "9ac7cc9a609d1ef7b2932899cde41b97", stream[:16].hex()
    assert stream[1536:1552].hex() == "ffa0b514647ec04f6306b892ae661181", stream[1536:1552].hex()
    say("RC4 vectors ok")


def signature_offset(block):
    return 12 + (block[8] + block[9] + block[10] + block[11]) % 724


def key_offset(block):
    return 772 + (block[768] + block[769] + block[770] + block[771]) % 632


def block_signature(key, block, offset):
    return hmac.new(key, block[:offset] + block[offset + 32:], hashlib.sha256).digest()


def tail_signature(key, signature, block):
    drawn = hmac.new(key, signature, hashlib.sha256).digest()
    return hmac.new(drawn, block[:BLOCK - 32], hashlib.sha256).digest()


class Connection:
    def __init__(self, sock):
        self.sock = sock
        self.buffer = b""
        self.decrypt = None
        self.encrypt = None
        self.received = 0
        self.acked = 0

    def read(self, n):
        while len(self.buffer) < n:
            data = self.sock.recv(65536)
            if not data:
                raise EOFError
            self.received += len(data)
            if self.decrypt:
                data = self.decrypt.crypt(data)
            self.buffer += data
        out, self.buffer = self.buffer[:n], self.buffer[n:]
        return out

    def send(self, data):
        if self.encrypt:
            data = self.encrypt.crypt(data)
        self.sock.sendall(data)


class ChunkReader:
    def __init__(self, conn):
        self.conn = conn
        self.chunk_size = 128
        self.streams = {}

    def message(self):
        """The next complete message as (type, stream id, time, payload); control types are applied."""
        while True:
            first = self.conn.read(1)[0]
            fmt, csid = first >> 6, first & 0x3F
            if csid == 0:
                csid = self.conn.read(1)[0] + 64
            elif csid == 1:
                b = self.conn.read(2)
                csid = b[0] + b[1] * 256 + 64
            st = self.streams.setdefault(csid, {"ts": 0, "len": 0, "type": 0, "sid": 0, "time": 0,
                                                "body": None})
            header = self.conn.read([11, 7, 3, 0][fmt])
            if fmt <= 2:
                st["ts"] = int.from_bytes(header[0:3], "big")
            if fmt <= 1:
                st["len"] = int.from_bytes(header[3:6], "big")
                st["type"] = header[6]
            if fmt == 0:
                st["sid"] = struct.unpack("<I", header[7:11])[0]
            ts = st["ts"]
            if ts == 0xFFFFFF:
                ts = struct.unpack(">I", self.conn.read(4))[0]
            if st["body"] is None:
                st["time"] = ts if fmt == 0 else (st["time"] + ts) & 0xFFFFFFFF
                st["body"] = b""
            n = min(self.chunk_size, st["len"] - len(st["body"]))
            st["body"] += self.conn.read(n)
            self.ack()
            if len(st["body"]) < st["len"]:
                continue
            body, st["body"] = st["body"], None
            if csid == 2 and st["type"] == 1:
                self.chunk_size = struct.unpack(">I", body[:4])[0]
                continue
            if csid == 2 and st["type"] == 4 and getattr(self, "show_user_control", False):
                say("USERCONTROL", body.hex())
                continue
            if csid == 2 and st["type"] == 4 and getattr(self, "count_pongs", False):
                return st["type"], st["sid"], st["time"], body
            if csid == 2 and st["type"] in (3, 4, 5, 6):
                continue
            return st["type"], st["sid"], st["time"], body

    def ack(self):
        # As a server would with a window of 250000: an acknowledgement each half window.
        if self.conn.received - self.conn.acked > 125000:
            self.conn.acked = self.conn.received
            self.writer.control(3, struct.pack(">I", self.conn.received & 0xFFFFFFFF))


class ChunkWriter:
    def __init__(self, conn):
        self.conn = conn
        self.chunk_size = 128
        self.last = {}

    def set_chunk_size(self, size):
        self.control(1, struct.pack(">I", size))
        self.chunk_size = size

    def control(self, mtype, payload):
        self.write(2, mtype, 0, 0, payload)

    def basic(self, fmt, csid):
        if csid < 64:
            return bytes([fmt << 6 | csid])
        if csid < 320:
            return bytes([fmt << 6, csid - 64])
        return bytes([fmt << 6 | 1, (csid - 64) & 0xFF, (csid - 64) >> 8])

    def write(self, csid, mtype, sid, when, payload):
        last = self.last.get(csid)
        delta = (when - last[1]) & 0xFFFFFFFF if last else 0
        if last and last[0] == sid and delta < 0x80000000:
            fmt, field = 1, delta
            header = lambda f: f.to_bytes(3, "big") + len(payload).to_bytes(3, "big") + bytes([mtype])
        else:
            fmt, field = 0, when
            header = lambda f: (f.to_bytes(3, "big") + len(payload).to_bytes(3, "big") + bytes([mtype]) +
                                struct.pack("<I", sid))
        self.last[csid] = (sid, when)
        extended = field >= 0xFFFFFF
        out = [self.basic(fmt, csid), header(0xFFFFFF if extended else field)]
        if extended:
            out.append(struct.pack(">I", field))
        done = 0
        while True:
            n = min(self.chunk_size, len(payload) - done)
            out.append(payload[done:done + n])
            done += n
            if done >= len(payload):
                break
            out.append(self.basic(3, csid))
            if extended:
                out.append(struct.pack(">I", field))
        self.conn.send(b"".join(out))


def plain_hello(conn, s0=3, s1_byte7=0, split=False):
    c0 = conn.read(1)[0]
    c1 = conn.read(BLOCK)
    s1 = struct.pack(">I", 1234) + bytes([0, 0, 0, s1_byte7]) + os.urandom(BLOCK - 8)
    if split:
        conn.send(bytes([s0]) + s1[:700])
        time.sleep(0.2)
        conn.send(s1[700:] + c1)
    else:
        conn.send(bytes([s0]) + s1 + c1)
    c2 = conn.read(BLOCK)
    return c0, c1, s1, c2


def echo(conn):
    reader, writer = ChunkReader(conn), ChunkWriter(conn)
    reader.writer = writer
    sizes = [128, 65536, 4096, 1000, 300]
    count = 0
    while True:
        try:
            mtype, sid, when, body = reader.message()
        except EOFError:
            say("CLOSED", count)
            return
        say("GOT", mtype, sid, when, len(body), hashlib.sha1(body).hexdigest())
        size = sizes[count % len(sizes)]
        if size != writer.chunk_size:
            writer.set_chunk_size(size)
        csid = [3, 4, 64, 319, 400][count % 5]
        writer.write(csid, mtype, sid, when, body)
        count += 1


def rtmpe_hello(conn):
    c0 = conn.read(1)[0]
    c1 = conn.read(BLOCK)
    say("C0", c0)
    c1_offset = signature_offset(c1)
    ok = hmac.compare_digest(block_signature(CLIENT_KEY, c1, c1_offset), c1[c1_offset:c1_offset + 32])
    say("C1SIG", "ok" if ok else "bad")
    client_public = int.from_bytes(c1[key_offset(c1):key_offset(c1) + 128], "big")
    private = int.from_bytes(os.urandom(128), "big") % (PRIME - 3) + 2
    public = pow(2, private, PRIME).to_bytes(128, "big")
    secret = pow(client_public, private, PRIME).to_bytes(128, "big")
    say("SECRET", secret.hex())
    # S1 claims 3.0.1 with byte 7 = 1, so the client answers with a signed C2.
    s1 = bytearray(struct.pack(">I", 99) + bytes([3, 0, 1, 1]) + os.urandom(BLOCK - 8))
    s1[key_offset(s1):key_offset(s1) + 128] = public
    s1_offset = signature_offset(s1)
    s1[s1_offset:s1_offset + 32] = block_signature(SERVER_KEY, bytes(s1), s1_offset)
    s2 = bytearray(os.urandom(BLOCK))
    s2[BLOCK - 32:] = tail_signature(SERVER_KEY, c1[c1_offset:c1_offset + 32], bytes(s2))
    conn.send(bytes([6]) + bytes(s1) + bytes(s2))
    c2 = conn.read(BLOCK)
    ok = hmac.compare_digest(tail_signature(CLIENT_KEY, bytes(s1[s1_offset:s1_offset + 32]), c2), c2[BLOCK - 32:])
    say("C2SIG", "ok" if ok else "bad")
    send_key = hmac.new(secret, c1[key_offset(c1):key_offset(c1) + 128], hashlib.sha256).digest()[:16]
    receive_key = hmac.new(secret, public, hashlib.sha256).digest()[:16]
    conn.encrypt, conn.decrypt = RC4(send_key), RC4(receive_key)
    conn.encrypt.crypt(bytes(BLOCK))
    conn.decrypt.crypt(bytes(BLOCK))
    # Whatever the client sent after C2 is still cipher text in the buffer.
    if conn.buffer:
        conn.buffer = conn.decrypt.crypt(conn.buffer)
    say("ENCRYPTED")


# AMF0, as much as the NetConnection tests use.
def command(writer, *values):
    writer.write(3, 20, 0, 0, b"".join(encode(v) for v in values))


def next_command(reader):
    while True:
        mtype, sid, when, body = reader.message()
        if mtype == 20:
            values = Reader(body).all()
            say("CMD", json.dumps(values, sort_keys=True))
            return values
        say("MSG", mtype, sid, len(body))


def nc_scenario(conn, scenario):
    reader, writer = ChunkReader(conn), ChunkWriter(conn)
    reader.writer = writer
    reader.show_user_control = True
    values = next_command(reader)
    success = {"level": "status", "code": "NetConnection.Connect.Success", "description": "ok"}
    if scenario != "cutargs":
        command(writer, "_result", values[1], None, success)
    if scenario == "connect":
        pass
    elif scenario == "responders":
        # a (id 2) gets a result, b (id 3) an error its onStatus takes, c (id 4) an error its
        # responder has no onStatus for; an unknown id comes first and is ignored.
        calls = [next_command(reader) for _ in range(3)]
        command(writer, "_result", 99, None, "nobody")
        command(writer, "_result", calls[0][1], None, "ra")
        command(writer, "_error", calls[1][1], None, {"level": "error", "code": "B.Failed"})
        command(writer, "_error", calls[2][1], None, {"level": "error", "code": "C.Failed"})
    elif scenario == "server":
        command(writer, "hello", 0, None, "w")
        command(writer, "twice", 5, None, 21)
        command(writer, "missing", 6, None)
        for _ in range(2):
            next_command(reader)
    elif scenario == "ping":
        writer.control(4, struct.pack(">HI", 6, 0x01020304))
    elif scenario == "premature":
        # Far more than the client keeps for a stream it does not know, and audio it drops.
        for i in range(300):
            writer.write(5, 18, 7, i, encode("onMeta") + encode(i))
            writer.write(6, 8, 7, i, bytes(16))
        command(writer, "onStatus", 0, None, {"level": "status", "code": "After.Premature"})
    elif scenario == "malformed":
        # A Set Chunk Size of 0 is no stream the client can read on.
        writer.control(1, struct.pack(">I", 0))
        command(writer, "onStatus", 0, None, {"level": "status", "code": "Never.Seen"})
    elif scenario.startswith("flood-"):
        # 100,000 messages on stream 0 at once, then a status that must still reach script;
        # "flood-ping" pings and reads nothing until 2 s after it, then reads the answers.
        kind = scenario[len("flood-"):]
        count = 100000
        flood(conn, kind, count)
        command(writer, "onStatus", 0, None, {"level": "status", "code": "After.Flood"})
        say("FLOODED", count)
        if kind == "ping":
            time.sleep(2)
            pongs(reader, count - 1)
    elif scenario == "cutargs":
        # A connect answer and a status whose last argument is cut short: neither may run; then
        # the whole answer and a status that does.
        answer = encode("_result") + encode(values[1]) + encode(None) + encode(success)
        status = encode("onStatus") + encode(0) + encode(None) + encode({"code": "Cut.Status"})
        for body in (answer[:-12], status[:-10]):
            writer.write(3, 20, 0, 0, body)
        time.sleep(0.3)
        writer.write(3, 20, 0, 0, answer)
        command(writer, "onStatus", 0, None, {"level": "status", "code": "After.Cut"})
    elif scenario == "cut":
        body = encode("onStatus") + encode(0) + encode(None) + encode({"code": "Cut"})
        conn.send(bytes([0x03]) + (0).to_bytes(3, "big") + (len(body) + 50).to_bytes(3, "big") + b"\x14" +
                  bytes(4) + body[:20])
        say("CUT")
        return
    while True:
        next_command(reader)


FLOOD_BODIES = {
    "unknown": (0x30, b"\x00\x01\x02\x03"),
    "data": (18, encode("onFlood") + encode(1)),
    "command": (20, encode("_result") + encode(99) + encode(None) + encode("flood")),
}


def flood(conn, kind, count):
    """count messages of the kind on stream 0, each with a full header on chunk stream 5 (pings
    on 2, each with its own time), written at once."""
    if kind == "ping":
        head = bytes([2]) + bytes(3) + (6).to_bytes(3, "big") + bytes([4]) + bytes(4)
        conn.send(b"".join(head + struct.pack(">HI", 6, i) for i in range(count)))
        return
    mtype, body = FLOOD_BODIES[kind]
    one = bytes([5]) + bytes(3) + len(body).to_bytes(3, "big") + bytes([mtype]) + bytes(4) + body
    conn.send(one * count)


def pongs(reader, last):
    """Reads the client's ping answers until the one for the last ping, then tells how many came."""
    seen = 0
    reader.show_user_control = False
    reader.count_pongs = True
    while True:
        mtype, sid, when, body = reader.message()
        if mtype == 4 and body[:2] == b"\x00\x07":
            seen += 1
            if struct.unpack(">I", body[2:6])[0] == last:
                say("LASTPONG", seen)
                return


STREAM = 1


def stream_message(writer, sid, mtype, body, when=0):
    writer.write(8 if mtype == 20 else 6, mtype, sid, when, body)


def stream_command(writer, sid, *values):
    stream_message(writer, sid, 20, b"".join(encode(v) for v in values))


def next_stream_command(reader, name=None):
    """The client's next command (the next one of that name), printed as it comes."""
    while True:
        mtype, sid, when, body = reader.message()
        if mtype != 20:
            say("MSG", mtype, sid, len(body))
            continue
        values = Reader(body).all()
        say("SCMD", sid, json.dumps(values, sort_keys=True))
        if name is None or (values and values[0] == name):
            return sid, values


def ns_scenario(conn, scenario):
    reader, writer = ChunkReader(conn), ChunkWriter(conn)
    reader.writer = writer
    reader.show_user_control = True
    values = next_command(reader)
    command(writer, "_result", values[1], None,
            {"level": "status", "code": "NetConnection.Connect.Success", "description": "ok"})
    _, values = next_stream_command(reader, "createStream")
    if scenario == "premature":
        # Messages for the stream before its id is known wait for it.
        stream_command(writer, STREAM, "onStatus", 0, None, {"level": "status", "code": "Before.Id"})
        stream_message(writer, STREAM, 18, encode("early") + encode("data"))
        time.sleep(0.3)
    command(writer, "_result", values[1], None, STREAM)
    if scenario == "server":
        stream_command(writer, STREAM, "onStatus", 0, None, {"level": "status", "code": "NetStream.Play.Start"})
        stream_command(writer, STREAM, "hello", 0, None, "w")
        stream_command(writer, STREAM, "twice", 5, None, 21)
        stream_command(writer, STREAM, "missing", 6, None)
        _, values = next_stream_command(reader, "custom")
        stream_command(writer, STREAM, "_result", values[1], None, "ok")
        _, values = next_stream_command(reader, "custom2")
        stream_command(writer, STREAM, "_error", values[1], None, {"level": "error", "code": "Custom.Failed"})
        _, values = next_stream_command(reader, "custom3")
        stream_command(writer, STREAM, "_error", values[1], None, {"level": "error", "code": "Custom3.Failed"})
        next_stream_command(reader, "ready")
        stream_command(writer, STREAM, "onStatus", 0, None, {"level": "error", "code": "NetStream.Publish.BadName"})
    elif scenario == "bad":
        # A second stream (id 2) is made, told "Made" and deleted by the movie, which makes a
        # third one. A command, a data message, audio and video come for the deleted id, as a
        # server may still send them before it reads the delete; then the third stream gets the
        # same id again and its own status.
        _, values = next_stream_command(reader, "createStream")
        command(writer, "_result", values[1], None, 2)
        stream_command(writer, 2, "onStatus", 0, None, {"level": "status", "code": "Made"})
        deleted, again = False, None
        while not deleted or again is None:
            _, values = next_stream_command(reader)
            if values[:1] == ["deleteStream"] and values[3:] == [2]:
                deleted = True
            elif values[:1] == ["createStream"]:
                again = values[1]
        stream_command(writer, 2, "onStatus", 0, None, {"level": "status", "code": "Deleted.Stream"})
        stream_message(writer, 2, 18, encode("onCut") + encode("deleted"))
        stream_message(writer, 2, 8, bytes([0x2A]) + os.urandom(30))
        stream_message(writer, 2, 9, bytes([0x12]) + os.urandom(40))
        command(writer, "_result", again, None, 2)
        stream_command(writer, 2, "onStatus", 0, None, {"level": "status", "code": "Fresh"})
        bodies = [
            encode("onStatus") + encode(0),
            encode(5) + encode(0) + encode(None) + encode({"code": "Number.First"}),
            encode("onStatus") + encode(0) + encode(None) + b"\x03\x00\x04co",
            encode("_result") + encode(99) + encode(None) + encode("nobody"),
            encode("_error") + encode(98) + encode(None) + encode({"code": "Unknown.Id"}),
            b"",
            b"\x02\xff\xff",
        ]
        for body in bodies:
            stream_message(writer, STREAM, 20, body)
        for body in [encode(7) + encode("x"), encode("onCut") + b"\x02\x00\x09ab", b"\x0a\xff\xff\xff\xff"]:
            stream_message(writer, STREAM, 18, body)
        # A stream that does not exist, and a video stream whose codec changes on every frame.
        stream_command(writer, 9, "onStatus", 0, None, {"level": "status", "code": "Deleted.Stream"})
        for i in range(12):
            codec = [2, 4, 7, 5, 3, 15][i % 6]
            stream_message(writer, STREAM, 9, bytes([0x10 | codec]) + os.urandom(40), when=i * 40)
            stream_message(writer, STREAM, 8, bytes([[0x2A, 0xAF, 0x6E][i % 3], i]) + os.urandom(30), when=i * 40)
        stream_message(writer, STREAM, 9, b"", when=500)
        stream_command(writer, STREAM, "onStatus", 0, None, {"level": "status", "code": "After.Bad"})
        time.sleep(0.5)
        say("HANGUP")
        return
    elif scenario == "flood":
        # 100,000 messages of a type no stream reads for the stream, then the stream's begin and
        # 100,000 data messages (far more than script takes), then its status.
        next_stream_command(reader, "play")
        one = bytes([6]) + bytes(3) + (4).to_bytes(3, "big") + bytes([0x30]) + struct.pack("<I", STREAM) + bytes(4)
        conn.send(one * 100000)
        # A stream begin opens a buffered stream's queue to the data.
        writer.control(4, struct.pack(">HI", 0, STREAM))
        body = encode("onFlood") + encode(1)
        one = bytes([6]) + bytes(3) + len(body).to_bytes(3, "big") + bytes([18]) + struct.pack("<I", STREAM) + body
        conn.send(one * 100000)
        stream_command(writer, STREAM, "onStatus", 0, None, {"level": "status", "code": "After.Flood"})
    elif scenario == "idle":
        # Bytes, an idle gap the server marks with buffer empty and ready, bytes again.
        pad = encode("pad") + encode("x" * 4000)
        next_stream_command(reader, "play")
        for _ in range(5):
            stream_message(writer, STREAM, 18, pad)
        time.sleep(0.3)
        writer.control(4, struct.pack(">HI", 31, STREAM))
        time.sleep(1.5)
        writer.control(4, struct.pack(">HI", 32, STREAM))
        for _ in range(5):
            stream_message(writer, STREAM, 18, pad)
        time.sleep(0.3)
        stream_command(writer, STREAM, "onStatus", 0, None, {"level": "status", "code": "Sent"})
    elif scenario == "media":
        # The video, and with argument 5 "both" the audio, of an FLV file (argument 3), played over
        # as many times as argument 4 says, sent at once; then a status that follows all of them.
        next_stream_command(reader, "play")
        writer.control(4, struct.pack(">HI", 0, STREAM))
        stream_command(writer, STREAM, "onStatus", 0, None, {"level": "status", "code": "NetStream.Play.Start"})
        with open(sys.argv[3], "rb") as f:
            flv = f.read()
        tags = []
        at = struct.unpack(">I", flv[5:9])[0] + 4
        while at + 11 <= len(flv):
            mtype = flv[at]
            size = struct.unpack(">I", b"\0" + flv[at + 1:at + 4])[0]
            when = struct.unpack(">I", flv[at + 7:at + 8] + flv[at + 4:at + 7])[0]
            if mtype == 9 or (mtype == 8 and sys.argv[5] == "both"):
                tags.append((mtype, when, flv[at + 11:at + 11 + size]))
            at += 11 + size + 4
        span = max(t[1] for t in tags) + 40
        last = {}
        for r in range(int(sys.argv[4])):
            for mtype, when, body in tags:
                # Decoder configurations only once, at the start.
                if r and len(body) > 1 and body[1] == 0 and (body[0] & 0x0F == 7 or body[0] >> 4 == 10):
                    continue
                stream_message(writer, STREAM, mtype, body, when=when + r * span)
                last[mtype] = when + r * span
        say("LAST", last.get(8, -1), last.get(9, -1))
        stream_command(writer, STREAM, "onStatus", 0, None, {"level": "status", "code": "Sent"})
    while True:
        next_stream_command(reader)


def main():
    mode = sys.argv[1]
    check_rc4()
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    say("PORT", server.getsockname()[1])
    sock, _ = server.accept()
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    conn = Connection(sock)
    try:
        if mode == "exchange":
            plain_hello(conn)
            echo(conn)
        elif mode == "s0":
            c0, _, _, _ = plain_hello(conn, s0=int(sys.argv[2]))
            say("HANDSHAKE", c0)
            echo(conn)
        elif mode == "early":
            conn.send(b"\x03")
            plain_hello(conn)
            say("HANDSHAKE")
            echo(conn)
        elif mode == "zeros1":
            conn.read(1 + BLOCK)
            conn.send(b"\x03" + bytes(2 * BLOCK))
            say("SENT")
            echo(conn)
        elif mode == "echo":
            _, _, s1, c2 = plain_hello(conn, split=True)
            elapsed = struct.unpack(">I", c2[4:8])[0]
            same = c2[:4] == s1[:4] and c2[8:] == s1[8:]
            say("C2ECHO", "same" if same else "differs", elapsed)
            echo(conn)
        elif mode == "rtmpe":
            rtmpe_hello(conn)
            echo(conn)
        elif mode == "nc":
            plain_hello(conn)
            nc_scenario(conn, sys.argv[2])
        elif mode == "nc-rtmpe":
            rtmpe_hello(conn)
            nc_scenario(conn, sys.argv[2])
        elif mode == "ns":
            plain_hello(conn)
            ns_scenario(conn, sys.argv[2])
    except (EOFError, ConnectionError):
        say("CLOSED")
    sock.close()


if __name__ == "__main__":
    main()
