// A Python HTTP server for the tests of the limits a load keeps against a hostile server, started
// through the test-server launcher on 127.0.0.1:
//   /loop          302 to itself, for ever
//   /stalled...    200 with a length of 10 GB, then a byte every 2 s while the client stays
//   /trickling...  the same with a byte every 1.5 s: under a byte a second, yet often enough
//                  that a speed averaged over several seconds stays above it for a while
// (the bytes begin a plain movie's signature, or a compressed one's for a path holding "cws")
// Every request is logged on standard output as "REQ <path>".
#ifndef VIREO_TESTS_HOST_URLSTREAM_HOSTILEHTTPSERVER_H
#define VIREO_TESTS_HOST_URLSTREAM_HOSTILEHTTPSERVER_H

const char* const kHostileHttpServer = R"PY(
import http.server, sys, time

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        print("REQ " + self.path, flush=True)
        if self.path == "/loop":
            self.send_response(302)
            self.send_header("Location", "/loop")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif self.path.startswith("/stalled") or self.path.startswith("/trickling"):
            self.send_response(200)
            self.send_header("Content-Length", str(10 * 1024 ** 3))
            self.end_headers()
            try:
                for byte in (b"CWS" if "cws" in self.path else b"FWS") * 1000:
                    self.wfile.write(bytes([byte]))
                    self.wfile.flush()
                    time.sleep(2 if self.path.startswith("/stalled") else 1.5)
            except OSError:
                pass
            self.close_connection = True
        else:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()

class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

server = Server(("127.0.0.1", 0), Handler)
print("PORT %d" % server.server_address[1], flush=True)
server.serve_forever()
)PY";

#endif
