#!/usr/bin/env python3
"""The runner's --wav recording of movies with embedded video and MP3 stream sound: with the
sound output limited to the movie's rate, the recording matches ffmpeg's decode of the movie's
sound. The video's decoder takes no part in the sound: the mixer plays it.

usage: runner_video_wav_test.py VIREO_PLAY DATA_DIR WORK_DIR
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import math  # noqa: E402

from runner_wav_test import BUFFER_FRAMES, play, stopping_movie  # noqa: E402


def aligned_snr(got, expected, skip):
    """SNR of got against expected at the shift that fits a probe from the middle of the sound
    best (the start may be quiet, where any shift fits), over what follows got's first buffer
    and the first `skip` samples of the sound (its first stream blocks: the mixer starts a
    stream's MP3 decoder without the priming ffmpeg gives it)."""
    probe, middle = 1000, len(expected) // 2
    best, best_error = None, None
    for shift in range(-4096, 4097):
        if middle + shift < 0 or middle + shift + probe > len(got):
            continue
        error = 0
        for i in range(middle, middle + probe, 2):
            d = got[i + shift] - expected[i]
            error += d * d
        if best_error is None or error < best_error:
            best, best_error = shift, error
    assert best is not None, 'no overlap'
    signal = noise = 0.0
    for i in range(max(0, BUFFER_FRAMES - best, skip), len(expected)):
        if i + best >= len(got):
            break
        signal += expected[i] * expected[i]
        d = got[i + best] - expected[i]
        noise += d * d
    return 10 * math.log10(signal / max(noise, 1e-9)), best

def samples_per_block(movie):
    """The samples per block of the movie's SoundStreamHead."""
    pos = 8 + (5 + 4 * (movie[8] >> 3) + 7) // 8 + 4
    while pos + 2 <= len(movie):
        code_length, = struct.unpack_from('<H', movie, pos)
        code, length, head = code_length >> 6, code_length & 0x3F, 2
        if length == 0x3F:
            length, = struct.unpack_from('<I', movie, pos + 2)
            head = 6
        if code in (18, 45):
            return struct.unpack_from('<H', movie, pos + head + 2)[0]
        pos += head + length
    return 0


MOVIES = [('video/swf_sorenson_mp3.swf', 'video/swf_sorenson_mp3.s16', 22050),
          ('video/swf_vp6_mp3.swf', 'video/swf_vp6_mp3.s16', 44100)]


def main():
    player, data_dir, work = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)
    failures = []
    for movie_name, reference_name, rate in MOVIES:
        with open(os.path.join(data_dir, movie_name), 'rb') as f:
            movie, sound_seconds = stopping_movie(f.read())
        movie_path = os.path.join(work, os.path.basename(movie_name))
        with open(movie_path, 'wb') as f:
            f.write(movie)
        with open(os.path.join(data_dir, reference_name), 'rb') as f:
            raw = f.read()
        expected = struct.unpack('<%dh' % (len(raw) // 2), raw)
        wav = os.path.join(work, os.path.basename(movie_name) + '.wav')
        params, left = play(player, movie_path, wav, work, rates=str(rate),
                            pacing=('--seconds', '%.1f' % (sound_seconds + 0.5)))
        if params.framerate != rate:
            failures.append('%s: limited to %d Hz, the output runs at %d Hz' % (movie_name, rate, params.framerate))
            continue
        snr, shift = aligned_snr(left, expected, 2 * samples_per_block(movie))
        print('%s: %.4f s recorded (sound %.4f s), SNR %.1f dB at shift %d'
              % (movie_name, params.nframes / params.framerate, sound_seconds, snr, shift))
        if snr < 40:
            failures.append('%s: SNR %.1f dB against ffmpeg (shift %d)' % (movie_name, snr, shift))
    for failure in failures:
        print('FAILED:', failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
