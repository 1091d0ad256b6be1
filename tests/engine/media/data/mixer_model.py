#!/usr/bin/env python3
"""Reference model of the mixer's integer rules, written apart from the C++ code.

Running it rewrites mixer_cases.txt: every case carries its inputs and the buffers the
rules give, which MixerModelTest compares with the engine bit for bit.
"""

import os

STEREO, SIXTEEN = 1, 2
SHIFTS = [3, 2, 1, 0]
KHZ = {5512: 5, 11025: 11, 22050: 22, 44100: 44, 8000: 8, 16000: 16, 32000: 32}
EIGHT_K = {8000, 16000, 32000}


def tdiv(a, b):
    """Division truncating toward zero, as the engine's integer division."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def shift_of(word):
    return SHIFTS[(word >> 2) & 3]


def channels_of(word):
    return 2 if word & STEREO else 1


def sixteen(word):
    return bool(word & SIXTEEN)


def other_family(a, b):
    ea, eb = a in EIGHT_K, b in EIGHT_K
    return a in KHZ and b in KHZ and ea != eb


def avg(a, b, is16):
    return tdiv(a + b, 2) if is16 else (a + b) >> 1


# --- within a family -------------------------------------------------------------

def halve(frames, ch, is16):
    out = []
    for i in range(len(frames) // 2):
        a, b = frames[2 * i], frames[2 * i + 1]
        out.append(tuple(avg(a[c], b[c], is16) for c in range(ch)) if ch == 2 else a)
    return out


def double(frames, ch, is16, prev):
    out = []
    for i, f in enumerate(frames):
        before = frames[i - 1] if i > 0 else prev
        out.append(tuple(avg(before[c], f[c], is16) for c in range(ch)))
        out.append(f)
    return out


class Channel:
    def __init__(self):
        self.prev = None


def within(frames, word, dshift, oshift, chan):
    ch, is16 = channels_of(word), sixteen(word)
    last = frames[-1]
    if chan.prev is None:
        chan.prev = frames[0]
    while dshift < oshift:
        frames = halve(frames, ch, is16)
        dshift += 1
    while dshift > oshift:
        frames = double(frames, ch, is16, chan.prev)
        dshift -= 1
    chan.prev = last
    return frames


# --- across families -------------------------------------------------------------

def tables(out_rate):
    L = KHZ[out_rate]
    res = {}
    sources = [11, 11, 22, 44] if out_rate in EIGHT_K else [8, 16, 32]
    for t, s in enumerate(sources):
        special = out_rate in EIGHT_K and t == 0
        acc, steps, fracs = 0, [], []
        for _ in range(L):
            acc = (acc + s) % 256
            st = acc // L
            if special:
                st >>= 1
            if st:
                acc %= L
            steps.append(st)
            fracs.append((acc + 1) >> 1 if special else acc)
        res[t] = (steps, fracs)
    return res


def table_index(s):
    return {5: 0, 8: 0, 11: 1, 16: 1, 22: 2, 32: 2}.get(s, 3)


def across(frames, capacity_frames, word, native, out_rate, out_frames):
    ch, is16 = channels_of(word), sixteen(word)
    S, L = KHZ[native], KHZ[out_rate]
    silence = tuple([0] * ch)
    padded = frames + [silence] * (capacity_frames - len(frames))

    def at(i):
        return padded[i] if i < len(padded) else silence

    out = []
    if is16 and S // L >= 2:
        r = S // L
        group, step = (2, 750) if r == 2 else (5, 500)
        acc, pos = 0, 0
        while len(out) < out_frames and len(frames) - pos >= group:
            acc += step
            take = group
            if acc > 999 and len(frames) - pos > group:
                take, acc = group + 1, acc - 1000
            out.append(tuple(tdiv(sum(frames[pos + k][c] for k in range(take)), take) for c in range(ch)))
            pos += take
    else:
        steps, fracs = tables(out_rate)[table_index(S)]
        hold = 16 if is16 else 8
        pos = 0
        for _ in range(len(frames) // S):
            if len(out) + L > out_frames:
                break
            out.append(at(pos))
            for i in range(L - 1):
                pos += steps[i]
                a, b = at(pos), at(pos + 1)
                out.append(tuple(((a[c] << hold) + tdiv((b[c] - a[c]) << hold, L) * fracs[i]) >> hold for c in range(ch)))
            pos += steps[L - 1]
    written = len(out)
    if written < out_frames:
        missing = out_frames - written
        if not is16:
            out += [silence] * missing
        else:
            cols = []
            target = at(len(frames))
            for c in range(ch):
                last = out[-1][c] if out else 0
                inc = tdiv((target[c] - last) * 65536, missing + 1)
                v, col = last * 65536, []
                for _ in range(missing):
                    v += inc
                    col.append(v >> 16)
                cols.append(col)
            out += [tuple(cols[c][i] for c in range(ch)) for i in range(missing)]
    return out


# --- sample format ---------------------------------------------------------------

def sample_format(frames, from_word, to_word):
    f16, t16 = sixteen(from_word), sixteen(to_word)
    res = []
    for f in frames:
        if not f16 and t16:
            f = tuple((s - 128) << 8 for s in f)
        elif f16 and not t16:
            f = tuple(((s >> 8) + 128) % 256 for s in f)
        if len(f) == 2 and not (to_word & STEREO):
            f = (tdiv(f[0] + f[1], 2) if t16 else (f[0] + f[1]) >> 1,)
        elif len(f) == 1 and to_word & STEREO:
            f = (f[0], f[0])
        res.append(f)
    return res


def needed(dword, spb, oword, out_rate, native):
    if not other_family(native, out_rate):
        return spb >> shift_of(dword)
    return KHZ[native] * (spb >> shift_of(oword)) // KHZ[out_rate]


def convert(frames, dword, native, oword, out_rate, spb, chan):
    out_frames = spb >> shift_of(oword)
    if other_family(native, out_rate):
        cap = (spb * 4) // (channels_of(dword) * (2 if sixteen(dword) else 1))
        frames = across(frames, cap, dword, native, out_rate, out_frames)
    else:
        frames = within(frames, dword, shift_of(dword), shift_of(oword), chan)
    return sample_format(frames, dword, oword)


# --- envelope, transform, sum ------------------------------------------------------

def clamp(v, lo, hi):
    return max(lo, min(hi, v))


def envelope(word, frames, position, points):
    sh, ch, is16 = shift_of(word), channels_of(word), sixteen(word)
    out = [list(f) for f in frames]
    pos, done, n = position, 0, len(frames)
    while done < n:
        rem = n - done
        k = next((i for i, p in enumerate(points) if p[0] > pos), len(points))
        if k == 0 or k == len(points):
            p = points[0] if k == 0 else points[-1]
            val, slope, count = [p[1] << 15, p[2] << 15], [0, 0], rem
        else:
            a, b = points[k - 1], points[k]
            length = (b[0] - pos) >> sh
            span = (b[0] - a[0]) >> sh
            if length <= 0 or span <= 0:
                pos = b[0]
                continue
            into = (pos >> sh) - (a[0] >> sh)
            slope = [tdiv((b[1] - a[1]) << 15, span), tdiv((b[2] - a[2]) << 15, span)]
            val = [into * slope[0] + (a[1] << 15), into * slope[1] + (a[2] << 15)]
            count = min(length, rem)
        if ch == 1:
            val, slope = [tdiv(val[0] + val[1], 2)], [tdiv(slope[0] + slope[1], 2)]
        for i in range(done, done + count):
            for c in range(ch):
                lvl, s = val[c] >> 15, out[i][c]
                out[i][c] = clamp((s * lvl) >> 15, -32768, 32767) if is16 else clamp(((lvl * (s - 128)) >> 15) + 128, 0, 255)
                val[c] += slope[c]
        done += count
        pos += count << sh
    return [tuple(f) for f in out]


def xform_apply(word, frames, x):
    v, ll, lr, rl, rr = x
    if not sixteen(word) or x == (100, 100, 0, 0, 100):
        return frames
    if channels_of(word) == 1:
        return [(clamp(tdiv(v * f[0], 100), -32768, 32767),) for f in frames]
    return [(clamp(tdiv(v * (ll * L + lr * R), 10000), -32768, 32767),
             clamp(tdiv(v * (rr * R + rl * L), 10000), -32768, 32767)) for (L, R) in frames]


def concat(a, b):
    return (tdiv(b[0] * a[0], 100), tdiv(a[3] * b[2] + a[1] * b[1], 100), tdiv(b[1] * a[2] + b[2] * a[4], 100),
            tdiv(a[3] * b[4] + a[1] * b[3], 100), tdiv(a[4] * b[4] + a[2] * b[3], 100))


def mix(word, blocks):
    is16 = sixteen(word)
    n = len(blocks)
    if n == 0:
        return [0 if is16 else 128] * 0
    out = []
    for i in range(len(blocks[0])):
        s = sum(b[i] for b in blocks)
        out.append(clamp(s, -32768, 32767) if is16 else clamp(s - (n - 1) * 128, 0, 255))
    return out


# --- cases -----------------------------------------------------------------------

class Noise:
    def __init__(self, seed):
        self.x = seed

    def next(self, lo, hi):
        self.x = (self.x * 1103515245 + 12345) % (1 << 31)
        return lo + self.x % (hi - lo + 1)


def signal(n, word, seed):
    rnd = Noise(seed)
    lo, hi = (-32768, 32767) if sixteen(word) else (0, 255)
    frames = []
    for i in range(n):
        # A ramp with noise on it, touching both ends of the range now and then.
        base = lo + (hi - lo) * (i % 17) // 16
        frames.append(tuple(clamp(base + rnd.next(-(hi - lo) // 8, (hi - lo) // 8), lo, hi) for _ in range(channels_of(word))))
    return frames


def flat(frames):
    return ' '.join(str(s) for f in frames for s in f)


def convert_case(lines, name, dword, native, oword, out_rate, spb, blocks, seed):
    chan = Channel()
    lines.append(f'case {name} convert')
    lines.append(f'decoded {dword} native {native} output {oword} rate {out_rate} spb {spb}')
    n = needed(dword, spb, oword, out_rate, native)
    for b in range(blocks):
        src = signal(n, dword, seed + b)
        lines.append('block ' + flat(src))
        lines.append('expect ' + flat(convert(src, dword, native, oword, out_rate, spb, chan)))
    lines.append('end')


def main():
    L = []
    m8, m16, s16, s8 = 0, SIXTEEN, SIXTEEN | STEREO, STEREO
    # Within a family: 5,512 Hz mono 8-bit doubled three times onto 44,100 Hz stereo 16-bit.
    convert_case(L, 'double_5k_mono8_to_44k_stereo16', m8 | 0, 5512, s16 | 12, 44100, 160, 3, 1)
    convert_case(L, 'double_22k_stereo16_to_44k', s16 | 8, 22050, s16 | 12, 44100, 96, 2, 2)
    convert_case(L, 'halve_44k_stereo16_to_11k_mono8', s16 | 12, 44100, m8 | 4, 11025, 256, 2, 3)
    convert_case(L, 'halve_44k_mono16_to_22k_stereo16', m16 | 12, 44100, s16 | 8, 22050, 128, 2, 4)
    convert_case(L, 'double_8k_stereo8_to_32k_mono16', s8 | 0, 8000, m16 | 8, 32000, 256, 2, 5)
    # Across families: tables and averages.
    convert_case(L, 'table_11k_mono16_to_16k', m16 | 0, 11025, m16 | 4, 16000, 352, 2, 6)
    convert_case(L, 'table_11k_stereo8_to_16k_stereo16', s8 | 0, 11025, s16 | 4, 16000, 352, 1, 7)
    convert_case(L, 'table_5k_mono16_to_8k', m16 | 0, 5512, m16 | 0, 8000, 704, 2, 8)
    convert_case(L, 'table_5k_mono8_to_8k', m8 | 0, 5512, m8 | 0, 8000, 704, 1, 9)
    convert_case(L, 'table_8k_mono16_to_44k_stereo16', m16 | 4, 8000, s16 | 12, 44100, 132, 1, 10)
    convert_case(L, 'average_44k_mono16_to_8k', m16 | 8, 44100, m16 | 0, 8000, 704, 2, 11)
    convert_case(L, 'average_44k_stereo16_to_8k', s16 | 8, 44100, s16 | 0, 8000, 704, 1, 12)
    convert_case(L, 'average_22k_stereo16_to_8k', s16 | 4, 22050, s16 | 0, 8000, 704, 1, 13)

    def env_case(name, word, n, position, points, seed):
        src = signal(n, word, seed)
        L.append(f'case {name} envelope')
        L.append(f'word {word} position {position}')
        L.append('points ' + ' '.join(f'{p} {l} {r}' for p, l, r in points))
        L.append('block ' + flat(src))
        L.append('expect ' + flat(envelope(word, src, position, points)))
        L.append('end')

    env_case('envelope_point_mid_buffer', s16 | 12, 64, 0, [(0, 0, 32768), (32, 32768, 0)], 20)
    env_case('envelope_two_points_one_position', s16 | 8, 64, 0, [(0, 32768, 32768), (40, 8000, 30000), (40, 32768, 0), (100, 0, 32768)], 21)
    env_case('envelope_later_block_mono8', m8 | 4, 48, 256, [(0, 0, 0), (400, 32768, 16000)], 22)
    env_case('envelope_above_unity_saturates', m16 | 12, 32, 0, [(0, 65535, 65535), (16, 40000, 65535)], 23)
    env_case('envelope_points_closer_than_a_sample', m16 | 0, 16, 0, [(0, 32768, 32768), (3, 0, 0), (40, 32768, 32768)], 24)
    env_case('start_ramp_stereo16_11k', s16 | 4, 64, 0, [(0, 0, 0), (160, 32768, 32768)], 25)

    def xform_case(name, word, n, x, seed):
        src = signal(n, word, seed)
        L.append(f'case {name} xform')
        L.append(f'word {word} xform ' + ' '.join(map(str, x)))
        L.append('block ' + flat(src))
        L.append('expect ' + flat(xform_apply(word, src, x)))
        L.append('end')

    xform_case('xform_swap_channels_stereo', s16 | 12, 32, (100, 0, 100, 100, 0), 30)
    xform_case('xform_loud_mix_saturates', s16 | 12, 32, (150, 90, 60, 30, 120), 31)
    xform_case('xform_half_volume_mono', m16 | 12, 32, (50, 100, 0, 0, 100), 32)
    xform_case('xform_ignores_eight_bit', s8 | 12, 16, (10, 0, 100, 100, 0), 33)

    for name, a, b in [('concat_volume_and_pan', (80, 100, 0, 0, 100), (50, 70, 30, 10, 90)),
                       ('concat_swaps', (100, 0, 100, 100, 0), (60, 100, 20, 40, 100)),
                       ('concat_negative_truncates', (-33, 17, -41, 3, 99), (77, -13, 58, 61, -7))]:
        L.append(f'case {name} concat')
        L.append('a ' + ' '.join(map(str, a)))
        L.append('b ' + ' '.join(map(str, b)))
        L.append('expect ' + ' '.join(map(str, concat(a, b))))
        L.append('end')

    def sum_case(name, word, blocks):
        L.append(f'case {name} sum')
        L.append(f'word {word}')
        for b in blocks:
            L.append('block ' + ' '.join(map(str, b)))
        L.append('expect ' + ' '.join(map(str, mix(word, blocks))))
        L.append('end')

    sum_case('sum_two_full_scale_16', s16, [[32767, -32768, 30000, -20000, 1], [32767, -32768, 5000, -20000, -1]])
    sum_case('sum_three_at_255_8', m8, [[255, 0, 128, 200], [255, 0, 128, 100], [255, 0, 128, 60]])
    sum_case('sum_one_block_copied', m16, [[5, -6, 7]])
    sum_case('sum_noise_8', s8, [[s for f in signal(16, s8, 40 + i) for s in f] for i in range(4)])

    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, 'mixer_cases.txt'), 'w') as out:
        out.write('\n'.join(L) + '\n')


if __name__ == '__main__':
    main()
