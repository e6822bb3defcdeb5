// The status bar (title, play state, battery) and the scroll indicator beside the list.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace platform {
struct Window;
}

constexpr const char16_t* STATUS_WINDOW_CLASS = u"Status Window";
constexpr const char16_t* SCROLL_WINDOW_CLASS = u"Scroll Window";
constexpr int LIST_VISIBLE_ROWS = 6;

// Draws on PANE_STATUS; clearAll fills the pane first (after a title change).
void drawStatusBar(platform::Window* pane, bool clearAll);
// Draws on PANE_SCROLL from the list pane's row count and top row.
void drawScrollIndicator(platform::Window* pane);
// Where the battery gauge is filled, in the pixels of a status pane that wide.
platform::Rect batteryGaugeRect(int paneWidth);
// 0 to 100; a failed query or a value above 100 twice gives 100.
int batteryPercent();

intptr_t statusWindowHandler(platform::Window* window, uint32_t type, uintptr_t first, intptr_t second);
intptr_t scrollWindowHandler(platform::Window* window, uint32_t type, uintptr_t first, intptr_t second);
