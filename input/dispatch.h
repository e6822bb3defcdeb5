// What pen strokes on the body, keys, the list's selection changes and timer ticks do.
#pragma once

#include <cstdint>

#include "platform/types.h"

struct PenTracker {
    platform::Point anchor;
    platform::Point current;
    int32_t holdKind = 0;  // the ticks a pending hold still waits: 1 for Back or Forward, 2 for Play/Pause; 0 none
    int32_t idleTicks = 0;
    bool scrubbing = false;
};

// The main window hands these over and reports them handled.
void handleKeyDown(uint32_t keyCode);
void handlePenDown(intptr_t positionWord);
void handlePenMove(intptr_t positionWord);
void handlePenUp(intptr_t positionWord);
void handleSelectionChanged();
void handleTimerTick();

// The click of the wheel and the buttons, when Settings.clicker is on.
void playClickSound();
