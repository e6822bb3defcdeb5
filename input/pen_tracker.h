// Where the stylus went down and is now, and what a hold on a button waits for (input/dispatch.h).
#pragma once

#include <cstdint>

#include "platform/types.h"

struct PenTracker {
    platform::Point anchor;
    platform::Point current;
    int32_t holdKind = 0;  // the ticks a pending hold still waits: 1 for Back or Forward, 2 for Play/Pause; 0 none
    int32_t idleTicks = 0;
    bool scrubbing = false;
    uint32_t heldKey = 0;  // Return, Escape or BackSpace while it holds its button down; 0 none
};
