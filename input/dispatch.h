// What pen strokes on the body, keys, the list's selection changes and timer ticks do.
#pragma once

#include <cstdint>

#include "input/pen_tracker.h"
#include "platform/types.h"

// The main window hands these over and reports them handled. Beyond the handheld's keys,
// Return is the centre button and Escape and BackSpace are Menu: each button goes down with its
// key and acts when the key comes up, as it does when the pen lifts, so that a key already held
// when the window shows (it hid on that key's choice) chooses nothing. The media keys tap
// Play/Pause (Stop only while playing), Forward and Back while a track is loaded.
void handleKeyDown(uint32_t keyCode);
void handleKeyUp(uint32_t keyCode);
void handlePenDown(intptr_t positionWord);
void handlePenMove(intptr_t positionWord);
void handlePenUp(intptr_t positionWord);
// Whole notches of the mouse's scroll wheel, positive clockwise: each one a step of the ring.
void handleWheelNotches(int notches);
void handleSelectionChanged();
void handleTimerTick();

// Moves the loaded track to the time (clamped to its length) as a step of a held Back or
// Forward does, for the desktop's media controls; nothing without a loaded track.
void seekTrackTo(int milliseconds);
// How many times the stream's time was set by the user (scrubs, holds, seekTrackTo).
uint32_t seeksMade();

// The click of the wheel and the buttons, when Settings.clicker is on.
void playClickSound();
