"""A transcription of the player's Array sort: the quicksort with its 66-entry work stack,
median of three and larger-part-first pushes, then the final pass with its insertion sort.
It sorts an order (a permutation of indexes) with a compare function of two indexes and
records every comparison, so tests can check both the order and the call sequence."""

CASEINSENSITIVE = 1
DESCENDING = 2
UNIQUESORT = 4
RETURNINDEXEDARRAY = 8
NUMERIC = 16

WORK_STACK_ENTRIES = 66
SHORT_RANGE = 9


def quicksort(order, compare):
    """Sorts order in place; compare(a, b) takes two entries (indexes) and returns its sign."""
    low, high = 0, len(order) - 1
    if high <= low:
        return
    stack = []

    def push(lo, hi):
        if len(stack) + 2 <= WORK_STACK_ENTRIES:
            stack.extend([lo, hi])

    def swap(a, b):
        order[a], order[b] = order[b], order[a]

    push(low, high)
    while len(stack) >= 2:
        hi = stack.pop()
        lo = stack.pop()
        if hi - lo <= SHORT_RANGE:
            continue
        swap(lo + (hi - lo) // 2, hi - 1)
        if compare(order[hi - 1], order[lo]) < 0:
            swap(hi - 1, lo)
        if compare(order[hi], order[lo]) < 0:
            swap(hi, lo)
        if compare(order[hi], order[hi - 1]) < 0:
            swap(hi, hi - 1)
        pivot = order[hi - 1]
        i, j = lo, hi - 1
        while True:
            while i < j:
                i += 1
                if compare(order[i], pivot) >= 0:
                    break
            while i < j:
                j -= 1
                if compare(pivot, order[j]) >= 0:
                    break
            if i >= j:
                break
            swap(i, j)
        swap(i, hi - 1)
        if hi - i >= i - lo:
            push(i + 1, hi)
            push(lo, i - 1)
        else:
            push(lo, i - 1)
            push(i + 1, hi)
    final_pass(order, low, high, compare)


def final_pass(order, low, high, compare):
    for k in range(high, low, -1):
        if compare(order[k - 1], order[k]) > 0:
            order[k - 1], order[k] = order[k], order[k - 1]
    for p in range(low + 2, high + 1):
        entry = order[p]
        q = p
        while q > low and compare(entry, order[q - 1]) < 0:
            order[q] = order[q - 1]
            q -= 1
        order[q] = entry


def sign(x):
    return (x > 0) - (x < 0)


def text_of(value):
    """The text the player makes of a number or string value (ints and short decimals)."""
    if isinstance(value, str):
        return value
    if isinstance(value, float) and value.is_integer():
        return str(int(value))
    return repr(value)


def utf16_units(text):
    data = text.encode("utf-16-be")
    return [int.from_bytes(data[i:i + 2], "big") for i in range(0, len(data), 2)]


def default_compare(a, b, options):
    """The built-in comparison of two values under the options word."""
    if options & NUMERIC and not isinstance(a, str) and not isinstance(b, str):
        if isinstance(a, int) and isinstance(b, int):
            return sign(a - b)
        if a != a or b != b:
            return -1
        return sign(a - b)
    left, right = text_of(a), text_of(b)
    if options & CASEINSENSITIVE:
        left, right = left.upper(), right.upper()
    left, right = utf16_units(left), utf16_units(right)
    return (left > right) - (left < right)


def sort(values, options, compare_function=None):
    """The result of values.sort: ("values", sorted list), ("indexes", order) or ("zero",).
    compare_function(a, b) gives a number, or is None for the built-in comparison."""
    order = list(range(len(values)))
    if len(values) < 2:
        return ("undefined",)

    def compare(x, y):
        if compare_function is not None:
            result = compare_function(values[x], values[y])
            return sign(int(result))
        return default_compare(values[x], values[y], options)

    quicksort(order, compare)
    if options & DESCENDING:
        order.reverse()
    if options & UNIQUESORT:
        for i in range(1, len(order)):
            if default_compare(values[order[i - 1]], values[order[i]], options) == 0:
                return ("zero",)
    if options & RETURNINDEXEDARRAY:
        return ("indexes", order)
    return ("values", [values[i] for i in order])
