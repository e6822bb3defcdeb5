#!/usr/bin/env python3
"""build/ravu on Wayland, on Debian's Weston:

- on a headless Weston, which offers no seat (no keyboard, pointer or touch), the player ends
  at once with one line that says why and a failing status, never a crash;
- on Weston's X11 backend over a private Xvfb, which has a seat, the player opens on Wayland,
  draws its LCD at a whole scale (every picture pixel a square of one colour), and takes the
  pen and the keys.

    python3 tests/platform/wayland_test.py BUILD_DIR

Each wait is for a condition, with a generous limit, never a fixed pause.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LIMIT = 30.0
LCD_COLOUR = "rgb(198,220,202)"  # the backlight off
LCD_LEFT, LCD_TOP = 40, 8        # the status pane's corner, display pixels
CENTRE = (120, 205)              # the centre button
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message, flush=True)
    return condition


def wait_for(condition, limit=LIMIT):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    return condition()


def start_weston(runtime, socket, *backend, env=None):
    log = open(os.path.join(runtime, socket + ".log"), "w")
    weston = subprocess.Popen(["weston", "--no-config", "--idle-time=0", f"--socket={socket}", *backend],
                              env=env, stdout=log, stderr=subprocess.STDOUT)
    if not wait_for(lambda: os.path.exists(os.path.join(runtime, socket + ".lock")) and
                    os.path.exists(os.path.join(runtime, socket))):
        weston.kill()
        raise SystemExit(f"weston did not start: {open(log.name).read()}")
    return weston


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def leak_suppressions(home):
    """The real programs' suppressions, and libdecor's: the title bar it draws (cairo, pango)
    keeps fontconfig's patterns when SDL unloads it at the quit."""
    path = os.path.join(home, "lsan.supp")
    with open(os.path.join(SOURCE, "tools", "lsan.supp")) as shared, open(path, "w") as written:
        written.write(shared.read() + "leak:libfontconfig.so\n")
    return path


def player_environment(home, socket, driver):
    env = {key: value for key, value in os.environ.items() if key not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
    env.update(HOME=home, XDG_CONFIG_HOME=home, XDG_RUNTIME_DIR=os.path.join(home, "runtime"), WAYLAND_DISPLAY=socket,
               SDL_AUDIODRIVER="dummy", LSAN_OPTIONS=f"suppressions={leak_suppressions(home)}")
    if driver is not None:
        env["SDL_VIDEODRIVER"] = driver
    return env


def without_seat(folder):
    runtime = os.path.join(folder, "runtime")
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
    env.pop("DISPLAY", None)
    weston = start_weston(runtime, "wayland-ravu-headless", "--backend=headless-backend.so", "--use-pixman", env=env)
    try:
        # Asked for by name, and found by SDL itself with no X display beside it.
        for driver in ("wayland", None):
            player = subprocess.run([os.path.join(BUILD, "ravu"), "--storage", folder], capture_output=True, text=True,
                                    env=player_environment(folder, "wayland-ravu-headless", driver), timeout=LIMIT)
            said = [line for line in player.stderr.splitlines() if "Wayland" in line]
            check(player.returncode == 1, f"driver {driver}: ended with {player.returncode}, not 1: {player.stderr!r}")
            check(len(said) == 1 and "no seat" in said[0], f"driver {driver}: said {player.stderr!r}")
    finally:
        stop(weston)


def screenshot(display, path):
    subprocess.run(["import", "-display", display, "-window", "root", path], check=True, timeout=LIMIT)


def magick(*arguments):
    return subprocess.run(["convert", *arguments], capture_output=True, text=True, timeout=LIMIT).stdout.strip()


def lcd_box(picture):
    """Left, top, width, height of the LCD colour's bounding box; None when it isn't shown."""
    box = magick(picture, "-fill", "black", "+opaque", LCD_COLOUR, "-trim", "-format", "%X %Y %w %h", "info:")
    if not box:
        return None
    left, top, width, height = (int(value) for value in box.replace("+", "").split())
    return (left, top, width, height) if width > 100 and height > 80 else None


def lcd_picture(picture, box):
    """The LCD's pixels as text, to compare two shots."""
    left, top, width, height = box
    return magick(picture, "-crop", f"{width}x{height}+{left}+{top}", "+repage", "txt:-")


def with_seat(folder):
    runtime = os.path.join(folder, "runtime")
    shot = os.path.join(folder, "shot.png")
    displayfile = os.path.join(folder, "display")
    with open(displayfile, "w") as written:
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(written.fileno()), "-nolisten", "tcp", "-screen", "0", "1024x1024x24"],
                                pass_fds=(written.fileno(),), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    player = weston = None
    try:
        number = wait_for(lambda: open(displayfile).read().strip())
        x_display = f":{number}"
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, DISPLAY=x_display)
        # 900 x 900: room for the player at twice its size.
        weston = start_weston(runtime, "wayland-ravu-seat", "--backend=x11-backend.so", "--use-pixman", "--width=900",
                              "--height=900", env=env)
        player = subprocess.Popen([os.path.join(BUILD, "ravu"), "--storage", folder], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE, text=True, env=player_environment(folder, "wayland-ravu-seat", "wayland"))

        def shown():
            if player.poll() is not None:
                return None
            screenshot(x_display, shot)
            return lcd_box(shot)
        box = wait_for(shown)
        if not check(box is not None, f"no LCD on the screen; the player {'ended' if player.poll() is not None else 'runs'}"):
            return
        # The status pane is 160 display pixels wide.
        scale = round(box[2] / 160)
        check(scale == 2, f"shown at scale {scale} in a 900-pixel output, LCD box {box}")
        left, top, width, height = box
        colours = int(magick(shot, "-crop", f"{width}x{height}+{left}+{top}", "+repage", "-format", "%k", "info:"))
        check(colours <= 8, f"the LCD shows {colours} colours: scaled smoothly, not in whole pixels")
        halved = magick(shot, "-crop", f"{width}x{height}+{left}+{top}", "+repage", "-sample", "50%", "-sample", "200%", "txt:-")
        check(halved == lcd_picture(shot, box), "a picture pixel is not a square of one colour")
        main_menu = lcd_picture(shot, box)

        def changed_from(before):
            def test():
                screenshot(x_display, shot)
                now = lcd_picture(shot, box)
                return now if now != before else None
            return test

        # The pen: Weston's X11 backend moves its pointer by the X pointer's steps, so it is first
        # pushed into the output's corner.
        origin = (left - LCD_LEFT * scale, top - LCD_TOP * scale)
        subprocess.run(["xdotool", "mousemove", "899", "899"], env=env, check=True)
        subprocess.run(["xdotool", "mousemove", "0", "0"], env=env, check=True)
        target = (origin[0] + CENTRE[0] * scale, origin[1] + CENTRE[1] * scale)
        subprocess.run(["xdotool", "mousemove", str(target[0]), str(target[1])], env=env, check=True)
        subprocess.run(["xdotool", "click", "1"], env=env, check=True)
        browsing = wait_for(changed_from(main_menu))
        check(browsing is not None, "the centre button tapped with the pen did not open Browse")
        # The keys: Escape is Menu, back to the main menu as it was.
        subprocess.run(["xdotool", "key", "Escape"], env=env, check=True)
        back = wait_for(lambda: (screenshot(x_display, shot), lcd_picture(shot, box) == main_menu)[1])
        check(back, "Escape did not go back to the main menu")
        # A second start hands over to the running copy and ends; Weston offers no activation,
        # so the window stays where it is, and runs on.
        second = subprocess.run([os.path.join(BUILD, "ravu"), "--storage", folder], capture_output=True, text=True,
                                env=player_environment(folder, "wayland-ravu-seat", "wayland"), timeout=LIMIT)
        check(second.returncode == 0, f"the second start ended with {second.returncode}: {second.stderr!r}")
        check(player.poll() is None, "the running copy ended at the second start")
    finally:
        for process in (player, weston, xvfb):
            if process is not None:
                stop(process)
        if player is not None and player.returncode not in (0, -15):
            check(False, f"the player ended with {player.returncode}: {player.stderr.read()!r}")


def main():
    for program in ("weston", "Xvfb", "xdotool", "import", "convert"):
        if not shutil.which(program):
            print(f"{program} missing", flush=True)
            return 1
    folder = tempfile.mkdtemp(prefix="ravu-wayland-")
    try:
        os.mkdir(os.path.join(folder, "runtime"), 0o700)
        without_seat(folder)
        with_seat(folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    if failures:
        print(f"{len(failures)} failed", flush=True)
        return 1
    print("passed", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
