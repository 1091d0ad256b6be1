// The HTTP server the NetStream runner tests serve media files with, written in Python: it
// serves the files of a folder with byte ranges at a bounded rate, sends no length when asked,
// and prints the path of every request ("GET /name") and its range ("Range: bytes=N-") to its log.
// A missing file is answered with 404 and an error page, as web servers answer.
// Arguments: folder, bytes per second, "length" or "nolength", and optionally "cut:N" (the
// server closes the connection after byte N of the file) or "stall:N" (it sends nothing more
// after byte N and holds the connection open); it prints "PORT n".
#ifndef VIREO_TESTS_TOOLS_RUNNER_NETSTREAMHTTPSERVER_H
#define VIREO_TESTS_TOOLS_RUNNER_NETSTREAMHTTPSERVER_H

namespace netstreamhttp {

inline const char kServer[] = R"PY(
import http.server, socketserver, sys, time, os
root, rate, lengthless = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "nolength"
ending, endAt = (sys.argv[4].split(":")[0], int(sys.argv[4].split(":")[1])) if len(sys.argv) > 4 else ("", 0)
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    def log_message(self, *args):
        pass
    def do_GET(self):
        print("GET " + self.path, flush=True)
        path = os.path.join(root, os.path.basename(self.path))
        if not os.path.isfile(path):
            page = b"<html><head><title>404 Not Found</title></head><body>" + b"Not found. " * 60 + b"</body></html>"
            self.send_response(404)
            self.send_header("Content-Type", "text/html")
            if not lengthless:
                self.send_header("Content-Length", str(len(page)))
            self.end_headers()
            self.wfile.write(page)
            return
        data = open(path, "rb").read()
        start = 0
        wanted = self.headers.get("Range")
        if wanted:
            print("Range: " + wanted, flush=True)
            start = int(wanted.split("=")[1].split("-")[0])
        self.send_response(206 if wanted else 200)
        self.send_header("Accept-Ranges", "bytes")
        if not lengthless:
            self.send_header("Content-Length", str(len(data) - start))
        self.end_headers()
        at = start
        end = endAt if ending else len(data)
        try:
            while at < end:
                piece = data[at:min(end, at + rate // 10)]
                self.wfile.write(piece)
                self.wfile.flush()
                at += len(piece)
                time.sleep(0.1)
            while ending == "stall":
                time.sleep(1)
        except (BrokenPipeError, ConnectionResetError):
            pass
class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
server = Server(("127.0.0.1", 0), Handler)
print("PORT %d" % server.server_address[1], flush=True)
server.serve_forever()
)PY";

}  // namespace netstreamhttp

#endif
