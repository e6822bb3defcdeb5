#!/usr/bin/env python3
"""The real build/ravu playing through a real sound server: a private PulseAudio with a null
sink (tests/sound/pulse_server.py), the player's own stream on it, what the sink plays recorded
from its monitor; the player driven from its command line, through its single-instance socket (a
second copy hands it a file) and over MPRIS on a private session bus.

    dbus-run-session -- python3 tests/sound/sound_server_test.py BUILD_DIR [SECONDS] [--pipewire]

With --pipewire, through PipeWire's pulse server instead (pipewire, pipewire-pulse, wireplumber),
where they are installed (.ci/run installs them; `make test` does not, since on a desktop that
runs the other server their user services would start beside it at the next login).

Checked, on what can't come out otherwise by chance:
- the player's stream runs at the file's own rate (44.1 kHz, then 22.05 kHz), not the sink's
  (48 kHz), with a long queue (100 ms or more: the server wakes seldom for it; PulseAudio only);
- while playing, SECONDS of it (default 2), the monitor records the tone without a silence of
  1 ms or more (the queue outlasts any wait a loaded machine makes the player's thread sit out);
- a seek while playing, from the tone into the file's silent end, silences the monitor long
  before the queue could have played out (under 100 ms; it holds 150): what was queued of the
  old place is replaced where the listener is;
- paused, the player's stream is gone from the server and the sink goes idle; resumed, it is
  back at the file's rate and heard;
- the sink taken away and another put in its place (a card unplugged, another plugged in), the
  player's stream comes back on the new one and is heard (PulseAudio ends the stream with its
  sink; PipeWire moves it).
Every wait is for a condition, with a generous limit. bench/sound_server.py measures the
latency of each input, and counts silences under load for minutes.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pulse_server  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PIPEWIRE = "--pipewire" in sys.argv
arguments = [argument for argument in sys.argv[1:] if argument != "--pipewire"]
BUILD = os.path.abspath(arguments[0] if arguments else "build")
SECONDS = float(arguments[1]) if len(arguments) > 1 else 2.0
SINK_RATE = 48000
TONE_SECONDS = max(30, SECONDS + 20)
NAME = "org.mpris.MediaPlayer2.ravu"
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message, flush=True)
    return condition


def make_tone(folder, rate, seconds, name, quiet_end=0):
    """A 440 Hz tone of `seconds`, the last `quiet_end` of them silent."""
    wav = os.path.join(folder, name + ".wav")
    mp3 = os.path.join(folder, name + ".mp3")
    subprocess.run(["sox", "-D", "-R", "-n", "-r", str(rate), "-c", "2", "-b", "16", wav, "synth",
                    str(seconds - quiet_end), "sine", "440", "vol", "0.5", "pad", "0", str(quiet_end)],
                   check=True, capture_output=True)
    subprocess.run(["lame", "--quiet", "-b", "128", wav, mp3], check=True)
    os.remove(wav)
    return mp3


def mpris(method, *values):
    return subprocess.run(["dbus-send", "--session", "--print-reply", f"--dest={NAME}", "/org/mpris/MediaPlayer2",
                           f"org.mpris.MediaPlayer2.Player.{method}", *values], capture_output=True,
                          timeout=20).returncode


def buffer_latency(server):
    """The queue the server keeps for the player's stream, in seconds (pactl's Buffer Latency)."""
    for block in server.pactl("list", "sink-inputs").stdout.split("Sink Input #")[1:]:
        if 'application.name = "ravu"' in block:
            for line in block.splitlines():
                if "Buffer Latency:" in line:
                    return int(line.split(":")[1].split()[0]) / 1e6
    return None


def quiet_after(recording, moment, rate, run_seconds=0.01, limit=5.0):
    """Seconds from `moment` to the start of the first quiet run of `run_seconds` at the monitor."""
    start = recording.frame_at(moment)
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        left = recording.left(start)
        run = 0
        for index, value in enumerate(left):
            run = run + 1 if abs(value) <= 64 else 0
            if run >= run_seconds * rate:
                arrived = recording.time_of(start + index - run + 1)
                return None if arrived is None else arrived - moment
        time.sleep(0.05)
    return None


def main():
    folder = tempfile.mkdtemp(prefix="ravu-server-")
    server = None
    recording = None
    players = []
    try:
        music = os.path.join(folder, "Music")
        os.makedirs(music)
        tone44 = make_tone(music, 44100, TONE_SECONDS + 10, "1 tone 44k", quiet_end=10)
        tone22 = make_tone(music, 22050, 30, "2 tone 22k")
        kind = pulse_server.PipeWireServer if PIPEWIRE else pulse_server.PulseServer
        server = kind(os.path.join(folder, "server"), SINK_RATE)
        environment = dict(os.environ, SDL_AUDIODRIVER="pulseaudio", SDL_VIDEODRIVER="offscreen", HOME=folder,
                           XDG_CONFIG_HOME=os.path.join(folder, "config"), XDG_RUNTIME_DIR=os.path.join(folder, "runtime"))
        os.makedirs(environment["XDG_RUNTIME_DIR"], mode=0o700)
        environment = server.environment(environment)
        # Under the sanitizers: the libraries' allocations kept for the process's life.
        environment.setdefault("LSAN_OPTIONS", "suppressions=" + os.path.join(SOURCE, "tools", "lsan.supp"))
        recording = server.record()

        def player_streams():
            return [stream for stream in server.sink_inputs() if stream.get("client") == "ravu"]

        def only_rate(rate):
            streams = player_streams()
            return len(streams) == 1 and streams[0].get("rate") == rate

        log = open(os.path.join(folder, "ravu.log"), "w+")
        started = time.monotonic()
        player = subprocess.Popen([os.path.join(BUILD, "ravu"), "--storage", folder, tone44], env=environment,
                                  stdout=log, stderr=subprocess.STDOUT)
        players.append(player)
        # The device the start opened at the server's rate goes within a few seconds; the
        # music's own stays.
        check(pulse_server.wait_for(lambda: only_rate(44100)),
              f"the stream does not run at the file's 44100 Hz: {player_streams()}")
        check(recording.first_sound_after(started, limit=10.0) is not None, "the music is not heard")

        played_from = recording.frames()
        time.sleep(SECONDS)
        left = recording.left(played_from)
        check(len(left) >= SECONDS * SINK_RATE * 0.9, f"the monitor recorded {len(left)} frames in {SECONDS} s")
        sounding = sum(1 for value in left if abs(value) > 64)
        check(sounding >= len(left) * 0.9, f"only {sounding} of {len(left)} frames at the monitor hold the tone")
        quiet = pulse_server.longest_quiet(left, SINK_RATE)
        runs = ", ".join(f"{length * 1000:.2f} ms at {start:.3f} s" for start, length in
                         pulse_server.quiet_runs(left, SINK_RATE))
        print(f"played {SECONDS:.0f} s: longest quiet {quiet * 1000:.2f} ms ({runs or 'none of 0.2 ms or more'}); "
              f"server's underrun notes: {len(server.underruns())}", flush=True)
        check(quiet < 0.001, f"a silence of {quiet * 1000:.2f} ms that the file does not hold")
        if not PIPEWIRE:  # PipeWire's pulse server tells no buffer latency
            queue = buffer_latency(server)
            check(queue is not None and queue >= 0.1, f"the server keeps {queue} s for the stream")

        # Into the file's silent end: the tone stops where the listener is, not once the queue is out.
        sought = time.monotonic()
        # From a few seconds in, on by the tone's length less one second.
        leap = int((TONE_SECONDS - 1) * 1e6)
        check(mpris("Seek", f"int64:{leap}") == 0, "MPRIS Seek was refused")
        silenced = quiet_after(recording, sought, SINK_RATE)
        print("a seek into the silence is heard after " +
              ("no silence" if silenced is None else f"{silenced * 1000:.1f} ms"), flush=True)
        check(silenced is not None and silenced < 0.1, f"the seek is heard after {silenced} s")
        check(mpris("Seek", f"int64:{-leap}") == 0, "MPRIS Seek back was refused")

        check(mpris("Pause") == 0, "MPRIS Pause was refused")
        check(pulse_server.wait_for(lambda: not player_streams()), f"paused, the stream stays: {player_streams()}")
        check(pulse_server.wait_for(lambda: server.sink_state() in ("IDLE", "SUSPENDED")),
              f"paused, the sink is {server.sink_state()}")

        resumed = time.monotonic()
        check(mpris("Play") == 0, "MPRIS Play was refused")
        check(pulse_server.wait_for(lambda: only_rate(44100)), f"resumed, the stream is {player_streams()}")
        check(recording.first_sound_after(resumed, limit=10.0) is not None, "the resume is not heard")

        # Paused and idle, a file of another rate handed over by a second copy opens the device
        # at its own rate.
        check(mpris("Pause") == 0, "MPRIS Pause was refused")
        check(pulse_server.wait_for(lambda: not player_streams()), "paused again, the stream stays")
        second = subprocess.run([os.path.join(BUILD, "ravu"), "--storage", folder, tone22], env=environment,
                                capture_output=True, timeout=20)
        check(second.returncode == 0, f"the second copy ended with {second.returncode}")
        check(pulse_server.wait_for(lambda: only_rate(22050)),
              f"the 22.05 kHz file does not play at its rate: {player_streams()}")

        # The sink goes (a card unplugged) and a new one comes: the music comes back on it.
        check(server.remove_sink(), "the null sink could not be taken away")
        if not PIPEWIRE:  # PipeWire moves the stream to another sink rather than end it
            check(pulse_server.wait_for(lambda: not player_streams()), "the stream outlives its sink")
        recording.stop()
        check(server.add_sink(), "no new null sink")
        recording = server.record()
        check(pulse_server.wait_for(lambda: only_rate(22050)), f"no stream on the new sink: {player_streams()}")
        check(recording.first_sound_after(time.monotonic() - pulse_server.SETTLE_SECONDS, limit=10.0) is not None,
              "the music is not heard on the new sink")

        player.send_signal(signal.SIGTERM)
        check(player.wait(timeout=20) == 0, "SIGTERM did not end the player with 0")
        check(pulse_server.wait_for(lambda: not player_streams()), "the stream outlives the player")
        if failures:
            log.seek(0)
            print("the player said:", log.read()[-3000:])
            print("the server's underrun notes:", "\n".join(server.underruns()[-20:]))
    finally:
        for player in players:
            if player.poll() is None:
                player.kill()
                player.wait()
        if recording:
            recording.stop()
        if server:
            server.stop()
        shutil.rmtree(folder, ignore_errors=True)
    if failures:
        print(f"{len(failures)} failed")
        return 1
    print("the sound server test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
