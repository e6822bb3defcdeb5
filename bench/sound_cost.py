#!/usr/bin/env python3
"""What playing costs, the whole player (build/ravu) beside mpv on the same 44.1 kHz MP3, side
by side in one run, each pinned to a core of its own (RAVU_COST_CORES, default 7,8):

- on null outputs (SDL's dummy driver; mpv --ao=null), both at once;
- through a private PulseAudio with a null sink (tests/sound/pulse_server.py; at 48 kHz, or
  RAVU_COST_SINK_RATE), one after the other, the server's own CPU over the same window counted
  with each;

CPU seconds per minute of audio (all threads, from /proc), wakeups a second (context switches
of all threads, voluntary and not) and peak memory (VmHWM) while playing. moc, the usual lean
peer, is not packaged here: mpv stands in.

    xvfb-run -a bench/sound_cost.py [BUILD] [SECONDS]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "tests", "sound"))
import pulse_server  # noqa: E402

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(SOURCE, "build"))
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
CORES = os.environ.get("RAVU_COST_CORES", "7,8").split(",")
SINK_RATE = int(os.environ.get("RAVU_COST_SINK_RATE", "48000"))  # 44100: the server needn't resample
WARM_UP = 2.0
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as file:
        fields = file.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def switches(pid):
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as file:
                for line in file:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def peak_kib(pid):
    with open(f"/proc/{pid}/status") as file:
        for line in file:
            if line.startswith("VmHWM"):
                return int(line.split()[1])
    return 0


class Run:
    def __init__(self, name, command, environment, core):
        self.name = name
        self.process = subprocess.Popen(["taskset", "-c", core, *command], env=environment,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def begin(self):
        self.cpu, self.switches, self.at = cpu_seconds(self.process.pid), switches(self.process.pid), time.monotonic()

    def end(self):
        pid = self.process.pid
        self.cpu_used = cpu_seconds(pid) - self.cpu
        self.wakes = switches(pid) - self.switches
        self.elapsed = time.monotonic() - self.at
        self.peak = peak_kib(pid)
        self.process.terminate()
        self.process.wait()

    def line(self, extra_cpu=0.0, label=""):
        per_minute = (self.cpu_used + extra_cpu) * 60.0 / self.elapsed
        return (f"  {self.name:5s}: {per_minute:6.3f} CPU s a minute of audio{label}, "
                f"{self.wakes / self.elapsed:6.0f} wakeups/s, peak memory {self.peak / 1024:5.1f} MiB")


def measure(runs, server=None):
    time.sleep(WARM_UP)
    for run in runs:
        run.begin()
    server_cpu = cpu_seconds(server.pid()) if server else 0.0
    time.sleep(SECONDS)
    server_used = cpu_seconds(server.pid()) - server_cpu if server else 0.0
    for run in runs:
        run.end()
    return server_used


def main():
    folder = tempfile.mkdtemp(prefix="ravu-cost-")
    try:
        wav = os.path.join(folder, "music.wav")
        music = os.path.join(folder, "music.mp3")
        subprocess.run(["sox", "-D", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth",
                        str(SECONDS + 30), "pinknoise", "sine", "440", "remix", "1,2", "2,1", "vol", "0.3"], check=True)
        subprocess.run(["lame", "--quiet", "-b", "192", wav, music], check=True)
        os.remove(wav)
        runtime = os.path.join(folder, "runtime")
        os.makedirs(runtime, mode=0o700)
        # On an X display (xvfb-run) as a user has it; SDL's offscreen driver polls instead.
        video = {} if os.environ.get("DISPLAY") else {"SDL_VIDEODRIVER": "offscreen"}
        base = dict(os.environ, **video, HOME=folder, XDG_CONFIG_HOME=os.path.join(folder, "config"),
                    XDG_RUNTIME_DIR=runtime)
        ravu = [os.path.join(BUILD, "ravu"), "--storage", folder, music]
        mpv = ["mpv", "--no-config", "--no-video", "--really-quiet", music]

        print(f"{SECONDS:.0f} s of a 44.1 kHz MP3 (192 kbps), ravu on core {CORES[0]}, mpv on core {CORES[1]}:")
        print(" null outputs (SDL's dummy driver; mpv --ao=null), side by side:")
        runs = [Run("ravu", ravu, dict(base, SDL_AUDIODRIVER="dummy"), CORES[0]),
                Run("mpv", mpv + ["--ao=null"], base, CORES[1])]
        measure(runs)
        for run in runs:
            print(run.line())
        print(f"  ravu / mpv: {runs[0].cpu_used / runs[0].elapsed / (runs[1].cpu_used / runs[1].elapsed):.2f} of the CPU")

        server = pulse_server.PulseServer(os.path.join(folder, "server"), SINK_RATE)
        try:
            print(f" through PulseAudio (null sink at {SINK_RATE} Hz), one after the other, the server's CPU counted:")
            results = []
            for name, command, environment in (
                    ("ravu", ravu, server.environment(dict(base, SDL_AUDIODRIVER="pulseaudio"))),
                    ("mpv", mpv + ["--ao=pulse"], server.environment(base))):
                run = Run(name, command, environment, CORES[0])
                server_used = measure([run], server)
                print(run.line(server_used, f" ({server_used * 60.0 / run.elapsed:.3f} of it the server's)"))
                results.append((run.cpu_used + server_used) / run.elapsed)
            print(f"  ravu / mpv, the server's CPU included: {results[0] / results[1]:.2f} of the CPU")
        finally:
            server.stop()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
