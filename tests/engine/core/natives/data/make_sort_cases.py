"""Writes sort_cases.txt, the Array sort references of the Array natives' tests.

Sorted values come from Python's sorted() with the key each option means (texts by UTF-16
code units); index orders that depend on the algorithm (ties, UNIQUESORT) and the call
sequence of a compare function come from the transcription in array_quicksort.py.

Texts are written with each UTF-16 unit as its own UTF-8 sequence (a surrogate pair takes
two three-byte sequences), as the player reads and traces them.

Each case is a line "case<TAB>mode<TAB>options<TAB>items...", items typed as i:INT, d:DOUBLE
or s:TEXT, followed by the trace lines the program must give, each as "expect<TAB>line".
Modes: values (the sorted values joined by |), indexes (the returned indexes, then the
unchanged array), zero (UNIQUESORT refusing: 0, then the unchanged array), calls (a compare
function tracing "a,b" for each call and returning a - b, then the sorted array)."""

import random
import sys

import array_quicksort as qs

SEED = 20261215


def units_text(text):
    """The text with each UTF-16 unit as a character of its own: written out, a surrogate
    pair becomes two three-byte sequences, the form in which the player reads and traces it."""
    return "".join(chr(unit) for unit in qs.utf16_units(text))


def item(value):
    if isinstance(value, str):
        return "s:" + units_text(value)
    if isinstance(value, int):
        return "i:%d" % value
    return "d:" + repr(value)


def joined(values):
    return "|".join(units_text(qs.text_of(v)) for v in values)


def case(out, mode, options, values, expected):
    out.append("\t".join(["case", mode, str(options)] + [item(v) for v in values]))
    out.extend("expect\t" + line for line in expected)


# Code units of every width: ASCII, Latin-1 punctuation, CJK without case, and a character
# outside the basic plane (a surrogate pair, which sorts below U+E000..U+FFFF by units).
TEXT_POOL = (
    [chr(c) for c in range(ord("a"), ord("z") + 1)]
    + [chr(c) for c in range(ord("A"), ord("Z") + 1)]
    + list("0123456789 -_.")
    + ["\u00b7", "\u4e00", "\u4e8c", "\u30a2", "\uff21", "\ufb01", "\U0001f600", "\U00010348"]
)
CASELESS_POOL = [c for c in TEXT_POOL if c.upper() == c or c.isascii()]


def random_text(rng, pool):
    return "".join(rng.choice(pool) for _ in range(rng.randint(0, 6)))


def unique(rng, make, count, key):
    seen, values = set(), []
    while len(values) < count:
        value = make()
        marker = tuple(key(value)) if isinstance(key(value), list) else key(value)
        if marker in seen:
            continue
        seen.add(marker)
        values.append(value)
    return values


def random_number(rng):
    whole = rng.randint(-100000, 100000)
    fraction = rng.choice([0, 0, 0.5, 0.25, -0.75])
    return whole + fraction if fraction else whole


def text_key(value):
    return qs.utf16_units(qs.text_of(value))


SIZES = [2, 3, 9, 10, 11, 12, 25, 64, 150]


def value_cases(out, rng):
    for size in SIZES:
        numbers = unique(rng, lambda: random_number(rng), size, float)
        case(out, "values", qs.NUMERIC, numbers, [joined(sorted(numbers))])
        numbers = unique(rng, lambda: random_number(rng), size, text_key)
        case(out, "values", 0, numbers, [joined(sorted(numbers, key=text_key))])
        case(out, "values", qs.DESCENDING, numbers, [joined(sorted(numbers, key=text_key, reverse=True))])
        texts = unique(rng, lambda: random_text(rng, TEXT_POOL), size, qs.utf16_units)
        case(out, "values", 0, texts, [joined(sorted(texts, key=qs.utf16_units))])
        case(out, "values", qs.DESCENDING, texts, [joined(sorted(texts, key=qs.utf16_units, reverse=True))])
        upper = lambda text: qs.utf16_units(text.upper())
        texts = unique(rng, lambda: random_text(rng, CASELESS_POOL), size, upper)
        case(out, "values", qs.CASEINSENSITIVE, texts, [joined(sorted(texts, key=upper))])


def transcribed(out, values, options):
    result = qs.sort(values, options)
    if result[0] == "zero":
        case(out, "zero", options, values, ["0", joined(values)])
    elif result[0] == "indexes":
        case(out, "indexes", options, values, ["|".join(map(str, result[1])), joined(values)])
    else:
        case(out, "values", options, values, [joined(result[1])])


def order_cases(out, rng):
    for size in SIZES:
        ties = [rng.randint(0, 7) for _ in range(size)]
        for options in (qs.RETURNINDEXEDARRAY | qs.NUMERIC, qs.RETURNINDEXEDARRAY,
                        qs.RETURNINDEXEDARRAY | qs.DESCENDING | qs.NUMERIC, qs.UNIQUESORT | qs.NUMERIC):
            transcribed(out, ties, options)
        tied_texts = [rng.choice(["a", "A", "b", "B", "\u4e00"]) for _ in range(size)]
        transcribed(out, tied_texts, qs.RETURNINDEXEDARRAY | qs.CASEINSENSITIVE)
        # Uniqueness is checked before the index array is made: ties answer 0.
        transcribed(out, ties, qs.UNIQUESORT | qs.RETURNINDEXEDARRAY | qs.NUMERIC)
        transcribed(out, tied_texts, qs.UNIQUESORT | qs.RETURNINDEXEDARRAY | qs.CASEINSENSITIVE)
        distinct = unique(rng, lambda: rng.randint(-1000, 1000), size, int)
        transcribed(out, distinct, qs.UNIQUESORT | qs.NUMERIC)
        transcribed(out, distinct, qs.UNIQUESORT | qs.RETURNINDEXEDARRAY | qs.NUMERIC)


def call_cases(out, rng):
    for size in (2, 5, 11, 30, 70):
        for values in ([rng.randint(0, 9) for _ in range(size)], rng.sample(range(-500, 500), size)):
            calls = []

            def traced(a, b):
                calls.append("%d,%d" % (a, b))
                return a - b

            result = qs.sort(values, 0, traced)
            final = result[1] if result[0] == "values" else values
            case(out, "calls", 0, values, calls + [joined(final)])


def main():
    rng = random.Random(SEED)
    out = ["# Written by make_sort_cases.py; do not edit."]
    value_cases(out, rng)
    order_cases(out, rng)
    call_cases(out, rng)
    path = sys.argv[1] if len(sys.argv) > 1 else "sort_cases.txt"
    with open(path, "w", encoding="utf-8", errors="surrogatepass", newline="\n") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
