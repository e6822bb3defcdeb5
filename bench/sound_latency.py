#!/usr/bin/env python3
"""What a listener hears, measured on the output that SDL's disk driver writes (each write
timestamped by watching the file grow), side by side with other players in one run:

- from the input to the first new sample: start from a file row, resume and Forward on the whole
  player (build/ravu); a seek on the small player (bench/sound_play.cpp), beside a seek in ffplay
  (its Right key); the pen and the key go to the X server through XTest from this process, timed
  as they are sent (starting xdotool for each would count its own start-up of 10 to 90 ms);
- the start from the first row of a folder of 10,001 and of 50,001 MP3 files;
- holding Forward on a 60-minute file (a step every 200 ms): the share of the output that holds
  sound, and how many of the first 35 steps are heard for half their time or more;
- Forward and Back tapped on a tone: the largest step from one sample to the next around the taps
  (a cut wave clicks) beside the tone's own;
- the list highlight: from the pen's move of a wheel step to the new row on the X server's
  screen;
- gapless joins against `mpg123 -w` of the same files back to back: four tones encoded one by
  one, a sweep cut into six tracks, and a 44.1 kHz album played at 48 kHz (the reference then
  resampled in one go by the library's own resampler, bench/sound_resample.cpp), each RUNS times
  on two loaded cores (stress-ng), with the longest digital silence near a join beside the
  reference's; and the sweep album inside a folder of 50,000 other files, played by the whole
  player from its first row, RAVU_FOLDER_RUNS times (default 7);
- paused on the now-playing screen (SDL's dummy driver): wakes a second and CPU, beside mpv paused;
- callgrind instructions for 30 s of a 44.1 kHz file, like with like: played at 48 kHz (the disk
  driver keeps that rate) beside `ffmpeg -ar 48000 -f null -` and `mpv --audio-samplerate=48000`
  on a null output; played at its own rate (the dummy driver takes the file's) beside ffmpeg and
  mpv at theirs and `mpg123 -q -t` (decoding alone);
- the whole player's CPU for a minute of a 44.1 kHz file (disk driver at 48 kHz), beside the
  decode-only pipe `mpg123 -s | pv -qL` at the same pace and beside moc (its null driver).

    xvfb-run -a bench/sound_latency.py [BUILD] [RUNS]

The loaded cores are RAVU_LOADED_CORES (default 0,1). Besides the test packages it runs the
peers and tools of Debian's ffmpeg, mpv, moc, pv and valgrind (moc is left out when missing).
"""
import array
import ctypes
import math
import os
import shutil
import sqlite3
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(SOURCE, "build"))
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 20
sys.argv = [sys.argv[0], BUILD]
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
import e2e  # noqa: E402  the end-to-end suite's player driver

RATE = 48000
FRAME_BYTES = 4
LOADED_CORES = os.environ.get("RAVU_LOADED_CORES", "0,1")
FOLDER_RUNS = int(os.environ.get("RAVU_FOLDER_RUNS", "7"))


def run(command, **options):
    return subprocess.run(command, check=False, capture_output=True, text=True, **options)


class DiskWatch:
    """Polls the disk driver's file and notes when each byte was written (monotonic time)."""

    def __init__(self, path):
        self.path = path
        self.points = []  # (time, size)
        self.stopping = False
        self.thread = threading.Thread(target=self.poll, daemon=True)
        self.thread.start()

    def poll(self):
        last = -1
        while not self.stopping:
            try:
                size = os.path.getsize(self.path)
            except OSError:
                size = 0
            if size != last:
                self.points.append((time.monotonic(), size))
                last = size
            time.sleep(0.0002)

    def stop(self):
        self.stopping = True
        self.thread.join()

    def size_at(self, moment):
        size = 0
        for at, bytes_written in self.points:
            if at > moment:
                break
            size = bytes_written
        return size

    def written_at(self, byte):
        for at, size in self.points:
            if size > byte:
                return at
        return None


def left_samples(path):
    data = array.array("h")
    with open(path, "rb") as file:
        data.frombytes(file.read())
    return data[0::2]


def first_new_sound(path, watch, moment, threshold=0):
    """Seconds from `moment` to the write of the first sound written after it."""
    left = left_samples(path)
    frame = watch.size_at(moment) // FRAME_BYTES
    while frame < len(left) and abs(left[frame]) <= threshold:
        frame += 1
    if frame >= len(left):
        return None
    written = watch.written_at(frame * FRAME_BYTES)
    return None if written is None else written - moment


def sox(*arguments):
    subprocess.run(["sox", "-D", "-R", *arguments], check=True, capture_output=True)


def lame(wav, mp3, *options):
    subprocess.run(["lame", "--quiet", "--noreplaygain", *options, wav, mp3], check=True)


def make_media(folder):
    media = {}
    wav = os.path.join(folder, "scratch.wav")
    sox("-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "30", "sine", "440", "vol", "0.5")
    media["tone"] = os.path.join(folder, "tone.mp3")
    lame(wav, media["tone"], "-b", "128")
    sox("-n", "-r", "44100", "-c", "2", "-b", "16", wav, "trim", "0", "20")
    media["silence"] = os.path.join(folder, "silence.mp3")
    lame(wav, media["silence"], "-b", "128")
    # Ten seconds of silence, then the tone: a seek past 10 s is heard as the first sound.
    sox("-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "60", "sine", "440", "vol", "0.5", "pad", "10", "0",
        "trim", "0", "60")
    media["quiet_then_tone"] = os.path.join(folder, "quiet_then_tone.mp3")
    lame(wav, media["quiet_then_tone"], "-b", "128")
    # Four tones encoded one by one; a sweep cut into six tracks of 1 to 2 s (all 48 kHz); and a
    # 44.1 kHz album of three tracks.
    albums = {"tones": [], "sweep": [], "album44": []}
    for index, frequency in enumerate((330, 440, 550, 660)):
        sox("-n", "-r", "48000", "-c", "2", "-b", "16", wav, "synth", "4", "sine", str(frequency), "vol", "0.5")
        target = os.path.join(folder, f"tone{index}.mp3")
        lame(wav, target, "-b", "192")
        albums["tones"].append(target)
    sweep = os.path.join(folder, "sweep.wav")
    sox("-n", "-r", "48000", "-c", "2", "-b", "16", sweep, "synth", "9", "sine", "100-8000", "vol", "0.5")
    start = 0.0
    for index, length in enumerate((1.0, 1.5, 2.0, 1.2, 1.8, 1.5)):
        sox(sweep, wav, "trim", f"{start}", f"{length}")
        target = os.path.join(folder, f"sweep{index}.mp3")
        lame(wav, target, "-b", "192")
        albums["sweep"].append(target)
        start += length
    sweep44 = os.path.join(folder, "sweep44.wav")
    sox("-n", "-r", "44100", "-c", "2", "-b", "16", sweep44, "synth", "6", "sine", "200-6000", "vol", "0.5")
    start = 0.0
    for index, length in enumerate((2.0, 2.0, 2.0)):
        sox(sweep44, wav, "trim", f"{start}", f"{length}")
        target = os.path.join(folder, f"album44_{index}.mp3")
        lame(wav, target, "-b", "192")
        albums["album44"].append(target)
        start += length
    sox("-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "30", "pinknoise", "sine", "440", "remix", "1,2",
        "2,1", "vol", "0.3")
    media["thirty_44k"] = os.path.join(folder, "thirty_44k.mp3")
    lame(wav, media["thirty_44k"], "-b", "128")
    sox("-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "60", "pinknoise", "sine", "440", "remix", "1,2",
        "2,1", "vol", "0.3")
    media["minute"] = os.path.join(folder, "minute.mp3")
    lame(wav, media["minute"], "-b", "128")
    os.remove(wav)
    return media, albums


def sound_play():
    subprocess.run([os.path.join(SOURCE, "bench", "sound_build_player.sh"), BUILD], check=True, capture_output=True)
    return os.path.join(BUILD, "sound_play")


def disk_environment(path, delay=None):
    environment = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=path, SDL_VIDEODRIVER="dummy")
    if delay is not None:
        environment["SDL_DISKAUDIODELAY"] = str(delay)
    return environment


def summary(values, unit="ms", scale=1000.0):
    values = [v for v in values if v is not None]
    if not values:
        return "no measure"
    return (f"median {statistics.median(values) * scale:.1f} {unit}, min {min(values) * scale:.1f}, "
            f"max {max(values) * scale:.1f} ({len(values)} runs)")


# ---- input to the first new sample -------------------------------------------------------

class FakeInput:
    """The pen's button and keys through XTest, each answered with the moment it was sent."""

    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtest = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.xtest.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtest.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtest.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                    ctypes.c_ulong]
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XGetImage.restype = ctypes.c_void_p
        self.x11.XFree.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(None)
        self.root = self.x11.XDefaultRootWindow(self.display)

    def motion(self, x, y):
        moment = time.monotonic()
        self.xtest.XTestFakeMotionEvent(self.display, -1, int(x), int(y), 0)
        self.x11.XSync(self.display, 0)
        return moment

    def pixel(self, x, y):
        """The screen's pixel at (x, y) as the X server has it now (a 24-bit ZPixmap)."""
        image = self.x11.XGetImage(self.display, self.root, int(x), int(y), 1, 1, 0xFFFFFFFF, 2)
        if not image:
            return None
        data = ctypes.cast(image + 16, ctypes.POINTER(ctypes.c_void_p))[0]  # XImage.data
        value = ctypes.cast(data, ctypes.POINTER(ctypes.c_uint32))[0] & 0xFFFFFF
        self.x11.XFree(data)
        self.x11.XFree(image)
        return value

    def button(self, pressed):
        moment = time.monotonic()
        self.xtest.XTestFakeButtonEvent(self.display, 1, int(pressed), 0)
        self.x11.XSync(self.display, 0)
        return moment

    def key(self, keysym):
        code = self.x11.XKeysymToKeycode(self.display, keysym)
        moment = time.monotonic()
        self.xtest.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.xtest.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x11.XSync(self.display, 0)
        return moment


FAKE = None


def fake_input():
    global FAKE
    if FAKE is None:
        FAKE = FakeInput()
    return FAKE


def tap_timed(player, control):
    """Taps a control; answers the monotonic times of the pen going down and up."""
    player.move(*player.layout[control])
    player.to_front()
    down = fake_input().button(True)
    time.sleep(0.08)
    up = fake_input().button(False)
    return down, up


def latency_from(path, watch, down, up):
    """From the pen going up, or down when the sound came before the pen went up."""
    heard = first_new_sound(path, watch, down)
    if heard is None:
        return None
    return heard if down + heard < up else down + heard - up


def without_clicks(session, program="ravu"):
    """The settings a first start would find, with the click off: the first new sample is then
    the music's, not the click of the pen going down."""
    path = session.registry_path()
    os.makedirs(os.path.dirname(path), exist_ok=True)
    key = "HKEY_CURRENT_USER\\Software\\Ombrelune\\" + e2e.TITLE[program]
    connection = sqlite3.connect(path)
    connection.executescript('CREATE TABLE IF NOT EXISTS keys(path TEXT PRIMARY KEY COLLATE NOCASE);'
                             'CREATE TABLE IF NOT EXISTS "values"(key TEXT COLLATE NOCASE, name TEXT COLLATE NOCASE,'
                             ' type INTEGER, data BLOB, PRIMARY KEY(key, name));')
    parts = key.split("\\")
    for end in range(1, len(parts) + 1):
        connection.execute("INSERT OR IGNORE INTO keys(path) VALUES (?)", ("\\".join(parts[:end]),))
    connection.execute('INSERT OR REPLACE INTO "values"(key, name, type, data) VALUES (?, ?, 4, ?)',
                       (key, "Clicker", struct.pack("<i", 0)))
    connection.commit()
    connection.close()


def start_latencies(media, runs, others, settled=True):
    """From the tap on the first row of a folder that holds `others` more MP3 files (links to one
    file) to its first sound. `settled`: the folder's time an hour back, as a collection's folder
    is (the player remembers a folder read long after its last change); else made just now."""
    starts = []
    for attempt in range(runs):
        session = e2e.Session(f"start{others}_{attempt}")
        without_clicks(session)
        try:
            folder = os.path.join(session.folder, "storage", "A")
            os.makedirs(folder)
            shutil.copy(media["tone"], os.path.join(folder, "a tone.mp3"))
            for index in range(others):
                os.link(os.path.join(folder, "a tone.mp3"), os.path.join(folder, f"x{index:05d}.mp3"))
            if settled:
                os.utime(folder, (time.time() - 3600, time.time() - 3600))
            player = session.start("ravu", os.path.join(session.folder, "storage"), audio=True)
            watch = DiskWatch(player.audio_file)
            player.tap("centre")  # Browse
            player.tap("centre")  # A
            time.sleep(0.5 + others / 20000)
            down, up = tap_timed(player, "centre")  # its first row
            time.sleep(1.5)
            starts.append(latency_from(player.audio_file, watch, down, up))
            watch.stop()
        finally:
            session.close()
    return starts


def largest_step(samples):
    return max((abs(samples[i] - samples[i - 1]) for i in range(1, len(samples))), default=0)


def skip_jumps(media, runs):
    """Forward and Back tapped while a tone plays (the whole player, the click off): the largest
    step from one sample to the next in what is written around the taps, beside the tone's own
    largest step before them."""
    tone_steps, tap_steps = [], []
    for attempt in range(runs):
        session = e2e.Session(f"jumps{attempt}")
        without_clicks(session)
        try:
            storage = os.path.join(session.folder, "storage")
            os.makedirs(os.path.join(storage, "B"))
            shutil.copy(media["tone"], os.path.join(storage, "B", "1 tone.mp3"))
            shutil.copy(media["tone"], os.path.join(storage, "B", "2 tone.mp3"))
            player = session.start("ravu", storage, audio=True)
            watch = DiskWatch(player.audio_file)
            for _ in range(3):  # Browse, B, 1 tone
                player.tap("centre")
            time.sleep(1.3)
            first, _ = tap_timed(player, "forward")
            time.sleep(1.3)
            tap_timed(player, "back")  # a second in: the same track again from its start
            time.sleep(1.0)
            watch.stop()
            left = left_samples(player.audio_file)
            tapped = watch.size_at(first) // FRAME_BYTES
            sound = next((i for i, v in enumerate(left) if v), 0)
            tone_steps.append(largest_step(left[sound + RATE // 10:tapped]))
            tap_steps.append(largest_step(left[tapped:]))
        finally:
            session.close()
    return tone_steps, tap_steps


def highlight_lags(runs, steps=4):
    """From the pen's move that makes a wheel step to the new row's highlight on the screen (the
    X server's pixels, polled), on the main menu."""
    lags = []
    for attempt in range(runs):
        session = e2e.Session(f"highlight{attempt}")
        try:
            player = session.start("ravu", None)
            player.to_front()
            cx, cy = player.layout["wheel"]
            points = [player.to_screen(cx + e2e.WHEEL_RADIUS * math.cos(math.radians(-60.0 + 10.5 * index)),
                                       cy + e2e.WHEEL_RADIUS * math.sin(math.radians(-60.0 + 10.5 * index)))
                      for index in range(steps + 1)]
            fake = fake_input()
            fake.motion(*points[0])
            time.sleep(0.2)
            fake.button(True)
            time.sleep(0.3)
            for row in range(1, steps + 1):
                probe = player.to_screen(e2e.LIST_LEFT + 4, e2e.LIST_TOP + row * e2e.LIST_ROW + e2e.LIST_ROW // 2)
                before = fake.pixel(*probe)
                moved = fake.motion(*points[row])
                changed = None
                while time.monotonic() - moved < 1.0:
                    if fake.pixel(*probe) != before:
                        changed = time.monotonic()
                        break
                lags.append(None if changed is None else changed - moved)
                time.sleep(0.4)
            fake.button(False)
        finally:
            session.close()
    return lags


def player_latencies(folder, media, runs):
    starts, resumes, forwards = [], [], []
    for attempt in range(runs):
        session = e2e.Session(f"latency{attempt}")
        without_clicks(session)
        try:
            storage = os.path.join(session.folder, "storage")
            os.makedirs(os.path.join(storage, "A"))
            os.makedirs(os.path.join(storage, "B"))
            shutil.copy(media["tone"], os.path.join(storage, "A", "tone.mp3"))
            shutil.copy(media["silence"], os.path.join(storage, "B", "1 silence.mp3"))
            shutil.copy(media["tone"], os.path.join(storage, "B", "2 tone.mp3"))
            player = session.start("ravu", storage, audio=True)
            watch = DiskWatch(player.audio_file)
            player.tap("centre")  # Browse
            player.tap("centre")  # A
            time.sleep(0.5)
            down, up = tap_timed(player, "centre")  # the file row
            time.sleep(1.5)
            starts.append(latency_from(player.audio_file, watch, down, up))
            tap_timed(player, "play")  # pause
            time.sleep(1.5)
            down, up = tap_timed(player, "play")
            time.sleep(1.0)
            resumes.append(latency_from(player.audio_file, watch, down, up))
            watch.stop()
            player.kill()
            # Forward from a silent track to a tone, in a player that sees only B.
            shutil.rmtree(os.path.join(storage, "A"))
            player = session.start("ravu", storage, audio=True)
            watch = DiskWatch(player.audio_file)
            for _ in range(3):  # Browse, B, 1 silence
                player.tap("centre")
            time.sleep(1.5)
            down, up = tap_timed(player, "forward")
            time.sleep(1.0)
            forwards.append(latency_from(player.audio_file, watch, down, up))
            watch.stop()
        finally:
            session.close()
    return starts, resumes, forwards


def library_seek_latencies(player, file, folder, runs):
    results = []
    for attempt in range(runs):
        out = os.path.join(folder, f"seek{attempt}.raw")
        watch = DiskWatch(out)
        done = run([player, "--seconds", "2.6", "--seek-every", "2000", "12000", file], env=disk_environment(out))
        watch.stop()
        moments = [float(line.split()[1]) for line in done.stdout.splitlines() if line.startswith("seek ")]
        results.append(first_new_sound(out, watch, moments[0]) if moments else None)
    return results


def ffplay_seek_latencies(file, folder, runs):
    results = []
    for attempt in range(runs):
        out = os.path.join(folder, f"ffplay{attempt}.raw")
        environment = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=out)
        process = subprocess.Popen(["ffplay", "-autoexit", "-loglevel", "quiet", "-x", "200", "-y", "100", file],
                                   env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        watch = DiskWatch(out)
        window = run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(process.pid)]).stdout.split()
        time.sleep(2.0)
        moment = None
        if window:
            run(["xdotool", "windowfocus", "--sync", window[0]])
            moment = fake_input().key(0xFF53)  # Right: 10 s forward, into the tone
        time.sleep(1.5)
        process.kill()
        process.wait()
        watch.stop()
        results.append(first_new_sound(out, watch, moment) if moment else None)
    return results


# ---- holding Forward -----------------------------------------------------------------------

def held_forward_share(player, file, folder, counted=35):
    """The share of the output that holds sound while Forward is held, and of the first
    `counted` steps, how many hold sound for at least half of their time."""
    out = os.path.join(folder, "held.raw")
    watch = DiskWatch(out)
    done = run([player, "--seconds", "21", "--seek-every", "200", "30000", file], env=disk_environment(out))
    watch.stop()
    moments = [float(line.split()[1]) for line in done.stdout.splitlines() if line.startswith("seek ")]
    left = left_samples(out)
    window = RATE // 100
    heard_steps = 0
    for step in range(min(counted, len(moments) - 1)):
        start = watch.size_at(moments[step]) // FRAME_BYTES
        end = watch.size_at(moments[step + 1]) // FRAME_BYTES
        blocks = [left[at:at + window] for at in range(start, end - window + 1, window)]
        if blocks and 2 * sum(1 for block in blocks if max(abs(v) for v in block) > 300) >= len(blocks):
            heard_steps += 1
    held = left[RATE:RATE * 20]  # from the first step on
    loud = 0
    total = 0
    for start in range(0, len(held) - window, window):
        block = held[start:start + window]
        total += 1
        if max(abs(v) for v in block) > 300:
            loud += 1
    return loud / max(total, 1), len(moments), heard_steps, min(counted, len(moments) - 1)


# ---- gapless -------------------------------------------------------------------------------

def reference_of(tracks, folder, rate=None):
    """mpg123 -w of the tracks back to back; at another rate, resampled by the library's own
    resampler over the whole signal."""
    wav = os.path.join(folder, "reference.wav")
    subprocess.run(["mpg123", "-q", "-w", wav, *tracks], check=True)
    raw = os.path.join(folder, "reference.raw")
    sox(wav, "-t", "raw", "-e", "signed", "-b", "16", "-c", "2", raw)
    if rate:
        source_rate = run(["soxi", "-r", wav]).stdout.strip()
        resampled = os.path.join(folder, "reference_rate.raw")
        with open(raw, "rb") as source, open(resampled, "wb") as target:
            subprocess.run([os.path.join(BUILD, "sound_resample"), source_rate, str(rate)], stdin=source,
                           stdout=target, check=True)
        raw = resampled
    return left_samples(raw)


def join_frames(tracks, rate, folder):
    """Where each join falls in the output: the tracks' own decoded lengths, at the device's rate."""
    joins = []
    total = 0
    for track in tracks[:-1]:
        wav = os.path.join(folder, "one.wav")
        subprocess.run(["mpg123", "-q", "-w", wav, track], check=True)
        total += int(run(["soxi", "-s", wav]).stdout.strip() or 0)
        joins.append(round(total * RATE / rate))
    return joins


def silence_at_joins(samples, joins, offset=0):
    """The longest run of digital silence (ms) within 100 ms of any join."""
    longest = 0
    for join in joins:
        run_length = 0
        for i in range(max(0, offset + join - RATE // 10), min(len(samples), offset + join + RATE // 10)):
            run_length = run_length + 1 if samples[i] == 0 else 0
            longest = max(longest, run_length)
    return longest * 1000.0 / RATE


def gapless_deviation(player, tracks, folder, reference, joins, runs, results):
    """Largest |heard - reference| over the whole and within 5 frames of each join, per run; in
    real time, as a device plays."""
    worst_whole = []
    worst_join = []
    silences = []
    for attempt in range(runs):
        out = os.path.join(folder, "gapless.raw")
        if os.path.exists(out):
            os.remove(out)
        run(["taskset", "-c", LOADED_CORES, player, *tracks], env=disk_environment(out))
        heard = left_samples(out)
        # The device may run a moment before the first track starts: line up the first sounds.
        offset = next((i for i, v in enumerate(heard) if v), 0) - next((i for i, v in enumerate(reference) if v), 0)
        heard = heard[max(offset, 0):]
        silences.append(silence_at_joins(heard, joins))
        length = min(len(heard), len(reference))
        if length < len(reference) - RATE // 100:
            worst_whole.append(None)
            worst_join.append(None)
            continue
        whole = max(abs(heard[i] - reference[i]) for i in range(length))
        near = 0
        for join in joins:
            for i in range(max(0, join - 5), min(length, join + 6)):
                near = max(near, abs(heard[i] - reference[i]))
        worst_whole.append(whole)
        worst_join.append(near)
    results.extend([worst_whole, worst_join, silences, silence_at_joins(reference, joins)])


def float32(value):
    return struct.unpack("f", struct.pack("f", value))[0]


def at_volume(samples, volume):
    """The samples as the mixer makes them at the player's volume (float gain, rounded half away
    from zero)."""
    gain = float32(float32(volume * 255 // 100) / 255.0)
    table = {}
    out = array.array("h")
    for value in samples:
        if value not in table:
            mixed = float32(value * gain)
            table[value] = int(float32(mixed + math.copysign(0.5, mixed)))
        out.append(table[value])
    return out


def folder_gapless(folder, tracks, runs):
    """The whole player plays the album from its first row in a folder of 50,000 other files, on
    the loaded cores: the largest |heard - reference| within 5 frames of each join, per run."""
    storage = os.path.join(folder, "big")
    album = os.path.join(storage, "Big")
    os.makedirs(album)
    for index, track in enumerate(tracks):
        shutil.copy(track, os.path.join(album, f"{index} part.mp3"))
    for index in range(50000):
        open(os.path.join(album, f"note{index:05d}.txt"), "w").close()
    reference = at_volume(reference_of(tracks, folder), 50)  # the player's volume at first start
    joins = join_frames(tracks, RATE, folder)
    probe = reference[RATE // 2:RATE // 2 + 64].tobytes()  # half a second into the first track
    worst = []
    for attempt in range(runs):
        session = e2e.Session(f"bigfolder{attempt}")
        try:
            player = session.start("ravu", storage, audio=True)
            run(["taskset", "-a", "-p", "-c", LOADED_CORES, str(player.process.pid)])
            player.tap("centre")  # Browse
            player.tap("centre")  # Big
            player.tap("centre")  # its first track
            time.sleep(len(reference) / RATE + 1.0)
            heard = left_samples(player.audio_file)
            player.kill()
        finally:
            session.close()
        at = heard.tobytes().find(probe)
        if at < 0 or at % 2:
            worst.append(None)
            continue
        offset = at // 2 - RATE // 2
        near = 0
        for join in joins:
            for i in range(join - 5, join + 6):
                if 0 <= offset + i < len(heard):
                    near = max(near, abs(heard[offset + i] - reference[i]))
                else:
                    near = max(near, abs(reference[i]))
        whole = max(abs(heard[offset + i] - reference[i])
                    for i in range(RATE // 10, min(len(reference), len(heard) - offset)))
        worst.append((near, whole, silence_at_joins(heard, joins, offset)))
    return worst


def process_cpu(pid):
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/schedstat") as stat:
            total += int(stat.read().split()[0])
    return total / 1e9


def cpu_per_minute(media, seconds=60):
    """CPU seconds that a minute of audio costs: the whole player from a file row, the decode-only
    pipe at the audio's pace, and moc."""
    figures = {}
    session = e2e.Session("cpu")
    try:
        storage = os.path.join(session.folder, "storage")
        os.makedirs(os.path.join(storage, "A"))
        shutil.copy(media["minute"], os.path.join(storage, "A", "minute.mp3"))
        player = session.start("ravu", storage, audio=True)
        for _ in range(2):
            player.tap("centre")
        before = process_cpu(player.process.pid)
        player.tap("centre")
        time.sleep(seconds)
        figures["player"] = (process_cpu(player.process.pid) - before) * 60 / seconds
    finally:
        session.close()
    timed = run(["/usr/bin/time", "-f", "%U %S", "sh", "-c",
                 f"mpg123 -q -s '{media['minute']}' | pv -qL {44100 * 4} >/dev/null"])
    figures["pipe"] = sum(float(v) for v in timed.stderr.split()[-2:]) * 60 / seconds
    if shutil.which("mocp"):
        home = tempfile.mkdtemp(prefix="ravu-moc-")
        environment = dict(os.environ, HOME=home)
        try:
            run(["mocp", "-S", "-O", "SoundDriver=null"], env=environment)
            with open(os.path.join(home, ".moc", "pid")) as file:
                server = int(file.read().split()[0])
            before = process_cpu(server)
            run(["mocp", "-l", media["minute"]], env=environment)
            time.sleep(seconds)
            figures["moc"] = (process_cpu(server) - before) * 60 / seconds
            run(["mocp", "-x"], env=environment)
        finally:
            shutil.rmtree(home, ignore_errors=True)
    return figures


# ---- paused ----------------------------------------------------------------------------------

def process_counters(pid):
    switches = 0
    cpu = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/status") as status:
            for line in status:
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    switches += int(line.split()[1])
        with open(f"/proc/{pid}/task/{task}/schedstat") as stat:
            cpu += int(stat.read().split()[0])
    return switches, cpu / 1e9


def paused_figures(pid, seconds=10.0):
    before = process_counters(pid)
    time.sleep(seconds)
    after = process_counters(pid)
    return (after[0] - before[0]) / seconds, (after[1] - before[1]) / seconds * 100.0


def player_paused(media):
    session = e2e.Session("paused")
    try:
        storage = os.path.join(session.folder, "storage")
        os.makedirs(os.path.join(storage, "A"))
        shutil.copy(media["tone"], os.path.join(storage, "A", "tone.mp3"))
        # The dummy driver: the disk driver is never closed when idle (its file would empty).
        player = session.start("ravu", storage, audio=False)
        for _ in range(3):
            player.tap("centre")
        time.sleep(1.0)
        player.tap("play")
        time.sleep(2.0)
        return paused_figures(player.process.pid)
    finally:
        session.close()


def mpv_paused(media):
    process = subprocess.Popen(["mpv", "--no-config", "--really-quiet", "--pause", "--vo=null", "--ao=null",
                                media["tone"]], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(2.0)
        return paused_figures(process.pid)
    finally:
        process.kill()
        process.wait()


# ---- instructions ------------------------------------------------------------------------------

def callgrind_instructions(command, folder, environment=None):
    out = os.path.join(folder, "callgrind.out")
    run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", *command], env=environment)
    total = 0
    with open(out) as file:
        for line in file:
            if line.startswith(("summary:", "totals:")):
                total = max(total, int(line.split()[1]))
    return total


def instruction_comparison(player, media, folder):
    """Instructions for the same 30 s, each side doing the same work: decoding and resampling to
    48 kHz, then decoding at the file's own rate (and mpg123's decoding alone)."""
    music = media["thirty_44k"]
    mpv = ["mpv", "--no-config", "--no-video", "--really-quiet", "--ao=null", "--untimed"]
    at48 = {
        "small player (disk driver, 48 kHz)": callgrind_instructions(
            [player, music], folder, disk_environment(os.path.join(folder, "cg.raw"), 0)),
        "ffmpeg -ar 48000 -f null -": callgrind_instructions(
            ["ffmpeg", "-nostdin", "-loglevel", "quiet", "-i", music, "-ar", "48000", "-f", "null", "-"], folder),
        "mpv --audio-samplerate=48000": callgrind_instructions([*mpv, "--audio-samplerate=48000", music], folder),
    }
    own = {
        "small player (dummy driver, 44.1 kHz)": callgrind_instructions(
            [player, music], folder, dict(os.environ, SDL_AUDIODRIVER="dummy", SDL_VIDEODRIVER="dummy")),
        "ffmpeg -f null -": callgrind_instructions(
            ["ffmpeg", "-nostdin", "-loglevel", "quiet", "-i", music, "-f", "null", "-"], folder),
        "mpv (its own rate)": callgrind_instructions([*mpv, music], folder),
        "mpg123 -q -t (decoding alone)": callgrind_instructions(["mpg123", "-q", "-t", music], folder),
    }
    for title, figures in (("resampled to 48 kHz", at48), ("at the file's own 44.1 kHz", own)):
        ours = next(iter(figures.values()))
        print(f"callgrind, 30 s of a 44.1 kHz MP3 {title}:")
        for name, count in figures.items():
            print(f"  {name}: {count:,} instructions ({count / max(ours, 1):.2f} of the small player's)")


def main():
    folder = tempfile.mkdtemp(prefix="ravu-latency-")
    stress = None
    try:
        media, albums = make_media(folder)
        player = sound_play()
        media["sixty"] = os.path.join(subprocess.run(["sh", os.path.join(SOURCE, "bench", "sound_make_media.sh"), BUILD],
                                                     check=True, capture_output=True, text=True).stdout.strip(),
                                      "sixty_minutes.mp3")

        print("input to the first new sample (disk driver write times):")
        starts, resumes, forwards = player_latencies(folder, media, 5)
        print(f"  whole player, start from a file row: {summary(starts)}")
        print(f"  whole player, resume:                {summary(resumes)}")
        print(f"  whole player, Forward tap:           {summary(forwards)}")
        print(f"  small player, seek:                  {summary(library_seek_latencies(player, media['quiet_then_tone'], folder, 10))}")
        print(f"  ffplay, seek (Right):                {summary(ffplay_seek_latencies(media['quiet_then_tone'], folder, 5))}")
        for others in (10000, 50000):
            for settled in (True, False):
                print(f"  whole player, start from the first row of {others + 1:,} files "
                      f"({'left alone for an hour' if settled else 'made just now'}): "
                      f"{summary(start_latencies(media, 3, others, settled))}")

        share, steps, heard, counted = held_forward_share(player, media["sixty"], folder)
        print(f"holding Forward on 60 minutes, a 30 s step every 200 ms ({steps} steps): {100 * share:.1f} % of the "
              f"output holds sound; {heard} of the first {counted} steps are heard for half their time or more")

        tone_steps, tap_steps = skip_jumps(media, 3)
        print(f"Forward and Back tapped on a tone: largest sample-to-sample step {max(tap_steps)} LSB around the taps "
              f"(runs {tap_steps}), the tone's own {max(tone_steps)} LSB")
        print(f"list highlight after the pen's move of a wheel step: {summary(highlight_lags(2))}")

        stress = subprocess.Popen(["stress-ng", "--cpu", "2", "--taskset", LOADED_CORES, "--timeout", "3600"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        print(f"gapless against mpg123 -w, {RUNS} runs each on two loaded cores (largest |difference| in LSB):")
        # The three albums at once, each in its own folder: the machine is loaded anyway.
        sets = (("four tones encoded one by one", albums["tones"], None),
                ("a sweep cut into six tracks", albums["sweep"], None),
                ("a 44.1 kHz album at 48 kHz", albums["album44"], RATE))
        threads = []
        outcomes = []
        for index, (name, tracks, rate) in enumerate(sets):
            place = os.path.join(folder, f"gapless{index}")
            os.makedirs(place)
            reference = reference_of(tracks, place, rate)
            joins = join_frames(tracks, 44100 if rate else RATE, place)
            results = []
            outcomes.append((name, results))
            threads.append(threading.Thread(target=gapless_deviation,
                                            args=(player, tracks, place, reference, joins, RUNS, results)))
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        for name, (whole, near, silences, reference_silence) in outcomes:
            failed = sum(1 for value in whole if value is None)
            whole = [value for value in whole if value is not None]
            near = [value for value in near if value is not None]
            exact = sum(1 for value in whole if value <= 2)
            print(f"  {name}: {exact} of {RUNS} runs within 2 LSB everywhere; at the joins max "
                  f"{max(near) if near else '-'}, anywhere max {max(whole) if whole else '-'}"
                  f"{f', {failed} runs short' if failed else ''}; digital silence at a join up to "
                  f"{max(silences) if silences else 0:.1f} ms (mpg123 -w {reference_silence:.1f} ms)")
        worst = folder_gapless(folder, albums["sweep"], FOLDER_RUNS)
        near = [w[0] for w in worst if w]
        exact = sum(1 for value in near if value <= 2)
        gaps = sum(1 for w in worst if w and w[2] >= 1.0)
        print(f"  the sweep album in a folder of 50,000 files, whole player: {exact} of {FOLDER_RUNS} runs within 2 LSB "
              f"at every join; at the joins max {max(near) if near else '-'}, after its first 100 ms max "
              f"{max(w[1] for w in worst if w) if near else '-'}; {gaps} runs with a gap of 1 ms or more "
              f"(longest {max((w[2] for w in worst if w), default=0):.1f} ms)"
              f"{f', {FOLDER_RUNS - len(near)} runs not found' if len(near) < FOLDER_RUNS else ''}")
        stress.kill()
        stress.wait()
        stress = None

        wakes, cpu = player_paused(media)
        mpv_wakes, mpv_cpu = mpv_paused(media)
        print(f"paused on the now-playing screen: {wakes:.1f} wakes/s, {cpu:.3f} % CPU; mpv paused: {mpv_wakes:.1f} "
              f"wakes/s, {mpv_cpu:.3f} % CPU")

        instruction_comparison(player, media, folder)

        figures = cpu_per_minute(media)
        print(f"CPU for a minute of 44.1 kHz audio: whole player {figures['player']:.3f} s; mpg123 -s | pv -qL "
              f"{figures['pipe']:.3f} s (ratio {figures['player'] / max(figures['pipe'], 1e-9):.2f})"
              + (f"; moc {figures['moc']:.3f} s (ratio {figures['player'] / max(figures['moc'], 1e-9):.2f})"
                 if "moc" in figures else "; moc not installed"))
    finally:
        if stress:
            stress.kill()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
