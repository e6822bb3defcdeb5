"""Where the player's display stands on the X screen: its window, found with xdotool, shows the
240x320 display pixels at a whole scale, centred in the window."""
import subprocess

DISPLAY_WIDTH, DISPLAY_HEIGHT = 240, 320


def _xdotool(*arguments):
    return subprocess.run(["xdotool", *arguments], check=False, capture_output=True, text=True).stdout


def find_window(pid, title, only_visible=True):
    """The window of that process with exactly that title, or None."""
    visible = ["--onlyvisible"] if only_visible else []
    # --all: xdotool otherwise takes any window that meets one of the conditions.
    found = _xdotool("search", "--all", *visible, "--pid", str(pid), "--name", f"^{title}$").split()
    return found[0] if found else None


def display_geometry(window):
    """The screen point of display pixel (0, 0)'s corner, and the scale: (left, top, scale)."""
    values = {}
    for line in _xdotool("getwindowgeometry", "--shell", window).splitlines():
        name, _, value = line.partition("=")
        values[name] = int(value) if value.lstrip("-").isdigit() else value
    scale = max(1, min(values["WIDTH"] // DISPLAY_WIDTH, values["HEIGHT"] // DISPLAY_HEIGHT))
    left = values["X"] + (values["WIDTH"] - DISPLAY_WIDTH * scale) // 2
    top = values["Y"] + (values["HEIGHT"] - DISPLAY_HEIGHT * scale) // 2
    return left, top, scale


def to_screen(window, x, y):
    """The screen point in the middle of display pixel (x, y)."""
    left, top, scale = display_geometry(window)
    return left + x * scale + scale // 2, top + y * scale + scale // 2
