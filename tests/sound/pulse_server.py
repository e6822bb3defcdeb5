"""A private PulseAudio server with one null sink, as an ordinary desktop has it, for the tests
and benchmarks that play the real program into a real sound server and record what the sink
plays from its monitor.

    server = PulseServer(folder, rate=48000)   # started; its clients get server.environment()
    server = PipeWireServer(folder, rate=48000)  # the same through PipeWire's pulse server
    recording = server.record()                # the monitor, each block timestamped
    ... server.sink_inputs(), server.sink_state(), server.underruns()
    recording.stop(); server.stop()

Everything lives in the folder given: the runtime folder (XDG_RUNTIME_DIR, PULSE_RUNTIME_PATH),
the configuration (-n: no default script, only the null sink and the native protocol with
anonymous access, so no cookie is needed) and the server's log, which it writes at debug level
so that its own underrun notes can be counted. The server never exits on idle
(--exit-idle-time=-1). As root, PulseAudio 16 warns that it is not meant for root and runs; no
flag is needed, as a normal user neither.
"""
import array
import os
import re
import shutil
import subprocess
import threading
import time

SINK = "ravu_null"
LIMIT = 20.0
SETTLE_SECONDS = 2.5


class Recording:
    """parec on the sink's monitor: raw 16-bit stereo at the sink's rate; each block read is
    noted with the moment it arrived (monotonic), so a sample's index tells when the sink played it."""

    def __init__(self, server, rate):
        self.rate = rate
        self.data = bytearray()
        self.points = []  # (monotonic time, bytes so far)
        self.lock = threading.Lock()
        self.process = subprocess.Popen(
            ["parec", "--raw", "--format=s16le", f"--rate={rate}", "--channels=2", f"--device={SINK}.monitor",
             "--latency-msec=2"], env=server.environment(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.thread = threading.Thread(target=self.read, daemon=True)
        self.thread.start()

    def read(self):
        stream = self.process.stdout
        while True:
            block = os.read(stream.fileno(), 4096)
            if not block:
                return
            moment = time.monotonic()
            with self.lock:
                self.data += block
                self.points.append((moment, len(self.data)))

    def frames(self):
        with self.lock:
            return len(self.data) // 4

    def left(self, start=0, end=None):
        with self.lock:
            end_byte = len(self.data) // 4 * 4 if end is None else min(end * 4, len(self.data) // 4 * 4)
            samples = array.array("h", bytes(self.data[start * 4:end_byte]))
        return samples[0::2]

    def frame_at(self, moment):
        """The first frame the sink played after `moment`."""
        with self.lock:
            size = 0
            for at, total in self.points:
                if at > moment:
                    break
                size = total
        return size // 4

    def time_of(self, frame):
        """When the block holding `frame` arrived."""
        with self.lock:
            for at, total in self.points:
                if total > frame * 4:
                    return at
        return None

    def first_sound_after(self, moment, threshold=64, limit=5.0):
        """Seconds from `moment` to the first sample above `threshold` that the sink played after
        it; None when none came within `limit` seconds."""
        start = self.frame_at(moment)
        deadline = time.monotonic() + limit
        checked = start
        while time.monotonic() < deadline:
            left = self.left(checked)
            for index, value in enumerate(left):
                if abs(value) > threshold:
                    arrived = self.time_of(checked + index)
                    return None if arrived is None else arrived - moment
            checked += len(left)
            time.sleep(0.01)
        return None

    def stop(self):
        self.process.terminate()
        self.process.wait()
        self.thread.join()


class PulseServer:
    def __init__(self, folder, rate=48000):
        self.prepare(folder, rate, "autospawn = no\nenable-shm = no\n")
        self.config = os.path.join(folder, "server.pa")
        with open(self.config, "w") as file:
            file.write(f"load-module module-native-protocol-unix auth-anonymous=1 socket={self.socket}\n"
                       f"load-module module-null-sink sink_name={SINK} rate={rate} channels=2\n"
                       f"set-default-sink {SINK}\n")
        os.makedirs(os.path.dirname(self.socket), mode=0o700, exist_ok=True)
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "-F", self.config, "--exit-idle-time=-1", "--daemonize=no", "--use-pid-file=no",
             "--disallow-exit", "--disable-shm=yes", "--log-target=stderr", "--log-level=debug", "--log-time=1"],
            env=self.server_environment(), stdout=subprocess.DEVNULL, stderr=self.log)
        deadline = time.monotonic() + LIMIT
        while time.monotonic() < deadline and self.process.poll() is None:
            if self.pactl("info").returncode == 0:
                return
            time.sleep(0.05)
        self.stop()
        raise RuntimeError("the sound server did not start: " + open(self.log_path).read()[-2000:])

    def prepare(self, folder, rate, client_config):
        """The server's folders, its clients' configuration and its log."""
        self.folder = folder
        self.rate = rate
        self.runtime = os.path.join(folder, "runtime")
        self.home = os.path.join(folder, "home")
        os.makedirs(self.runtime, mode=0o700, exist_ok=True)
        os.makedirs(self.home, exist_ok=True)
        os.chmod(self.runtime, 0o700)
        self.socket = os.path.join(self.runtime, "pulse", "native")
        self.client_config = os.path.join(folder, "client.conf")
        with open(self.client_config, "w") as file:
            file.write(client_config)
        self.log_path = os.path.join(folder, "server.log")
        self.log = open(self.log_path, "w")

    def server_environment(self):
        environment = {name: value for name, value in os.environ.items() if not name.startswith("PULSE")}
        environment.update(HOME=self.home, XDG_RUNTIME_DIR=self.runtime,
                           PULSE_RUNTIME_PATH=os.path.join(self.runtime, "pulse"))
        return environment

    def environment(self, base=None):
        """A client's: the server's socket, no autospawn."""
        environment = dict(base if base is not None else os.environ)
        environment.update(PULSE_SERVER="unix:" + self.socket, PULSE_CLIENTCONFIG=self.client_config)
        return environment

    def pactl(self, *arguments):
        return subprocess.run(["pactl", *arguments], env=self.environment(), capture_output=True, text=True,
                              timeout=LIMIT)

    def sink_inputs(self):
        """Each stream playing into the server: {'rate': Hz, 'client': application name, ...}."""
        streams = []
        for block in self.pactl("list", "sink-inputs").stdout.split("Sink Input #")[1:]:
            stream = {}
            # The stream's format line, "s16le 2ch 44100Hz": the only one with channels and a rate.
            found = re.search(r" (\d+)ch (\d+)Hz", block)
            if found:
                stream["channels"], stream["rate"] = int(found.group(1)), int(found.group(2))
            name = re.search(r'application\.name = "([^"]*)"', block)
            stream["client"] = name.group(1) if name else ""
            process = re.search(r'application\.process\.id = "(\d+)"', block)
            stream["pid"] = int(process.group(1)) if process else None
            streams.append(stream)
        return streams

    def sink_state(self):
        for line in self.pactl("list", "short", "sinks").stdout.splitlines():
            fields = line.split("\t")
            if len(fields) >= 5 and fields[1] == SINK:
                return fields[4]
        return None

    def remove_sink(self):
        """Unloads the null sink: its streams are ended, as when a card is unplugged."""
        modules = [line.split("\t") for line in self.pactl("list", "short", "modules").stdout.splitlines()]
        found = [fields[0] for fields in modules if len(fields) > 1 and fields[1] == "module-null-sink"]
        return bool(found) and self.pactl("unload-module", found[0]).returncode == 0 and \
            wait_for(lambda: self.sink_state() is None)

    def add_sink(self):
        """Loads a null sink of the same name, the default one."""
        loaded = self.pactl("load-module", "module-null-sink", f"sink_name={SINK}", f"rate={self.rate}", "channels=2")
        if loaded.returncode != 0 or not wait_for(lambda: self.sink_state() is not None):
            return False
        return self.pactl("set-default-sink", SINK).returncode == 0

    def underruns(self):
        """The server's own notes of a stream that ran dry while playing."""
        self.log.flush()
        with open(self.log_path, errors="replace") as file:
            return [line.rstrip() for line in file if "nderrun" in line]

    def record(self):
        """Starts recording the monitor. While nothing plays, the null sink renders in blocks of
        two seconds; the first, rendered at once, is let pass, so that from the answer on the
        monitor keeps pace with what the sink plays."""
        recording = Recording(self, self.rate)
        time.sleep(SETTLE_SECONDS)
        return recording

    def pid(self):
        return self.process.pid

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=LIMIT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()

    def remove(self):
        shutil.rmtree(self.folder, ignore_errors=True)


class PipeWireServer(PulseServer):
    """PipeWire with its PulseAudio server (pipewire-pulse) and its session manager (wireplumber),
    in a private runtime folder, on the session bus the caller runs in (dbus-run-session), with a
    null sink loaded through the pulse protocol as for PulseAudio. Its log has no underrun notes."""

    def __init__(self, folder, rate=48000):
        self.prepare(folder, rate, "autospawn = no\n")
        environment = self.server_environment()
        self.processes = [subprocess.Popen([program], env=environment, stdout=subprocess.DEVNULL, stderr=self.log)
                          for program in ("pipewire", "wireplumber", "pipewire-pulse")]
        self.process = self.processes[-1]
        deadline = time.monotonic() + LIMIT
        while time.monotonic() < deadline and all(process.poll() is None for process in self.processes):
            if self.pactl("info").returncode == 0:
                break
            time.sleep(0.05)
        else:
            self.stop()
            raise RuntimeError("PipeWire did not start: " + open(self.log_path).read()[-2000:])
        if not self.add_sink():
            self.stop()
            raise RuntimeError("PipeWire made no null sink")

    def server_environment(self):
        environment = super().server_environment()
        environment.update(PIPEWIRE_RUNTIME_DIR=self.runtime)
        return environment

    def underruns(self):
        return []

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=LIMIT)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.log.close()


def wait_for(probe, limit=LIMIT, interval=0.05):
    """Polls probe until it answers something true; answers the last value."""
    deadline = time.monotonic() + limit
    value = probe()
    while not value and time.monotonic() < deadline:
        time.sleep(interval)
        value = probe()
    return value


def quiet_runs(left, rate, threshold=64, shortest=0.0002):
    """The runs of samples at or under `threshold` between the first and the last above it that
    last `shortest` seconds or more: (start in seconds, length in seconds) each."""
    runs, run, started = [], 0, False
    for index, value in enumerate(left):
        if abs(value) > threshold:
            if started and run >= shortest * rate:
                runs.append(((index - run) / rate, run / rate))
            started, run = True, 0
        else:
            run += 1
    return runs


def longest_quiet(left, rate, threshold=64):
    """The longest run of samples at or under `threshold` between the first and the last above
    it, in seconds."""
    return max((length for _, length in quiet_runs(left, rate, threshold, 0.0)), default=0.0)
