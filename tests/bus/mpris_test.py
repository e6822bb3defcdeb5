#!/usr/bin/env python3
"""The desktop's media controls from real clients: build/ravu on a private session bus and a
private X display, read and driven with playerctl and dbus-send.

    dbus-run-session -- python3 tests/bus/mpris_test.py BUILD_DIR

It starts its own Xvfb, which picks a free display itself (-displayfd), so that runs beside
each other never share one.

Each wait is for a condition, with a generous limit, never a fixed pause.
"""
import os
import shutil
import sqlite3
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "tests", "e2e"))
from window_geometry import find_window  # noqa: E402
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
NAME = "org.mpris.MediaPlayer2.ravu"
PATH = "/org/mpris/MediaPlayer2"
LIMIT = 20.0
failures = []


def run(*command, env=None):
    return subprocess.run(command, capture_output=True, text=True, env=env, timeout=LIMIT)


def playerctl(*arguments):
    return run("playerctl", "-p", "ravu", *arguments).stdout.strip()


def get_property(interface, name):
    """The property's value as dbus-send prints it after its type: 'string "Ravu"', 'boolean false'."""
    reply = run("dbus-send", "--session", "--print-reply", f"--dest={NAME}", PATH, "org.freedesktop.DBus.Properties.Get",
                f"string:{interface}", f"string:{name}").stdout
    return reply.partition("variant")[2].strip()


def call(interface, method, *arguments, dest=NAME):
    return run("dbus-send", "--session", "--print-reply", f"--dest={dest}", PATH, f"{interface}.{method}", *arguments).returncode


def metadata():
    """The Metadata property as dbus-send prints it."""
    return run("dbus-send", "--session", "--print-reply", f"--dest={NAME}", PATH, "org.freedesktop.DBus.Properties.Get",
               "string:org.mpris.MediaPlayer2.Player", "string:Metadata").stdout


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message, flush=True)
    return condition


# A probe of the X display opens a connection; a loaded Xvfb that is asked too often refuses the
# player's own, which then starts without a display.
X_PROBE_INTERVAL = 0.25


def wait_for(what, probe, limit=LIMIT, interval=0.05):
    """Polls probe until it answers something true; answers the last value."""
    deadline = time.time() + limit
    value = probe()
    while not value and time.time() < deadline:
        time.sleep(interval)
        value = probe()
    check(value, f"timed out waiting for {what}")
    return value


def tagged_track(path, title, artist="The Testers", album="Fixtures", tag=True):
    """A three-minute track, with an ID3v2.3 tag unless tag is false."""
    with open(os.path.join(BUILD, "fixtures", "long_180s.mp3"), "rb") as file:
        audio = file.read()
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as file:
        if tag:
            file.write(id3(title, artist, album))
        file.write(audio)


def id3(title, artist, album):
    """An ID3v2.3 tag with Latin-1 title, artist and album frames."""
    frames = b""
    for frame_id, text in (("TIT2", title), ("TPE1", artist), ("TALB", album)):
        body = b"\x00" + text.encode("latin-1")
        frames += frame_id.encode() + struct.pack(">I", len(body)) + b"\x00\x00" + body
    size = len(frames)
    synchsafe = bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])
    return b"ID3\x03\x00\x00" + synchsafe + frames


class Session:
    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="ravu-mpris-")
        self.music = os.path.join(self.folder, "Music")
        album = os.path.join(self.music, "Album")
        self.tracks = []
        for number, title in enumerate(("First", "Second Song"), start=1):
            path = os.path.join(album, f"{number} {title}.mp3")
            tagged_track(path, title)
            self.tracks.append(path)
        self.env = dict(os.environ)
        for name, sub in (("HOME", ""), ("XDG_CONFIG_HOME", "config"), ("XDG_RUNTIME_DIR", "runtime")):
            path = os.path.join(self.folder, sub)
            os.makedirs(path, mode=0o700, exist_ok=True)
            self.env[name] = path
        self.env["SDL_AUDIODRIVER"] = "dummy"
        self.processes = []

    def start(self, env=None, storage=None, program="ravu", arguments=()):
        """The program started; one with a window, once its window shows. On a loaded machine
        Xvfb now and then refuses a client's connection, and the player then ends at once saying
        it found no display: that is no fault of what this test is about, so it is started again
        (at most twice), with a note."""
        env = env or self.env
        for attempt in range(3):
            log = open(os.path.join(self.folder, f"{program}-{len(self.processes)}.log"), "w+")
            process = subprocess.Popen([os.path.join(BUILD, program), "--storage", storage or self.music, *arguments],
                                       env=env, stdout=subprocess.DEVNULL, stderr=log)
            self.processes.append((process, log))
            if env.get("SDL_VIDEODRIVER") == "offscreen" or not self.refused_display(process, log, program.capitalize()):
                break
            print(f"NOTE: {program} found no display (Xvfb refused its connection); started again", flush=True)
        return process, log

    @staticmethod
    def refused_display(process, log, title):
        """Waits for the window: true only when the program ended first, saying it found no display."""
        deadline = time.time() + LIMIT
        while time.time() < deadline:
            if find_window(process.pid, title):
                return False
            if process.poll() is not None:
                log.flush()
                log.seek(0)
                return "no display" in log.read()
            time.sleep(X_PROBE_INTERVAL)
        return False

    def window(self, process):
        return wait_for("the window", lambda: find_window(process.pid, "Ravu"), interval=X_PROBE_INTERVAL)

    def registry_volume(self):
        path = os.path.join(self.env["XDG_CONFIG_HOME"], "ombrelune", "registry.db")
        connection = sqlite3.connect(path)
        row = connection.execute('select data from "values" where key like ? and name = ?',
                                 ("%\\Ravu", "Volume")).fetchone()
        connection.close()
        return struct.unpack("<i", row[0])[0] if row else None

    def report(self):
        """What each program started said on standard error, and how it ended: a failure then
        says whether a player never came up, ended early, or hung."""
        for index, (process, log) in enumerate(self.processes):
            log.flush()
            log.seek(0)
            said = log.read().strip()
            state = "still running" if process.poll() is None else f"ended with {process.returncode}"
            print(f"-- program {index} ({' '.join(process.args[:1])}): {state}; standard error:\n{said or '(nothing)'}",
                  flush=True)

    def close(self):
        for process, log in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait()
            log.close()
        shutil.rmtree(self.folder, ignore_errors=True)


class Follower:
    """The lines a following client prints: by default playerctl --follow with every title the
    desktop is told of, as PropertiesChanged carries it."""

    def __init__(self, command=("playerctl", "-p", "ravu", "--follow", "metadata", "--format", "{{xesam:title}}")):
        self.lines = []
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.process.stdout:
            self.lines.append(line.strip())

    def saw(self, text):
        return text in self.lines

    def count(self, fragment):
        return sum(1 for line in self.lines if fragment in line)

    def stop(self):
        self.process.kill()
        self.process.wait()


def visible(process):
    return find_window(process.pid, "Ravu") is not None


def position():
    text = playerctl("position")
    try:
        return float(text)
    except ValueError:
        return -1.0


def near(value, wanted, slack=2.0):
    return wanted <= value < wanted + slack


def quit_in_order(process):
    check(call("org.mpris.MediaPlayer2", "Quit") == 0, "Quit answers")
    try:
        code = process.wait(LIMIT)
    except subprocess.TimeoutExpired:
        code = None
    check(code == 0, f"Quit ends the player in order (exit {code})")


def listed_and_stopped(session):
    process, _ = session.start()
    window = session.window(process)
    wait_for("the player on the bus", lambda: "ravu" in run("playerctl", "-l").stdout.split())
    check(playerctl("status") == "Stopped", "no track: Stopped")
    identity = get_property("org.mpris.MediaPlayer2", "Identity")
    check(identity == 'string "Ravu"', f"Identity is {identity}")
    entry = get_property("org.mpris.MediaPlayer2", "DesktopEntry")
    # It names the desktop entry that is installed, without its extension.
    check(entry == 'string "org.ombrelune.Ravu"', f"DesktopEntry is {entry}")
    check(os.path.exists(os.path.join(BUILD, "generated", entry.split('"')[1] + ".desktop")),
          f"DesktopEntry {entry} names no desktop entry of the build")
    for name in ("CanQuit", "CanRaise", "CanControl"):
        check(get_property("org.mpris.MediaPlayer2" + (".Player" if name == "CanControl" else ""), name) == "boolean true",
              f"{name} is true")
    can_play = get_property("org.mpris.MediaPlayer2.Player", "CanPlay")
    check(can_play == "boolean false", f"CanPlay without a track is {can_play}")
    # Without a track the transport does nothing.
    check(call("org.mpris.MediaPlayer2.Player", "PlayPause") == 0, "PlayPause answers")
    check(playerctl("status") == "Stopped", "PlayPause without a track does nothing")
    return process, window


def plays_and_follows(session, process, window):
    follower = Follower()
    seeked = Follower(("dbus-monitor", "--session", "type='signal',interface='org.mpris.MediaPlayer2.Player',member='Seeked'",
                       "type='signal',interface='org.ravu.Test',member='Ready'"))
    try:
        # The monitor listens once it hears a signal of ours.
        def monitor_ready():
            run("dbus-send", "--session", "--type=signal", "/", "org.ravu.Test.Ready")
            return seeked.count("member=Ready") > 0
        wait_for("dbus-monitor", monitor_ready)
        # Return opens "Browse", then the album, then plays its first track.
        for _ in range(3):
            run("xdotool", "key", "--window", window, "Return")
            time.sleep(0.3)
        wait_for("Playing", lambda: playerctl("status") == "Playing")
        wait_for("PropertiesChanged with the first title", lambda: follower.saw("First"))
        check(playerctl("metadata", "xesam:title") == "First", "title")
        check(playerctl("metadata", "xesam:artist") == "The Testers", "artist")
        check(playerctl("metadata", "xesam:album") == "Fixtures", "album")
        length = playerctl("metadata", "mpris:length")
        check(length.isdigit() and abs(int(length) - 180_000_000) < 100_000, f"length {length}")
        url = playerctl("metadata", "xesam:url")
        check(url == "file://" + session.tracks[0].replace(" ", "%20"), f"url {url}")
        check(0 <= position() < 10, "position near the start")

        run("playerctl", "-p", "ravu", "pause")
        wait_for("Paused", lambda: playerctl("status") == "Paused")
        run("playerctl", "-p", "ravu", "play")
        wait_for("Playing again", lambda: playerctl("status") == "Playing")
        run("playerctl", "-p", "ravu", "play-pause")
        wait_for("Paused by play-pause", lambda: playerctl("status") == "Paused")
        run("playerctl", "-p", "ravu", "play-pause")
        wait_for("Playing by play-pause", lambda: playerctl("status") == "Playing")
        # Stop ends playback: the track stays open at its start, and Play starts it from there.
        run("playerctl", "-p", "ravu", "stop")
        wait_for("Stopped by stop", lambda: playerctl("status") == "Stopped")
        check(near(position(), 0, 0.01), f"Stop goes back to the start: {position()}")
        wait_for("Seeked after stop", lambda: seeked.count("member=Seeked") == 1)
        check(playerctl("metadata", "xesam:title") == "First", "the stopped track stays open")
        run("playerctl", "-p", "ravu", "play")
        wait_for("Playing after stop", lambda: playerctl("status") == "Playing")
        check(near(position(), 0, 5), f"Play after Stop starts at the start: {position()}")
        run("playerctl", "-p", "ravu", "pause")
        wait_for("Paused after play", lambda: playerctl("status") == "Paused")

        run("playerctl", "-p", "ravu", "volume", "0.3")
        wait_for("volume 0.3", lambda: playerctl("volume").startswith("0.30"))

        run("playerctl", "-p", "ravu", "position", "60")
        wait_for("set-position to 60 s", lambda: near(position(), 60, 0.5))
        wait_for("Seeked after set-position", lambda: seeked.count("member=Seeked") == 2)
        run("playerctl", "-p", "ravu", "position", "10+")
        wait_for("seek on to 70 s", lambda: near(position(), 70, 0.5))
        run("playerctl", "-p", "ravu", "position", "100-")
        wait_for("seek back to the start", lambda: near(position(), 0, 0.5))

        # Paused, a skip stays at the start of its track, so Previous goes back a track.
        run("playerctl", "-p", "ravu", "next")
        wait_for("PropertiesChanged with the second title", lambda: follower.saw("Second Song"))
        check(playerctl("metadata", "xesam:title") == "Second Song", "next track's title")
        run("playerctl", "-p", "ravu", "previous")
        wait_for("the first track again", lambda: playerctl("metadata", "xesam:title") == "First")
    finally:
        follower.stop()
        seeked.stop()

    # "Hide" (Escape back to the main menu, "h" selects the row), then Raise shows it again.
    for _ in range(3):
        run("xdotool", "key", "--window", window, "Escape")
        time.sleep(0.3)
    run("xdotool", "type", "--window", window, "h")
    time.sleep(0.3)
    run("xdotool", "key", "--window", window, "Return")
    wait_for("the window hidden", lambda: not visible(process), interval=X_PROBE_INTERVAL)
    check(call("org.mpris.MediaPlayer2", "Raise") == 0, "Raise answers")
    wait_for("the window raised after Hide", lambda: visible(process), interval=X_PROBE_INTERVAL)
    time.sleep(0.5)
    check(visible(process), "the raised window stays on the screen")

    quit_in_order(process)
    check(session.registry_volume() == 30, f"the volume set on the bus is saved: {session.registry_volume()}")


def properties_monitor():
    """dbus-monitor of the player's PropertiesChanged, listening once it returns."""
    monitor = Follower(("dbus-monitor", "--session",
                        f"type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',path='{PATH}'",
                        "type='signal',interface='org.ravu.Test',member='Ready'"))

    def ready():
        run("dbus-send", "--session", "--type=signal", "/", "org.ravu.Test.Ready")
        return monitor.count("member=Ready") > 0
    wait_for("dbus-monitor", ready)
    return monitor


def keys(window, *names):
    for name in names:
        run("xdotool", "key", "--window", window, name)
        time.sleep(0.3)


def registry_number(session, name):
    path = os.path.join(session.env["XDG_CONFIG_HOME"], "ombrelune", "registry.db")
    connection = sqlite3.connect(path)
    row = connection.execute('select data from "values" where key like ? and name = ?', ("%\\Ravu", name)).fetchone()
    connection.close()
    return struct.unpack("<i", row[0])[0] if row else None


def shuffle_and_loop(session):
    """Shuffle and LoopStatus are the settings menu's Shuffle and Repeat, both ways."""
    process, _ = session.start()
    window = session.window(process)
    wait_for("the player on the bus", lambda: "ravu" in run("playerctl", "-l").stdout.split())
    check(playerctl("shuffle") == "Off", f"shuffle at first: {playerctl('shuffle')}")
    check(playerctl("loop") == "None", f"loop at first: {playerctl('loop')}")
    monitor = properties_monitor()
    try:
        keys(window, "s", "Return", "Down", "Down", "Return")  # Settings, then its Shuffle row
        wait_for("PropertiesChanged with Shuffle", lambda: monitor.count('string "Shuffle"') > 0)
        check(playerctl("shuffle") == "On", f"the menu's Shuffle On: {playerctl('shuffle')}")
        keys(window, "Down", "Return")  # Repeat Off to One
        wait_for("PropertiesChanged with LoopStatus", lambda: monitor.count('string "LoopStatus"') > 0)
        check(playerctl("loop") == "Track", f"the menu's Repeat One: {playerctl('loop')}")
    finally:
        monitor.stop()
    run("playerctl", "-p", "ravu", "loop", "Playlist")
    wait_for("loop Playlist", lambda: playerctl("loop") == "Playlist")
    run("playerctl", "-p", "ravu", "shuffle", "off")
    wait_for("shuffle off", lambda: playerctl("shuffle") == "Off")
    refused = run("dbus-send", "--session", "--print-reply", f"--dest={NAME}", PATH, "org.freedesktop.DBus.Properties.Set",
                  "string:org.mpris.MediaPlayer2.Player", "string:LoopStatus", "variant:string:Sometimes")
    check(refused.returncode != 0, "an unknown LoopStatus is refused")
    check(playerctl("loop") == "Playlist", "an unknown LoopStatus leaves it")
    quit_in_order(process)
    check(registry_number(session, "Repeat") == 2, f"Repeat saved as {registry_number(session, 'Repeat')}, not All")
    check(registry_number(session, "Shuffle") == 0, f"Shuffle saved as {registry_number(session, 'Shuffle')}, not Off")


def outside_files_described(session):
    """A file from a folder outside the music folder, then one from another: the desktop is told
    of each, and a position for the first no longer moves the second."""
    outside = os.path.join(session.folder, "x")
    first, second = os.path.join(outside, "A", "01.mp3"), os.path.join(outside, "B", "03.mp3")
    tagged_track(first, "Alpha")
    tagged_track(second, None, tag=False)
    process, _ = session.start(arguments=[first])
    session.window(process)
    wait_for("the player on the bus", lambda: "ravu" in run("playerctl", "-l").stdout.split())
    wait_for("the first outside file playing", lambda: playerctl("metadata", "xesam:title") == "Alpha")
    first_id = playerctl("metadata", "mpris:trackid").strip("'")
    follower = Follower(("playerctl", "-p", "ravu", "--follow", "metadata", "--format", "{{xesam:title}} {{xesam:url}}"))
    try:
        wait_for("the follower", lambda: follower.count("Alpha") > 0)
        handed = run(os.path.join(BUILD, "ravu"), second, env=session.env)
        check(handed.returncode == 0, f"the second start ended with {handed.returncode}")
        url = "file://" + second
        wait_for("PropertiesChanged with the second file", lambda: follower.saw("03 " + url))
    finally:
        follower.stop()
    check(playerctl("metadata", "xesam:url") == url, f"url {playerctl('metadata', 'xesam:url')}")
    second_id = playerctl("metadata", "mpris:trackid").strip("'")
    check(second_id != first_id, f"both files are {first_id}")
    # An untagged file has no artist and no album to tell.
    described = metadata()
    check("xesam:artist" not in described and "xesam:album" not in described and "Unknown" not in described,
          f"the untagged file's metadata: {described}")
    moved = run("dbus-send", "--session", "--print-reply", f"--dest={NAME}", PATH, "org.mpris.MediaPlayer2.Player.SetPosition",
                f"objpath:{first_id}", "int64:90000000")
    check(moved.returncode == 0, f"SetPosition with {first_id} answers: {moved.stderr}")
    # Requests are handled in turn: once the volume is set, so was the position, if it was taken.
    run("playerctl", "-p", "ravu", "volume", "0.5")
    wait_for("volume 0.5", lambda: playerctl("volume").startswith("0.50"))
    check(near(position(), 0, 30), f"a position for the first file moved the second to {position()}")
    quit_in_order(process)


def name_held_by_another(session):
    """Another client holds the player's name: the player takes its own instance of it."""
    env = dict(session.env)
    env["XDG_RUNTIME_DIR"] = os.path.join(session.folder, "other-runtime")
    env["XDG_CONFIG_HOME"] = os.path.join(session.folder, "other-config")
    env["SDL_VIDEODRIVER"] = "offscreen"
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    holder, _ = session.start(env)
    wait_for("the other client on the name", lambda: "ravu" in run("playerctl", "-l").stdout.split())
    player, _ = session.start()
    instance = f"ravu.instance{player.pid}"
    wait_for("the player on its instance name", lambda: instance in run("playerctl", "-l").stdout.split())
    check(run("playerctl", "-p", instance, "status").stdout.strip() == "Stopped", "the instance answers")
    quit_in_order(holder)
    check(player.poll() is None, "the player runs on")
    check(instance in run("playerctl", "-l").stdout.split(), "the player stays listed after the other lets go")
    check(call("org.mpris.MediaPlayer2", "Quit", dest="org.mpris.MediaPlayer2." + instance) == 0, "Quit on the instance")
    try:
        code = player.wait(LIMIT)
    except subprocess.TimeoutExpired:
        code = None
    check(code == 0, f"Quit on the instance ends the player in order (exit {code})")


# FLAC, Ogg Vorbis, Opus, MP4 (AAC), WAV and AIFF files, each tagged by its own encoder (ffmpeg
# for the last three): name, encoder command (WAV and PATH stand for its input and output),
# title, artist, album.
FFMPEG = ["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", "WAV"]
KINDS = (
    ("1 Tone.flac", ["flac", "--silent", "--tag=TITLE=Flac Tone", "--tag=ARTIST=Ané", "--tag=ALBUM=Kinds", "-o", "PATH",
                     "WAV"], "Flac Tone", "Ané", "Kinds"),
    ("2 Tone.ogg", ["oggenc", "--quiet", "-t", "Ogg Tone", "-a", "Vorbis & Co", "-l", "Kinds", "-o", "PATH", "WAV"],
     "Ogg Tone", "Vorbis & Co", "Kinds"),
    ("3 Tone #3.opus", ["opusenc", "--quiet", "--title", "Opus Tone", "--artist", "Øpus", "--album", "Kinds", "WAV",
                        "PATH"], "Opus Tone", "Øpus", "Kinds"),
    ("4 Tone.m4a", FFMPEG + ["-c:a", "aac", "-metadata", "title=Mp4 Tone", "-metadata", "artist=Åac",
                             "-metadata", "album=Kinds", "PATH"], "Mp4 Tone", "Åac", "Kinds"),
    ("5 Tone.wav", FFMPEG + ["-metadata", "title=Wave Tone", "-metadata", "artist=Riff", "-metadata", "album=Kinds",
                             "PATH"], "Wave Tone", "Riff", "Kinds"),
    ("6 Tone.aiff", FFMPEG + ["-write_id3v2", "1", "-metadata", "title=Aiff Tone", "-metadata", "artist=Íff",
                              "-metadata", "album=Kinds", "PATH"], "Aiff Tone", "Íff", "Kinds"),
)
KIND_SECONDS = 20


def kinds_storage(session):
    storage = os.path.join(session.folder, "Kinds")
    album = os.path.join(storage, "Kinds")
    os.makedirs(album)
    wav = os.path.join(session.folder, "tone.wav")
    run("sox", "-n", "-r", "48000", "-c", "2", "-b", "16", wav, "synth", str(KIND_SECONDS), "sine", "440", "gain", "-10")
    paths = []
    for name, encoder, *_ in KINDS:
        path = os.path.join(album, name)
        command = [path if part == "PATH" else wav if part == "WAV" else part for part in encoder]
        check(run(*command).returncode == 0, f"{encoder[0]} could not make {name}")
        paths.append(path)
    return storage, paths


def other_kinds_described(session):
    """The metadata of FLAC, Ogg Vorbis, Opus, MP4, WAV and AIFF tracks as the desktop reads it."""
    storage, paths = kinds_storage(session)
    process, _ = session.start(storage=storage)
    window = session.window(process)
    wait_for("the player on the bus", lambda: "ravu" in run("playerctl", "-l").stdout.split())
    for _ in range(3):  # Browse, the album, its first track
        run("xdotool", "key", "--window", window, "Return")
        time.sleep(0.3)
    wait_for("Playing", lambda: playerctl("status") == "Playing")
    run("playerctl", "-p", "ravu", "pause")
    wait_for("Paused", lambda: playerctl("status") == "Paused")
    for number, ((name, _, title, artist, album), path) in enumerate(zip(KINDS, paths)):
        if number > 0:
            run("playerctl", "-p", "ravu", "next")
        wait_for(f"the title of {name}", lambda: playerctl("metadata", "xesam:title") == title)
        check(playerctl("metadata", "xesam:artist") == artist, f"{name}: artist {playerctl('metadata', 'xesam:artist')}")
        check(playerctl("metadata", "xesam:album") == album, f"{name}: album")
        length = playerctl("metadata", "mpris:length")
        check(length.isdigit() and abs(int(length) - KIND_SECONDS * 1_000_000) < 100_000, f"{name}: length {length}")
        url = playerctl("metadata", "xesam:url")
        wanted = "file://" + path.replace("%", "%25").replace(" ", "%20").replace("#", "%23")
        check(url == wanted, f"{name}: url {url}, not {wanted}")
    quit_in_order(process)


def tiko_beside_ravu(session):
    """Tiko takes a name of its own, so that both are listed while both run."""
    ravu, _ = session.start()
    tiko, _ = session.start(program="tiko")
    wait_for("both players on the bus", lambda: {"ravu", "tiko"} <= set(run("playerctl", "-l").stdout.split()))
    tiko_name = "org.mpris.MediaPlayer2.tiko"
    reply = run("dbus-send", "--session", "--print-reply", f"--dest={tiko_name}", PATH,
                "org.freedesktop.DBus.Properties.GetAll", "string:org.mpris.MediaPlayer2").stdout
    check('string "Tiko"' in reply, f"Tiko's Identity: {reply}")
    check('string "org.ombrelune.Tiko"' in reply, f"Tiko's DesktopEntry: {reply}")
    check(run("dbus-send", "--session", "--print-reply", f"--dest={tiko_name}", PATH,
              "org.mpris.MediaPlayer2.Quit").returncode == 0, "Tiko's Quit answers")
    try:
        code = tiko.wait(LIMIT)
    except subprocess.TimeoutExpired:
        code = None
    check(code == 0, f"Tiko's Quit ends Tiko in order (exit {code})")
    check(ravu.poll() is None, "Tiko's Quit leaves Ravu running")
    quit_in_order(ravu)


def runs_without_a_bus(session):
    # Offscreen: this start is about the bus, not the display.
    env = dict(session.env)
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(session.folder, "no-bus")
    env["SDL_VIDEODRIVER"] = "offscreen"
    process, log = session.start(env)

    def said():
        log.seek(0)
        return "session bus" in log.read()
    wait_for("the line about the missing bus", said)
    time.sleep(0.5)  # it goes on after saying so
    check(process.poll() is None, "runs without a session bus")
    process.terminate()  # SIGTERM: the ordered quit
    check(process.wait(LIMIT) == 0, "ends in order without a session bus")
    log.seek(0)
    lines = [line for line in log.read().splitlines() if line.strip()]
    check(len(lines) == 1 and "session bus" in lines[0], f"one line on standard error: {lines}")


def start_display():
    """A private Xvfb; answers its process once DISPLAY names it."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "640x480x24", "-nolisten", "tcp"],
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    if not number:
        server.kill()
        return None
    os.environ["DISPLAY"] = ":" + number
    os.environ.pop("XAUTHORITY", None)
    return server


def main():
    for tool in ("playerctl", "dbus-send", "xdotool", "Xvfb", "sox", "flac", "oggenc", "opusenc", "ffmpeg"):
        if not shutil.which(tool):
            print(f"{tool} is missing")
            return 1
    server = start_display()
    if not server:
        print("Xvfb did not start")
        return 1
    session = Session()
    try:
        process, window = listed_and_stopped(session)
        plays_and_follows(session, process, window)
        other_kinds_described(session)
        shuffle_and_loop(session)
        outside_files_described(session)
        name_held_by_another(session)
        tiko_beside_ravu(session)
        runs_without_a_bus(session)
    except BaseException:
        session.report()
        raise
    else:
        if failures:
            session.report()
    finally:
        session.close()
        server.kill()
        server.wait()
    if failures:
        print(f"{len(failures)} failed")
        return 1
    print("all passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
