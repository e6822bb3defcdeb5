// Filling panes and sliding their picture out sideways, straight on the screen.
//
// A slide first paints a 4-pixel strip of the fill colour on the side the colour comes in
// from, then moves the still-old part of the pane 4 pixels at a time; the strip travels with
// the copies, so the area behind the moving content is already in the fill colour.
#include "display/slide.h"

#include "app/app_state.h"
#include "platform/draw.h"
#include "platform/system.h"
#include "platform/window.h"

void fillPane(platform::Window* pane, platform::Colour colour, const platform::Rect* rect) {
    platform::DrawContext* context = platform::getWindowContext(pane);
    platform::Brush* brush = platform::createSolidBrush(colour);
    platform::Rect area = rect ? *rect : platform::clientRect(pane);
    if (context && brush) {
        // Every context holds a brush, at first the stock one, so null means this one wasn't taken.
        platform::Brush* previous = platform::selectBrush(context, brush);
        if (previous) {
            platform::patternFill(context, area);
            platform::selectBrush(context, previous);
        }
    }
    platform::deleteBrush(brush);
    platform::releaseContext(context);
}

void slidePane(platform::Window* pane, SlideDirection direction, platform::Colour fillColour) {
    platform::DrawContext* context = platform::getWindowContext(pane);
    platform::Rect client = platform::clientRect(pane);
    platform::Brush* brush = platform::createSolidBrush(fillColour);
    const bool toLeft = direction == SlideDirection::Left;
    const int width = client.width();
    const int height = client.height();

    platform::Rect strip = toLeft ? platform::Rect{client.right - SLIDE_STEP_PIXELS, client.top, client.right, client.bottom}
                                  : platform::Rect{client.left, client.top, client.left + SLIDE_STEP_PIXELS, client.bottom};
    platform::fillRect(context, strip, brush);

    if (width > SLIDE_STEP_PIXELS) {
        // As many steps as leave a block of the old picture to move, the last one 1 to 4 pixels wide.
        const int steps = (width - 1) / SLIDE_STEP_PIXELS;
        for (int step = 1; step <= steps; ++step) {
            const int blockWidth = width - SLIDE_STEP_PIXELS * step;
            paceFrame(SLIDE_STEP_BUDGET_MS, PacePhase::BeginStep);
            if (toLeft) {
                platform::copyPixels(context, client.left, client.top, blockWidth, height, client.left + SLIDE_STEP_PIXELS,
                                     client.top);
            } else {
                platform::copyPixels(context, client.left + SLIDE_STEP_PIXELS * step, client.top, blockWidth, height,
                                     client.left + SLIDE_STEP_PIXELS * (step - 1), client.top);
            }
            paceFrame(SLIDE_STEP_BUDGET_MS, PacePhase::EndStep);
        }
    }

    platform::releaseContext(context);
    platform::deleteBrush(brush);
}

void paceFrame(uint32_t budgetMs, PacePhase phase) {
    FramePacer& pacer = appState.pacer;
    if (phase == PacePhase::BeginStep) {
        pacer.budgetMs = budgetMs;
        pacer.startTick = platform::tickCount();
    } else if (phase == PacePhase::EndStep) {
        // Unsigned subtraction keeps the difference right across a wrap of the tick counter.
        uint32_t elapsed = platform::tickCount() - pacer.startTick;
        if (elapsed < pacer.budgetMs) platform::sleepMs(pacer.budgetMs - elapsed);
    }
}

intptr_t handleLcdPaneEvent(platform::Window* pane, uint32_t type, uintptr_t first, intptr_t second,
                            void (*draw)(platform::Window*)) {
    if (type == platform::EVENT_PAINT) {
        platform::PaintInfo paint;
        platform::beginPaint(pane, paint);
        draw(pane);
        platform::endPaint(pane, paint);
        return 0;
    }
    if (type == platform::EVENT_ERASE_BACKGROUND) {
        platform::fillRect(reinterpret_cast<platform::DrawContext*>(first), platform::clientRect(pane), appState.skin.lcdBrush);
        return 1;
    }
    return platform::defaultHandler(pane, type, first, second);
}
