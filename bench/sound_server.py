#!/usr/bin/env python3
"""The whole player (build/ravu) through a real sound server: a private PulseAudio with a null
sink at 48 kHz (tests/sound/pulse_server.py), the player's own stream on it, the sink's monitor
recorded with each block timestamped.

Latency, from the input to the first new sample at the monitor, RUNS times each:
- a file row chosen in the window (under an X display only, below);
- a file chosen: a second copy hands the running player a file (its single-instance socket),
  the player idle (its stream gone from the server);
- a resume: MPRIS Play after a pause long enough for the stream to go;
- Forward: MPRIS Next from a silent track to a tone;
- a seek: MPRIS SetPosition from the silent start of a file to its tone 10 s in.
The input is timed as its client process (dbus-send, or the second ravu) is started: its own
start-up counts (measured apart: a dbus-send that only pings the player).

Then, with --load SECONDS: that long of a continuous tone with every core of the player's set
loaded (stress-ng on the cores this runs on: `taskset -c 7,8 bench/sound_server.py --load 600`),
the player at normal priority: the silences the tone does not hold at the monitor (any run of
1 ms or more), and the server's own underrun notes.

    dbus-run-session -- bench/sound_server.py [BUILD] [RUNS] [--load SECONDS]

Under an X display (xvfb-run -a dbus-run-session -- ...), a file row chosen in the real window
is measured too: Return on the row of a listing, timed as xdotool is started.
"""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "tests", "sound"))
import pulse_server  # noqa: E402

arguments = [a for a in sys.argv[1:]]
LOAD = 0.0
if "--load" in arguments:
    at = arguments.index("--load")
    LOAD = float(arguments[at + 1])
    del arguments[at:at + 2]
BUILD = os.path.abspath(arguments[0] if arguments else os.path.join(SOURCE, "build"))
RUNS = int(arguments[1]) if len(arguments) > 1 else 10
NAME = "org.mpris.MediaPlayer2.ravu"
PATH = "/org/mpris/MediaPlayer2"


def sox(*arguments):
    subprocess.run(["sox", "-D", "-R", *arguments], check=True, capture_output=True)


def mp3(folder, name, *synth):
    wav = os.path.join(folder, name + ".wav")
    sox("-n", "-r", "44100", "-c", "2", "-b", "16", wav, *synth)
    target = os.path.join(folder, name + ".mp3")
    subprocess.run(["lame", "--quiet", "-b", "128", wav, target], check=True)
    os.remove(wav)
    return target


def dbus(*call):
    return subprocess.run(["dbus-send", "--session", "--print-reply", f"--dest={NAME}", PATH, *call],
                          capture_output=True, timeout=20)


def player_call(method, *values):
    return dbus(f"org.mpris.MediaPlayer2.Player.{method}", *values)


def summary(values):
    values = [v for v in values if v is not None]
    if not values:
        return "no measure"
    return (f"median {statistics.median(values) * 1000:.1f} ms, min {min(values) * 1000:.1f}, "
            f"max {max(values) * 1000:.1f} ({len(values)} runs)")


class World:
    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="ravu-server-bench-")
        self.music = os.path.join(self.folder, "Music")
        os.makedirs(os.path.join(self.music, "Skip"))
        os.makedirs(os.path.join(self.music, "Seek"))
        os.makedirs(os.path.join(self.music, "Tone"))
        self.tone = mp3(os.path.join(self.music, "Tone"), "tone", "synth", str(max(60, LOAD + 30)), "sine", "440",
                        "vol", "0.5")
        self.silent = mp3(os.path.join(self.music, "Skip"), "1 silence", "trim", "0", "30")
        shutil.copy(self.tone, os.path.join(self.music, "Skip", "2 tone.mp3"))
        self.quiet_then_tone = mp3(os.path.join(self.music, "Seek"), "quiet then tone", "synth", "60", "sine", "440",
                                   "vol", "0.5", "pad", "10", "0", "trim", "0", "60")
        self.server = pulse_server.PulseServer(os.path.join(self.folder, "server"), 48000)
        runtime = os.path.join(self.folder, "runtime")
        os.makedirs(runtime, mode=0o700)
        self.environment = self.server.environment(dict(
            os.environ, SDL_AUDIODRIVER="pulseaudio", SDL_VIDEODRIVER="offscreen", HOME=self.folder,
            XDG_CONFIG_HOME=os.path.join(self.folder, "config"), XDG_RUNTIME_DIR=runtime))
        self.recording = self.server.record()
        self.player = None

    def streams(self):
        return [s for s in self.server.sink_inputs() if s.get("client") == "ravu"]

    def start(self, file):
        self.log = open(os.path.join(self.folder, "ravu.log"), "a")
        self.player = subprocess.Popen([os.path.join(BUILD, "ravu"), "--storage", self.music, file],
                                       env=self.environment, stdout=self.log, stderr=subprocess.STDOUT)
        pulse_server.wait_for(lambda: subprocess.run(["dbus-send", "--session", "--print-reply",
                                                      "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus.NameHasOwner", f"string:{NAME}"],
                                                     capture_output=True, text=True).stdout.find("true") >= 0)

    def hand_over(self, file):
        subprocess.run([os.path.join(BUILD, "ravu"), "--storage", self.music, file], env=self.environment,
                       capture_output=True, timeout=20)

    def idle(self):
        player_call("Pause")
        pulse_server.wait_for(lambda: not self.streams())

    def quit(self):
        if self.player and self.player.poll() is None:
            self.player.send_signal(signal.SIGTERM)
            self.player.wait(timeout=20)

    def close(self):
        self.quit()
        self.recording.stop()
        self.server.stop()
        shutil.rmtree(self.folder, ignore_errors=True)


def xdotool(*arguments, environment=None):
    return subprocess.run(["xdotool", *arguments], capture_output=True, text=True, env=environment, timeout=20).stdout


def rows_chosen(world):
    """In the real window (under Xvfb): Return on a file's row of a listing, the player idle and
    just started each time; the key's own xdotool run counts."""
    environment = {name: value for name, value in world.environment.items() if name != "SDL_VIDEODRIVER"}
    measured = []
    for _ in range(RUNS):
        log = open(os.path.join(world.folder, "ravu-window.log"), "a")
        player = subprocess.Popen([os.path.join(BUILD, "ravu"), "--storage", world.music], env=environment,
                                  stdout=log, stderr=subprocess.STDOUT)
        window = xdotool("search", "--sync", "--onlyvisible", "--pid", str(player.pid), environment=environment).split()
        time.sleep(1.0)
        # Browse; the folders Seek, Skip, Tone: the third; its one file.
        for key in ("Return", "Down", "Down", "Return"):
            xdotool("key", "--window", window[-1], key, environment=environment)
            time.sleep(0.4)
        time.sleep(0.6)
        moment = time.monotonic()
        xdotool("key", "--window", window[-1], "Return", environment=environment)
        measured.append(world.recording.first_sound_after(moment))
        player.send_signal(signal.SIGTERM)
        player.wait(timeout=20)
        time.sleep(0.5)
    return measured


def latencies(world):
    chosen, resumes, forwards, seeks, pings, copies = [], [], [], [], [], []
    rows = rows_chosen(world) if os.environ.get("DISPLAY") else []
    world.start(world.silent)
    time.sleep(1.0)
    for _ in range(RUNS):
        moment = time.monotonic()
        dbus("org.freedesktop.DBus.Peer.Ping")
        pings.append(time.monotonic() - moment)

        world.idle()  # the silent track, paused: the stream goes
        moment = time.monotonic()
        world.hand_over(world.tone)
        copies.append(time.monotonic() - moment)
        chosen.append(world.recording.first_sound_after(moment))
        time.sleep(0.5)

        world.idle()
        moment = time.monotonic()
        player_call("Play")
        resumes.append(world.recording.first_sound_after(moment))
        time.sleep(0.5)

        world.hand_over(world.silent)  # 1 silence, then Next: 2 tone
        time.sleep(1.0)
        moment = time.monotonic()
        player_call("Next")
        forwards.append(world.recording.first_sound_after(moment))
        time.sleep(0.5)

        world.hand_over(world.quiet_then_tone)
        time.sleep(1.0)
        moment = time.monotonic()
        player_call("Seek", "int64:12000000")  # 12 s on from the start: in the tone
        seeks.append(world.recording.first_sound_after(moment))
        time.sleep(0.5)
    world.quit()
    print("through PulseAudio (null sink, 48 kHz), from the input to the first new sample at the monitor:")
    if os.environ.get("DISPLAY"):
        print(f"  a file row chosen (Return on the row in the window, idle):    {summary(rows)}")
    print(f"  a file chosen (handed over by a second copy, the player idle): {summary(chosen)}")
    print(f"  a resume (MPRIS Play, the stream gone while paused):           {summary(resumes)}")
    print(f"  Forward (MPRIS Next, silence to a tone):                       {summary(forwards)}")
    print(f"  a seek (MPRIS Seek from silence into the tone):                {summary(seeks)}")
    print(f"  of which the client's own start (dbus-send pinging the player): {summary(pings)}")
    print(f"  the second copy's whole run (start, hand-over, exit):           {summary(copies)}")


def under_load(world):
    cores = sorted(os.sched_getaffinity(0))
    stress = subprocess.Popen(["stress-ng", "--cpu", str(len(cores)), "--taskset", ",".join(map(str, cores)),
                               "--timeout", f"{int(LOAD) + 60}s"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(1.0)
        notes_before = len(world.server.underruns())
        world.start(world.tone)
        pulse_server.wait_for(lambda: world.streams())
        time.sleep(1.0)
        start = world.recording.frames()
        notes_start = len(world.server.underruns())
        time.sleep(LOAD)
        left = world.recording.left(start)
        notes = world.server.underruns()[notes_start:]
        world.quit()
    finally:
        stress.terminate()
        stress.wait()
    gaps, run = [], 0
    for value in left:
        if abs(value) <= 64:
            run += 1
        else:
            if run >= 48:
                gaps.append(run / 48.0)
            run = 0
    print(f"{LOAD:.0f} s of a tone on cores {cores} loaded by stress-ng, the player at normal priority:")
    print(f"  silences of 1 ms or more at the monitor: {len(gaps)}"
          + (f" (longest {max(gaps):.1f} ms)" if gaps else ""))
    print(f"  the server's underrun notes while playing: {len(notes)} (before the start: {notes_start - notes_before})")
    for note in notes[:10]:
        print("   ", note)


def main():
    world = World()
    try:
        if LOAD > 0:
            under_load(world)
        else:
            latencies(world)
    finally:
        world.close()


if __name__ == "__main__":
    main()
