#!/usr/bin/env python3
"""Writes double_texts.txt: doubles (as 16 hex digits of their bits) and the text the
script runtime must print for each, computed here independently of the engine code.

The digits come from the same double arithmetic the runtime performs (Python floats are
IEEE doubles); the decimal module does the rounding to 15 significant digits and the
layout of the text is rebuilt from the rules: fixed notation from 1e-5 up to below 1e15,
a '0' in front that takes a carry, trailing zeros dropped, exponent otherwise.
"""
import math
import random
import struct
import sys
from decimal import Decimal, ROUND_HALF_UP

LOG10_2 = 0.301029995663981
DIGITS = 15


def pow10(k):
    result, square = 1.0, 10.0
    while k:
        if k & 1:
            result *= square
        k >>= 1
        if k:
            square *= square
    return result


def scale(x, n):
    if n > 0:
        return x / pow10(n)
    k = -n
    if k <= 308:
        return x * pow10(k)
    # Below the normal range a single power of ten would be infinite: two steps.
    return (x * pow10(308)) * pow10(k - 308)


def trunc_digit(m):
    if not m > 0:
        return 0
    return min(int(m), 2147483647)


def fmt(x):
    if math.isnan(x):
        return "NaN"
    if math.isinf(x):
        return "Infinity" if x > 0 else "-Infinity"
    if x == 0:
        return "0"
    if -2147483648.0 < x <= 2147483647.0 and x == int(x):
        return str(int(x))
    sign = ""
    if x < 0:
        sign, x = "-", -x
    _, e = math.frexp(x)
    n = int(Decimal((e - 1) * LOG10_2).quantize(Decimal(1), rounding=ROUND_HALF_UP))
    m = scale(x, n)
    if trunc_digit(m) == 0:
        n -= 1
        m = scale(x, n)
    if trunc_digit(m) > 9:
        n += 1
        m = scale(x, n)
    digits = []
    for _ in range(DIGITS + 1):
        d = min(trunc_digit(m), 9)
        digits.append(d)
        m = (m - d) * 10.0
    # The 15 digits as an integer, rounded half up on the 16th.
    sixteen = Decimal("".join(map(str, digits)))
    rounded = int((sixteen / 10).quantize(Decimal(1), rounding=ROUND_HALF_UP))
    carried = rounded == 10 ** DIGITS
    body = ("1" if carried else "0") + str(rounded % 10 ** DIGITS).rjust(DIGITS, "0")

    if -5 <= n <= -1:
        # body is "0" + 15 digits and stands for body[0] . zeros digits
        text = body[0] + "." + "0" * (-n - 1) + body[1:]
        return sign + tidy(text)
    exponential = n < -5 or n >= DIGITS
    whole = n + 1 if (0 < n and not exponential) else 1
    text = body[: 1 + whole] + "." + body[1 + whole:]
    if exponential:
        if carried:
            return sign + "1" + exp_text(n + 1)
        return sign + tidy(text) + exp_text(n)
    return sign + tidy(text)


def tidy(text):
    text = text.rstrip("0").rstrip(".") if "." in text else text
    if text.startswith("0") and not text.startswith("0."):
        text = text[1:]
    return text


def exp_text(n):
    return "e" + ("+" if n > 0 else "") + str(n)


def bits_to_double(bits):
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


def double_to_bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def samples(rng):
    values = []
    for _ in range(1500):  # any finite bit pattern
        bits = rng.getrandbits(64)
        if (bits >> 52) & 0x7FF == 0x7FF:
            continue
        values.append(bits_to_double(bits))
    for _ in range(1500):  # around the notation borders and ordinary magnitudes
        values.append(rng.uniform(1, 10) * 10.0 ** rng.randint(-9, 23) * rng.choice((1, -1)))
    for _ in range(600):  # results of short decimal arithmetic such as 0.1 + 0.2
        a = rng.randint(1, 999) / 10 ** rng.randint(0, 4)
        b = rng.randint(1, 999) / 10 ** rng.randint(0, 4)
        values.append(rng.choice((a + b, a - b, a * b, a / b)))
    for _ in range(300):  # integers outside 32 bits and halves
        values.append(float(rng.randint(2 ** 31, 2 ** 60)) * rng.choice((1, -1)))
        values.append(rng.randint(-10 ** 6, 10 ** 6) + 0.5)
    for _ in range(200):  # denormals
        values.append(bits_to_double(rng.getrandbits(52)))
    values += [1e21, 1e-7, 0.1 + 0.2, 2.0 ** 53, 2.0 ** 53 + 2, -2147483648.0, 2147483648.0,
               1e15, 999999999999999.9, 1e-5, 1e-6, 5e-324, 2.2250738585072014e-308,
               1.7976931348623157e308, 999999.9999999999, 0.000009999999999999999]
    return values


def main():
    rng = random.Random(20261214)
    out = sys.stdout if len(sys.argv) < 2 else open(sys.argv[1], "w")
    for x in samples(rng):
        out.write("%016x %s\n" % (double_to_bits(x), fmt(x)))


if __name__ == "__main__":
    main()
