#!/usr/bin/env python3
"""Writes the reference tables of URL resolution and URL splitting from Python's urllib.parse.

Only inputs where the engine's rules and RFC 3986 agree are listed here; the rows where the
engine differs on purpose are written by hand in UrlResolutionTest.cpp.
"""
from urllib.parse import urljoin, urlsplit

RFC_BASE = "http://a/b/c/d;p?q"

JOIN = [
    # RFC 3986 section 5.4 examples on which the engine agrees.
    (RFC_BASE, "g:h"), (RFC_BASE, "g"), (RFC_BASE, "g/"), (RFC_BASE, "/g"), (RFC_BASE, "?y"),
    (RFC_BASE, "g?y"), (RFC_BASE, "g#s"), (RFC_BASE, "g?y#s"), (RFC_BASE, ";x"), (RFC_BASE, "g;x"),
    (RFC_BASE, "g;x?y#s"), (RFC_BASE, "../"), (RFC_BASE, "../g"), (RFC_BASE, "../../"),
    (RFC_BASE, "../../g"), (RFC_BASE, "../../../g"), (RFC_BASE, "../../../../g"), (RFC_BASE, "/./g"),
    (RFC_BASE, "/../g"), (RFC_BASE, "g."), (RFC_BASE, ".g"), (RFC_BASE, "g.."), (RFC_BASE, "..g"),
    (RFC_BASE, "g?y/./x"), (RFC_BASE, "g?y/../x"), (RFC_BASE, "g#s/./x"), (RFC_BASE, "g#s/../x"),
    # Movie-like bases: ports, queries, hosts without a path, https, ftp, file and IPv6.
    ("http://movies.example.com/a/b.swf", "c.swf"),
    ("http://movies.example.com/a/b.swf", "../c.swf"),
    ("http://movies.example.com/a/b.swf", "?q=1"),
    ("http://movies.example.com/a/b.swf", "/root.swf"),
    ("http://movies.example.com/a/b.swf", "sub/d.swf?x=1&y=2"),
    ("http://movies.example.com/a/b.swf?v=3", "c.swf"),
    ("http://movies.example.com", "a.swf"),
    ("http://movies.example.com/", "a.swf"),
    ("http://movies.example.com:8080/a/b.swf", "../../c.swf"),
    ("https://secure.example.com:8443/dir/", "x.xml"),
    ("https://secure.example.com/dir/page.swf", "https://other.example.com/y.swf"),
    ("ftp://files.example.com/pub/a.swf", "b.swf"),
    ("http://[::1]:8080/a/b.swf", "c.swf"),
    ("http://[2001:db8::7]/x/y/z.swf", "../w.swf"),
    ("file:///C:/movies/a.swf", "b.swf"),
    ("file:///C:/movies/a.swf", "../x.swf"),
    ("file:///data/movies/a.swf", "img/b.jpg"),
    ("file:///data/movies/a.swf", "/etc/x"),
    ("http://movies.example.com/a/b.swf", "mailto:someone@example.com"),
]

SPLIT = [
    "http://movies.example.com/a/b.swf",
    "http://movies.example.com",
    "http://movies.example.com/",
    "http://movies.example.com:8080/a/b.swf?x=1&y=2",
    "https://secure.example.com/p",
    "https://secure.example.com:8443/p?q",
    "ftp://files.example.com/pub/a.swf",
    "ftp://files.example.com:2121/pub/",
    "http://[::1]/a.swf",
    "http://[::1]:8080/a.swf",
    "https://[2001:db8::7]:443/x?y",
    "http://10.0.0.1:81/z",
    "http://movies.example.com/a/b.swf#frame",
]

DEFAULT_PORTS = {"http": 80, "https": 443, "ftp": 21}


def split_row(url):
    parts = urlsplit(url)
    host = parts.hostname
    if ":" in host:
        host = "[" + host + "]"
    port = parts.port if parts.port is not None else DEFAULT_PORTS[parts.scheme]
    path = parts.path
    if parts.query:
        path += "?" + parts.query
    if parts.fragment:
        path += "#" + parts.fragment
    return "\t".join([url, host, str(port), path])


def main():
    with open("join_reference.tsv", "w", encoding="ascii", newline="\n") as out:
        out.write("# base\trelative\tresolved (urllib.parse.urljoin)\n")
        for base, relative in JOIN:
            out.write("\t".join([base, relative, urljoin(base, relative)]) + "\n")
    with open("split_reference.tsv", "w", encoding="ascii", newline="\n") as out:
        out.write("# url\thost\tport\tpath with query and fragment (urllib.parse.urlsplit)\n")
        for url in SPLIT:
            out.write(split_row(url) + "\n")


if __name__ == "__main__":
    main()
