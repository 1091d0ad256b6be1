#!/usr/bin/env python3
"""Writes the XML reference documents and their walks: well-formed documents generated from a
fixed seed (nesting, attributes, entities, CDATA, comments), each confirmed by
`xmllint --noout`, and the walk of each as Python's xml.dom.minidom reads it. The test parses
every document with the engine and compares its own walk. Comments are skipped by both walks;
CDATA sections hold no "&", since the engine reads entities in CDATA and XML does not.

Run from this folder: python3 make_xml_reference.py  (writes xml_reference/)
"""
import os
import random
import subprocess
import sys
import xml.dom.minidom

SEED = 2026
COUNT = 40
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "xml_reference")

NAMES = ["a", "item", "p:node", "list", "x1", "Entry", "p:leaf", "data_set", "n-m", "z.y"]
ATTR_NAMES = ["id", "k", "p:v", "name", "w2", "lang"]
WORDS = ["alpha", "b", "caf\u00e9", "\u20ac5", "one two", "x", "tab", "q"]
ENTITIES = ["&lt;", "&gt;", "&amp;", "&quot;", "&apos;", "&#65;", "&#x20AC;", "&#233;"]


def text(rng, quote=None):
    parts = []
    for _ in range(rng.randint(1, 4)):
        if rng.random() < 0.35:
            entity = rng.choice(ENTITIES)
            parts.append(entity)
        else:
            parts.append(rng.choice(WORDS))
        if rng.random() < 0.3:
            parts.append(" ")
    out = "".join(parts)
    if quote:
        out = out.replace(quote, "")
    return out


def element(rng, depth, out):
    name = rng.choice(NAMES)
    attrs = rng.sample(ATTR_NAMES, rng.randint(0, 3))
    head = name
    if depth == 0:
        head += ' xmlns:p="urn:p"'
    for attr in attrs:
        quote = rng.choice(['"', "'"])
        head += " %s=%s%s%s" % (attr, quote, text(rng, quote).replace("<", ""), quote)
    if depth > 5 or rng.random() < 0.2:
        out.append("<%s/>" % head)
        return
    out.append("<%s>" % head)
    for _ in range(rng.randint(0, 4)):
        kind = rng.random()
        if kind < 0.45:
            element(rng, depth + 1, out)
        elif kind < 0.7:
            out.append(text(rng).replace("<", ""))
        elif kind < 0.82:
            out.append("<![CDATA[%s]]>" % rng.choice(["raw <b>", "x > y", "plain", " ", "a]b"]))
        else:
            out.append("<!--%s-->" % rng.choice(["c", " note ", "x<y"]))
    out.append("</%s>" % name)


def walk(node, depth, lines):
    for child in node.childNodes:
        if child.nodeType == child.COMMENT_NODE:
            continue
        if child.nodeType == child.ELEMENT_NODE:
            attrs = " ".join("%s=%s" % (a.name, a.value) for a in child.attributes.values())
            lines.append("%d E %s [%s]" % (depth, child.nodeName, attrs))
            walk(child, depth + 1, lines)
        else:
            lines.append("%d T %s" % (depth, child.nodeValue.replace("\n", "\\n")))


def main():
    rng = random.Random(SEED)
    os.makedirs(OUT, exist_ok=True)
    for index in range(COUNT):
        parts = []
        element(rng, 0, parts)
        document = "".join(parts)
        path = os.path.join(OUT, "doc%02d.xml" % index)
        with open(path, "w", encoding="utf-8") as f:
            f.write(document)
        if subprocess.run(["xmllint", "--noout", path]).returncode != 0:
            sys.exit("not well-formed: " + path)
        lines = []
        walk(xml.dom.minidom.parseString(document.encode("utf-8")), 0, lines)
        with open(path[:-4] + ".walk", "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
