#!/usr/bin/env python3
"""What the real build/ravu costs while it plays, tapped to through the browser, under Xvfb (run
through bench/player_bench.sh): an MP3 and an M4A (AAC), and mpv playing the same M4A to its
null output, side by side: CPU time, CPU share and peak memory of the whole run from
/usr/bin/time -v. The start-up is bench/startup.sh's, the idle player bench/idle.sh's.

    bench/player_bench.sh [BUILD_DIR] [SECONDS]
"""
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from window_geometry import find_window, to_screen  # noqa: E402
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
CENTRE = (120, 205)


def run(command, **options):
    return subprocess.run(command, check=False, capture_output=True, text=True, **options)


def environment(folder):
    env = dict(os.environ)
    env["XDG_CONFIG_HOME"] = os.path.join(folder, "config")
    env["XDG_RUNTIME_DIR"] = os.path.join(folder, "runtime")
    env["HOME"] = folder
    env["SDL_AUDIODRIVER"] = "dummy"
    os.makedirs(env["XDG_CONFIG_HOME"], exist_ok=True)
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    return env


def tap(window, point):
    sx, sy = to_screen(window, *point)
    run(["xdotool", "mousemove", str(sx), str(sy)])
    run(["xdotool", "mousedown", "1"])
    time.sleep(0.08)
    run(["xdotool", "mouseup", "1"])
    time.sleep(0.4)


def time_report(report):
    """(cpu seconds, wall seconds, peak kB) from a report of /usr/bin/time -v."""
    text = open(report).read()
    user = float(re.search(r"User time \(seconds\): ([\d.]+)", text).group(1))
    system = float(re.search(r"System time \(seconds\): ([\d.]+)", text).group(1))
    wall_text = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): ([\d:.]+)", text).group(1)
    wall = 0.0
    for part in wall_text.split(":"):
        wall = wall * 60 + float(part)
    peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", text).group(1))
    return user + system, wall, peak


def mpv_run(folder, media):
    """mpv playing the file for SECONDS to its null output (timed as a device is)."""
    os.makedirs(folder, exist_ok=True)
    report = os.path.join(folder, "time.txt")
    run(["/usr/bin/time", "-v", "-o", report, "mpv", "--no-config", "--really-quiet", "--no-video", "--ao=null",
         f"--length={SECONDS}", media], env=environment(folder))
    return time_report(report)


def measured_run(folder, storage):
    """Runs the player for SECONDS under /usr/bin/time -v; answers (cpu seconds, wall seconds, peak kB)."""
    report = os.path.join(folder, "time.txt")
    process = subprocess.Popen(["/usr/bin/time", "-v", "-o", report, os.path.join(BUILD, "ravu"), "--storage", storage],
                               env=environment(folder), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + 15
    window = None
    while not window and time.time() < deadline:
        time.sleep(0.1)
        children = run(["pgrep", "-P", str(process.pid)]).stdout.split()
        if children:
            window = find_window(children[0], "Ravu")
    if not window:
        process.kill()
        raise SystemExit("the player showed no window")
    for _ in range(3):  # "Browse", the folder, the file
        tap(window, CENTRE)
    time.sleep(SECONDS)
    for child in run(["pgrep", "-P", str(process.pid)]).stdout.split():
        os.kill(int(child), 15)
    process.wait(15)
    # The ordered quit wrote the folder a file was started from: the music really played.
    database = sqlite3.connect(os.path.join(folder, "config", "ombrelune", "registry.db"))
    row = database.execute('select data from "values" where name = ?', ("LastPld",)).fetchone()
    database.close()
    if not row or bytes(row[0]).decode("utf-16-le").rstrip("\0") != "\\Album\\":
        raise SystemExit("the player did not start the file")
    return time_report(report)


def main():
    for tool in ("xdotool", "/usr/bin/time", "Xvfb"):
        if not shutil.which(tool):
            raise SystemExit(f"{tool} is needed")
    folder = tempfile.mkdtemp(prefix="ravu-bench-")
    try:
        fixtures = os.path.join(BUILD, "fixtures")
        subprocess.run(["cmake", "--build", BUILD, "--target", "fixtures"], check=True, stdout=subprocess.DEVNULL)
        storage = os.path.join(folder, "storage")
        os.makedirs(os.path.join(storage, "Album"))
        shutil.copy(os.path.join(fixtures, "long_180s.mp3"), os.path.join(storage, "Album", "long.mp3"))
        media = subprocess.run(["sh", os.path.join(ROOT, "bench", "sound_make_media.sh"), BUILD], check=True,
                               capture_output=True, text=True).stdout.strip()
        m4a = os.path.join(media, "five_minutes.m4a")
        m4a_storage = os.path.join(folder, "m4a_storage")
        os.makedirs(os.path.join(m4a_storage, "Album"))
        shutil.copy(m4a, os.path.join(m4a_storage, "Album", "five.m4a"))

        rows = []
        for name, where in (("playing an MP3", storage), ("playing an M4A", m4a_storage)):
            cpu, wall, peak = measured_run(os.path.join(folder, name.replace(" ", "_")), where)
            rows.append((name, cpu, wall, peak))
        if shutil.which("mpv"):
            rows.append(("mpv playing the M4A",) + mpv_run(os.path.join(folder, "mpv"), m4a))
        print(f"\n{'run':<24}{'CPU s':>8}{'wall s':>9}{'CPU %':>8}{'peak MB':>10}")
        for name, cpu, wall, peak in rows:
            print(f"{name:<24}{cpu:>8.2f}{wall:>9.2f}{100 * cpu / wall:>8.1f}{peak / 1024:>10.1f}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
