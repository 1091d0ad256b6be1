#!/usr/bin/env python3
"""Writes geometry_cases.txt: random inputs for the script-written Matrix, Point and Rectangle
classes with the results their formulas give, transcribed here operation by operation.

Each line is  OPERATION;INPUTS;RESULTS  with numbers separated by spaces. The player test runs
the operation on the inputs and compares what it traces with the results.

    python3 geometry_reference.py > geometry_cases.txt
"""
import math
import random

CASES_PER_OPERATION = 24


def div(a, b):
    if b == 0:
        if a == 0 or math.isnan(a):
            return math.nan
        return math.copysign(math.inf, a) * math.copysign(1.0, b)
    return a / b


def ge(a, b):  # script compiles a >= b as not (a < b)
    return not (a < b)


def le(a, b):  # and a <= b as not (b < a)
    return not (b < a)


def number(low=-100.0, high=100.0):
    return round(random.uniform(low, high), 2) + 0.0


# Matrix: [a, b, c, d, tx, ty]
def concat(m, n):
    a, b, c, d, tx, ty = m
    A = a * n[0]
    D = d * n[3]
    B = C = 0
    TX = tx * n[0] + n[4]
    TY = ty * n[3] + n[5]
    if b != 0 or c != 0 or n[1] != 0 or n[2] != 0:
        A = A + b * n[2]
        D = D + c * n[1]
        B = B + (a * n[1] + b * n[3])
        C = C + (c * n[0] + d * n[2])
        TX = TX + ty * n[2]
        TY = TY + tx * n[1]
    return [A, B, C, D, TX, TY]


def delta_transform(m, x, y):
    a, b, c, d, tx, ty = m
    return [a * x + c * y, d * y + b * x]


def invert(m):
    a, b, c, d, tx, ty = m
    if b == 0 and c == 0:
        a = div(1, a)
        d = div(1, d)
        return [a, 0, 0, d, -a * tx, -d * ty]
    det = a * d - b * c
    if det == 0:
        return [1, 0, 0, 1, 0, 0]
    k = div(1, det)
    inverse = [d * k, -b * k, -c * k, a * k, tx, ty]
    px, py = delta_transform(inverse, tx, ty)
    return inverse[:4] + [-px, -py]


def create_box(sx, sy, rotation, x, y):
    m = [1, 0, 0, 1, 0, 0]
    cos, sin = math.cos(rotation), math.sin(rotation)
    m = concat(m, [cos, sin, -sin, cos, 0, 0])
    m = concat(m, [sx, 0, 0, sy, 0, 0])
    return m[:4] + [x, y]


def transform_point(m, x, y):
    px, py = delta_transform(m, x, y)
    return [px + m[4], py + m[5]]


# Point
def length(x, y):
    if x == 0:
        return abs(y)
    q = div(y, x)
    return abs(x) * math.sqrt(1 + q * q)


def point_results(x1, y1, x2, y2, f, thickness, size, angle):
    results = [x1 + x2, y1 + y2, x1 - x2, y1 - y2, length(x1, y1), length(x1 - x2, y1 - y2)]
    nx, ny = x1, y1
    current = length(x1, y1)
    if current > 0:
        k = div(thickness, current)
        nx, ny = x1 * k, y1 * k
    results += [nx, ny]
    results += [x2 + f * (x1 - x2), y2 + f * (y1 - y2)]
    results += [size * math.cos(angle), size * math.sin(angle)]
    return results


# Rectangle: [x, y, width, height]
def is_empty(r):
    return not (r[2] > 0 and r[3] > 0)


def intersection(r, s):
    if is_empty(r) or is_empty(s):
        return [0, 0, 0, 0]
    x = max(r[0], s[0])
    y = max(r[1], s[1])
    w = min(r[0] + r[2], s[0] + s[2]) - x
    h = min(r[1] + r[3], s[1] + s[3]) - y
    if not (w > 0) or not (h > 0):
        return [0, 0, 0, 0]
    return [x, y, w, h]


def union(r, s):
    if is_empty(r):
        return list(s)
    if is_empty(s):
        return list(r)
    x = min(r[0], s[0])
    y = min(r[1], s[1])
    right = max(r[0] + r[2], s[0] + s[2])
    bottom = max(r[1] + r[3], s[1] + s[3])
    return [x, y, right - x, bottom - y]


def edges(r, v):
    x, y, w, h = r
    getters = [x, x + w, y, y + h, x, y, x + w, y + h, w, h]
    left = [v, y, w + (x - v), h]
    bottom = [x, y, w, v - y]
    return getters + left + bottom


def containment(r, s):
    x, y, w, h = r
    R, B = s[0] + s[2], s[1] + s[3]
    inside = ge(s[0], x) and s[0] < x + w and ge(s[1], y) and s[1] < y + h
    return [int(inside), int(inside and R > x and le(R, x + w) and B > y and le(B, y + h))]


def rectangle():
    # mostly proper rectangles, some with a negative side
    return [number(-50, 50), number(-50, 50), number(-10, 60), number(-10, 60)]


def matrix():
    m = [number(-5, 5) for _ in range(4)] + [number(), number()]
    if random.random() < 0.25:
        m[1] = m[2] = 0.0
    return m


def line(operation, inputs, results):
    def text(value):
        value = float(value) + 0.0
        return repr(value)
    return '%s;%s;%s' % (operation, ' '.join(text(v) for v in inputs), ' '.join(text(v) for v in results))


def main():
    random.seed(20261215)
    lines = []
    for _ in range(CASES_PER_OPERATION):
        m, n = matrix(), matrix()
        lines.append(line('concat', m + n, concat(m, n)))
        m = matrix()
        lines.append(line('invert', m, invert(m)))
        box = [number(-4, 4), number(-4, 4), number(-7, 7), number(), number()]
        lines.append(line('createBox', box, create_box(*box)))
        m, x, y = matrix(), number(), number()
        lines.append(line('transformPoint', m + [x, y], transform_point(m, x, y)))
        p = [number() for _ in range(4)] + [number(0, 1), number(0, 10), number(0, 10), number(-7, 7)]
        lines.append(line('point', p, point_results(*p)))
        r, s = rectangle(), rectangle()
        lines.append(line('union', r + s, union(r, s)))
        lines.append(line('intersection', r + s, intersection(r, s)))
        lines.append(line('contains', r + s, containment(r, s)))
        v = number(-50, 50)
        lines.append(line('edges', r + [v], edges(r, v)))
    print('\n'.join(lines))


if __name__ == '__main__':
    main()
