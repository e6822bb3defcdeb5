// Drawing services for the window module (draw.cpp answers).
#pragma once

#include "platform/types.h"

namespace platform {

struct Window;
struct DrawContext;

// A context of the window clipped further to `clip` (client coordinates): what beginPaint gives.
DrawContext* getWindowContextClipped(Window* window, const Rect& clip);
// Fills display pixels with a colour (what a hidden window uncovers before its parent repaints).
void fillDisplayRect(const Rect& displayRect, Colour colour);
// Forget every context, brush and font (tests).
void resetDrawing();

}  // namespace platform
