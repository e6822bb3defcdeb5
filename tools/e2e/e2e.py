#!/usr/bin/env python3
"""End-to-end scenarios: the real build/ravu and build/tiko under Xvfb, used as a person would.

The pen is the mouse (xdotool), the screen is read back from screenshots (ImageMagick), the sound
from the file that SDL's disk audio driver writes, the settings from the registry database.

What a screen must show comes from two places, and it must match both, pixel for pixel at scale 1:

- the player itself on the virtual host: every Player records the input it gave the real program
  (pen points in display pixels, keys, the time between them), and BUILD/e2e_replay_<program>
  replays it from the same storage and registry and draws the screen it leads to. This catches what
  the real host, its window and its input do wrong;
- the approved picture of that screen, tools/e2e/screens/<scenario>-<name>.png, looked at by a
  person. This catches drawing that is wrong in the real program and the replay alike. After a
  deliberate change to what the player draws, `tools/e2e/run.sh build --approve` writes the new
  pictures (and removes unused ones); look at them before committing them.

A scenario states what it did and which screens a person must then see:

    player.choose(1)                      # Settings
    player.expect_screen("settings-menu")

Compare only states that the input decides: a playing track's time moves on with the real clock,
so pause it and seek it to a known place first. A mismatch writes BUILD/e2e/screens/<scenario>-
<name>-diff.png: what it must show, what it showed, and in red where they differ.

    tools/e2e/e2e.py BUILD_DIR [--docs] [--keep-screens] [--approve] [scenario ...]
"""
import math
import os
import shutil
import signal
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time
import traceback

import window_geometry

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 and not sys.argv[1].startswith("-") else os.path.join(ROOT, "build"))
WORK = os.path.join(BUILD, "e2e")
SCREENS = os.path.join(WORK, "screens")
UPDATE_DOCS = "--docs" in sys.argv
KEEP_SCREENS = "--keep-screens" in sys.argv  # also the pictures of screens that matched, to look at
APPROVE = "--approve" in sys.argv
APPROVED = os.path.join(ROOT, "tools", "e2e", "screens")
approved_now = set()  # the approved pictures this run compared with

BODY_CLASSIC = (247, 247, 247)
BODY_NIGHT = (22, 23, 29)
LCD_OFF = (198, 220, 202)
LCD_ON = (105, 223, 227)
BORDER_FILL = (192, 220, 192)

# Display points of the controls, for each program.
LAYOUT = {
    "ravu": {"wheel": (120, 210), "centre": (120, 205), "back": (42, 295), "menu": (94, 295),
             "play": (146, 295), "forward": (198, 295)},
    "tiko": {"wheel": (120, 255), "centre": (120, 255), "back": (42, 170), "menu": (94, 170),
             "play": (146, 170), "forward": (198, 170)},
}
TITLE = {"ravu": "Ravu", "tiko": "Tiko"}
LIST_TOP, LIST_ROW, LIST_LEFT, LIST_RIGHT = 28, 18, 40, 191
WHEEL_RADIUS = 48


def run(command, **options):
    return subprocess.run(command, check=False, capture_output=True, text=True, **options)


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def close_to(colour, expected, tolerance=6):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def read_pixels(path):
    """The picture's width, height and RGB bytes, row by row."""
    ppm = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=False, capture_output=True).stdout
    if not ppm.startswith(b"P6"):
        raise Failure(f"can't read {path}")
    # P6, width, height, maximum, then the pixels.
    fields, offset = [], 0
    while len(fields) < 4:
        while ppm[offset:offset + 1].isspace():
            offset += 1
        end = offset
        while not ppm[end:end + 1].isspace():
            end += 1
        fields.append(ppm[offset:end])
        offset = end
    return int(fields[1]), int(fields[2]), ppm[offset + 1:]


def write_ppm(path, width, height, pixels):
    with open(path, "wb") as file:
        file.write(b"P6\n%d %d\n255\n" % (width, height) + bytes(pixels))


def masked(pixels, width, masks):
    """The pixels with every masked rectangle painted one colour."""
    pixels = bytearray(pixels)
    for left, top, right, bottom in masks:
        for y in range(top, bottom):
            pixels[3 * (y * width + left):3 * (y * width + right)] = b"\xff\x00\xff" * (right - left)
    return bytes(pixels)


def write_diff(path, expected_path, actual_path, width, height, expected, actual):
    """What it must show | what it showed | the differences in red over a faded copy, at 200 %."""
    marks = bytearray(len(expected))
    for index in range(0, len(expected), 3):
        if expected[index:index + 3] != actual[index:index + 3]:
            marks[index:index + 3] = b"\xff\x00\x00"
        else:
            grey = 160 + sum(expected[index:index + 3]) // 8
            marks[index:index + 3] = bytes((grey, grey, grey))
    marks_path = path[:-len(".png")] + ".ppm"
    write_ppm(marks_path, width, height, marks)
    run(["convert", expected_path, actual_path, marks_path, "-bordercolor", "blue", "-border", "1", "+append",
         "-sample", "200%", path])
    os.remove(marks_path)


def differing_box(width, expected, actual):
    """How many pixels differ and the rectangle (left, top, right, bottom) around them."""
    count, xs, ys = 0, [], []
    for index in range(0, len(expected), 3):
        if expected[index:index + 3] != actual[index:index + 3]:
            count += 1
            xs.append(index // 3 % width)
            ys.append(index // 3 // width)
    return count, ((min(xs), min(ys), max(xs) + 1, max(ys) + 1) if count else None)


class Session:
    """One scenario's private world: its own settings, runtime folder and storage."""

    def __init__(self, name):
        self.name = name
        self.folder = tempfile.mkdtemp(prefix=f"ravu-e2e-{name}-")
        self.config = os.path.join(self.folder, "config")
        self.runtime = os.path.join(self.folder, "runtime")
        os.makedirs(self.config)
        os.makedirs(self.runtime, mode=0o700)
        self.players = []

    def environment(self, audio_file=None):
        environment = dict(os.environ)
        environment["XDG_CONFIG_HOME"] = self.config
        environment["XDG_RUNTIME_DIR"] = self.runtime
        environment["HOME"] = self.folder
        if audio_file:
            environment["SDL_AUDIODRIVER"] = "disk"
            environment["SDL_DISKAUDIOFILE"] = audio_file
        else:
            environment["SDL_AUDIODRIVER"] = "dummy"
        return environment

    def start(self, program, storage=None, audio=False, expect_window=True, arguments=()):
        player = Player(self, program, storage, audio, arguments)
        if expect_window:
            player.wait_for_window()
        self.players.append(player)
        return player

    def registry_path(self):
        return os.path.join(self.config, "ombrelune", "registry.db")

    def registry(self, program):
        path = self.registry_path()
        if not os.path.exists(path):
            return {}
        connection = sqlite3.connect(path)
        key = "HKEY_CURRENT_USER\\Software\\Ombrelune\\" + TITLE[program]
        rows = connection.execute('select name, type, data from "values" where key = ?', (key,)).fetchall()
        connection.close()
        return {name: (kind, bytes(data)) for name, kind, data in rows}

    def runtime_folders(self):
        """Where a copy looks for another: its runtime folder, or the shared fallback."""
        return [self.runtime, f"/tmp/ravu-{os.getuid()}"]

    def close(self):
        for player in self.players:
            player.kill()
        shutil.rmtree(self.folder, ignore_errors=True)


def lock_holders(folders):
    """The lock files in the folders that a process holds, and the pid of each holder."""
    holders = {}
    inodes = {}
    for folder in folders:
        if not os.path.isdir(folder):
            continue
        for name in os.listdir(folder):
            if name.endswith(".lock"):
                path = os.path.join(folder, name)
                status = os.stat(path)
                inodes[(os.major(status.st_dev), os.minor(status.st_dev), status.st_ino)] = path
    with open("/proc/locks") as locks:
        for line in locks:
            fields = line.split()
            if "->" in fields:  # a waiter, not a holder
                continue
            if len(fields) < 6 or fields[1] != "FLOCK":
                continue
            major, minor, inode = fields[5].split(":")
            key = (int(major, 16), int(minor, 16), int(inode))
            if key in inodes:
                holders[inodes[key]] = int(fields[4])
    return holders


def process_name(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as file:
            return file.read().replace(b"\0", b" ").decode(errors="replace").strip() or "?"
    except OSError:
        return "gone"


class Player:
    def __init__(self, session, program, storage, audio, arguments=()):
        self.session = session
        self.program = program
        self.layout = LAYOUT[program]
        self.audio_file = os.path.join(session.folder, f"{program}-audio.raw") if audio else None
        command = [os.path.join(BUILD, program)]
        if storage:
            command += ["--storage", storage]
        command += list(arguments)
        self.arguments = list(arguments)
        self.storage = storage
        self.number = len(session.players) + 1
        # What the replay needs to draw the same screens: the registry as this copy found it
        # and every input given to it since.
        self.registry_copy = None
        if os.path.exists(session.registry_path()):
            self.registry_copy = os.path.join(session.folder, f"registry-{self.number}.db")
            shutil.copyfile(session.registry_path(), self.registry_copy)
        self.script = []
        self.pen_down = False
        self.point = (0, 0)
        self.log = open(os.path.join(session.folder, f"{program}-{self.number}.log"), "w")
        self.process = subprocess.Popen(command, env=session.environment(self.audio_file),
                                        stdout=self.log, stderr=subprocess.STDOUT)
        self.window = None

    # The window and its geometry.
    def find_window(self, only_visible=True):
        return window_geometry.find_window(self.process.pid, TITLE[self.program], only_visible)

    def wait_for_window(self, timeout=15):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.process.poll() is not None:
                raise Failure(self.why_it_ended())
            self.window = self.find_window()
            if self.window:
                self.wait(0.5)  # the first frames
                return
            time.sleep(0.1)
        raise Failure(f"{self.program} showed no window within {timeout} s")

    def why_it_ended(self):
        """Tells a copy that found another one running from one that was killed or failed."""
        code = self.process.returncode
        if code < 0:
            return f"{self.program} was killed at start by {signal.Signals(-code).name}"
        holders = lock_holders(self.session.runtime_folders())
        others = {path: pid for path, pid in holders.items() if pid != self.process.pid}
        if code == 0 and others:
            held = ", ".join(f"{os.path.basename(path)} by pid {pid} ({process_name(pid)})" for path, pid in others.items())
            return f"{self.program} ended at start with 0: another copy runs ({held})"
        if code == 0 and self.wrote_settings():
            return (f"{self.program} ended at start with 0 after the ordered quit (its settings were written): "
                    "something asked it to quit (SIGTERM, SIGINT or a close request)")
        return f"{self.program} ended at start with {code}, no other copy holding its lock and no settings written"

    def wrote_settings(self):
        """Whether the registry changed since this copy started: the ordered quit writes it."""
        path = self.session.registry_path()
        if not os.path.exists(path):
            return False
        if not self.registry_copy:
            return True
        with open(path, "rb") as now, open(self.registry_copy, "rb") as before:
            return now.read() != before.read()

    def geometry(self):
        return window_geometry.display_geometry(self.window)

    def to_screen(self, x, y):
        """The middle of display pixel (x, y) on the screen."""
        return window_geometry.to_screen(self.window, x, y)

    # The pen, the keys and the time between them: each is also written to the script.
    def wait(self, seconds):
        time.sleep(seconds)
        self.script.append(f"wait {round(seconds * 1000)}")

    def move(self, x, y):
        """The mouse to the display pixel nearest (x, y); the program sees it only while pressed."""
        point = (int(math.floor(x + 0.5)), int(math.floor(y + 0.5)))
        if point == self.point and self.pen_down:
            return  # X reports no motion to the same place
        self.point = point
        sx, sy = self.to_screen(*point)
        run(["xdotool", "mousemove", str(sx), str(sy)])
        if self.pen_down:
            self.script.append("move %d %d" % point)

    def to_front(self):
        """Over any other program's window, so that the mouse and the screenshots reach this one."""
        run(["xdotool", "windowraise", self.window])

    def press(self):
        self.to_front()
        run(["xdotool", "mousedown", "1"])
        self.pen_down = True
        self.script.append("down %d %d" % self.point)

    def release(self):
        run(["xdotool", "mouseup", "1"])
        self.pen_down = False
        self.script.append("up %d %d" % self.point)

    def tap(self, control_or_point, hold=0.08):
        x, y = self.layout[control_or_point] if isinstance(control_or_point, str) else control_or_point
        self.move(x, y)
        self.press()
        self.wait(hold)
        self.release()
        self.wait(0.35)

    def turn(self, steps, clockwise=True):
        """Strokes the ring: one move of 10.5 degrees for each step, slow enough to be taken whole."""
        cx, cy = self.layout["wheel"]
        start = -60.0 if clockwise else 60.0
        direction = 1 if clockwise else -1
        for index in range(steps + 1):
            angle = math.radians(start + direction * 10.5 * index)
            self.move(cx + WHEEL_RADIUS * math.cos(angle), cy + WHEEL_RADIUS * math.sin(angle))
            if index == 0:
                self.press()
            self.wait(0.22)
        self.release()
        self.wait(0.3)

    def choose(self, steps):
        if steps:
            self.turn(abs(steps), clockwise=steps > 0)
        self.tap("centre")
        self.wait(0.3)

    def key(self, name):
        run(["xdotool", "key", "--window", self.window, name])
        self.script.append(f"key {name}")
        self.wait(0.25)

    def scroll(self, notches):
        """The mouse's scroll wheel over the middle of the window: positive toward the user."""
        self.to_front()
        sx, sy = self.to_screen(120, 160)
        run(["xdotool", "mousemove", str(sx), str(sy)])
        button = "5" if notches > 0 else "4"
        for _ in range(abs(notches)):
            run(["xdotool", "click", button])
        self.script.append(f"wheel {notches}")
        self.wait(0.3)

    # The screen.
    def screenshot(self, name, folder=WORK):
        """The display as the window shows it, at scale 1."""
        path = os.path.join(folder, f"{name}.png")
        self.to_front()
        left, top, scale = self.geometry()
        whole = os.path.join(self.session.folder, "root.png")
        run(["import", "-window", "root", whole])
        run(["convert", whole, "-crop", f"{240 * scale}x{320 * scale}+{left}+{top}", "+repage",
             "-sample", "240x320", path])
        self.shot = path
        self.shot_width, _, self.pixels = read_pixels(path)
        return path

    def reference(self, name):
        """Draws what the screen must show now on the virtual host; answers its path and masks."""
        path = os.path.join(SCREENS, f"{self.session.name}-{name}-expected.png")
        command = [os.path.join(BUILD, f"e2e_replay_{self.program}")]
        if self.storage:
            command += ["--storage", self.storage]
        if self.registry_copy:
            command += ["--registry", self.registry_copy]
        if self.arguments:
            command += ["--open", self.arguments[0]]
        script = "\n".join(self.script + [f"shot {path}"]) + "\n"
        with open(os.path.join(SCREENS, f"{self.session.name}-{name}-input.txt"), "w") as file:
            file.write(script)
        replay = run(command, input=script, env=self.session.environment())
        check(replay.returncode == 0, f"the replay of {name} failed: {replay.stderr.strip()}")
        masks = [tuple(int(value) for value in line.split()[1:5])
                 for line in replay.stdout.splitlines() if line.startswith("mask ")]
        return path, masks

    def expect_screen(self, name, timeout=6):
        """Passes once the window shows, pixel for pixel, what the player on the virtual host
        shows after the same input, and that is the approved picture; otherwise writes the diff
        picture and fails."""
        deadline = time.time() + timeout
        # The first picture before the replay, so that a screen that shows only for a moment
        # (the volume and seek bars) is caught while it is there.
        actual_path = self.screenshot(f"{self.session.name}-{name}-actual", SCREENS)
        expected_path, masks = self.reference(name)
        width, height, expected = read_pixels(expected_path)
        expected = masked(expected, width, masks)
        while True:
            actual = masked(self.pixels, width, masks)
            if actual == expected:
                break
            if time.time() > deadline:
                diff_path = os.path.join(SCREENS, f"{self.session.name}-{name}-diff.png")
                write_diff(diff_path, expected_path, actual_path, width, height, expected, actual)
                count, box = differing_box(width, expected, actual)
                raise Failure(f"the {name} screen differs from what the player draws on the virtual host in {count} "
                              f"pixels within {box}; see {diff_path}")
            time.sleep(0.1)  # a slide or a redraw still on its way
            self.screenshot(f"{self.session.name}-{name}-actual", SCREENS)
        self.expect_approved(name, expected_path, expected, masks)
        if not KEEP_SCREENS:
            os.remove(actual_path)
            os.remove(expected_path)

    def expect_approved(self, name, drawn_path, drawn, masks):
        approved_path = os.path.join(APPROVED, f"{self.session.name}-{name}.png")
        approved_now.add(os.path.basename(approved_path))
        if os.path.exists(approved_path):
            width, _, approved = read_pixels(approved_path)
            approved = masked(approved, width, masks)
            if approved == drawn:
                return
        if APPROVE:
            run(["convert", drawn_path, "-define", "png:compression-level=9", "-strip", approved_path])
            print(f"  approved {os.path.relpath(approved_path, ROOT)}: look at it before committing it", flush=True)
            return
        if not os.path.exists(approved_path):
            raise Failure(f"the {name} screen has no approved picture; look at {drawn_path} and run with --approve")
        diff_path = os.path.join(SCREENS, f"{self.session.name}-{name}-approved-diff.png")
        width, height, _ = read_pixels(approved_path)
        write_diff(diff_path, approved_path, drawn_path, width, height, approved, drawn)
        count, box = differing_box(width, approved, drawn)
        raise Failure(f"the {name} screen differs from its approved picture in {count} pixels within {box}; see "
                      f"{diff_path} (if the change is deliberate, run with --approve and look at the new picture)")

    def pixel(self, x, y):
        index = 3 * (y * self.shot_width + x)
        return tuple(self.pixels[index:index + 3])

    def selected_row(self):
        """The list row drawn as the highlight: the band that differs most from the LCD colour."""
        lcd = self.pixel(LIST_RIGHT - 3, LIST_TOP + 6 * LIST_ROW - 3)
        best, best_share = -1, 0.0
        for row in range(6):
            y = LIST_TOP + row * LIST_ROW + LIST_ROW // 2
            differing = sum(1 for x in range(LIST_LEFT + 2, LIST_RIGHT - 2, 4) if not close_to(self.pixel(x, y), lcd, 30))
            share = differing / len(range(LIST_LEFT + 2, LIST_RIGHT - 2, 4))
            if share > best_share:
                best, best_share = row, share
        return best if best_share > 0.5 else -1

    def title_width(self):
        """How wide the status bar's title is drawn, in pixels."""
        xs = [x for x in range(60, 180) for y in range(10, 24, 2) if sum(self.pixel(x, y)) < 200]
        return (max(xs) - min(xs) + 1) if xs else 0

    # The process.
    def wait_exit(self, timeout=10):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"{self.program} did not end within {timeout} s")

    def release_mouse(self):
        if self.pen_down:  # a failure inside a stroke must not leave the button down for the next scenario
            run(["xdotool", "mouseup", "1"])
            self.pen_down = False

    def close_button(self):
        run([os.path.join(WORK, "close_window"), self.window])

    def kill(self):
        self.release_mouse()
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.log.close()

    # The sound.
    def audio(self):
        with open(self.audio_file, "rb") as file:
            data = file.read()
        count = len(data) // 2
        return struct.unpack(f"<{count}h", data[:count * 2])


AUDIO_RATE = 48000  # what the host asks SDL's disk driver for; checked against the tone


def left_channel(samples, seconds_from_end, length):
    frames = len(samples) // 2
    start = max(0, frames - int(seconds_from_end * AUDIO_RATE))
    end = min(frames, start + int(length * AUDIO_RATE))
    return [samples[2 * index] for index in range(start, end)]


def level(channel):
    return math.sqrt(sum(value * value for value in channel) / len(channel)) / 32768 if channel else 0.0


def frequency(channel):
    crossings = sum(1 for a, b in zip(channel, channel[1:]) if a < 0 <= b)
    return crossings * AUDIO_RATE / len(channel) if channel else 0.0


def wait_for_audio(player, seconds):
    player.wait(seconds)
    return player.audio()


def expect_settings_written(session, program):
    values = session.registry(program)
    names = {"Volume", "Shuffle", "Repeat", "Clicker", "BackLight", "Shell", "LastPld"}
    check(set(values) == names, f"{program} wrote {sorted(values)}")
    for name in names - {"LastPld"}:
        check(values[name][0] == 4 and len(values[name][1]) == 4, f"{name} stored as {values[name]}")
    check(values["LastPld"][0] == 1, "LastPld is not a string")
    return {name: struct.unpack("<i", data)[0] if kind == 4 else data for name, (kind, data) in values.items()}


def make_music(folder):
    """Two tracks of different pitch in one album folder."""
    storage = os.path.join(folder, "storage")
    album = os.path.join(storage, "Music", "Album")
    os.makedirs(album)
    for name, pitch, seconds in (("01 Low", 440, 8), ("02 High", 1000, 30)):
        wav = os.path.join(folder, f"{name}.wav")
        run(["sox", "-n", "-r", "44100", "-c", "2", wav, "synth", str(seconds), "sine", str(pitch), "gain", "-6"])
        run(["lame", "--quiet", "-b", "128", "--tt", name, "--ta", "E2E", "--tl", "Album", wav,
             os.path.join(album, f"{name}.mp3")])
    return storage


# Scenarios.

def scenario_start_and_close_button(session):
    player = session.start("ravu")
    player.expect_screen("main-menu")
    player.screenshot("ravu-classic")
    check(close_to(player.pixel(5, 5), BODY_CLASSIC), f"body is {player.pixel(5, 5)}")
    check(close_to(player.pixel(230, 160), BODY_CLASSIC), f"body at the right is {player.pixel(230, 160)}")
    check(close_to(player.pixel(38, 60), BORDER_FILL), f"border fill is {player.pixel(38, 60)}")
    check(close_to(player.pixel(LIST_RIGHT - 3, 130), LCD_OFF), f"LCD is {player.pixel(LIST_RIGHT - 3, 130)}")
    check(player.selected_row() == 0, "Browse is not selected")
    player.close_button()
    check(player.wait_exit() == 0, "the close button did not end with 0")
    expect_settings_written(session, "ravu")


def scenario_sigterm(session):
    player = session.start("ravu")
    player.process.send_signal(signal.SIGTERM)
    check(player.wait_exit() == 0, "SIGTERM did not end with 0")
    expect_settings_written(session, "ravu")


def shown_again_by_a_second_start(session, first):
    """After "Hide": a second start brings the window back, and it stays."""
    first.wait(0.5)
    check(first.find_window() is None, "Hide left the window on the screen")
    again = session.start("ravu", expect_window=False)
    check(again.wait_exit(3) == 0, "the copy started after Hide did not end with 0")
    deadline = time.time() + 3
    while time.time() < deadline and not first.find_window():
        time.sleep(0.1)
    check(first.find_window() is not None, "the hidden window did not come back")
    first.wait(1)
    check(first.find_window() is not None, "the window came back and hid again")


def scenario_second_start_and_hide(session):
    first = session.start("ravu")
    second = session.start("ravu", expect_window=False)
    check(second.wait_exit(3) == 0, "the second copy did not end with 0")
    check(first.process.poll() is None, "the first copy ended")
    first.choose(3)  # Browse, Settings, Backlight, Hide
    shown_again_by_a_second_start(session, first)
    first.choose(1)  # Sleep
    check(first.wait_exit() == 0, "Sleep did not end with 0")
    expect_settings_written(session, "ravu")


def scenario_hide_with_the_keyboard(session):
    """"Hide" chosen with Return is undone by a second start, as with the mouse."""
    first = session.start("ravu")
    for key in ("Down", "Down", "Down", "Return"):  # Settings, Backlight, Hide; choose it
        first.key(key)
    shown_again_by_a_second_start(session, first)
    first.key("Down")  # Sleep
    first.key("Return")
    check(first.wait_exit() == 0, "Sleep did not end with 0")
    expect_settings_written(session, "ravu")


def scenario_settings_menu(session):
    player = session.start("ravu")
    player.expect_screen("main-menu")
    main_title = player.title_width()
    player.turn(1)
    player.expect_screen("main-menu-settings-row")
    check(player.selected_row() == 1, f"the wheel selected row {player.selected_row()}, not Settings")
    player.tap("centre")
    player.expect_screen("settings-menu")
    check(player.selected_row() == 0, "the settings menu does not start on About")
    check(player.title_width() > main_title, "the title did not change to Settings")
    player.tap("centre")
    player.expect_screen("about")
    player.tap("menu")
    player.expect_screen("settings-menu-from-about")
    player.tap("menu")
    player.expect_screen("back-to-main")
    check(player.selected_row() == 1, "Menu did not come back to Settings")
    player.choose(3)  # Settings, Backlight, Hide, Sleep
    check(player.wait_exit() == 0, "Sleep did not end with 0")


def play_through(session, program):
    music = make_music(session.folder)
    player = session.start(program, storage=music, audio=True)
    player.choose(0)   # Browse: the root holds Music
    player.choose(0)   # Music holds Album
    player.choose(0)   # Album: 01 Low
    player.choose(0)   # play it
    samples = wait_for_audio(player, 2.5)
    player.screenshot("now-playing" if program == "ravu" else f"{program}-now-playing")
    low = left_channel(samples, 1.0, 0.8)
    check(level(low) > 0.05, f"no sound while playing (level {level(low):.3f})")
    check(abs(frequency(low) - 440) < 25, f"the first track sounds at {frequency(low):.0f} Hz")

    player.tap("forward")
    samples = wait_for_audio(player, 1.5)
    high = left_channel(samples, 1.0, 0.8)
    check(abs(frequency(high) - 1000) < 40, f"Forward did not play the next track ({frequency(high):.0f} Hz)")
    loud = level(high)

    player.tap("play")
    samples = wait_for_audio(player, 1.0)
    check(level(left_channel(samples, 0.6, 0.5)) < 0.005, "pause did not silence the music")
    player.tap("play")
    samples = wait_for_audio(player, 1.0)
    check(level(left_channel(samples, 0.6, 0.5)) > 0.05, "resume did not bring the music back")

    for _ in range(5):  # the first Down shows the volume bar, then 4 x -5: 50 to 30
        player.key("Down")
    samples = wait_for_audio(player, 1.0)
    quiet = level(left_channel(samples, 0.6, 0.5))
    check(0.45 < quiet / loud < 0.75, f"volume 30 against 50 gave a level ratio of {quiet / loud:.2f}")

    player.wait(3)  # the volume bar goes back to the progress bar
    player.tap("centre")  # the seek bar
    player.turn(6)  # 6 x 4 s forward
    samples = wait_for_audio(player, 9)
    check(level(left_channel(samples, 0.8, 0.6)) < 0.005, "seeking forward did not bring the end of the track closer")
    player.screenshot(f"{program}-after-last-track")
    check(player.selected_row() == 0, "the end of the playlist did not bring back the main menu with Browse")
    player.close_button()
    check(player.wait_exit() == 0, "the close button did not end with 0")
    values = expect_settings_written(session, program)
    check(values["Volume"] == 30, f"the volume stored is {values['Volume']}")
    check(values["LastPld"].decode("utf-16-le").rstrip("\0") == "\\Music\\Album\\", f"LastPld is {values['LastPld']!r}")


def scenario_play(session):
    play_through(session, "ravu")


def scenario_play_tiko(session):
    play_through(session, "tiko")


def browse_and_now_playing(session, program):
    """The folder listings, then the now-playing screen with each of its bars, paused at the start."""
    player = session.start(program, storage=make_music(session.folder))
    player.choose(0)  # Browse
    player.expect_screen("storage-root")
    player.choose(0)  # Music
    player.expect_screen("music-folder")
    player.choose(0)  # Album
    player.expect_screen("album-folder")
    player.choose(1)  # 02 High, the longer track
    player.tap("play")  # pause
    player.tap("centre")  # the seek bar
    player.turn(4, clockwise=False)  # far past the start: the track's time is now 0:00 wherever it was
    player.turn(1)  # and from there a few steps on
    player.expect_screen("seek-bar")
    player.wait(4)  # the seek bar goes back to the progress bar
    player.expect_screen("now-playing")
    player.key("Down")  # the volume bar
    player.key("Down")  # 50 to 45
    player.expect_screen("volume-bar")
    player.wait(3)
    player.expect_screen("now-playing-after-volume")
    player.close_button()
    check(player.wait_exit() == 0, "the close button did not end with 0")
    check(expect_settings_written(session, program)["Volume"] == 45, "the volume shown was not stored")


def scenario_browse_and_now_playing(session):
    browse_and_now_playing(session, "ravu")


def scenario_browse_and_now_playing_tiko(session):
    browse_and_now_playing(session, "tiko")


def scenario_desktop_controls(session):
    """Return and keypad Enter, Escape, the mouse's scroll wheel and a media key, as a desktop user drives it."""
    music = make_music(session.folder)
    player = session.start("ravu", storage=music, audio=True)
    for key in ("Return", "KP_Enter", "Return"):  # Browse, Music, Album
        player.key(key)
    player.expect_screen("album-folder")
    player.key("Return")  # play 01 Low
    samples = wait_for_audio(player, 2.0)
    low = left_channel(samples, 1.0, 0.8)
    check(abs(frequency(low) - 440) < 25, f"Return did not play the first track ({frequency(low):.0f} Hz)")

    player.key("XF86AudioPlay")
    samples = wait_for_audio(player, 1.0)
    check(level(left_channel(samples, 0.6, 0.5)) < 0.005, "the Play media key did not pause")
    player.key("Escape")  # back to the album's listing, the paused track selected
    player.expect_screen("album-folder-paused")
    player.scroll(1)  # a notch toward the user: one row down
    player.expect_screen("album-folder-second-row")
    check(player.selected_row() == 1, f"a notch down selected row {player.selected_row()}, not 02 High")
    player.key("Return")  # plays 02 High
    samples = wait_for_audio(player, 1.5)
    high = left_channel(samples, 1.0, 0.8)
    check(abs(frequency(high) - 1000) < 40, f"Return on the second row did not play it ({frequency(high):.0f} Hz)")

    player.close_button()
    check(player.wait_exit() == 0, "the close button did not end with 0")
    values = expect_settings_written(session, "ravu")
    check(values["LastPld"].decode("utf-16-le").rstrip("\0") == "\\Music\\Album\\", f"LastPld is {values['LastPld']!r}")


PLAY_PANE = (40, 106, 200, 136)  # left, top, right, bottom
TIME_LINE_TOP = 121


def time_text_extents(player):
    """How wide the elapsed (left half) and remaining (right half) time texts are drawn."""
    left, _, right, bottom = PLAY_PANE
    middle = (left + right) // 2
    def extent(x_from, x_to):
        xs = [x for x in range(x_from, x_to) for y in range(TIME_LINE_TOP, bottom) if sum(player.pixel(x, y)) < 250]
        return (max(xs) - min(xs) + 1) if xs else 0
    return extent(left + 5, middle), extent(middle, right - 5)


def progress_percent(player):
    """The progress bar's black part, in percent of the track."""
    left, top, _, _ = PLAY_PANE
    black = [x for x in range(left + 6, left + 155) if sum(player.pixel(x, top + 9)) < 100]
    return (max(black) - (left + 6) + 1) * 100 // 149 if black else 0


def hold(player, control, seconds):
    player.move(*player.layout[control])
    run(["xdotool", "mousedown", "1"])
    time.sleep(seconds)
    run(["xdotool", "mouseup", "1"])
    time.sleep(1.5)  # the release, then a tick


def hold_to(player, control, target_percent, length_seconds, done):
    """Holds Back or Forward until the progress bar says `done`, each hold timed by the steps it
    should take (5 s four times, 15 s four times, then 30 s, 200 ms apart) from what the bar shows;
    a loaded machine that steps slower only takes more holds."""
    for _ in range(6):
        player.screenshot("hold")
        played = progress_percent(player)
        if done(played):
            return played
        distance = abs(target_percent - played) * length_seconds // 100
        steps = 8 + max(0, distance - 80) // 30
        hold(player, control, 1 + 0.2 * steps)
    return progress_percent(player)


def make_long_album(folder):
    """A track of 10:20 and one of an hour and a half, small: 8 kHz mono at 8 kbit/s. Encoding
    them takes half a minute, so they are made once into a cache that the runs share (the same
    every time: the name says how they are made)."""
    storage = os.path.join(folder, "storage")
    album = os.path.join(storage, "Long")
    os.makedirs(album)
    cache = os.path.join(tempfile.gettempdir(), f"ravu-e2e-media-{os.getuid()}")
    os.makedirs(cache, exist_ok=True)
    for name, seconds in (("01 Ten", 620), ("02 Ninety", 5400)):
        made = os.path.join(cache, f"{name} {seconds} s sine 440 8k mono 8 kbps.mp3")
        if not os.path.exists(made):
            wav = os.path.join(folder, f"{name}.wav")
            # Encoded beside it and renamed into place: whole or not at all, also when another
            # run makes it at the same time.
            partial = os.path.join(cache, f".{name} {os.getpid()}.mp3")
            for command in (["sox", "-n", "-r", "8000", "-c", "1", wav, "synth", str(seconds), "sine", "440", "gain", "-6"],
                            ["lame", "--quiet", "-m", "m", "-b", "8", "--tt", name, wav, partial]):
                made_by = run(command)
                if made_by.returncode != 0:
                    raise Failure(f"{command[0]} could not make {name}: {made_by.stderr.strip()}")
            os.remove(wav)
            os.replace(partial, made)
        shutil.copyfile(made, os.path.join(album, f"{name}.mp3"))
    return storage


def scenario_long_tracks(session):
    """The time texts of tracks of ten minutes and more, across the shorter widths and the hour."""
    player = session.start("ravu", storage=make_long_album(session.folder))
    player.choose(0)  # Browse: Long
    player.choose(0)  # Long: 01 Ten
    player.choose(0)  # play it
    time.sleep(1.5)
    player.screenshot("long-ten-start")
    _, at_start = time_text_extents(player)  # -10:19
    player.tap("centre")  # the seek bar
    player.turn(8)  # 32 s on: -9:4x
    time.sleep(4)  # back to the progress bar
    player.screenshot("long-ten-under-ten")
    _, under_ten = time_text_extents(player)
    check(0 < under_ten < at_start, f"the remaining time did not get narrower below ten minutes ({at_start} then {under_ten} pixels)")

    player.tap("forward")  # 02 Ninety
    time.sleep(1.5)
    player.screenshot("long-ninety-start")
    elapsed_start, hours_left = time_text_extents(player)  # 0:01 and -1:29:58
    played = hold_to(player, "forward", 80, 5400, lambda percent: percent >= 68)  # past 1:01:12
    player.screenshot("long-ninety-past-the-hour")
    check(68 <= played <= 98, f"fast-forward stopped at {played} % of the track, not past the hour")
    elapsed_hours, minutes_left = time_text_extents(player)  # 1:0x:xx and -2x:xx
    check(0 < minutes_left < hours_left, f"the remaining time did not get narrower below the hour ({hours_left} then {minutes_left} pixels)")
    check(elapsed_hours > elapsed_start, "the elapsed time did not get wider past the hour")
    hold_to(player, "back", 60, 5400, lambda percent: percent < 66)  # under 59:24
    player.screenshot("long-ninety-back-under-the-hour")
    check(progress_percent(player) < 66, f"rewinding stopped at {progress_percent(player)} % of the track")
    elapsed_minutes, _ = time_text_extents(player)
    check(0 < elapsed_minutes < elapsed_hours, f"the elapsed time did not get narrower below the hour ({elapsed_hours} then {elapsed_minutes} pixels)")
    player.close_button()
    check(player.wait_exit() == 0, "the close button did not end with 0")


def scenario_broken_file_in_an_album(session):
    """A file that can't be played in the middle of an album: the album plays through."""
    storage = os.path.join(session.folder, "storage")
    album = os.path.join(storage, "Album")
    os.makedirs(album)
    for name, pitch in (("01 Low", 440), ("03 High", 1000), ("05 Middle", 660)):
        wav = os.path.join(session.folder, f"{name}.wav")
        run(["sox", "-n", "-r", "44100", "-c", "2", wav, "synth", "2", "sine", str(pitch), "gain", "-6"])
        run(["lame", "--quiet", "-b", "128", "--tt", name, wav, os.path.join(album, f"{name}.mp3")])
    with open(os.path.join(album, "02 Notes.mp3"), "w") as text:
        text.write("Not music, only named like it.\n")
    open(os.path.join(album, "04 Empty.mp3"), "w").close()

    player = session.start("ravu", storage=storage, audio=True)
    player.choose(0)  # Browse: Album
    player.choose(0)  # Album: 01 Low
    player.choose(0)  # play it
    samples = wait_for_audio(player, 8)
    player.screenshot("broken-album-after-the-end")
    check(player.selected_row() == 0, "the end of the album did not bring back the main menu with Browse")
    # What was heard, a quarter of a second at a time: each track's tone, in order. A tone counts
    # when two windows in a row hear it, so that a window across two tracks doesn't.
    heard, window, previous = [], AUDIO_RATE // 4, None
    channel = [samples[2 * index] for index in range(len(samples) // 2)]
    for start in range(0, len(channel) - window, window):
        part = channel[start:start + window]
        pitch = min((440, 660, 1000), key=lambda tone: abs(frequency(part) - tone))
        if level(part) < 0.05 or abs(frequency(part) - pitch) >= 30:
            pitch = None
        if pitch and pitch == previous and (not heard or heard[-1] != pitch):
            heard.append(pitch)
        previous = pitch
    check(heard == [440, 1000, 660], f"the album was heard as {heard}, not 440, 1000 and 660 Hz")
    # No play symbol without a stream: the status bar's symbol room is plain LCD.
    symbol = [player.pixel(x, y) for x in range(50, 59) for y in range(12, 21)]
    check(all(close_to(colour, LCD_OFF, 30) for colour in symbol), "the status bar still shows a play symbol")

    player.choose(0)  # Browse: Album
    player.choose(0)  # Album
    player.choose(1)  # 02 Notes, opened by hand: 03 High plays
    samples = wait_for_audio(player, 1.0)
    player.screenshot("broken-album-opened-by-hand")
    high = left_channel(samples, 0.6, 0.5)
    check(abs(frequency(high) - 1000) < 40, f"opening the broken file did not play the next one ({frequency(high):.0f} Hz)")
    player.close_button()
    check(player.wait_exit() == 0, "the close button did not end with 0")


def scenario_skins_and_restart(session):
    player = session.start("ravu")
    player.choose(2)  # Backlight
    player.expect_screen("backlight")
    check(close_to(player.pixel(LIST_RIGHT - 3, 130), LCD_ON), f"the backlight LCD is {player.pixel(LIST_RIGHT - 3, 130)}")
    player.choose(-1)  # Settings
    player.choose(1)   # Shells
    player.expect_screen("shells-menu")
    player.choose(1)   # Night
    player.expect_screen("night-chosen")
    player.tap("menu")
    player.tap("menu")
    player.expect_screen("night-main-menu")
    player.screenshot("ravu-night")
    check(close_to(player.pixel(5, 5), BODY_NIGHT), f"the night body is {player.pixel(5, 5)}")
    player.choose(3)   # Settings, Backlight, Hide, Sleep
    check(player.wait_exit() == 0, "Sleep did not end with 0")
    values = expect_settings_written(session, "ravu")
    check(values["Shell"] == 1 and values["BackLight"] == 1, f"stored {values}")

    again = session.start("ravu")
    again.expect_screen("restart")
    check(close_to(again.pixel(5, 5), BODY_NIGHT), "the night skin was not read back")
    check(close_to(again.pixel(LIST_RIGHT - 3, 130), LCD_ON), "the backlight was not read back")
    again.close_button()
    check(again.wait_exit() == 0, "the close button did not end with 0")


KINDS = (("01 Flac", "flac", 550), ("02 Vorbis", "ogg", 770), ("03 Opus", "opus", 990), ("04 Mpeg", "mp3", 1210))


def make_kinds(folder):
    """An album of one two-second tone in each kind of music file, each kind its own pitch."""
    storage = os.path.join(folder, "storage")
    album = os.path.join(storage, "Kinds")
    os.makedirs(album)
    for name, kind, pitch in KINDS:
        wav = os.path.join(folder, f"{kind}.wav")
        target = os.path.join(album, f"{name}.{kind}")
        run(["sox", "-n", "-r", "48000", "-c", "2", "-b", "16", wav, "synth", "2", "sine", str(pitch), "gain", "-6"])
        encode = {
            "flac": ["flac", "-s", "-T", f"TITLE={name}", "-o", target, wav],
            "ogg": ["oggenc", "-Q", "-t", name, "-o", target, wav],
            "opus": ["opusenc", "--quiet", "--title", name, wav, target],
            "mp3": ["lame", "--quiet", "-b", "128", "--tt", name, wav, target],
        }[kind]
        check(run(encode).returncode == 0, f"could not make the {kind} track")
    return storage


def scenario_music_kinds(session):
    """FLAC, Ogg Vorbis, Opus and MP3 in one folder: listed together and heard one after another."""
    player = session.start("ravu", storage=make_kinds(session.folder), audio=True)
    player.choose(0)  # Browse: the root holds Kinds
    player.choose(0)  # Kinds
    player.expect_screen("kinds-folder")
    player.choose(0)  # 01 Flac, then the rest in order
    samples = wait_for_audio(player, 9.5)
    frames = len(samples) // 2
    # The first tone starts where the level stays up for a whole block (the wheel's clicks don't).
    block = AUDIO_RATE // 100
    first = next((start for start in range(0, frames - block, block)
                  if level([samples[2 * frame] for frame in range(start, start + block)]) > 0.08), None)
    check(first is not None, "nothing was heard")
    for index, (name, kind, pitch) in enumerate(KINDS):
        start = first + int((index * 2 + 0.5) * AUDIO_RATE)
        channel = [samples[2 * frame] for frame in range(start, min(frames, start + AUDIO_RATE))]
        check(level(channel) > 0.05, f"{name} ({kind}) was not heard (level {level(channel):.3f})")
        check(abs(frequency(channel) - pitch) < 25, f"{name} ({kind}) sounds at {frequency(channel):.0f} Hz, not {pitch}")
    player.close_button()
    check(player.wait_exit() == 0, "the close button did not end with 0")


def scenario_tiko_beside_ravu(session):
    ravu = session.start("ravu")
    tiko = session.start("tiko")
    check(ravu.process.poll() is None and tiko.process.poll() is None, "the two programs can't run side by side")
    tiko.expect_screen("tiko-main-menu")
    tiko.screenshot("tiko-classic")
    check(close_to(tiko.pixel(5, 5), BODY_CLASSIC), "Tiko's body is not classic")
    check(tiko.selected_row() == 0, "Tiko does not start on Browse")
    tiko.choose(2)  # Backlight
    tiko.choose(-1)  # Settings
    tiko.choose(1)   # Shells
    tiko.choose(1)   # Night
    tiko.tap("menu")
    tiko.tap("menu")
    tiko.expect_screen("tiko-night-main-menu")
    tiko.screenshot("tiko-night")
    ravu.expect_screen("ravu-main-menu")  # untouched by what Tiko did
    check(close_to(tiko.pixel(5, 5), BODY_NIGHT), "Tiko's night skin did not show")
    tiko.choose(3)   # Sleep
    check(tiko.wait_exit() == 0, "Tiko's Sleep did not end with 0")
    ravu.close_button()
    check(ravu.wait_exit() == 0, "Ravu did not end with 0")
    check(expect_settings_written(session, "tiko")["BackLight"] == 1, "Tiko's backlight was not stored")
    check(expect_settings_written(session, "ravu")["BackLight"] == 0, "Tiko's settings reached Ravu")


def scenario_open_from_command_line(session):
    music = make_music(session.folder)
    album = os.path.join(music, "Music", "Album")
    low, high = os.path.join(album, "01 Low.mp3"), os.path.join(album, "02 High.mp3")
    player = session.start("ravu", storage=music, audio=True, arguments=[low])
    samples = wait_for_audio(player, 2.5)
    tone = left_channel(samples, 1.0, 0.8)
    check(abs(frequency(tone) - 440) < 25, f"ravu FILE did not play it ({frequency(tone):.0f} Hz)")

    def second_start(argument, handed):
        """Another ravu with one argument; what the running copy is then handed, for its replay."""
        command = [os.path.join(BUILD, "ravu"), argument]
        ended = subprocess.run(command, env=session.environment(), capture_output=True, text=True, timeout=10)
        check(ended.returncode == 0, f"a second start with {argument} ended with {ended.returncode}")
        if handed:
            player.script.append(f"open {handed}")
        return ended.stderr.strip().splitlines()

    # A URI as a desktop passes it: the running player switches to the other track.
    said = second_start("file://" + high.replace(" ", "%20"), high)
    check(said == [], f"the second start said {said}")
    samples = wait_for_audio(player, 2.0)
    tone = left_channel(samples, 1.0, 0.8)
    check(abs(frequency(tone) - 1000) < 40, f"the second start did not switch the player ({frequency(tone):.0f} Hz)")

    second_start(album, album)
    player.expect_screen("album-listing")

    said = second_start(os.path.join(album, "missing.mp3"), None)
    check(len(said) == 1 and "missing.mp3' does not exist" in said[0], f"a missing file got {said}")
    check(player.process.poll() is None, "a bad argument ended the running player")
    player.close_button()
    check(player.wait_exit() == 0, "the close button did not end with 0")

    # A first start with only a bad argument comes up at the main menu.
    notes = os.path.join(session.folder, "notes.txt")
    with open(notes, "w") as file:
        file.write("not music\n")
    again = session.start("ravu", storage=music, arguments=[notes])
    again.expect_screen("main-menu")
    again.close_button()
    check(again.wait_exit() == 0, "the close button did not end with 0")
    with open(again.log.name) as log:
        lines = [line for line in log.read().splitlines() if "notes.txt" in line]
    check(len(lines) == 1 and lines[0].endswith("is not a music file"), f"a text file got {lines}")


def title_line_ink(player):
    """The dark pixels of the track pane's title line (its second quarter): a set of points."""
    return {(x, y) for x in range(40, 200) for y in range(47, 66) if sum(player.pixel(x, y)) < 300}


def scenario_tagged_album(session):
    """An album tagged by eyeD3 (ID3v2.4, UTF-8): the track pane shows the tags' titles, a
    Japanese one readable, not the file names and not boxes."""
    album = os.path.join(session.folder, "storage", "Tagged")
    os.makedirs(album)
    wav = os.path.join(session.folder, "tone.wav")
    run(["sox", "-n", "-r", "44100", "-c", "2", wav, "synth", "20", "sine", "440", "gain", "-6"])
    for name, title in (("01 the first track of the album", "Return"), ("02 the second track of the album", "夜明けの歌")):
        path = os.path.join(album, f"{name}.mp3")
        run(["lame", "--quiet", "-b", "128", wav, path])
        tagged = run(["eyeD3", "-Q", "--no-color", "--to-v2.4", "--encoding", "utf8", "-t", title, "-a", "E2E",
                      "-A", "Tagged", path], env=dict(os.environ, LC_ALL="C.UTF-8"))
        check(tagged.returncode == 0, f"eyeD3 failed: {tagged.stderr}")
    player = session.start("ravu", storage=os.path.join(session.folder, "storage"))
    player.choose(0)  # Browse: the root holds Tagged
    player.choose(0)  # Tagged: 01 first
    player.choose(0)  # play it
    time.sleep(0.5)
    player.screenshot("tagged-latin")
    latin = title_line_ink(player)
    width = (max(x for x, _ in latin) - min(x for x, _ in latin) + 1) if latin else 0
    check(0 < width < 90, f"the first title is {width} pixels wide: not the tag's \"Return\"")
    player.tap("forward")
    time.sleep(0.5)
    player.screenshot("tagged-japanese")
    japanese = title_line_ink(player)
    check(len(japanese) > 60, f"the Japanese title has {len(japanese)} dark pixels")
    check(japanese != latin, "the Japanese title looks like the first one")
    # Five boxes would be five hollow outlines: an ideograph fills its cell's middle too.
    xs = sorted({x for x, _ in japanese})
    check(xs[-1] - xs[0] > 40, "the Japanese title is too narrow for five characters")
    player.close_button()
    check(player.wait_exit() == 0, "the close button did not end with 0")


SCENARIOS = [name[len("scenario_"):] for name in dir(sys.modules[__name__]) if name.startswith("scenario_")]
DOCS = {"ravu-classic": "ravu-classic.png", "ravu-night": "ravu-night.png", "now-playing": "now-playing.png",
        "tiko-classic": "tiko-classic.png", "tiko-night": "tiko-night.png"}


def main():
    os.makedirs(WORK, exist_ok=True)
    shutil.rmtree(SCREENS, ignore_errors=True)  # only this run's differences stay
    os.makedirs(SCREENS)
    os.makedirs(APPROVED, exist_ok=True)
    compiled = run(["cc", "-O2", "-o", os.path.join(WORK, "close_window"),
                    os.path.join(ROOT, "tools", "e2e", "close_window.c"), "-lX11"])
    if compiled.returncode != 0:
        print(compiled.stderr)
        return 1
    chosen = [name for name in sys.argv[2:] if not name.startswith("-")] or SCENARIOS
    failures = 0
    for name in chosen:
        session = Session(name)
        started = time.time()
        try:
            globals()["scenario_" + name](session)
            print(f"PASS {name} ({time.time() - started:.1f} s)", flush=True)
        except Exception as failure:  # a fault of the suite itself must not hide the scenarios after it
            failures += 1
            said = str(failure) if isinstance(failure, Failure) else traceback.format_exc()
            print(f"FAIL {name} ({time.time() - started:.1f} s): {said}")
            for player in session.players:
                player.log.flush()
                with open(player.log.name) as log:
                    tail = log.read()[-2000:]
                if tail:
                    print(f"--- {player.program} said:\n{tail}")
            sys.stdout.flush()
        finally:
            session.close()
    if APPROVE and not failures and chosen == SCENARIOS:
        for name in sorted(set(os.listdir(APPROVED)) - approved_now):
            os.remove(os.path.join(APPROVED, name))
            print(f"  removed tools/e2e/screens/{name}: no scenario shows it any more")
    if UPDATE_DOCS:
        os.makedirs(os.path.join(ROOT, "docs"), exist_ok=True)
        for shot, doc in DOCS.items():
            source = os.path.join(WORK, f"{shot}.png")
            if os.path.exists(source):
                run(["convert", source, "-sample", "200%", os.path.join(ROOT, "docs", doc)])
    print(f"{len(chosen) - failures} of {len(chosen)} scenarios passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
