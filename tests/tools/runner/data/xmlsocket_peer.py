"""The XML socket peer of the runner's socket tests: listens on 127.0.0.1 with a port of the
kernel's choice (printed as "PORT <n>"), takes one connection and plays the part the first
argument names, printing what it saw as lines the test reads:
  script  reads one message, prints "RECV <hex>", then sends "a" 0 "b", "c" 0 0, a UTF-16 BE
          and a UTF-16 LE message, and closes ("CLOSED")
  close   prints "PEER-CLOSED" when the player ends the connection
  bulk    reads slowly; prints "BULK OK" and sends "whole" 0 when the 10 MiB pattern, a zero
          byte and "end" and a zero byte arrived exactly, else prints "BULK BAD" and what was wrong
  long    sends "ok" 0 and then 2 MiB without a zero byte; prints "PEER-CLOSED" when the
          player drops the connection
"""
import socket
import sys
import time


def read_exactly(conn, count, pause):
    data = bytearray()
    while len(data) < count:
        chunk = conn.recv(min(65536, count - len(data)))
        if not chunk:
            break
        data += chunk
        if pause:
            time.sleep(pause)
    return bytes(data)


def main():
    mode = sys.argv[1]
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(('127.0.0.1', 0))
    server.listen(4)
    print('PORT %d' % server.getsockname()[1], flush=True)
    server.settimeout(60)
    conn, _ = server.accept()
    conn.settimeout(60)
    print('ACCEPTED', flush=True)
    if mode == 'script':
        got = b''
        while b'\x00' not in got:
            chunk = conn.recv(100)
            if not chunk:
                break
            got += chunk
        print('RECV ' + ' '.join('%02x' % b for b in got), flush=True)
        for piece in (b'a\x00b', b'c\x00\x00', b'\xfe\xff\x4e\x2d\x00', b'\xff\xfe\x2d\x4e\x00'):
            conn.sendall(piece)
            time.sleep(0.3)
        conn.close()
        print('CLOSED', flush=True)
    elif mode == 'close':
        data = conn.recv(100)
        print('PEER-CLOSED' if not data else 'GOT ' + data.hex(), flush=True)
    elif mode == 'bulk':
        pattern = b'0123456789' * (1 << 20)
        expected = pattern + b'\x00end\x00'
        data = read_exactly(conn, len(expected), 0.002)
        if data == expected:
            print('BULK OK', flush=True)
            conn.sendall(b'whole\x00')
        else:
            first = next((i for i in range(min(len(data), len(expected))) if data[i] != expected[i]), None)
            print('BULK BAD length %d first difference %s' % (len(data), first), flush=True)
    elif mode == 'long':
        try:
            conn.sendall(b'ok\x00')
            time.sleep(0.3)
            conn.sendall(b'q' * (2 << 20))
            # The player reads it all and closes: the end of the stream, or a reset.
            print('PEER-CLOSED' if not conn.recv(100) else 'PEER-SENT', flush=True)
        except (BrokenPipeError, ConnectionResetError):
            print('PEER-CLOSED', flush=True)
    time.sleep(60)


if __name__ == '__main__':
    main()
