/*
 * Holds two Python servers as program text, and a filter for what they print. A test gives one of
 * the texts to the launcher; the program binds free loopback ports, prints them, and answers each
 * connection in a thread of its own. A request is printed before it is answered, so a client that
 * has its answer can look the request up in the output. LoggedLines then picks those entries out
 * again. The two sides share the prefixes REQ, HDR, BODY and PEER, so a new kind of entry must be
 * added in both the Python text and LoggedLines.
 */
#include "UrlStreamServers.h"

#include <sstream>

const char* const kScriptedHttpServer = R"PY(
import http.server, os, socket, ssl, sys, threading, time, urllib.parse

directory = sys.argv[1]
lock = threading.Lock()

def log(lines):
    with lock:
        print("\n".join(lines), flush=True)

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self, body=None):
        lines = ["REQ " + self.requestline]
        lines += ["HDR %s: %s" % (k, v) for k, v in self.headers.items()]
        # A large body by its length: the test reads this output only now and then.
        if body is not None and len(body) > 4096:
            lines.append("BODY %d bytes" % len(body))
        elif body is not None:
            lines.append("BODY " + body.decode("latin-1"))
        if hasattr(self.connection, "getpeercert"):
            cert = self.connection.getpeercert()
            if cert:
                for part in cert.get("subject", ()):
                    for key, value in part:
                        if key == "commonName":
                            lines.append("PEER " + value)
        log(lines)

    def answer(self, status, body=b"", headers=(), length=True):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def read_body(self):
        # A body with a length, or in HTTP/1.1 chunks ending with one of size 0.
        if self.headers.get("Transfer-Encoding", "").lower() != "chunked":
            return self.rfile.read(int(self.headers.get("Content-Length", "0")))
        body = b""
        while True:
            size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
            if size == 0:
                while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                    pass
                return body
            body += self.rfile.read(size)
            self.rfile.readline()

    def do_POST(self):
        self.record(self.read_body())
        if self.path in ("/redirect", "/redirect-307"):
            self.answer(302 if self.path == "/redirect" else 307, b"", [("Location", "/target")])
        else:
            self.answer(200, b"posted")

    def read_file(self, name):
        with open(os.path.join(directory, os.path.basename(name)), "rb") as f:
            return f.read()

    def do_GET(self):
        self.record()
        path, _, query = self.path.partition("?")
        parts = path.split("/")
        if path.startswith("/status/"):
            code = int(parts[2])
            self.answer(code, b"status body %d" % code)
        elif path == "/redirect":
            self.answer(302, b"", [("Location", "/target")])
        elif path == "/redirect-to":
            self.answer(302, b"", [("Location", urllib.parse.unquote(query))])
        elif path == "/target":
            self.answer(200, b"target body")
        elif path == "/located":
            self.answer(200, b"located body", [("Location", "/elsewhere")])
        elif path.startswith("/setcookie/"):
            time.sleep(0.3)
            self.answer(200, b"set", [("Set-Cookie", "%s=v-%s; Path=/" % (parts[2], parts[2]))])
        elif path == "/echo-cookie":
            self.answer(200, self.headers.get("Cookie", "").encode())
        elif path.startswith("/big/"):
            size = int(parts[2])
            block = bytes(i % 251 for i in range(251 * 64))
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            sent = 0
            try:
                while sent < size:
                    piece = block[: min(len(block), size - sent)]
                    self.wfile.write(piece)
                    sent += len(piece)
            except OSError:
                pass
        elif path in ("/ranged", "/unranged"):
            data = bytes(i % 256 for i in range(65536))
            ranges = "bytes" if path == "/ranged" else "none"
            wanted = self.headers.get("Range")
            if wanted and path == "/ranged":
                start = int(wanted.split("=")[1].rstrip("-"))
                self.answer(206, data[start:], [("Accept-Ranges", ranges),
                            ("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))])
            else:
                self.answer(200, data, [("Accept-Ranges", ranges)])
        elif path.startswith("/file/"):
            self.answer(200, self.read_file(parts[2]))
        elif path.startswith("/lower-length/"):
            data = self.read_file(parts[2])
            self.answer(200, data, [("content-length", str(len(data)))], length=False)
        elif path.startswith("/no-length/"):
            data = self.read_file(parts[2])
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(data)
            self.close_connection = True
        elif path.startswith("/short/"):
            data = self.read_file(parts[2])
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[: len(data) // 2])
            self.close_connection = True
        else:
            self.answer(404, b"not here")

class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

servers = [Server(("127.0.0.1", 0), Handler)]
try:
    servers.append(Server(("127.0.0.2", 0), Handler))
except OSError:
    pass
if len(sys.argv) > 3:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[2], sys.argv[3])
    if len(sys.argv) > 4:
        context.verify_mode = ssl.CERT_REQUIRED
        context.load_verify_locations(sys.argv[4])
    for server in servers:
        server.socket = context.wrap_socket(server.socket, server_side=True)
if len(servers) > 1:
    print("SECOND %d" % servers[1].server_address[1], flush=True)
    threading.Thread(target=servers[1].serve_forever, daemon=True).start()
print("PORT %d" % servers[0].server_address[1], flush=True)
servers[0].serve_forever()
)PY";

// Reads up to the blank line that ends the request's headers, logs the path, sends fixed bytes and
// closes. The close is part of the answer: /short ends after 10 of 1000 bytes, and for /reset a
// linger time of zero makes the close send a reset instead of an orderly end, after 1000 of 100000
// bytes. /chunked sends chunks of 5 and 6 bytes, "hello" and " world", then the chunk of size 0
// that ends the body. A path not in the list is closed without an answer.
const char* const kRawSocketServer = R"PY(
import socket, struct, threading

def serve(connection):
    try:
        request = b""
        while b"\r\n\r\n" not in request:
            piece = connection.recv(4096)
            if not piece:
                return
            request += piece
        path = request.split(b" ")[1].decode()
        print("REQ " + path, flush=True)
        if path == "/garbage":
            connection.sendall(b"GARBAGE GARBAGE\r\n\r\nbody")
        elif path == "/long-header":
            connection.sendall(b"HTTP/1.1 200 OK\r\nX-Long: " + b"a" * 200000 + b"\r\nContent-Length: 2\r\n\r\nok")
        elif path == "/short":
            connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + b"s" * 10)
        elif path == "/reset":
            connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + b"r" * 1000)
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        elif path == "/chunked":
            connection.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                               b"5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n")
    finally:
        connection.close()

listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(16)
print("PORT %d" % listener.getsockname()[1], flush=True)
while True:
    connection, _ = listener.accept()
    threading.Thread(target=serve, args=(connection,), daemon=True).start()
)PY";

// Goes through the whole output so far, so the result grows with each request; a test that wants
// one request's lines notes the size before it and drops that many from the front afterwards. The
// PORT and SECOND lines and anything Python prints about errors are left out.
std::vector<std::string> LoggedLines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    // Searching backwards from position 0 can match only at the start of the line, so a prefix in
    // the middle of a header value does not count. A logged body with a line break in it keeps
    // just its first line.
    if (line.rfind("REQ ", 0) == 0 || line.rfind("HDR ", 0) == 0 || line.rfind("BODY ", 0) == 0 ||
        line.rfind("PEER ", 0) == 0)
      lines.push_back(line);
  }
  return lines;
}
