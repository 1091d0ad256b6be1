# One web site for the policy-file tests: serves the files of DIRECTORY on HOST (a port of its
# own choosing, printed as "PORT n"), logging "REQ <method> <path>" for each request. Beside a
# file NAME, NAME.type holds its content type (text/plain without it), NAME.headers extra
# header lines, and NAME.redirect a URL the request is redirected to (302).
import http.server
import os
import sys
import threading

root, host = sys.argv[1], sys.argv[2]
# Requests are served on threads of their own: one line is written at a time.
log_lock = threading.Lock()


def read(path):
    with open(path, 'rb') as f:
        return f.read()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    def answer(self):
        with log_lock:
            print('REQ %s %s' % (self.command, self.path), flush=True)
        length = int(self.headers.get('Content-Length', '0') or '0')
        if length:
            self.rfile.read(length)
        base = os.path.join(root, self.path.split('?')[0].lstrip('/'))
        if os.path.isfile(base + '.redirect'):
            self.send_response(302)
            self.send_header('Location', read(base + '.redirect').decode().strip())
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        if not os.path.isfile(base):
            body = b'<html>not here</html>'
            self.send_response(404)
            self.send_header('Content-Type', 'text/html')
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        body = read(base)
        kind = read(base + '.type').decode().strip() if os.path.isfile(base + '.type') else 'text/plain'
        self.send_response(200)
        self.send_header('Content-Type', kind)
        if os.path.isfile(base + '.headers'):
            for line in read(base + '.headers').decode().splitlines():
                name, value = line.split(':', 1)
                self.send_header(name.strip(), value.strip())
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    do_GET = answer
    do_POST = answer


server = http.server.ThreadingHTTPServer((host, 0), Handler)
print('PORT %d' % server.server_address[1], flush=True)
server.serve_forever()
