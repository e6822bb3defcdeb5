#!/usr/bin/env python3
"""The real build/ravu playing through a real sound server: a private PulseAudio with a null
sink (tests/sound/pulse_server.py), SDL's PulseAudio driver, what the sink plays recorded from
its monitor; the player driven from its command line, through its single-instance socket (a
second copy hands it a file) and over MPRIS on a private session bus.

    dbus-run-session -- python3 tests/sound/sound_server_test.py BUILD_DIR [SECONDS]

Checked, on what can't come out otherwise by chance:
- the player's stream runs at the file's own rate (44.1 kHz, then 22.05 kHz), not the sink's
  (48 kHz);
- while playing, SECONDS of it (default 2), the monitor records the tone (at least 90 % of the
  frames above the quiet level);
- paused, the player's stream is gone from the server and the sink goes idle; resumed, it is
  back at the file's rate and heard.
Every wait is for a condition, with a generous limit. The silences that the file does not hold
(underruns) are reported, not asserted: SDL's driver gives the stream a buffer of one period,
which a loaded machine can run dry now and then; bench/sound_server.py counts them under load,
and measures the latency.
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
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 2.0
SINK_RATE = 48000
NAME = "org.mpris.MediaPlayer2.ravu"
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message, flush=True)
    return condition


def make_tone(folder, rate, seconds, name):
    wav = os.path.join(folder, name + ".wav")
    mp3 = os.path.join(folder, name + ".mp3")
    subprocess.run(["sox", "-D", "-R", "-n", "-r", str(rate), "-c", "2", "-b", "16", wav, "synth", str(seconds), "sine",
                    "440", "vol", "0.5"], check=True, capture_output=True)
    subprocess.run(["lame", "--quiet", "-b", "128", wav, mp3], check=True)
    os.remove(wav)
    return mp3


def mpris(method):
    return subprocess.run(["dbus-send", "--session", "--print-reply", f"--dest={NAME}", "/org/mpris/MediaPlayer2",
                           f"org.mpris.MediaPlayer2.Player.{method}"], capture_output=True, timeout=20).returncode


def main():
    folder = tempfile.mkdtemp(prefix="ravu-server-")
    server = None
    recording = None
    players = []
    try:
        music = os.path.join(folder, "Music")
        os.makedirs(music)
        tone44 = make_tone(music, 44100, max(30, SECONDS + 20), "1 tone 44k")
        tone22 = make_tone(music, 22050, 30, "2 tone 22k")
        server = pulse_server.PulseServer(os.path.join(folder, "server"), SINK_RATE)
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
