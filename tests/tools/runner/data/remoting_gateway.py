# An AMF remoting gateway for the NetConnection tests, written from the format with its own
# AMF0 code: it binds 127.0.0.1 on a free port, prints "PORT <n>", and answers every POST as
# the mode says, printing each request it read as "REQUEST <json>" (content type, version,
# length line, transfer encoding, bytes read, headers and messages). Like many gateways it reads
# the body by its length line only; a post without one is printed as "EMPTY <json>" and
# answered with nothing at all.
#
#   remoting_gateway.py echo          each message's response URI gets "/onResult" with
#                                     ["got", target, arguments]
#   remoting_gateway.py route         the second call's result, the first call's status with
#                                     level "Error", and a call of the connection's method
#   remoting_gateway.py mustunderstand  a header nobody handles, that must be understood
#   remoting_gateway.py badversion    a reply of version 3
#   remoting_gateway.py truncated     a reply cut inside its first message
#   remoting_gateway.py status500     HTTP 500
#   remoting_gateway.py reset         the connection is closed without an answer
import http.server
import json
import socket
import struct
import sys


def read_request(body):
    r = Reader(body)
    version = r.u16()
    headers = []
    for _ in range(r.u16()):
        name = r.text()
        must = r.take(1)[0]
        r.u32()
        headers.append([name, must, r.value()])
    messages = []
    for _ in range(r.u16()):
        target, uri = r.text(), r.text()
        r.u32()
        messages.append([target, uri, r.value()])
    return version, headers, messages


def reply(headers, messages, version=0):
    out = struct.pack(">HH", version, len(headers))
    for name, must, value in headers:
        data = encode(value)
        out += struct.pack(">H", len(name)) + name.encode() + bytes([must]) + struct.pack(">I", len(data)) + data
    out += struct.pack(">H", len(messages))
    for target, value in messages:
        data = encode(value)
        out += struct.pack(">H", len(target)) + target.encode() + struct.pack(">H", 4) + b"null"
        out += struct.pack(">I", len(data)) + data
    return out


MODE = sys.argv[1]


class Gateway(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def read_body(self):
        # As many gateways do, the body is read by its length line alone: a body sent in chunks
        # reads as empty.
        return self.rfile.read(int(self.headers.get("Content-Length", "0")))

    def do_POST(self):
        body = self.read_body()
        if not body:
            print("EMPTY", json.dumps({"encoding": self.headers.get("Transfer-Encoding")}), flush=True)
            return
        version, headers, messages = read_request(body)
        print("REQUEST", json.dumps({"type": self.headers.get("Content-Type"), "version": version,
                                     "length": self.headers.get("Content-Length"), "read": len(body),
                                     "encoding": self.headers.get("Transfer-Encoding"),
                                     "headers": headers, "messages": messages}, sort_keys=True), flush=True)
        status = 200
        if MODE == "echo":
            out = reply([], [[m[1] + "/onResult", ["got", m[0], m[2]]] for m in messages])
        elif MODE == "route":
            out = reply([], [[messages[1][1] + "/onResult", "second"],
                             [messages[0][1] + "/onStatus", {"level": "Error", "code": "First.Failed"}],
                             [messages[2][1] + "/onStatus", {"level": "error", "code": "Third.Failed"}],
                             ["/fromGateway", ["x", 7]]])
        elif MODE == "mustunderstand":
            out = reply([["Nobody", 1, "h"]], [[messages[0][1] + "/onResult", "never"]])
        elif MODE == "badversion":
            out = reply([], [[messages[0][1] + "/onResult", "never"]], version=3)
        elif MODE == "truncated":
            out = reply([], [[messages[0][1] + "/onResult", "a long enough text"]])[:-6]
        elif MODE == "status500":
            status, out = 500, b"no"
        else:
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
            return
        self.send_response(status)
        self.send_header("Content-Type", "application/x-amf")
        self.send_header("Content-Length", str(len(out)))
        self.end_headers()
        self.wfile.write(out)


server = http.server.HTTPServer(("127.0.0.1", 0), Gateway)
print("PORT", server.server_address[1], flush=True)
server.serve_forever()
