// What the drawing services need to know of the windows (window.cpp answers).
#pragma once

#include "platform/types.h"

namespace platform {

struct Window;

// The window and all its ancestors are visible.
bool windowIsShowing(Window* window);
// Where the window's client (0, 0) lies on the display.
Point clientOrigin(Window* window);
// The parts of the window's client area that it may draw on, in display coordinates: the
// client area within every ancestor's client area, less the window's visible children.
// Answers how many rectangles were written (at most capacity); 0 when nothing is visible.
int visibleClientRects(Window* window, Rect* rects, int capacity);
// The display's top-level window that the host shows, or null.
Window* displayWindow();

}  // namespace platform
