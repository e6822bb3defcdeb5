#!/usr/bin/env python3
"""End-to-end scenarios of the real programs under Xvfb (the driver, e2e.py, says how a screen is
checked), and the runner that takes them one by one, each in a session of its own:

    tests/e2e/scenarios.py BUILD_DIR [--docs] [--keep-screens] [--keep-failed] [--approve] [scenario ...]

A scenario is a function scenario_<name>(session) that raises e2e.Failure when the program
does not do what a person must see and hear.
"""
import math
import os
import shutil
import signal
import struct
import subprocess
import sys
import time
import traceback

import e2e
import window_geometry
from e2e import (APPROVE, APPROVED, BODY_CLASSIC, BODY_NIGHT, BORDER_FILL, BUILD, KEEP_FAILED, LCD_OFF, LCD_ON,
                 LIST_RIGHT, ROOT, SCREENS, UPDATE_DOCS, WORK, Failure, Session, check, close_to, run,
                 send_close)


AUDIO_RATE = 48000  # what the host asks SDL's disk driver for; checked against the tone


def left_channel(samples, seconds_from_end, length):
    frames = len(samples) // 2
    start = max(0, frames - int(seconds_from_end * AUDIO_RATE))
    end = min(frames, start + int(length * AUDIO_RATE))
    return [samples[2 * index] for index in range(start, end)]


def level(channel):
    return math.sqrt(sum(value * value for value in channel) / len(channel)) / 32768 if channel else 0.0


def frequency(channel):
    crossings = sum(1 for a, b in zip(channel, channel[1:]) if a < 0 <= b)
    return crossings * AUDIO_RATE / len(channel) if channel else 0.0


def wait_for_audio(player, seconds):
    player.wait(seconds)
    return player.audio()


def expect_settings_written(session, program):
    values = session.registry(program)
    names = {"Volume", "Shuffle", "Repeat", "Clicker", "BackLight", "Shell", "LastPld"}
    check(set(values) == names, f"{program} wrote {sorted(values)}")
    for name in names - {"LastPld"}:
        check(values[name][0] == 4 and len(values[name][1]) == 4, f"{name} stored as {values[name]}")
    check(values["LastPld"][0] == 1, "LastPld is not a string")
    return {name: struct.unpack("<i", data)[0] if kind == 4 else data for name, (kind, data) in values.items()}


def storage(session, tree):
    """A private copy of one of the storage trees that the build's fixtures target makes
    (tools/make_fixtures.sh, under BUILD/fixtures/e2e): music, broken, kinds, tagged, long."""
    made = os.path.join(BUILD, "fixtures", "e2e", tree)
    check(os.path.isdir(made), f"no {made}: build the fixtures target (cmake --build {BUILD} --target fixtures)")
    copy = os.path.join(session.folder, "storage")
    shutil.copytree(made, copy)
    return copy


# Scenarios.

def scenario_start_and_close_button(session):
    player = session.start("ravu")
    player.expect_screen("main-menu")
    player.screenshot("ravu-classic")
    check(close_to(player.pixel(5, 5), BODY_CLASSIC), f"body is {player.pixel(5, 5)}")
    check(close_to(player.pixel(230, 160), BODY_CLASSIC), f"body at the right is {player.pixel(230, 160)}")
    check(close_to(player.pixel(38, 60), BORDER_FILL), f"border fill is {player.pixel(38, 60)}")
    check(close_to(player.pixel(LIST_RIGHT - 3, 130), LCD_OFF), f"LCD is {player.pixel(LIST_RIGHT - 3, 130)}")
    check(player.selected_row() == 0, "Browse is not selected")
    player.close_button()
    check(player.wait_exit() == 0, "the close button did not end with 0")
    expect_settings_written(session, "ravu")


def scenario_close_button_beside_another_copy(session):
    """The close button reaches the copy whose window it is, with another copy's window on the
    same display (a copy of another user's session, so both run)."""
    other = Session("other-copy")
    try:
        first = other.start("ravu")
        player = session.start("ravu")
        check(player.window != first.window, "the second copy was given the first copy's window")
        player.close_button()
        check(player.wait_exit() == 0, "the close button did not end with 0")
        expect_settings_written(session, "ravu")
        check(first.process.poll() is None, "the close button ended the other copy")
    finally:
        other.close()


def scenario_sigterm(session):
    player = session.start("ravu")
    player.process.send_signal(signal.SIGTERM)
    check(player.wait_exit() == 0, "SIGTERM did not end with 0")
    expect_settings_written(session, "ravu")


def scenario_no_display_and_no_bus(session):
    """Without a display the player says so and fails; without a session bus it says in plain
    words that the media controls are off, and plays on."""
    environment = session.environment()
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "SDL_VIDEODRIVER"):
        environment.pop(name, None)
    ended = subprocess.run([os.path.join(BUILD, "ravu")], env=environment, capture_output=True, text=True, timeout=20)
    check(ended.returncode != 0, f"without a display it ended with {ended.returncode}: {ended.stderr!r}")
    check("no display" in ended.stderr, f"it did not say there is no display: {ended.stderr!r}")
    bus = os.environ.pop("DBUS_SESSION_BUS_ADDRESS", None)
    try:
        player = session.start("ravu")
    finally:
        if bus is not None:
            os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus
    player.close_button()
    check(player.wait_exit() == 0, "the close button did not end with 0")
    player.log.flush()
    with open(player.log.name) as log:
        said = log.read()
    check("there is no session bus, so the desktop's media controls are off" in said, f"without a bus it said {said!r}")


def start_without_sound(session):
    """A player whose sound library can't start, with its main window and its error box."""
    environment = session.environment()
    environment["SDL_AUDIODRIVER"] = "nonesuch"
    log = open(os.path.join(session.folder, "no-sound.log"), "w")
    # As from a terminal: a shell's background job would pass SIGINT on ignored.
    process = subprocess.Popen([os.path.join(BUILD, "ravu")], env=environment, stdout=log, stderr=subprocess.STDOUT,
                               preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    deadline = time.time() + 15
    main = box = None
    while time.time() < deadline and not (main and box):
        if process.poll() is not None:
            log.close()
            with open(log.name) as said:
                raise Failure(f"the player without sound ended with {process.returncode}: {said.read()!r}")
        main = window_geometry.find_window(process.pid, "Ravu")
        box = window_geometry.find_window(process.pid, "Sound System Error")
        time.sleep(0.05)
    if not (main and box):
        process.kill()
        raise Failure("no main window and error box within 15 s")
    return process, main, box


def window_centre(window):
    values = {}
    for line in run(["xdotool", "getwindowgeometry", "--shell", window]).stdout.splitlines():
        name, _, value = line.partition("=")
        values[name] = int(value) if value.lstrip("-").isdigit() else value
    return values["X"] + values["WIDTH"] / 2, values["Y"] + values["HEIGHT"] / 2


def scenario_sound_error_box(session):
    """The box stands on the window's centre; SIGTERM and SIGINT end the player in order while it
    shows, and closing the box leaves the player running. A SIGTERM before the box (while the
    sound library is still tried) ends the player in order with no box."""
    environment = session.environment()
    environment["SDL_AUDIODRIVER"] = "nonesuch"
    early = subprocess.Popen([os.path.join(BUILD, "ravu")], env=environment, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True)
    deadline = time.time() + 15
    while time.time() < deadline and not window_geometry.find_window(early.pid, "Ravu"):
        time.sleep(0.02)
    early.send_signal(signal.SIGTERM)
    try:
        _, said = early.communicate(timeout=5)
    except subprocess.TimeoutExpired:
        early.kill()
        raise Failure("a SIGTERM before the box did not end the player")
    check(early.returncode == 0, f"a SIGTERM before the box ended it with {early.returncode}")
    check("Sound System Error: Error initializing output device." in said, f"it did not say why: {said!r}")
    expect_settings_written(session, "ravu")
    os.remove(session.registry_path())
    for number, ending in enumerate((signal.SIGTERM, signal.SIGINT, None)):
        process, main, box = start_without_sound(session)
        try:
            (main_x, main_y), (box_x, box_y) = window_centre(main), window_centre(box)
            check(abs(main_x - box_x) <= 1 and abs(main_y - box_y) <= 1,
                  f"the box's centre ({box_x}, {box_y}) is not the window's ({main_x}, {main_y})")
            if number == 0:
                run(["import", "-window", "root", os.path.join(WORK, "sound-error-box.png")])
            if ending is None:
                send_close(box)
                time.sleep(0.5)
                check(process.poll() is None, "closing the box ended the player")
                check(window_geometry.find_window(process.pid, "Sound System Error") is None, "the box stayed")
                send_close(main)
            else:
                process.send_signal(ending)
            try:
                code = process.wait(5)
            except subprocess.TimeoutExpired:
                raise Failure(f"{ending.name if ending else 'the close button'} did not end the player "
                              "while the box showed")
            if code != 0:
                with open(os.path.join(session.folder, "no-sound.log")) as said:
                    raise Failure(f"{ending.name if ending else 'the close button'} ended it with {code}: {said.read()!r}")
            expect_settings_written(session, "ravu")
            os.remove(session.registry_path())
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()


def shown_again_by_a_second_start(session, first):
    """After "Hide": a second start brings the window back, and it stays."""
    first.wait(0.5)
    check(first.find_window() is None, "Hide left the window on the screen")
    again = session.start("ravu", expect_window=False)
    check(again.wait_exit(3) == 0, "the copy started after Hide did not end with 0")
    deadline = time.time() + 3
    while time.time() < deadline and not first.find_window():
        time.sleep(0.1)
    check(first.find_window() is not None, "the hidden window did not come back")
    first.wait(1)
    check(first.find_window() is not None, "the window came back and hid again")


def scenario_second_start_and_hide(session):
    first = session.start("ravu")
    second = session.start("ravu", expect_window=False)
    check(second.wait_exit(3) == 0, "the second copy did not end with 0")
    check(first.process.poll() is None, "the first copy ended")
    first.choose(3)  # Browse, Settings, Backlight, Hide
    shown_again_by_a_second_start(session, first)
    first.choose(1)  # Sleep
    check(first.wait_exit() == 0, "Sleep did not end with 0")
    expect_settings_written(session, "ravu")


def scenario_hide_with_the_keyboard(session):
    """"Hide" chosen with Return is undone by a second start, as with the mouse."""
    first = session.start("ravu")
    for key in ("Down", "Down", "Down", "Return"):  # Settings, Backlight, Hide; choose it
        first.key(key)
    shown_again_by_a_second_start(session, first)
    first.key("Down")  # Sleep
    first.key("Return")
    check(first.wait_exit() == 0, "Sleep did not end with 0")
    expect_settings_written(session, "ravu")


def scenario_settings_menu(session):
    player = session.start("ravu")
    player.expect_screen("main-menu")
    main_title = player.title_width()
    player.turn(1)
    player.expect_screen("main-menu-settings-row")
    check(player.selected_row() == 1, f"the wheel selected row {player.selected_row()}, not Settings")
    player.tap("centre")
    player.expect_screen("settings-menu")
    check(player.selected_row() == 0, "the settings menu does not start on About")
    check(player.title_width() > main_title, "the title did not change to Settings")
    player.tap("centre")
    player.expect_screen("about")
    player.tap("menu")
    player.expect_screen("settings-menu-from-about")
    player.tap("menu")
    player.expect_screen("back-to-main")
    check(player.selected_row() == 1, "Menu did not come back to Settings")
    player.choose(3)  # Settings, Backlight, Hide, Sleep
    check(player.wait_exit() == 0, "Sleep did not end with 0")


def play_through(session, program):
    music = storage(session, "music")
    player = session.start(program, storage=music, audio=True)
    player.choose(0)   # Browse: the root holds Music
    player.choose(0)   # Music holds Album
    player.choose(0)   # Album: 01 Low
    player.choose(0)   # play it
    samples = wait_for_audio(player, 2.5)
    player.screenshot("now-playing" if program == "ravu" else f"{program}-now-playing")
    low = left_channel(samples, 1.0, 0.8)
    check(level(low) > 0.05, f"no sound while playing (level {level(low):.3f})")
    check(abs(frequency(low) - 440) < 25, f"the first track sounds at {frequency(low):.0f} Hz")

    player.tap("forward")
    samples = wait_for_audio(player, 1.5)
    high = left_channel(samples, 1.0, 0.8)
    check(abs(frequency(high) - 1000) < 40, f"Forward did not play the next track ({frequency(high):.0f} Hz)")
    loud = level(high)

    player.tap("play")
    samples = wait_for_audio(player, 1.0)
    check(level(left_channel(samples, 0.6, 0.5)) < 0.005, "pause did not silence the music")
    player.tap("play")
    samples = wait_for_audio(player, 1.0)
    check(level(left_channel(samples, 0.6, 0.5)) > 0.05, "resume did not bring the music back")

    for _ in range(5):  # the first Down shows the volume bar, then 4 x -5: 50 to 30
        player.key("Down")
    samples = wait_for_audio(player, 1.0)
    quiet = level(left_channel(samples, 0.6, 0.5))
    check(0.45 < quiet / loud < 0.75, f"volume 30 against 50 gave a level ratio of {quiet / loud:.2f}")

    player.wait(3)  # the volume bar goes back to the progress bar
    player.tap("centre")  # the seek bar
    player.turn(6)  # 6 x 4 s forward
    samples = wait_for_audio(player, 9)
    check(level(left_channel(samples, 0.8, 0.6)) < 0.005, "seeking forward did not bring the end of the track closer")
    player.screenshot(f"{program}-after-last-track")
    check(player.selected_row() == 0, "the end of the playlist did not bring back the main menu with Browse")
    player.close_button()
    check(player.wait_exit() == 0, "the close button did not end with 0")
    values = expect_settings_written(session, program)
    check(values["Volume"] == 30, f"the volume stored is {values['Volume']}")
    check(values["LastPld"].decode("utf-16-le").rstrip("\0") == "\\Music\\Album\\", f"LastPld is {values['LastPld']!r}")


def scenario_play(session):
    play_through(session, "ravu")


def scenario_play_tiko(session):
    play_through(session, "tiko")


def browse_and_now_playing(session, program):
    """The folder listings, then the now-playing screen with each of its bars, paused at the start."""
    player = session.start(program, storage=storage(session, "music"))
    player.choose(0)  # Browse
    player.expect_screen("storage-root")
    player.choose(0)  # Music
    player.expect_screen("music-folder")
    player.choose(0)  # Album
    player.expect_screen("album-folder")
    player.choose(1)  # 02 High, the longer track
    player.tap("play")  # pause
    player.tap("centre")  # the seek bar
    player.turn(4, clockwise=False)  # far past the start: the track's time is now 0:00 wherever it was
    player.turn(1)  # and from there a few steps on
    player.expect_screen("seek-bar")
    player.wait(4)  # the seek bar goes back to the progress bar
    player.expect_screen("now-playing")
    player.key("Down")  # the volume bar
    player.key("Down")  # 50 to 45
    player.expect_screen("volume-bar")
    player.wait(3)
    player.expect_screen("now-playing-after-volume")
    player.close_button()
    check(player.wait_exit() == 0, "the close button did not end with 0")
    check(expect_settings_written(session, program)["Volume"] == 45, "the volume shown was not stored")


def scenario_browse_and_now_playing(session):
    browse_and_now_playing(session, "ravu")


def scenario_browse_and_now_playing_tiko(session):
    browse_and_now_playing(session, "tiko")


def scenario_desktop_controls(session):
    """Return and keypad Enter, Escape, the mouse's scroll wheel and a media key, as a desktop user drives it."""
    music = storage(session, "music")
    player = session.start("ravu", storage=music, audio=True)
    for key in ("Return", "KP_Enter", "Return"):  # Browse, Music, Album
        player.key(key)
    player.expect_screen("album-folder")
    player.key("Return")  # play 01 Low
    samples = wait_for_audio(player, 2.0)
    low = left_channel(samples, 1.0, 0.8)
    check(abs(frequency(low) - 440) < 25, f"Return did not play the first track ({frequency(low):.0f} Hz)")

    player.key("XF86AudioPlay")
    samples = wait_for_audio(player, 1.0)
    check(level(left_channel(samples, 0.6, 0.5)) < 0.005, "the Play media key did not pause")
    player.key("Escape")  # back to the album's listing, the paused track selected
    player.expect_screen("album-folder-paused")
    player.scroll(1)  # a notch toward the user: one row down
    player.expect_screen("album-folder-second-row")
    check(player.selected_row() == 1, f"a notch down selected row {player.selected_row()}, not 02 High")
    player.key("Return")  # plays 02 High
    samples = wait_for_audio(player, 1.5)
    high = left_channel(samples, 1.0, 0.8)
    check(abs(frequency(high) - 1000) < 40, f"Return on the second row did not play it ({frequency(high):.0f} Hz)")

    player.close_button()
    check(player.wait_exit() == 0, "the close button did not end with 0")
    values = expect_settings_written(session, "ravu")
    check(values["LastPld"].decode("utf-16-le").rstrip("\0") == "\\Music\\Album\\", f"LastPld is {values['LastPld']!r}")


PLAY_PANE = (40, 106, 200, 136)  # left, top, right, bottom
TIME_LINE_TOP = 121


def time_text_extents(player):
    """How wide the elapsed (left half) and remaining (right half) time texts are drawn."""
    left, _, right, bottom = PLAY_PANE
    middle = (left + right) // 2
    def extent(x_from, x_to):
        xs = [x for x in range(x_from, x_to) for y in range(TIME_LINE_TOP, bottom) if sum(player.pixel(x, y)) < 250]
        return (max(xs) - min(xs) + 1) if xs else 0
    return extent(left + 5, middle), extent(middle, right - 5)


def progress_percent(player):
    """The progress bar's black part, in percent of the track."""
    left, top, _, _ = PLAY_PANE
    black = [x for x in range(left + 6, left + 155) if sum(player.pixel(x, top + 9)) < 100]
    return (max(black) - (left + 6) + 1) * 100 // 149 if black else 0


def hold(player, control, seconds):
    player.move(*player.layout[control])
    run(["xdotool", "mousedown", "1"])
    time.sleep(seconds)
    run(["xdotool", "mouseup", "1"])
    time.sleep(1.5)  # the release, then a tick


def hold_to(player, control, target_percent, length_seconds, done):
    """Holds Back or Forward until the progress bar says `done`, each hold timed by the steps it
    should take (5 s four times, 15 s four times, then 30 s, 200 ms apart) from what the bar shows;
    a loaded machine that steps slower only takes more holds."""
    for _ in range(6):
        player.screenshot("hold")
        played = progress_percent(player)
        if done(played):
            return played
        distance = abs(target_percent - played) * length_seconds // 100
        steps = 8 + max(0, distance - 80) // 30
        hold(player, control, 1 + 0.2 * steps)
    return progress_percent(player)


def scenario_long_tracks(session):
    """The time texts of tracks of ten minutes and more, across the shorter widths and the hour."""
    player = session.start("ravu", storage=storage(session, "long"))
    player.choose(0)  # Browse: Long
    player.choose(0)  # Long: 01 Ten
    player.choose(0)  # play it
    time.sleep(1.5)
    player.screenshot("long-ten-start")
    _, at_start = time_text_extents(player)  # -10:19
    player.tap("centre")  # the seek bar
    player.turn(8)  # 32 s on: -9:4x
    time.sleep(4)  # back to the progress bar
    player.screenshot("long-ten-under-ten")
    _, under_ten = time_text_extents(player)
    check(0 < under_ten < at_start, f"the remaining time did not get narrower below ten minutes ({at_start} then {under_ten} pixels)")

    player.tap("forward")  # 02 Ninety
    time.sleep(1.5)
    player.screenshot("long-ninety-start")
    elapsed_start, hours_left = time_text_extents(player)  # 0:01 and -1:29:58
    played = hold_to(player, "forward", 80, 5400, lambda percent: percent >= 68)  # past 1:01:12
    player.screenshot("long-ninety-past-the-hour")
    check(68 <= played <= 98, f"fast-forward stopped at {played} % of the track, not past the hour")
    elapsed_hours, minutes_left = time_text_extents(player)  # 1:0x:xx and -2x:xx
    check(0 < minutes_left < hours_left, f"the remaining time did not get narrower below the hour ({hours_left} then {minutes_left} pixels)")
    check(elapsed_hours > elapsed_start, "the elapsed time did not get wider past the hour")
    hold_to(player, "back", 60, 5400, lambda percent: percent < 66)  # under 59:24
    player.screenshot("long-ninety-back-under-the-hour")
    check(progress_percent(player) < 66, f"rewinding stopped at {progress_percent(player)} % of the track")
    elapsed_minutes, _ = time_text_extents(player)
    check(0 < elapsed_minutes < elapsed_hours, f"the elapsed time did not get narrower below the hour ({elapsed_hours} then {elapsed_minutes} pixels)")
    player.close_button()
    check(player.wait_exit() == 0, "the close button did not end with 0")


def scenario_broken_file_in_an_album(session):
    """A file that can't be played in the middle of an album: the album plays through."""
    player = session.start("ravu", storage=storage(session, "broken"), audio=True)
    player.choose(0)  # Browse: Album
    player.choose(0)  # Album: 01 Low
    player.choose(0)  # play it
    samples = wait_for_audio(player, 8)
    player.screenshot("broken-album-after-the-end")
    check(player.selected_row() == 0, "the end of the album did not bring back the main menu with Browse")
    # What was heard, a quarter of a second at a time: each track's tone, in order. A tone counts
    # when two windows in a row hear it, so that a window across two tracks doesn't.
    heard, window, previous = [], AUDIO_RATE // 4, None
    channel = [samples[2 * index] for index in range(len(samples) // 2)]
    for start in range(0, len(channel) - window, window):
        part = channel[start:start + window]
        pitch = min((440, 660, 1000), key=lambda tone: abs(frequency(part) - tone))
        if level(part) < 0.05 or abs(frequency(part) - pitch) >= 30:
            pitch = None
        if pitch and pitch == previous and (not heard or heard[-1] != pitch):
            heard.append(pitch)
        previous = pitch
    check(heard == [440, 1000, 660], f"the album was heard as {heard}, not 440, 1000 and 660 Hz")
    # No play symbol without a stream: the status bar's symbol room is plain LCD.
    symbol = [player.pixel(x, y) for x in range(50, 59) for y in range(12, 21)]
    check(all(close_to(colour, LCD_OFF, 30) for colour in symbol), "the status bar still shows a play symbol")

    player.choose(0)  # Browse: Album
    player.choose(0)  # Album
    player.choose(1)  # 02 Notes, opened by hand: 03 High plays
    samples = wait_for_audio(player, 1.0)
    player.screenshot("broken-album-opened-by-hand")
    high = left_channel(samples, 0.6, 0.5)
    check(abs(frequency(high) - 1000) < 40, f"opening the broken file did not play the next one ({frequency(high):.0f} Hz)")
    player.close_button()
    check(player.wait_exit() == 0, "the close button did not end with 0")


def scenario_skins_and_restart(session):
    player = session.start("ravu")
    player.choose(2)  # Backlight
    player.expect_screen("backlight")
    check(close_to(player.pixel(LIST_RIGHT - 3, 130), LCD_ON), f"the backlight LCD is {player.pixel(LIST_RIGHT - 3, 130)}")
    player.choose(-1)  # Settings
    player.choose(1)   # Shells
    player.expect_screen("shells-menu")
    player.choose(1)   # Night
    player.expect_screen("night-chosen")
    player.tap("menu")
    player.tap("menu")
    player.expect_screen("night-main-menu")
    player.screenshot("ravu-night")
    check(close_to(player.pixel(5, 5), BODY_NIGHT), f"the night body is {player.pixel(5, 5)}")
    player.choose(3)   # Settings, Backlight, Hide, Sleep
    check(player.wait_exit() == 0, "Sleep did not end with 0")
    values = expect_settings_written(session, "ravu")
    check(values["Shell"] == 1 and values["BackLight"] == 1, f"stored {values}")

    again = session.start("ravu")
    again.expect_screen("restart")
    check(close_to(again.pixel(5, 5), BODY_NIGHT), "the night skin was not read back")
    check(close_to(again.pixel(LIST_RIGHT - 3, 130), LCD_ON), "the backlight was not read back")
    again.close_button()
    check(again.wait_exit() == 0, "the close button did not end with 0")


# The kinds tree (tools/make_fixtures.sh): each track's name, kind and the pitch of its tone.
KINDS = (("01 Flac", "flac", 550), ("02 Vorbis", "ogg", 770), ("03 Opus", "opus", 990), ("04 Mpeg", "mp3", 1210))


def scenario_music_kinds(session):
    """FLAC, Ogg Vorbis, Opus and MP3 in one folder: listed together and heard one after another."""
    player = session.start("ravu", storage=storage(session, "kinds"), audio=True)
    player.choose(0)  # Browse: the root holds Kinds
    player.choose(0)  # Kinds
    player.expect_screen("kinds-folder")
    player.choose(0)  # 01 Flac, then the rest in order
    samples = wait_for_audio(player, 9.5)
    frames = len(samples) // 2
    # The first tone starts where the level stays up for a whole block (the wheel's clicks don't).
    block = AUDIO_RATE // 100
    first = next((start for start in range(0, frames - block, block)
                  if level([samples[2 * frame] for frame in range(start, start + block)]) > 0.08), None)
    check(first is not None, "nothing was heard")
    for index, (name, kind, pitch) in enumerate(KINDS):
        start = first + int((index * 2 + 0.5) * AUDIO_RATE)
        channel = [samples[2 * frame] for frame in range(start, min(frames, start + AUDIO_RATE))]
        check(level(channel) > 0.05, f"{name} ({kind}) was not heard (level {level(channel):.3f})")
        check(abs(frequency(channel) - pitch) < 25, f"{name} ({kind}) sounds at {frequency(channel):.0f} Hz, not {pitch}")
    player.close_button()
    check(player.wait_exit() == 0, "the close button did not end with 0")


def scenario_tiko_beside_ravu(session):
    ravu = session.start("ravu")
    tiko = session.start("tiko")
    check(ravu.process.poll() is None and tiko.process.poll() is None, "the two programs can't run side by side")
    tiko.expect_screen("tiko-main-menu")
    tiko.screenshot("tiko-classic")
    check(close_to(tiko.pixel(5, 5), BODY_CLASSIC), "Tiko's body is not classic")
    check(tiko.selected_row() == 0, "Tiko does not start on Browse")
    tiko.choose(2)  # Backlight
    tiko.choose(-1)  # Settings
    tiko.choose(1)   # Shells
    tiko.choose(1)   # Night
    tiko.tap("menu")
    tiko.tap("menu")
    tiko.expect_screen("tiko-night-main-menu")
    tiko.screenshot("tiko-night")
    ravu.expect_screen("ravu-main-menu")  # untouched by what Tiko did
    check(close_to(tiko.pixel(5, 5), BODY_NIGHT), "Tiko's night skin did not show")
    tiko.choose(3)   # Sleep
    check(tiko.wait_exit() == 0, "Tiko's Sleep did not end with 0")
    ravu.close_button()
    check(ravu.wait_exit() == 0, "Ravu did not end with 0")
    check(expect_settings_written(session, "tiko")["BackLight"] == 1, "Tiko's backlight was not stored")
    check(expect_settings_written(session, "ravu")["BackLight"] == 0, "Tiko's settings reached Ravu")


def scenario_open_from_command_line(session):
    music = storage(session, "music")
    album = os.path.join(music, "Music", "Album")
    low, high = os.path.join(album, "01 Low.mp3"), os.path.join(album, "02 High.mp3")
    player = session.start("ravu", storage=music, audio=True, arguments=[low])
    samples = wait_for_audio(player, 2.5)
    tone = left_channel(samples, 1.0, 0.8)
    check(abs(frequency(tone) - 440) < 25, f"ravu FILE did not play it ({frequency(tone):.0f} Hz)")

    def second_start(argument, handed):
        """Another ravu with one argument; what the running copy is then handed, for its replay."""
        command = [os.path.join(BUILD, "ravu"), argument]
        ended = subprocess.run(command, env=session.environment(), capture_output=True, text=True, timeout=10)
        check(ended.returncode == 0, f"a second start with {argument} ended with {ended.returncode}")
        if handed:
            player.script.append(f"open {handed}")
        return ended.stderr.strip().splitlines()

    # A URI as a desktop passes it: the running player switches to the other track.
    said = second_start("file://" + high.replace(" ", "%20"), high)
    check(said == [], f"the second start said {said}")
    samples = wait_for_audio(player, 2.0)
    tone = left_channel(samples, 1.0, 0.8)
    check(abs(frequency(tone) - 1000) < 40, f"the second start did not switch the player ({frequency(tone):.0f} Hz)")

    second_start(album, album)
    player.expect_screen("album-listing")

    said = second_start(os.path.join(album, "missing.mp3"), None)
    check(len(said) == 1 and "missing.mp3' does not exist" in said[0], f"a missing file got {said}")
    check(player.process.poll() is None, "a bad argument ended the running player")
    player.close_button()
    check(player.wait_exit() == 0, "the close button did not end with 0")

    # A first start with only a bad argument comes up at the main menu.
    notes = os.path.join(session.folder, "notes.txt")
    with open(notes, "w") as file:
        file.write("not music\n")
    again = session.start("ravu", storage=music, arguments=[notes])
    again.expect_screen("main-menu")
    again.close_button()
    check(again.wait_exit() == 0, "the close button did not end with 0")
    with open(again.log.name) as log:
        lines = [line for line in log.read().splitlines() if "notes.txt" in line]
    check(len(lines) == 1 and lines[0].endswith("is not a music file"), f"a text file got {lines}")


def title_line_ink(player):
    """The dark pixels of the track pane's title line (its second quarter): a set of points."""
    return {(x, y) for x in range(40, 200) for y in range(47, 66) if sum(player.pixel(x, y)) < 300}


def scenario_tagged_album(session):
    """An album tagged by eyeD3 (ID3v2.4, UTF-8): the track pane shows the tags' titles, a
    Japanese one readable, not the file names and not boxes."""
    player = session.start("ravu", storage=storage(session, "tagged"))
    player.choose(0)  # Browse: the root holds Tagged
    player.choose(0)  # Tagged: 01 first
    player.choose(0)  # play it
    time.sleep(0.5)
    player.screenshot("tagged-latin")
    latin = title_line_ink(player)
    width = (max(x for x, _ in latin) - min(x for x, _ in latin) + 1) if latin else 0
    check(0 < width < 90, f"the first title is {width} pixels wide: not the tag's \"Return\"")
    player.tap("forward")
    time.sleep(0.5)
    player.screenshot("tagged-japanese")
    japanese = title_line_ink(player)
    check(len(japanese) > 60, f"the Japanese title has {len(japanese)} dark pixels")
    check(japanese != latin, "the Japanese title looks like the first one")
    # Five boxes would be five hollow outlines: an ideograph fills its cell's middle too.
    xs = sorted({x for x, _ in japanese})
    check(xs[-1] - xs[0] > 40, "the Japanese title is too narrow for five characters")
    player.close_button()
    check(player.wait_exit() == 0, "the close button did not end with 0")


SCENARIOS = [name[len("scenario_"):] for name in dir(sys.modules[__name__]) if name.startswith("scenario_")]
DOCS = {"ravu-classic": "ravu-classic.png", "ravu-night": "ravu-night.png", "now-playing": "now-playing.png",
        "tiko-classic": "tiko-classic.png", "tiko-night": "tiko-night.png"}


def main():
    os.makedirs(WORK, exist_ok=True)
    shutil.rmtree(SCREENS, ignore_errors=True)  # only this run's differences stay
    os.makedirs(SCREENS)
    os.makedirs(APPROVED, exist_ok=True)
    compiled = run(["cc", "-O2", "-o", os.path.join(WORK, "close_window"),
                    os.path.join(ROOT, "tests", "e2e", "close_window.c"), "-lX11"])
    if compiled.returncode != 0:
        print(compiled.stderr)
        return 1
    chosen = [name for name in sys.argv[2:] if not name.startswith("-")] or SCENARIOS
    failures = 0
    for name in chosen:
        session = Session(name)
        started = time.time()
        failed = False
        try:
            globals()["scenario_" + name](session)
            print(f"PASS {name} ({time.time() - started:.1f} s)", flush=True)
        except Exception as failure:  # a fault of the suite itself must not hide the scenarios after it
            failures += 1
            failed = True
            said = str(failure) if isinstance(failure, Failure) else traceback.format_exc()
            print(f"FAIL {name} ({time.time() - started:.1f} s): {said}")
            for player in session.players:
                player.log.flush()
                with open(player.log.name) as log:
                    tail = log.read()[-2000:]
                if tail:
                    print(f"--- {os.path.basename(player.log.name)} ({player.program}, exit {player.process.poll()}) said:\n{tail}")
            if KEEP_FAILED:
                print(f"--- kept {session.folder}")
            sys.stdout.flush()
        finally:
            session.close(keep_folder=failed and KEEP_FAILED)
    if APPROVE and not failures and chosen == SCENARIOS:
        for name in sorted(set(os.listdir(APPROVED)) - e2e.approved_now):
            os.remove(os.path.join(APPROVED, name))
            print(f"  removed tests/e2e/screens/{name}: no scenario shows it any more")
    if UPDATE_DOCS:
        os.makedirs(os.path.join(ROOT, "docs"), exist_ok=True)
        for shot, doc in DOCS.items():
            source = os.path.join(WORK, f"{shot}.png")
            if os.path.exists(source):
                run(["convert", source, "-sample", "200%", os.path.join(ROOT, "docs", doc)])
    print(f"{len(chosen) - failures} of {len(chosen)} scenarios passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
