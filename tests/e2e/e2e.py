#!/usr/bin/env python3
"""The end-to-end suite's driver: the real build/ravu and build/tiko under Xvfb, used as a person would.

The pen is the mouse (xdotool), the screen is read back from screenshots (ImageMagick), the sound
from the file that SDL's disk audio driver writes, the settings from the registry database.

What a screen must show comes from two places, and it must match both, pixel for pixel at scale 1:

- the player itself on the virtual host: every Player records the input it gave the real program
  (pen points in display pixels, keys, the time between them), and BUILD/e2e_replay_<program>
  replays it from the same storage and registry and draws the screen it leads to. This catches what
  the real host, its window and its input do wrong;
- the approved picture of that screen, tests/e2e/screens/<scenario>-<name>.png, looked at by a
  person. This catches drawing that is wrong in the real program and the replay alike. After a
  deliberate change to what the player draws, `tests/e2e/run.sh build --approve` writes the new
  pictures (and removes unused ones); look at them before committing them.

A scenario states what it did and which screens a person must then see:

    player.choose(1)                      # Settings
    player.expect_screen("settings-menu")

Compare only states that the input decides: a playing track's time moves on with the real clock,
so pause it and seek it to a known place first. A mismatch writes BUILD/e2e/screens/<scenario>-
<name>-diff.png: what it must show, what it showed, and in red where they differ.

The scenarios are in scenarios.py, which runs them: tests/e2e/run.sh BUILD_DIR [scenario ...].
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

import window_geometry

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 and not sys.argv[1].startswith("-") else os.path.join(ROOT, "build"))
WORK = os.path.join(BUILD, "e2e")
SCREENS = os.path.join(WORK, "screens")
UPDATE_DOCS = "--docs" in sys.argv
KEEP_SCREENS = "--keep-screens" in sys.argv  # also the pictures of screens that matched, to look at
APPROVE = "--approve" in sys.argv
KEEP_FAILED = "--keep-failed" in sys.argv  # a failing scenario's session folder: the players' logs, storage, settings
APPROVED = os.path.join(ROOT, "tests", "e2e", "screens")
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


def send_close(window):
    """The window manager's close request; a close that could not be sent is the suite's failure,
    never one the player lost."""
    sent = run([os.path.join(WORK, "close_window"), window])
    if sent.returncode != 0:
        raise Failure(f"the close request could not be sent to {window}: {sent.stderr.strip()}")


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
        # Listed before its window is waited for: a copy that ends at start is the one whose
        # log the failure report must show.
        self.players.append(player)
        if expect_window:
            player.wait_for_window()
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
        return [self.runtime, os.path.join(self.folder, ".cache", "ombrelune-runtime")]

    def close(self, keep_folder=False):
        for player in self.players:
            player.kill()
        if not keep_folder:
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
        send_close(self.window)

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
