// The status bar across the top of the LCD and the scroll indicator beside the list.
//
// Both draw on a context of their own pane, not the one of a paint event, so that the timer,
// the transport and the menus can redraw them at any moment.
#include "display/status_bar.h"

#include "app/app_state.h"
#include "display/slide.h"
#include "menus/list_pane.h"
#include "platform/draw.h"
#include "platform/list_control.h"
#include "platform/system.h"
#include "platform/window.h"

namespace {

// The battery picture and the gauge inside it, measured from the pane's right edge.
constexpr int BATTERY_RIGHT_OFFSET = 22;
constexpr int BATTERY_TOP = 4;
constexpr int GAUGE_RIGHT_OFFSET = 20;  // its left
constexpr int GAUGE_END_OFFSET = 5;     // its right, outside
constexpr int GAUGE_TOP = 6;
constexpr int GAUGE_BOTTOM = 12;
constexpr int GAUGE_PIXELS = 15;
constexpr platform::Rect PLAY_STATE_RECT{10, 4, 19, 13};
// The title leaves room for the play symbol and the battery.
constexpr int TITLE_MARGIN = 50;

constexpr int FULL_BATTERY = 100;
constexpr int THUMB_PERCENT_ROWS = LIST_VISIBLE_ROWS * 100;

struct Thumb {
    int top = 0;
    int bottom = 0;
};

Thumb scrollThumb(const platform::Rect& track, int rowCount, int topRow) {
    if (rowCount <= LIST_VISIBLE_ROWS) return Thumb{track.top, track.bottom};
    const int percent = THUMB_PERCENT_ROWS / rowCount;
    const int length = track.height() * percent / 100;
    if (topRow == rowCount - LIST_VISIBLE_ROWS) return Thumb{track.bottom - length, track.bottom};
    const double step = double(track.bottom - length - track.top) / (rowCount - LIST_VISIBLE_ROWS);
    const int top = track.top + int(topRow * step);
    return Thumb{top, top + length};
}

}  // namespace

void drawStatusBar(platform::Window* pane, bool clearAll) {
    platform::DrawContext* context = platform::getWindowContext(pane);
    if (!context) return;
    const SkinResources& skin = appState.skin;
    platform::setTextBackgroundColour(context, skin.lcdColour);

    if (clearAll) fillPane(pane, skin.lcdColour);
    const platform::Rect bounds = platform::clientRect(pane);

    const platform::Point bottomLine[] = {{bounds.left, bounds.bottom - 1}, {bounds.right, bounds.bottom - 1}};
    platform::drawPolyline(context, bottomLine, 2);

    platform::drawPicture(context, skin.batteryBitmap, bounds.right - BATTERY_RIGHT_OFFSET, BATTERY_TOP);
    const int charged = batteryPercent() * GAUGE_PIXELS / 100;
    platform::Brush* black = platform::createSolidBrush(platform::BLACK);
    platform::Brush* lcd = platform::createSolidBrush(skin.lcdColour);
    const platform::Rect gauge = batteryGaugeRect(bounds.width());
    platform::fillRect(context, {gauge.left, gauge.top, gauge.left + charged, gauge.bottom}, black);
    platform::fillRect(context, {gauge.left + charged, gauge.top, gauge.right, gauge.bottom}, lcd);

    // The symbol's room is cleared even with no stream loaded, so that a play symbol never
    // outlives its stream.
    const StreamState& stream = appState.streamState;
    if (!clearAll) platform::fillRect(context, PLAY_STATE_RECT, lcd);
    if (stream.loaded) {
        platform::drawPicture(context, stream.paused ? skin.pauseBitmap : skin.playBitmap, PLAY_STATE_RECT.left,
                              PLAY_STATE_RECT.top);
    }

    // The shortened title is stored back, so later redraws show the same text.
    platform::Font* previousFont = platform::selectFont(context, skin.largeFont);
    fitTextToWidth(appState.titleText, bounds.width() - TITLE_MARGIN);
    platform::drawText(context, appState.titleText.view(), bounds, platform::TEXT_CENTRE | platform::TEXT_VERTICAL_CENTRE);

    if (previousFont) platform::selectFont(context, previousFont);
    platform::releaseContext(context);
    platform::deleteBrush(black);
    platform::deleteBrush(lcd);
}

platform::Rect batteryGaugeRect(int paneWidth) {
    return platform::Rect{paneWidth - GAUGE_RIGHT_OFFSET, GAUGE_TOP, paneWidth - GAUGE_END_OFFSET, GAUGE_BOTTOM};
}

int batteryPercent() {
    uint8_t percent = 0;
    if (!platform::batteryStatus(percent)) return FULL_BATTERY;
    if (percent <= FULL_BATTERY) return percent;
    // A reading above 100 is taken as a glitch and asked once more.
    if (!platform::batteryStatus(percent)) return FULL_BATTERY;
    return percent <= FULL_BATTERY ? percent : FULL_BATTERY;
}

void drawScrollIndicator(platform::Window* pane) {
    platform::DrawContext* context = platform::getWindowContext(pane);
    if (!context) return;
    platform::Window* list = paneWindow(PANE_LIST);
    const int rowCount = platform::listCount(list);
    const int topRow = platform::listTopRow(list);

    platform::Rect track = platform::clientRect(pane);
    track = {track.left + 1, track.top + 1, track.right - 1, track.bottom - 1};

    platform::Brush* black = platform::createSolidBrush(platform::BLACK);
    platform::Brush* lcd = platform::createSolidBrush(appState.skin.lcdColour);
    if (!black || !lcd) {
        platform::releaseContext(context);
        platform::deleteBrush(black);
        platform::deleteBrush(lcd);
        return;
    }
    platform::Brush* previousBrush = platform::selectBrush(context, lcd);
    platform::fillRect(context, track, lcd);

    const Thumb thumb = scrollThumb(track, rowCount, topRow);
    platform::fillRect(context, {track.left, thumb.top, track.right, thumb.bottom}, black);

    if (previousBrush) platform::selectBrush(context, previousBrush);
    platform::releaseContext(context);
    platform::deleteBrush(black);
    platform::deleteBrush(lcd);
}

namespace {

void drawStatusBarAsPainted(platform::Window* pane) { drawStatusBar(pane, false); }

}  // namespace

intptr_t statusWindowHandler(platform::Window* window, uint32_t type, uintptr_t first, intptr_t second) {
    return handleLcdPaneEvent(window, type, first, second, drawStatusBarAsPainted);
}

intptr_t scrollWindowHandler(platform::Window* window, uint32_t type, uintptr_t first, intptr_t second) {
    return handleLcdPaneEvent(window, type, first, second, drawScrollIndicator);
}
