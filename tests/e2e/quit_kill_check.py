#!/usr/bin/env python3
"""Kills the real program with SIGKILL while it saves its settings at the quit, many times.

Each round stores seven values the program can't take (numbers of the wrong size, a last folder
too long to read), starts BUILD/ravu headless, asks it to quit with SIGTERM and kills it a
random moment later, inside the save. Afterwards every value must be either the old one or the
one the program writes (its default), never missing, cut or mixed, and the database must pass
its integrity check.

    tests/e2e/quit_kill_check.py BUILD_DIR [ROUNDS]
"""
import glob
import os
import random
import shutil
import signal
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 400
KEY = "HKEY_CURRENT_USER\\Software\\Ombrelune\\Ravu"
SCHEMA = ('CREATE TABLE keys(path TEXT PRIMARY KEY COLLATE NOCASE);'
          'CREATE TABLE "values"(key TEXT COLLATE NOCASE, name TEXT COLLATE NOCASE, type INTEGER,'
          ' data BLOB, PRIMARY KEY(key, name));')
NUMBERS = {"Volume": 50, "Shuffle": 0, "Repeat": 0, "Clicker": 1, "BackLight": 0, "Shell": 0}
OLD = {name: (4, b"\x07" * 8) for name in NUMBERS}
OLD["LastPld"] = (1, ("a" * 300).encode("utf-16-le"))
NEW = {name: (4, struct.pack("<i", value)) for name, value in NUMBERS.items()}
NEW["LastPld"] = (1, b"\x00\x00")


def store(path):
    connection = sqlite3.connect(path)
    connection.executescript(SCHEMA)
    connection.execute("INSERT INTO keys VALUES (?)", (KEY,))
    for name, (kind, data) in OLD.items():
        connection.execute('INSERT INTO "values" VALUES (?, ?, ?, ?)', (KEY, name, kind, data))
    connection.commit()
    connection.close()


def inspect(path):
    connection = sqlite3.connect(path)
    integrity = connection.execute("PRAGMA integrity_check").fetchone()[0]
    rows = connection.execute('SELECT name, type, data FROM "values" WHERE key = ?', (KEY,)).fetchall()
    connection.close()
    return integrity, {name: (kind, bytes(data)) for name, kind, data in rows}


def one_round(delay):
    folder = tempfile.mkdtemp(prefix="ravu-quit-kill-")
    try:
        config = os.path.join(folder, "config")
        runtime = os.path.join(folder, "runtime")
        os.makedirs(os.path.join(config, "ombrelune"))
        os.makedirs(runtime, mode=0o700)
        database = os.path.join(config, "ombrelune", "registry.db")
        store(database)
        environment = dict(os.environ, HOME=folder, XDG_CONFIG_HOME=config, XDG_RUNTIME_DIR=runtime,
                           SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        process = subprocess.Popen([os.path.join(BUILD, "ravu")], env=environment,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The socket is made with the window, after the settings were read.
        started = time.monotonic()
        while not glob.glob(os.path.join(runtime, "*.socket")):
            if process.poll() is not None or time.monotonic() - started > 15:
                process.kill()
                process.wait()
                return "no start", None
            time.sleep(0.01)
        process.send_signal(signal.SIGTERM)
        time.sleep(delay)
        process.send_signal(signal.SIGKILL)
        process.wait()
        integrity, values = inspect(database)
        if integrity != "ok":
            return "broken", integrity
        states = set()
        for name in OLD:
            if values.get(name) == OLD[name]:
                states.add("old")
            elif values.get(name) == NEW[name]:
                states.add("new")
            else:
                return "lost", f"{name} is {values.get(name)}"
        return "+".join(sorted(states)), None
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    # From the SIGTERM to a while after an undisturbed quit has ended, so that kills land before,
    # inside and after the save.
    quit_seconds = 0.2
    random.seed(1)
    outcomes = {}
    for index in range(ROUNDS):
        outcome, detail = one_round(random.uniform(0, quit_seconds))
        outcomes[outcome] = outcomes.get(outcome, 0) + 1
        if outcome in ("broken", "lost", "no start"):
            print(f"FAIL round {index + 1}: {outcome} {detail or ''}")
            return 1
    summary = ", ".join(f"{count} {outcome}" for outcome, count in sorted(outcomes.items()))
    print(f"PASS {ROUNDS} kills during the quit: {summary} (old, new, or some of each); nothing lost, integrity ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
