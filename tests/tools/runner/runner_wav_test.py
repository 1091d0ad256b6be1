#!/usr/bin/env python3
"""The runner's --wav recording of a movie with MP3 stream sound: the file's format and length,
its strongest frequency, and, with the sound output limited to the movie's own rate, its match
with ffmpeg's decode of the movie, in real time and free-running.

usage: runner_wav_test.py VIREO_PLAY DATA_DIR WORK_DIR
"""
import cmath
import math
import os
import struct
import subprocess
import sys
import wave

BUFFER_FRAMES = 2048  # the sound output's buffer length in sample frames
MOVIE = 'sine440_mp3.swf'
REFERENCE = 'sine440_mp3.s16'


def swf_tags(data, pos):
    while pos < len(data):
        code_length, = struct.unpack_from('<H', data, pos)
        code, length, head = code_length >> 6, code_length & 0x3F, 2
        if length == 0x3F:
            length, = struct.unpack_from('<I', data, pos + 2)
            head = 6
        yield code, pos, head, length
        pos += head + length


def stopping_movie(data):
    """The movie with two more frames: an empty one, in which the stream's last block plays
    out, and one that stops the timeline, so that the sound ends instead of starting again with
    the next loop. Returns the movie and its sound's length in seconds (blocks x samples per
    block / rate)."""
    assert data[:3] == b'FWS', 'an uncompressed movie'
    rect_bytes = (5 + 4 * (data[8] >> 3) + 7) // 8
    header_end = 8 + rect_bytes + 4
    rate_fixed, frames = struct.unpack_from('<HH', data, 8 + rect_bytes)
    out = bytearray(data[:header_end])
    blocks = 0
    samples_per_block = rate = None
    for code, pos, head, length in swf_tags(data, header_end):
        if code == 0:
            break
        if code in (18, 45):  # SoundStreamHead, SoundStreamHead2
            stream = data[pos + head + 1]
            rate = (5512, 11025, 22050, 44100)[(stream >> 2) & 3]
            samples_per_block, = struct.unpack_from('<H', data, pos + head + 2)
        if code == 19:  # SoundStreamBlock
            blocks += 1
        out += data[pos:pos + head + length]
    out += struct.pack('<H', 1 << 6)  # ShowFrame
    out += struct.pack('<H', (12 << 6) | 2) + b'\x07\x00'  # DoAction: stop
    out += struct.pack('<HH', 1 << 6, 0)  # ShowFrame, End
    struct.pack_into('<H', out, 8 + rect_bytes + 2, frames + 2)
    struct.pack_into('<I', out, 4, len(out))
    return bytes(out), blocks * samples_per_block / rate


def play(player, movie, wav, work, rates=None, pacing=('--seconds', '2')):
    env = dict(os.environ)
    env.pop('VIREO_SOUND_OUTPUT_WAV', None)
    if rates:
        env['VIREO_SOUND_OUTPUT_RATES'] = rates
    else:
        env.pop('VIREO_SOUND_OUTPUT_RATES', None)
    if os.path.exists(wav):
        os.remove(wav)
    done = subprocess.run([player, *pacing, '--png', 'none', '--out', work, '--wav', wav, movie],
                          env=env, capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stdout + done.stderr
    with wave.open(wav) as w:
        params = w.getparams()
        frames = w.readframes(params.nframes)
    count = len(frames) // 2
    samples = struct.unpack('<%dh' % count, frames[:count * 2])
    return params, samples[0::params.nchannels]


def fft(values):
    n = len(values)
    if n == 1:
        return list(values)
    even, odd = fft(values[0::2]), fft(values[1::2])
    out = [0j] * n
    for k in range(n // 2):
        twiddle = cmath.exp(-2j * math.pi * k / n) * odd[k]
        out[k] = even[k] + twiddle
        out[k + n // 2] = even[k] - twiddle
    return out


def strongest_frequency(samples, rate):
    n = 1 << 15
    while n > len(samples):
        n >>= 1
    start = (len(samples) - n) // 2
    window = [samples[start + i] * (0.5 - 0.5 * math.cos(2 * math.pi * i / n)) for i in range(n)]
    spectrum = fft(window)
    peak = max(range(1, n // 2), key=lambda k: abs(spectrum[k]))
    return peak * rate / n


def snr_after_first_buffer(got, expected):
    """SNR of got against expected at the shift that fits best, over what follows got's first buffer."""
    first = BUFFER_FRAMES
    probe = 600
    best, best_error = None, None
    for shift in range(-4096, 4096):
        lo = first - shift
        if lo < 0 or lo + probe > len(expected) or first + probe > len(got):
            continue
        error = 0
        for i in range(lo, lo + probe):
            d = got[i + shift] - expected[i]
            error += d * d
        if best_error is None or error < best_error:
            best, best_error = shift, error
    assert best is not None, 'no overlap'
    signal = noise = 0.0
    for i in range(max(0, first - best), len(expected)):
        if i + best >= len(got):
            break
        signal += expected[i] * expected[i]
        d = got[i + best] - expected[i]
        noise += d * d
    return 10 * math.log10(signal / max(noise, 1e-9)), best


def first_sound(samples):
    """The index of the first sample that is not silent (the length when all are)."""
    return next((i for i, v in enumerate(samples) if v), len(samples))


def main():
    player, data_dir, work = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)
    with open(os.path.join(data_dir, MOVIE), 'rb') as f:
        movie, sound_seconds = stopping_movie(f.read())
    movie_path = os.path.join(work, 'stopping.swf')
    with open(movie_path, 'wb') as f:
        f.write(movie)
    wav = os.path.join(work, 'sound.wav')
    failures = []

    params, left = play(player, movie_path, wav, work)
    if (params.framerate, params.nchannels, params.sampwidth) != (44100, 2, 2):
        failures.append('format %r, wanted 44100 Hz stereo 16-bit' % (params,))
    seconds = params.nframes / params.framerate
    # The recording holds the whole sound; the output closes a while after the sound ends (later
    # on a loaded machine, whose device goes on taking buffers meanwhile), so only silence may
    # follow it.
    if seconds < sound_seconds - BUFFER_FRAMES / params.framerate:
        failures.append('lasts %.4f s, the sound %.4f s' % (seconds, sound_seconds))
    elif any(left[first_sound(left) + int(sound_seconds * params.framerate) + BUFFER_FRAMES:]):
        failures.append('sound after the end of the movie\'s sound (recording %.4f s, the sound %.4f s)'
                        % (seconds, sound_seconds))
    peak = strongest_frequency(left, params.framerate)
    if abs(peak - 440) > 4.4:
        failures.append('strongest frequency %.1f Hz' % peak)

    with open(os.path.join(data_dir, REFERENCE), 'rb') as f:
        raw = f.read()
    expected = struct.unpack('<%dh' % (len(raw) // 2), raw)
    params, left = play(player, movie_path, wav, work, rates='22050')
    if params.framerate != 22050:
        failures.append('limited to 22050 Hz, the output runs at %d Hz' % params.framerate)
    snr, shift = snr_after_first_buffer(left, expected)
    if snr < 40:
        failures.append('SNR %.1f dB against ffmpeg (shift %d)' % (snr, shift))
    # Free-running, the sound output does not pace the movie, and the recording is the same
    # sound, whole and in order.
    frames = struct.unpack_from('<H', movie, 8 + (5 + 4 * (movie[8] >> 3) + 7) // 8 + 2)[0]
    params, free = play(player, movie_path, wav, work, rates='22050',
                        pacing=('--frames', str(frames + 24), '--free-running'))
    free_seconds = params.nframes / params.framerate
    # The mixer closes the output a while after the sound ends: a free-running output plays
    # that while's silent buffers at once, so only silence may follow the sound.
    sound_end = int(sound_seconds * params.framerate) + BUFFER_FRAMES
    if free_seconds < sound_seconds - BUFFER_FRAMES / params.framerate:
        failures.append('free-running: lasts %.4f s, the sound %.4f s' % (free_seconds, sound_seconds))
    elif any(free[sound_end:]):
        failures.append('free-running: sound after the end of the movie\'s sound')
    free_snr, free_shift = snr_after_first_buffer(free, expected)
    if free_snr < 40:
        failures.append('free-running: SNR %.1f dB against ffmpeg (shift %d)' % (free_snr, free_shift))
    print('44.1 kHz: %.4f s (sound %.4f s), peak %.1f Hz; 22.05 kHz: SNR %.1f dB at shift %d; '
          'free-running: %.4f s, SNR %.1f dB at shift %d'
          % (seconds, sound_seconds, peak, snr, shift, free_seconds, free_snr, free_shift))
    for failure in failures:
        print('FAILED:', failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
