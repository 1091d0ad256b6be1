# A socket policy server on HOST:843 and an XML-socket server on HOST (a free port, printed as
# "PORT n"). The policy server answers each "<policy-file-request/>" and zero byte by MODE:
#   answer   the document of DOCUMENT-FILE and a zero byte (after DELAY seconds)
#   close    the document without the zero byte, then closes
#   silent   nothing, the connection stays open
#   long     a document of more than 20480 bytes
#   other    a well-formed document that is no policy (another root), and a zero byte
# Each policy request is logged as "POLICY <peer>", each XML-socket connection as "CONNECTED".
import socket
import sys
import threading
import time

host, mode, document_file, delay = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])
with open(document_file, 'rb') as f:
    document = f.read()


def listen(port):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((host, port))
    s.listen(8)
    return s


def serve_policy(conn):
    data = b''
    while not data.endswith(b'\x00'):
        chunk = conn.recv(100)
        if not chunk:
            return
        data += chunk
    print('POLICY %s' % data[:-1].decode('latin-1'), flush=True)
    time.sleep(delay)
    if mode == 'answer':
        conn.sendall(document + b'\x00')
    elif mode == 'close':
        conn.sendall(document)
        conn.close()
        return
    elif mode == 'long':
        conn.sendall(b'<cross-domain-policy>' + b'<!-- filler -->' * 1500 + b'</cross-domain-policy>\x00')
    elif mode == 'other':
        conn.sendall(b'<html><allow-access-from domain="*" to-ports="*"/></html>\x00')
    elif mode == 'silent':
        time.sleep(30)
    time.sleep(5)
    conn.close()


def accept_loop(server, handler):
    while True:
        conn, _ = server.accept()
        threading.Thread(target=handler, args=(conn,), daemon=True).start()


def serve_xml(conn):
    print('CONNECTED', flush=True)
    time.sleep(10)
    conn.close()


policy = listen(843)
xml = listen(0)
threading.Thread(target=accept_loop, args=(policy, serve_policy), daemon=True).start()
print('PORT %d' % xml.getsockname()[1], flush=True)
accept_loop(xml, serve_xml)
