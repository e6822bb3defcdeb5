// Filling panes and sliding their content out sideways.
#pragma once

#include <cstdint>

#include "display/frame_pacer.h"
#include "platform/types.h"

namespace platform {
struct Window;
}

enum class SlideDirection {
    Left,   // the content leaves to the left: going deeper
    Right,  // the content leaves to the right: going back
};

// Whether drawing a pane fills it with the LCD colour first, or draws over what it shows.
enum class PaneFill {
    DrawOver,
    FillFirst,
};

constexpr int SLIDE_STEP_PIXELS = 4;
constexpr uint32_t SLIDE_STEP_BUDGET_MS = 1;

// Fills the rectangle (the whole client area when null) with the colour, at once.
void fillPane(platform::Window* pane, platform::Colour colour, const platform::Rect* rect = nullptr);
// Slides the pane's picture out in 4-pixel steps; returns with the pane filled with the colour.
void slidePane(platform::Window* pane, SlideDirection direction, platform::Colour fillColour);
// What every LCD pane's handler shares: a paint draws the pane with `draw` between the begin
// and the end of painting, an erase fills it with the LCD brush; the rest is the platform's.
intptr_t handleLcdPaneEvent(platform::Window* pane, uint32_t type, uintptr_t first, intptr_t second,
                            void (*draw)(platform::Window*));
// BeginStep starts a step with its budget; EndStep sleeps for what is left of it. Any other
// value does nothing.
enum class PacePhase : int32_t {
    BeginStep = 0,
    EndStep = 1,
};
void paceFrame(uint32_t budgetMs, PacePhase phase);
