#!/usr/bin/env python3
"""The runner's --wav recording of movies with embedded video and MP3 stream sound: with the
sound output limited to the movie's rate, the recording matches ffmpeg's decode of the movie's
sound, to its last frames also where the movie loops. The video's decoder takes no part in the
sound: the mixer plays it. Free-running, the runs give the frames, pictures and sound of real time,
and the same on a busy CPU as alone.

usage: runner_video_wav_test.py VIREO_PLAY DATA_DIR WORK_DIR
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import wave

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


def snr_between(got, expected, shift, start, end):
    """SNR of got against expected over expected[start:end], got shifted by shift."""
    signal = noise = 0.0
    for i in range(start, end):
        g = got[i + shift] if 0 <= i + shift < len(got) else 0
        signal += expected[i] * expected[i]
        noise += (g - expected[i]) ** 2
    return 10 * math.log10(signal / max(noise, 1e-9))


def stream_end_plays(movie_name, reference_path, params, samples, failures):
    """Where the movie loops, the last frames of its stream sound play before the loop starts the
    sound again: the recording matches ffmpeg's decode to its end."""
    with open(reference_path, 'rb') as f:
        raw = f.read()
    expected = struct.unpack('<%dh' % (len(raw) // 2), raw)
    count = len(samples) // 2
    left = struct.unpack('<%dh' % count, samples[:count * 2])[0::params.nchannels]
    whole, shift = aligned_snr(left, expected, 0)
    last = len(expected) - params.framerate // 10
    tail = snr_between(left, expected, shift, last, len(expected))
    print('%s looping: SNR %.1f dB, last 100 ms %.1f dB, at shift %d' % (movie_name, whole, tail, shift))
    if whole < 30 or tail < 30:
        failures.append('%s looping: SNR %.1f dB, last 100 ms %.1f dB against ffmpeg' % (movie_name, whole, tail))


def frame_rate(path):
    with open(path, 'rb') as f:
        movie = f.read(32)
    rect_bytes = (5 + 4 * (movie[8] >> 3) + 7) // 8
    return struct.unpack_from('<H', movie, 8 + rect_bytes)[0] / 256


def busy_processes(cpu, count):
    """Processes that keep the CPU busy, pinned to it (stopped by the caller)."""
    return [subprocess.Popen([sys.executable, '-c', 'while True: pass'],
                             preexec_fn=lambda: os.sched_setaffinity(0, {cpu})) for _ in range(count)]


def run_frames(player, movie, work, name, frames, pacing, rate, loaded=False):
    """A run of the movie's frames with every picture and a recording at the rate: its summary's
    frame count, its pictures by name and the WAV's parameters and samples. Loaded, the run
    shares one CPU with two processes that keep it busy, so that it gets a third of its time."""
    out = os.path.join(work, name)
    wav = out + '.wav'
    env = dict(os.environ)
    env.pop('VIREO_SOUND_OUTPUT_WAV', None)
    env['VIREO_SOUND_OUTPUT_RATES'] = str(rate)
    cpu = min(os.sched_getaffinity(0))
    busy = busy_processes(cpu, 2) if loaded else []
    try:
        done = subprocess.run([player, '--frames', str(frames), *pacing, '--out', out, '--wav', wav, movie],
                              env=env, capture_output=True, text=True, timeout=120,
                              preexec_fn=(lambda: os.sched_setaffinity(0, {cpu})) if loaded else None)
    finally:
        for process in busy:
            process.kill()
            process.wait()
    assert done.returncode == 0, done.stdout + done.stderr
    counted = re.search(r': (\d+) frames,', done.stderr)
    pictures = {}
    for entry in sorted(os.listdir(out)):
        if entry.startswith('frame-'):
            with open(os.path.join(out, entry), 'rb') as f:
                pictures[entry] = f.read()
    with wave.open(wav) as w:
        params = w.getparams()
        samples = w.readframes(params.nframes)
    return int(counted.group(1)) if counted else None, pictures, params, samples


def audible(samples, params):
    """The sample frames that are not silence (all channels zero), in order."""
    width = params.sampwidth * params.nchannels
    silent = bytes(width)
    return b''.join(samples[i:i + width] for i in range(0, len(samples) - width + 1, width)
                    if samples[i:i + width] != silent)


def free_running_matches_real_time(player, data_dir, work, failures):
    """Free-running plays every frame once and pictures it, and records the sound real time
    records: the same frame count, pictures and samples. Real time ends its recording where the
    wall clock stands when its last frame shows, so its length may differ by one buffer; and a
    loaded machine may make real time late: it skips pictures, may play past the last frame
    asked for in the tick that catches up, and may drop sound (never free-running). So a late
    real-time run is held only to the pictures it wrote; free-running is held exactly, also on a
    CPU shared with busy processes: the same frames, pictures and WAV as the run alone."""
    # The Sorenson movie loops after its 30 frames: the runs go on into the second loop.
    for (movie_name, reference_name, rate), (frames, loops) in zip(MOVIES, ((36, True), (48, False))):
        movie = os.path.join(data_dir, movie_name)
        base = os.path.splitext(os.path.basename(movie_name))[0]
        timed = run_frames(player, movie, work, base + '-timed', frames, (), rate)
        free = run_frames(player, movie, work, base + '-free', frames, ('--free-running',), rate)
        loaded = run_frames(player, movie, work, base + '-free-loaded', frames, ('--free-running',), rate,
                            loaded=True)
        if loaded[0] != free[0] or loaded[1] != free[1] or loaded[2][:3] != free[2][:3] or loaded[3] != free[3]:
            failures.append('%s free-running on a busy CPU: %s frames, %d pictures (%d differ), %.4f s of sound; '
                            'alone %s frames, %d pictures, %.4f s'
                            % (movie_name, loaded[0], len(loaded[1]),
                               len([n for n in free[1] if loaded[1].get(n) != free[1][n]]),
                               loaded[2].nframes / loaded[2].framerate, free[0], len(free[1]),
                               free[2].nframes / free[2].framerate))
        late = len(timed[1]) < frames
        if loops:
            for pacing, run in (('real time', timed), ('free-running', free)):
                if pacing == 'real time' and late:
                    continue
                stream_end_plays('%s %s' % (movie_name, pacing), os.path.join(data_dir, reference_name), *run[2:],
                                 failures)
        names = ['frame-%05d.png' % i for i in range(1, frames + 1)]
        # A late real-time run skips pictures: its count is that of the last frame it noticed
        # within the limit, which the tick that catches up may have stepped over.
        timed_count_ok = timed[0] == frames or (late and timed[0] is not None and timed[0] <= frames)
        if not timed_count_ok or free[0] != frames:
            failures.append('%s: %s frames in real time, %s free-running' % (movie_name, timed[0], free[0]))
        if sorted(free[1]) != names:
            failures.append('%s free-running: pictures %s' % (movie_name, sorted(free[1])))
        differing = [name for name in sorted(timed[1]) if timed[1][name] != free[1].get(name)]
        if differing:
            failures.append('%s: pictures differ with the pacing: %s' % (movie_name, differing))
        (timed_params, timed_samples), (free_params, free_samples) = timed[2:], free[2:]
        # The recording keeps the run's silence where the clock puts it: real time may place a
        # gap a buffer apart from free-running, so the sound itself is compared, silence left out.
        timed_samples = audible(timed_samples, timed_params)
        free_samples = audible(free_samples, free_params)
        common = min(len(timed_samples), len(free_samples))
        if timed_params[:3] != free_params[:3] or (not late and timed_samples[:common] != free_samples[:common]):
            failures.append('%s: the recordings differ with the pacing' % movie_name)
        # Free-running records no more than the sound of the frames played at the movie's rate
        # (less where it fell silent between the end of the sound and its start at the loop).
        movie_seconds = frames / frame_rate(movie)
        buffer_seconds = BUFFER_FRAMES / free_params.framerate
        free_seconds = free_params.nframes / free_params.framerate
        timed_seconds = timed_params.nframes / timed_params.framerate
        if not movie_seconds - 2 * buffer_seconds <= free_seconds <= movie_seconds:
            failures.append('%s free-running: %.4f s of sound for %.4f s of frames'
                            % (movie_name, free_seconds, movie_seconds))
        # Real time as well, unless it ran late (a skipped picture tells): then it may record
        # more or less.
        if not late and not free_seconds - buffer_seconds <= timed_seconds <= free_seconds + buffer_seconds:
            failures.append('%s: %.4f s of sound in real time, %.4f s free-running'
                            % (movie_name, timed_seconds, free_seconds))
        print('%s, %d frames: real time %d pictures, %.4f s of sound; free-running %d pictures, %.4f s'
              % (movie_name, frames, len(timed[1]), timed_params.nframes / timed_params.framerate,
                 len(free[1]), free_params.nframes / free_params.framerate))


def main():
    player, data_dir, work = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)
    # A folder of this run's own: copies of the test run at once (or a run before) must not
    # write or leave pictures and recordings where this one reads them.
    work = tempfile.mkdtemp(prefix='run-', dir=work)
    failures = []
    free_running_matches_real_time(player, data_dir, work, failures)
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
    if not failures:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
