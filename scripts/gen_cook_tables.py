#!/usr/bin/env python3
"""Writes audioserver/cook/CookTables.cpp: the Cook decoder's Huffman codes and value tables from
audioserver/cook/data/cook_tables.json, and the fixed-point tables computed from their
definitions (quantisation steps, centroids, decoupling gains, transform twiddles, windows and
gain-interpolation steps), each rounded to nearest. Every code set is checked prefix-free and
complete before anything is written.

Run: python3 scripts/gen_cook_tables.py [--check]
With --check nothing is written: the exit status says whether the committed file is current.
"""
import json
import math
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
cook = os.path.join(here, "..", "audioserver", "cook")
data = json.load(open(os.path.join(cook, "data", "cook_tables.json"), encoding="utf-8"))["tables"]

Q30 = 1 << 30
Q31 = (1 << 31) - 1
SIZE_CLASSES = [256, 512, 1024]


def fail(message):
    sys.stderr.write("gen_cook_tables: %s\n" % message)
    sys.exit(1)


def check_code_set(name, codes, lengths):
    """Prefix-free and complete (the Kraft sum is exactly 1) over the entries that have a code."""
    used = [(c, l) for c, l in zip(codes, lengths) if l > 0]
    if any(l > 16 or c >= (1 << l) for c, l in used):
        fail("%s: a code longer than 16 bits or wider than its length" % name)
    strings = sorted(format(c, "0%db" % l) for c, l in used)
    for a, b in zip(strings, strings[1:]):
        if b.startswith(a):
            fail("%s: %s is a prefix of %s" % (name, a, b))
    kraft = sum(1 << (16 - l) for _, l in used)
    if kraft != 1 << 16:
        fail("%s: the code set is not complete (Kraft sum %d/65536)" % (name, kraft))


def huffman(name, codes, lengths):
    """Entries sorted by their code left-aligned in 16 bits: a 16-bit window of the stream then
    decodes to the last entry whose aligned code does not exceed it."""
    check_code_set(name, codes, lengths)
    entries = sorted((c << (16 - l), l, s) for s, (c, l) in enumerate(zip(codes, lengths)) if l > 0)
    rows = ["    {0x%04X, %d, %d}," % e for e in entries]
    # For each top byte of the window, the last entry at or below it: a window's entry lies
    # between those of its own top byte and the next one.
    first = []
    for prefix in range(256):
        first.append(max(i for i, e in enumerate(entries) if e[0] <= prefix << 8))
    first.append(len(entries) - 1)
    return ("const CookCode %s[] = {\n%s\n};\n" % (name, "\n".join(rows))
            + ints(name + "ByTopByte", "uint16_t", first, 16), name, len(entries))


def ints(name, ctype, values, per_line=12):
    rows = []
    for i in range(0, len(values), per_line):
        rows.append("    " + " ".join("%d," % v for v in values[i:i + per_line]))
    return "const %s %s[%d] = {\n%s\n};\n" % (ctype, name, len(values), "\n".join(rows))


def rounded(x):
    return int(math.floor(x + 0.5))


def clamp31(v):
    return max(-Q31, min(Q31, v))


out = []
lists = []

envelope = data["envelope_vlcs"]
for t in range(13):
    text, n, count = huffman("kEnvelopeCodes%d" % (t + 1), envelope["codes"][t], envelope["lengths"][t])
    out.append(text)
    lists.append(("kEnvelopeTables", n, count))

coupling = data["coupling_vlcs"]["tables_by_coupling_bits"]
for bits in range(2, 7):
    table = coupling[str(bits)]
    text, n, count = huffman("kCouplingCodes%d" % bits, table["codes"], table["lengths"])
    out.append(text)
    lists.append(("kCouplingTables", n, count))

spectrum = data["spectrum_vlcs"]["tables_by_category"]
for category in range(7):
    table = spectrum[str(category)]
    text, n, count = huffman("kSpectrumCodes%d" % category, table["codes"], table["lengths"])
    out.append(text)
    lists.append(("kSpectrumTables", n, count))

for group in ("kEnvelopeTables", "kCouplingTables", "kSpectrumTables"):
    members = [(n, c) for g, n, c in lists if g == group]
    out.append("const CookCodeTable %s[%d] = {%s};\n" % (
        group, len(members), ", ".join("{%s, %sByTopByte, %d}" % (m[0], m[0], m[1]) for m in members)))

shape = data["spectrum_vector_shape"]
out.append(ints("kCategoryBits", "int16_t", data["category_bits_per_region"]["values"]))
out.append(ints("kValuesPerVector", "uint8_t", shape["values_per_vector (vd_tab)"]))
out.append(ints("kVectorsPerRegion", "uint8_t", shape["vectors_per_region (vpr_tab)"]))
out.append(ints("kMaxMagnitude", "uint8_t", shape["max_magnitude (kmax_tab)"]))
out.append(ints("kInverseRadixQ20", "int32_t", shape["inverse_radix_q20 (invradix_tab)"]))
out.append(ints("kCouplingBand", "uint8_t", data["coupling_band_of_region"]["values"], 17))

centroids = []
for row in data["quantisation_centroids"]["values"]:
    centroids += [rounded(v * 4096) for v in row]
out.append("// Q12.\n" + ints("kCentroidsQ12", "int16_t", centroids, 14))

gains = []
for bits in range(2, 7):
    values = data["decoupling_gains"]["tables_by_coupling_bits"][str(bits)]["values"]
    gains += [rounded(v * Q30) for v in values] + [0] * (63 - len(values))
out.append("// Q30, one row of 63 per coupling-bits value 2 to 6.\n" + ints("kDecouplingGainsQ30", "int32_t", gains, 7))


for n in SIZE_CLASSES:
    m = n // 2
    pre, post, twiddle, window = [], [], [], []
    for k in range(m):
        a = -math.pi * (4 * k + 1) / (4 * n)
        pre += [clamp31(rounded(math.cos(a) * Q30)), clamp31(rounded(math.sin(a) * Q30))]
        b = -math.pi * k / n
        post += [clamp31(rounded(math.cos(b) * Q30)), clamp31(rounded(math.sin(b) * Q30))]
    # Radix-4 butterflies take W^j, W^2j and W^3j of their group: three quarters of the circle.
    for j in range(3 * m // 4):
        c = -2 * math.pi * j / m
        twiddle += [clamp31(rounded(math.cos(c) * Q30)), clamp31(rounded(math.sin(c) * Q30))]
    bits = m.bit_length() - 1
    pairs = []
    for i in range(m):
        r = int(format(i, "0%db" % bits)[::-1], 2)
        if i < r:
            pairs += [i, r]
    for i in range(n):
        window.append(clamp31(rounded(math.sin((i + 0.5) * math.pi / (2 * n)) * math.sqrt(2.0 / n) * Q31)))
    out.append("// Transform and window tables for %d coefficients (Q30 twiddles, Q31 window).\n" % n)
    out.append(ints("kPreRotation%d" % n, "int32_t", pre, 8))
    out.append(ints("kPostRotation%d" % n, "int32_t", post, 8))
    out.append(ints("kFftTwiddles%d" % n, "int32_t", twiddle, 8))
    out.append(ints("kSwapPairs%d" % n, "uint16_t", pairs, 16))
    out.append(ints("kWindow%d" % n, "int32_t", window, 8))

# The mantissas of powers of two in steps of 1/128: the quantisation step 2^(q/2) of envelope
# index q is entry 64 (q & 1) shifted by q >> 1, and gain interpolation moves by one entry per
# sample of a 1024-sample frame's segment (shorter segments take every second or fourth).
out.append("// Q30: 2^(k/128).\n" + ints("kPowerStepsQ30", "int32_t", [rounded(2 ** (k / 128) * Q30) for k in range(128)], 8))

classes = []
for n in SIZE_CLASSES:
    pairs = sum(1 for i in range(n // 2) if i < int(format(i, "0%db" % ((n // 2).bit_length() - 1))[::-1], 2))
    classes.append("    {kPreRotation%d, kPostRotation%d, kFftTwiddles%d, kSwapPairs%d, %d, kWindow%d},"
                   % (n, n, n, n, pairs, n))
out.append("const CookTransformTables kTransformTables[3] = {\n%s\n};\n" % "\n".join(classes))

# The formatter leaves the tables in the layout written here.
text = ("// The Cook decoder's constant tables: codes, vector shapes, steps, transform and window tables.\n"
        "// Generated by scripts/gen_cook_tables.py from audioserver/cook/data/cook_tables.json; do not edit.\n"
        "// clang-format off\n"
        '#include "cook/CookTables.h"\n\nnamespace audiosrv {\nnamespace cook {\n\n'
        + "\n".join(out)
        + "\n}  // namespace cook\n}  // namespace audiosrv\n")
target = os.path.join(cook, "CookTables.cpp")
if "--check" in sys.argv[1:]:
    with open(target, encoding="ascii") as f:
        if f.read() != text:
            fail("CookTables.cpp differs from what the script makes")
    sys.exit(0)
with open(target, "w", encoding="ascii") as f:
    f.write(text)
