#!/usr/bin/env python3
"""Writes math_reference.txt: the results Python's math module gives for the script Math
methods over a table of arguments, one case a line: method, arguments, result (Python
float reprs). Where math raises instead of answering, the IEEE result C gives is written:
NaN for domain errors, signed infinities for poles and overflows. Script values hold no
negative zero (it is stored as the integer 0), so -0.0 is no argument here and a -0.0
result reads as 0 in the scripts."""

import math
import sys

ONE_ARG = [0.0, 0.5, -0.5, 1.0, -1.0, 1.5, -1.5, 2.0, 2.5, -2.5, math.pi, 10.0, -7.25,
           100.0, 1e-7, -1e-7, 0.9999999, 1e15, 1e300, -1e300, 1.7976931348623157e308,
           5e-324, math.inf, -math.inf, math.nan]
TWO_ARG = [0.0, 1.0, -1.0, 2.0, 3.0, 0.5, -2.5, 1e300, math.inf, -math.inf, math.nan]


def is_odd_integer(y):
    return math.isfinite(y) and y == math.floor(y) and math.fmod(y, 2.0) != 0.0


def integral(fn, x):
    """floor and ceil as doubles: a zero keeps the argument's sign, as C's do."""
    if not math.isfinite(x):
        return x
    result = float(fn(x))
    return math.copysign(0.0, x) if result == 0.0 else result


def guarded(fn, *args, pole=None, overflow_sign=1.0):
    try:
        return fn(*args)
    except OverflowError:
        return math.copysign(math.inf, overflow_sign)
    except (ValueError, ZeroDivisionError):
        return pole if pole is not None else math.nan


def pole_of_log(x):
    return -math.inf if x == 0.0 else None


def pole_of_pow(x, y):
    if x != 0.0 or not y < 0.0:
        return None
    return math.copysign(math.inf, x) if is_odd_integer(y) else math.inf


ONE = {
    "abs": lambda x: math.fabs(x),
    "sin": lambda x: guarded(math.sin, x),
    "cos": lambda x: guarded(math.cos, x),
    "tan": lambda x: guarded(math.tan, x),
    "exp": lambda x: guarded(math.exp, x),
    "log": lambda x: guarded(math.log, x, pole=pole_of_log(x)),
    "sqrt": lambda x: guarded(math.sqrt, x),
    "round": lambda x: integral(math.floor, x + 0.5),
    "floor": lambda x: integral(math.floor, x),
    "ceil": lambda x: integral(math.ceil, x),
    "atan": lambda x: guarded(math.atan, x),
    "asin": lambda x: guarded(math.asin, x),
    "acos": lambda x: guarded(math.acos, x),
}

TWO = {
    "atan2": lambda x, y: math.atan2(x, y),
    "pow": lambda x, y: guarded(math.pow, x, y, pole=pole_of_pow(x, y),
                                overflow_sign=-1.0 if x < 0.0 and is_odd_integer(y) else 1.0),
}


def main(path):
    lines = []
    for name, fn in ONE.items():
        for x in ONE_ARG:
            lines.append(f"{name} {x!r} {fn(x)!r}")
    for name, fn in TWO.items():
        for x in TWO_ARG:
            for y in TWO_ARG:
                lines.append(f"{name} {x!r} {y!r} {fn(x, y)!r}")
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "math_reference.txt")
