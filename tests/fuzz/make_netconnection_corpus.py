#!/usr/bin/env python3
"""Writes the seeds of fuzz_netconnection into netconnection_corpus/. A seed's first byte picks
the path (0: a remoting reply read by the gateway connection's packet; 1: a command-message
body on the RTMP connection's command channel); the rest are the bytes. The replies are the
ones the Python gateway of the runner tests (tests/tools/runner/data/remoting_gateway.py)
sends in each of its modes; the commands are the ones the Python RTMP peer
(tests/engine/net/rtmp/rtmp_peer.py) and nginx's RTMP module send."""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, 'netconnection_corpus')
sys.path.insert(0, os.path.join(HERE, '..', 'support'))
from amf0_codec import encode  # noqa: E402


def reply(headers, messages, version=0):
    out = struct.pack('>HH', version, len(headers))
    for name, must, value in headers:
        data = encode(value)
        out += struct.pack('>H', len(name)) + name.encode() + bytes([must]) + struct.pack('>I', len(data)) + data
    out += struct.pack('>H', len(messages))
    for target, value in messages:
        data = encode(value)
        out += struct.pack('>H', len(target)) + target.encode() + struct.pack('>H', 4) + b'null'
        out += struct.pack('>I', len(data)) + data
    return out


def command(*values):
    return b''.join(encode(v) for v in values)


REPLIES = {
    'echo': reply([], [['/1/onResult', ['got', 'svc.alpha', [1, 'two']]], ['/2/onResult', ['got', 'svc.beta', []]]]),
    'route': reply([], [['/2/onResult', 'second'], ['/1/onStatus', {'level': 'Error', 'code': 'First.Failed'}],
                        ['/3/onStatus', {'level': 'error', 'code': 'Third.Failed'}], ['/hello', ['x', 7]]]),
    'mustunderstand': reply([['Nobody', 1, 'h']], [['/1/onResult', 'never']]),
    'header': reply([['hello', 0, {'a': 1}]], [['/3/onError', {'code': 'E'}]]),
    'badversion': reply([], [['/1/onResult', 'never']], version=3),
    'truncated': reply([], [['/1/onResult', 'a long enough text']])[:-6],
}

COMMANDS = {
    'nginx_connect': command('_result', 1, {'fmsVer': 'FMS/3,0,1,123', 'capabilities': 31},
                             {'level': 'status', 'code': 'NetConnection.Connect.Success',
                              'description': 'Connection succeeded.', 'objectEncoding': 0}),
    'nginx_create_stream': command('_result', 2, None, 1),
    'peer_error': command('_error', 3, None, {'level': 'error', 'code': 'B.Failed'}),
    'peer_status': command('onStatus', 0, None, {'level': 'status', 'code': 'After.Premature'}),
    'peer_call': command('hello', 0, None, 'w'),
    'peer_call_answered': command('hello', 5, None, 21),
    'peer_missing': command('missing', 6, None),
    'peer_unknown_id': command('_result', 99, None, 'nobody'),
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, body in sorted(REPLIES.items()):
        with open(os.path.join(OUT, 'reply_' + name), 'wb') as out:
            out.write(b'\x00' + body)
    for name, body in sorted(COMMANDS.items()):
        with open(os.path.join(OUT, 'command_' + name), 'wb') as out:
            out.write(b'\x01' + body)


if __name__ == '__main__':
    main()
