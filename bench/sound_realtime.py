#!/usr/bin/env python3
"""Real-time playback of a 5-minute 128 kbps stereo MP3 for 30 s through SDL's dummy audio
driver, side by side in one run: the small player on the sound library (bench/sound_play.cpp),
the whole player (build/ravu, on its now-playing screen; only with a DISPLAY, e.g. under
xvfb-run), ffplay, and the decode-only limit `mpg123 -s FILE | pv -qL 176400 >/dev/null`.

For each: CPU seconds per minute of audio between 5 s and 30 s (every thread of every
process, from /proc/PID/task/*/schedstat), and the peak resident set (VmHWM).

    bench/sound_realtime.py [BUILD] [SECONDS] [KIND]

KIND is mp3 (the default), flac, ogg or opus: the same 5 minutes in that format, with the
format's own decoder in the decode-only pipeline.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(SOURCE, 'build'))
sys.path.insert(0, os.path.join(SOURCE, 'tests', 'e2e'))
from window_geometry import find_window, to_screen  # noqa: E402
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
KIND = sys.argv[3] if len(sys.argv) > 3 else 'mp3'
# The decode-only first stage of each kind, writing 16-bit stereo to standard output.
DECODERS = {
    'mp3': ['mpg123', '-q', '-s'],
    'flac': ['flac', '-s', '-d', '-c', '--force-raw-format', '--endian=little', '--sign=signed'],
    'ogg': ['oggdec', '-Q', '-R', '-o', '-'],
    'opus': ['opusdec', '--quiet', '--rate', '44100'],
}
WARM_UP = 5.0


def cpu_seconds(pid):
    total = 0
    try:
        for task in os.listdir('/proc/%d/task' % pid):
            with open('/proc/%d/task/%s/schedstat' % (pid, task)) as stat:
                total += int(stat.read().split()[0])
    except (FileNotFoundError, ProcessLookupError):
        pass
    return total / 1e9


def peak_rss_mb(pid):
    try:
        with open('/proc/%d/status' % pid) as status:
            for line in status:
                if line.startswith('VmHWM:'):
                    return int(line.split()[1]) / 1024.0
    except FileNotFoundError:
        pass
    return 0.0


def measure(name, commands, shell=False, with_first_stage=False, environment=None, prepare=None):
    environment = environment or dict(os.environ, SDL_AUDIODRIVER='dummy', SDL_VIDEODRIVER='dummy')
    processes = []
    if shell:
        # A pipeline: each stage its own process, measured together.
        previous = None
        for index, command in enumerate(commands):
            last = index == len(commands) - 1
            process = subprocess.Popen(command, stdin=previous.stdout if previous else subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL if last else subprocess.PIPE,
                                       stderr=subprocess.DEVNULL, env=environment)
            if previous:
                previous.stdout.close()
            previous = process
            processes.append(process)
    else:
        processes.append(subprocess.Popen(commands[0], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL, env=environment))
    start = time.monotonic()
    if prepare:
        prepare(processes[0])
    time.sleep(max(0.0, WARM_UP - (time.monotonic() - start)))
    cpu_start = [cpu_seconds(p.pid) for p in processes]
    time.sleep(SECONDS - WARM_UP)
    cpu_end = [cpu_seconds(p.pid) for p in processes]
    peaks = [peak_rss_mb(p.pid) for p in processes]
    elapsed = time.monotonic() - start
    alive = all(p.poll() is None for p in processes)
    for p in processes:
        p.kill()
        p.wait()
    minutes = (SECONDS - WARM_UP) / 60.0
    per_stage = ', '.join('%.3f' % ((e - s) / minutes) for s, e in zip(cpu_start, cpu_end))
    total = sum(e - s for s, e in zip(cpu_start, cpu_end)) / minutes
    print('%-34s %6.3f s CPU per minute of audio (%s)  peak RSS %s MB  %s' %
          (name, total, per_stage, ' + '.join('%.1f' % p for p in peaks),
           'ran %.0f s' % elapsed if alive else 'ENDED EARLY'))
    if with_first_stage:
        return total, (cpu_end[0] - cpu_start[0]) / minutes
    return total


def tap_centre(process):
    """Browse, then the track: the whole player plays on its now-playing screen."""
    window = None
    for _ in range(100):
        window = find_window(process.pid, 'Ravu')
        if window:
            break
        time.sleep(0.05)
    if not window:
        return
    x, y = to_screen(window, 120, 205)
    for _ in range(2):
        subprocess.run(['xdotool', 'mousemove', str(x), str(y), 'mousedown', '1'])
        time.sleep(0.08)
        subprocess.run(['xdotool', 'mouseup', '1'])
        time.sleep(0.4)


def measure_whole_player(track):
    folder = tempfile.mkdtemp(prefix='ravu-realtime-')
    try:
        storage = os.path.join(folder, 'storage')
        os.makedirs(storage)
        shutil.copy(track, storage)
        runtime = os.path.join(folder, 'runtime')
        os.makedirs(runtime, mode=0o700)
        environment = dict(os.environ, SDL_AUDIODRIVER='dummy', XDG_CONFIG_HOME=os.path.join(folder, 'config'),
                           XDG_RUNTIME_DIR=runtime, HOME=folder)
        return measure('whole player (ravu, now playing)', [[os.path.join(BUILD, 'ravu'), '--storage', storage]],
                       environment=environment, prepare=tap_centre)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    media = subprocess.run(['sh', os.path.join(SOURCE, 'bench/sound_make_media.sh'), BUILD],
                           check=True, capture_output=True, text=True).stdout.strip()
    track = os.path.join(media, 'five_minutes.' + KIND)
    player = subprocess.run(['sh', os.path.join(SOURCE, 'bench/sound_build_player.sh'), BUILD],
                            check=True, capture_output=True, text=True).stdout.strip().splitlines()[-1]
    print('%s, %.0f s each, CPU counted from %.0f s on' % (track, SECONDS, WARM_UP))
    ours = measure('sound library (sound_play)', [[player, '--seconds', str(SECONDS + 5), track]])
    whole = measure_whole_player(track) if os.environ.get('DISPLAY') else None
    ffplay = measure('ffplay -nodisp -autoexit', [['ffplay', '-nodisp', '-autoexit', '-loglevel', 'quiet', track]])
    decode = DECODERS[KIND] + [track] + (['-'] if KIND == 'opus' else [])
    limit, decoder = measure('%s | pv -qL 176400' % ' '.join(DECODERS[KIND][:2]), [decode, ['pv', '-qL', '176400']],
                             shell=True, with_first_stage=True)
    print('sound library / %s alone: %.2f; / the whole pipeline: %.2f; / ffplay: %.2f' %
          (DECODERS[KIND][0], ours / decoder, ours / limit, ours / ffplay))
    if whole:
        print('whole player / ffplay: %.2f; / the sound library: %.2f' % (whole / ffplay, whole / ours))


if __name__ == '__main__':
    main()
