#!/usr/bin/env python3
"""The real programs against a settings database that another process holds.

Each of build/ravu and build/tiko must show its window within 1.5 s of its start and end within
1.5 s of SIGTERM while another process holds the database with BEGIN EXCLUSIVE (a hold meant to
last 30 s, let go as soon as the program has ended), and the stored values must be as they were
once it is let go. Runs under an X display (xvfb-run -a).

    tests/e2e/locked_registry.py BUILD_DIR [ROUNDS]
"""
import os
import shutil
import signal
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time

from window_geometry import find_window

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 1
LIMIT = 1.5
HOLD = 30
TITLE = {"ravu": "Ravu", "tiko": "Tiko"}

SCHEMA = ('CREATE TABLE keys(path TEXT PRIMARY KEY COLLATE NOCASE);'
          'CREATE TABLE "values"(key TEXT COLLATE NOCASE, name TEXT COLLATE NOCASE, type INTEGER,'
          ' data BLOB, PRIMARY KEY(key, name));')
# None of them the default, so a default written at the quit would show.
NUMBERS = {"Volume": 70, "Shuffle": 1, "Repeat": 2, "Clicker": 0, "BackLight": 1, "Shell": 1}
LAST_PLAYED = "\\Music\\Rock\\"

HOLDER = """
import sqlite3, sys
connection = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=10)
for order in sys.stdin:  # "hold" or "let go", until the parent is gone
    connection.execute("BEGIN EXCLUSIVE" if order.strip() == "hold" else "ROLLBACK")
    print("done", flush=True)
"""


def key_of(program):
    return "HKEY_CURRENT_USER\\Software\\Ombrelune\\" + TITLE[program]


def store(path):
    connection = sqlite3.connect(path)
    connection.executescript(SCHEMA)
    for program in TITLE:
        connection.execute("INSERT INTO keys VALUES (?)", (key_of(program),))
        for name, value in NUMBERS.items():
            connection.execute('INSERT INTO "values" VALUES (?, ?, 4, ?)', (key_of(program), name, struct.pack("<i", value)))
        text = (LAST_PLAYED + "\0").encode("utf-16-le")
        connection.execute('INSERT INTO "values" VALUES (?, ?, 1, ?)', (key_of(program), "LastPld", text))
    connection.commit()
    connection.close()


def stored(path):
    connection = sqlite3.connect(path)
    rows = connection.execute('SELECT key, name, type, data FROM "values" ORDER BY key, name').fetchall()
    connection.close()
    return rows


def visible_window(process, program):
    return find_window(process.pid, TITLE[program]) is not None


class Holder:
    """Another process that takes the database with BEGIN EXCLUSIVE when told to."""

    def __init__(self, database):
        self.process = subprocess.Popen([sys.executable, "-c", HOLDER, database], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        self.held_at = None

    def order(self, what):
        self.process.stdin.write(what + "\n")
        self.process.stdin.flush()
        if self.process.stdout.readline().strip() != "done":
            raise RuntimeError(f"the holder could not {what}")

    def hold(self):
        self.order("hold")
        self.held_at = time.monotonic()

    def let_go(self):
        self.order("let go")
        if time.monotonic() - self.held_at > HOLD:
            raise RuntimeError(f"the database was held for more than {HOLD} s")

    def end(self):
        self.process.stdin.close()
        self.process.wait(15)


def start_and_quit(program, environment, log, holder, held_from_start):
    """Seconds to the window and from SIGTERM to the end; raises on a failure."""
    if held_from_start:
        holder.hold()
    started = time.monotonic()
    process = subprocess.Popen([os.path.join(BUILD, program)], env=environment, stdout=log, stderr=subprocess.STDOUT)
    try:
        while not visible_window(process, program):
            if process.poll() is not None:
                raise RuntimeError(f"{program} ended at start with {process.returncode}")
            if time.monotonic() - started > 15:
                raise RuntimeError(f"{program} showed no window within 15 s")
            time.sleep(0.02)
        shown = time.monotonic() - started
        if not held_from_start:
            holder.hold()
        asked = time.monotonic()
        process.send_signal(signal.SIGTERM)
        code = process.wait(HOLD)
        ended = time.monotonic() - asked
        holder.let_go()
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    if code != 0:
        raise RuntimeError(f"{program} ended with {code}")
    return shown, ended


def one_round():
    folder = tempfile.mkdtemp(prefix="ravu-locked-")
    try:
        config = os.path.join(folder, "config")
        runtime = os.path.join(folder, "runtime")
        os.makedirs(os.path.join(config, "ombrelune"))
        os.makedirs(runtime, mode=0o700)
        os.makedirs(os.path.join(folder, "Music"))
        database = os.path.join(config, "ombrelune", "registry.db")
        store(database)
        before = stored(database)
        environment = dict(os.environ, HOME=folder, XDG_CONFIG_HOME=config, XDG_RUNTIME_DIR=runtime,
                           SDL_AUDIODRIVER="dummy")
        holder = Holder(database)
        failures = []
        times = {}
        try:
            with open(os.path.join(folder, "programs.log"), "w") as log:
                # Held through the start and the quit: nothing can be read, so nothing may be
                # written; held from after the start: the quit can't write, and must not wait.
                for program in TITLE:
                    for held_from_start in (True, False):
                        shown, ended = start_and_quit(program, environment, log, holder, held_from_start)
                        times[(program, held_from_start)] = (shown, ended)
                        when = "held from the start" if held_from_start else "held at the quit"
                        if shown > LIMIT:
                            failures.append(f"{program}, {when}, showed its window after {shown:.2f} s")
                        if ended > LIMIT:
                            failures.append(f"{program}, {when}, took {ended:.2f} s to quit")
        except RuntimeError as error:
            failures.append(str(error))
        finally:
            holder.end()
        after = stored(database)
        if after != before:
            failures.append(f"the stored values changed: {before} became {after}")
        if failures:
            with open(os.path.join(folder, "programs.log")) as log:
                said = log.read()[-2000:]
            if said:
                failures.append("the programs said:\n" + said)
        return failures, times
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    worst = {"shown": 0.0, "ended": 0.0}
    for index in range(ROUNDS):
        failures, times = one_round()
        for shown, ended in times.values():
            worst["shown"] = max(worst["shown"], shown)
            worst["ended"] = max(worst["ended"], ended)
        if failures:
            print(f"FAIL locked registry, round {index + 1}: " + "; ".join(failures))
            return 1
    print(f"PASS locked registry: {ROUNDS} round(s), window within {worst['shown']:.2f} s, quit within "
          f"{worst['ended']:.2f} s at worst")
    return 0


if __name__ == "__main__":
    sys.exit(main())
