#!/usr/bin/env python3
"""Writes the seeds of fuzz_policyfile into policyfile_corpus/: the documents of the policy
grammar's table tests (tests/engine/net/PolicyFileGrammarTest.cpp), port lists, socket
pseudo-URLs and meta-policy headers. The first byte of a seed picks the kind of file (0 HTTP,
1 HTTPS, 2 FTP, 3 socket from port 843, 4 socket from port 5000); the rest is the text."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, 'policyfile_corpus')


def policy(body):
    return '<cross-domain-policy>' + body + '</cross-domain-policy>'


TEXTS = {
    'empty_root': '<cross-domain-policy/>',
    'declaration': '<?xml version="1.0"?><!DOCTYPE cross-domain-policy SYSTEM "x.dtd">'
                   + policy('<allow-access-from domain="*"/>'),
    'comments': '<!-- a -->' + policy('<!-- b --><allow-access-from domain="a.example"/>'),
    'bom': '\ufeff\r\n' + policy('<allow-access-from domain="*"/>'),
    'skipped': policy('<x><y><z/></y></x><allow-access-from domain="*"/>'),
    'second_root': '<cross-domain-policy/><cross-domain-policy/>',
    'text_between': policy('hello<allow-access-from domain="*"/>'),
    'unclosed': policy('<allow-access-from domain="*">'),
    'site_control': policy('<site-control permitted-cross-domain-policies="master-only"/>'
                           '<allow-access-from domain="*.example.com" secure="false"/>'),
    'site_control_inside': policy('<allow-access-from domain="*"><site-control/></allow-access-from>'),
    'secure_values': policy('<allow-access-from domain="*" secure="true"/>'
                            '<allow-access-from domain="a.example" secure="default"/>'
                            '<allow-access-from domain="b.example" secure="bogus"/>'),
    'ports': policy('<allow-access-from domain="*" to-ports="80,443,1000-2000"/>'
                    '<allow-access-from domain="10.0.0.1" to-ports="*"/>'),
    'bad_ports': policy('<allow-access-from domain="*" to-ports="80 ,-1,70000"/>'),
    'nested': policy('<a>' * 200 + '</a>' * 200),
    'port_list': '0,65536,70000-80000,5,1000-2000',
    'pseudo_url': 'xmlsocket://127.0.0.2:5000',
    'meta_header': 'all, none, none-this-response,by-content-type',
    'scope_url': 'http://t.example/sub/%2e%2e/x/./y?q=/z#f',
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for index, (name, text) in enumerate(sorted(TEXTS.items())):
        with open(os.path.join(OUT, name), 'wb') as f:
            f.write(bytes([index % 5]) + text.encode('utf-8'))


if __name__ == '__main__':
    main()
