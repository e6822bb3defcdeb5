// The step in progress of a paced animation (paceFrame, display/slide.h).
#pragma once

#include <cstdint>

struct FramePacer {
    uint32_t budgetMs = 0;
    uint32_t startTick = 0;
};
