// The now-playing panes (the track pane above the play bar) and the About pane.
//
// The play bar redraws without erasing on every tick and every wheel step, so each mode paints
// only its own parts; the column just right of a bar's black end is left as it was.
#include "display/now_playing.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "app/app_state.h"
#include "app/variant.h"
#include "display/slide.h"
#include "menus/list_pane.h"
#include "platform/draw.h"
#include "platform/window.h"
#include "playback/transport.h"

namespace {

constexpr int SYMBOL_TOP = 4;
// Both symbols are placed back from the right edge: in a pane 240 wide, repeat starts at x = 210
// and shuffle at x = 225.
constexpr int REPEAT_RIGHT_OFFSET = 30;
constexpr int SHUFFLE_RIGHT_OFFSET = 15;
constexpr int TAG_MARGIN = 10;

// The bars run between x = 5 and W - 5 on rows 5 to 13.
constexpr int BAR_LEFT = 5;
constexpr int BAR_TOP = 5;
constexpr int BAR_BOTTOM = 13;
constexpr int BAR_SPAN_MARGIN = 11;  // W - 11 pixels from no progress to all of it

constexpr platform::Point VOLUME_DOWN_AT{8, 4};
constexpr int VOLUME_UP_RIGHT_OFFSET = 20;
constexpr int VOLUME_UP_TOP = 3;
constexpr int VOLUME_LEFT = 18;
constexpr int VOLUME_RIGHT_OFFSET = 25;
// The left edge and the right offset together, 18 + 25, so that full volume reaches exactly to the
// right side of the frame.
constexpr int VOLUME_SPAN_MARGIN = 43;
constexpr int VOLUME_MAX = 100;

constexpr int ABOUT_TOP = 10;
constexpr int ABOUT_LINES = 4;
constexpr std::u16string_view ABOUT_MAKER = u"Ombrelune";
constexpr std::u16string_view ABOUT_RIGHTS = u"(c) 2026 Ombrelune";
constexpr std::u16string_view ABOUT_ADDRESS = u"www.ombrelune.example";

constexpr int SECONDS_PER_HOUR = 3600;

int clampInt(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

// A surface of the pane with black text on an opaque LCD background.
platform::DrawContext* paneSurface(platform::Window* pane) {
    platform::DrawContext* context = platform::getWindowContext(pane);
    // The callers draw nothing when there is no context. When there is one, they own it and must
    // release it.
    if (!context) return nullptr;
    platform::setTextColour(context, platform::BLACK);
    // With an opaque background a redrawn text covers the old one in its own cells, which matters
    // where the pane isn't erased first.
    platform::setTextBackgroundMode(context, platform::BackgroundMode::Opaque);
    platform::setTextBackgroundColour(context, appState.skin.lcdColour);
    platform::setPenColour(context, platform::BLACK);
    return context;
}

void fill(platform::DrawContext* context, const platform::Rect& rect, platform::Colour colour) {
    // The bars rely on this at their ends: with no progress, the black part starts and ends at the
    // same x.
    if (rect.isEmpty()) return;
    platform::Brush* brush = platform::createSolidBrush(colour);
    platform::fillRect(context, rect, brush);
    platform::deleteBrush(brush);
}

// Whole percent of the track played; a position past a misjudged length counts as the end.
int percentPlayed(const StreamState& stream) {
    // A stream whose length isn't known yet, or is under a second, would otherwise divide by zero.
    if (stream.lengthSec == 0) return 0;
    // The product is taken in 64 bits so that a long position can't overflow. The division drops
    // the fraction: 100 s of 201 s gives 49.
    return clampInt(int(int64_t(stream.positionSec) * 100 / stream.lengthSec), 0, 100);
}

// Each time text first clears its own room, its half of the band's bottom line, so that a
// text narrower than the one before it ("-9:59" after "-10:00") leaves nothing of the old one.
// Both steps go to the back buffer in one handler: nothing flickers.
void drawTimes(platform::DrawContext* context, const platform::Rect& pane) {
    const StreamState& stream = appState.streamState;
    platform::Text256 elapsed;
    platform::Text256 remaining;
    formatElapsed(stream.positionSec, elapsed);
    formatRemaining(stream.lengthSec - stream.positionSec, remaining);
    const platform::Rect band{BAR_LEFT, pane.top, pane.right - BAR_LEFT, pane.bottom};
    // The cell height is that of the font now selected, so the caller must select the large font
    // first. The maximum keeps the clearing below the bar's frame: with a pane 30 high and a cell
    // of 20, the line starts at 14, not at 10.
    const int lineTop = std::max(BAR_BOTTOM + 1, band.bottom - platform::fontCellHeight(context));
    const int middle = (band.left + band.right) / 2;
    // Both halves are cleared before either text is drawn; clearing the right half after drawing
    // the elapsed time could cut off a text that crosses the middle.
    fill(context, {band.left, lineTop, middle, band.bottom}, appState.skin.lcdColour);
    fill(context, {middle, lineTop, band.right, band.bottom}, appState.skin.lcdColour);
    const uint32_t bottomLine = platform::TEXT_BOTTOM | platform::TEXT_SINGLE_LINE;
    platform::drawText(context, elapsed.view(), band, platform::TEXT_LEFT | bottomLine);
    platform::drawText(context, remaining.view(), band, platform::TEXT_RIGHT | bottomLine);
}

// Draws the times, then the bar as two fills around the end of the black part, and the frame last.
// Nothing is erased as a whole, so it can run on every tick.
void drawProgressBar(platform::Window* pane) {
    platform::DrawContext* context = paneSurface(pane);
    if (!context) return;
    const platform::Rect bounds = platform::clientRect(pane);
    const int width = bounds.width();
    platform::Font* previousFont = platform::selectFont(context, appState.skin.largeFont);
    drawTimes(context, bounds);

    // In a pane 240 wide, 50 percent gives x = 229 * 50 / 100 = 114: black covers columns 6 to
    // 119, the LCD colour covers 121 to 234, and column 120 is not painted.
    const int x = (width - BAR_SPAN_MARGIN) * percentPlayed(appState.streamState) / 100;
    fill(context, {BAR_LEFT + 1, BAR_TOP + 1, BAR_LEFT + 1 + x, BAR_BOTTOM}, platform::BLACK);
    // At 100 percent this part would start at 236, beyond its right edge at 235, so there is
    // nothing left to clear.
    fill(context, {BAR_LEFT + 2 + x, BAR_TOP + 1, width - BAR_LEFT, BAR_BOTTOM}, appState.skin.lcdColour);

    // The frame goes over the fills, its corners cut off by two pixels.
    const int right = width - BAR_LEFT;
    // The first point is repeated at the end because a polyline doesn't close itself.
    const platform::Point frame[] = {
        {BAR_LEFT, BAR_TOP + 2}, {BAR_LEFT + 2, BAR_TOP},    {right - 2, BAR_TOP},    {right, BAR_TOP + 2},
        {right, BAR_BOTTOM - 2}, {right - 2, BAR_BOTTOM},    {BAR_LEFT + 2, BAR_BOTTOM}, {BAR_LEFT, BAR_BOTTOM - 2},
        {BAR_LEFT, BAR_TOP + 2},
    };
    platform::drawPolyline(context, frame, int(std::size(frame)));

    // The context gets its own font back before it is released, so that the skin's font doesn't
    // stay selected in it.
    if (previousFont) platform::selectFont(context, previousFont);
    platform::releaseContext(context);
}

// Besides painting, this corrects the stored volume and passes it on to playback, so a change of
// volume takes effect by drawing the bar in this mode.
void drawVolumeBar(platform::Window* pane) {
    platform::DrawContext* context = paneSurface(pane);
    if (!context) return;
    const SkinResources& skin = appState.skin;
    const int width = platform::clientRect(pane).width();
    platform::drawPicture(context, skin.volDownBitmap, VOLUME_DOWN_AT.x, VOLUME_DOWN_AT.y);
    platform::drawPicture(context, skin.volUpBitmap, width - VOLUME_UP_RIGHT_OFFSET, VOLUME_UP_TOP);

    const int right = width - VOLUME_RIGHT_OFFSET;
    const platform::Point frame[] = {
        {VOLUME_LEFT, BAR_TOP}, {right, BAR_TOP}, {right, BAR_BOTTOM}, {VOLUME_LEFT, BAR_BOTTOM}, {VOLUME_LEFT, BAR_TOP},
    };
    platform::drawPolyline(context, frame, int(std::size(frame)));

    // A reference, so the clamp changes the setting itself: a wheel step from 98 to 103 is stored
    // as 100, and the next step down starts from there.
    int32_t& volume = appState.settings.volume;
    volume = clampInt(volume, 0, VOLUME_MAX);
    // In a pane 240 wide, volume 50 gives x = 197 * 50 / 100 = 98, so black runs from column 18 to
    // 115 and the cleared part starts at 117.
    const int x = (width - VOLUME_SPAN_MARGIN) * volume / VOLUME_MAX;
    fill(context, {VOLUME_LEFT, BAR_TOP + 1, VOLUME_LEFT + x, BAR_BOTTOM}, platform::BLACK);
    // At full volume the black part already ends at the frame, and the cleared part would start
    // beyond it.
    if (volume < VOLUME_MAX) fill(context, {VOLUME_LEFT + 1 + x, BAR_TOP + 1, right, BAR_BOTTOM}, skin.lcdColour);

    platform::releaseContext(context);
    // Comes after the clamp, so playback gets a value from 0 to 100 whatever the setting held
    // before.
    applyVolume(volume);
}

// Shows the position as a marker one pixel wide in a square frame, where the progress bar fills up
// to it. Both take the percentage and the times from the same stream state.
void drawSeekBar(platform::Window* pane) {
    platform::DrawContext* context = paneSurface(pane);
    if (!context) return;
    const platform::Rect bounds = platform::clientRect(pane);
    const int width = bounds.width();
    platform::Font* previousFont = platform::selectFont(context, appState.skin.largeFont);
    drawTimes(context, bounds);

    const int right = width - BAR_LEFT;
    const platform::Point frame[] = {
        {BAR_LEFT, BAR_TOP}, {right, BAR_TOP}, {right, BAR_BOTTOM}, {BAR_LEFT, BAR_BOTTOM}, {BAR_LEFT, BAR_TOP},
    };
    platform::drawPolyline(context, frame, int(std::size(frame)));
    // The whole inside is cleared each time, which removes the marker from its last place; the
    // fill stays within the frame drawn before it.
    fill(context, {BAR_LEFT + 1, BAR_TOP + 1, right, BAR_BOTTOM}, appState.skin.lcdColour);

    // A position just past the start still shows its marker.
    const StreamState& stream = appState.streamState;
    int percent = percentPlayed(stream);
    // Five seconds into a track of 1000 s is 0 percent, which would leave the bar empty; it is
    // shown at 1 percent instead.
    if (percent == 0 && stream.positionSec != 0) percent = 1;
    if (percent != 0) {
        // In a pane 240 wide, 1 percent puts the marker in column 8 and 50 percent in column 120.
        // At 100 percent it falls on column 235, the right side of the frame.
        const int x = (width - BAR_SPAN_MARGIN) * percent / 100;
        fill(context, {BAR_LEFT + 1 + x, BAR_TOP + 1, BAR_LEFT + 2 + x, BAR_BOTTOM}, platform::BLACK);
    }

    if (previousFont) platform::selectFont(context, previousFont);
    platform::releaseContext(context);
}

// From an hour on, the hours are counted as a duration (24-hour form, going on past 24),
// never as a clock's 12-hour face.
void formatDuration(int32_t seconds, std::u16string_view minutesPicture, std::u16string_view hoursPicture,
                    platform::Text256& out) {
    // A remaining time below zero (a position past a misjudged length) shows as nothing left.
    if (seconds < 0) seconds = 0;
    if (seconds >= SECONDS_PER_HOUR) {
        // 3725 s is split into 1 hour, 62 % 60 = 2 minutes and 5 seconds, shown as 1:02:05.
        platform::formatTime(seconds / SECONDS_PER_HOUR, seconds / 60 % 60, seconds % 60, hoursPicture, out);
    } else {
        // Below an hour the minutes need no remainder: 3599 s gives 59 and 59, and one second more
        // takes the other branch.
        platform::formatTime(0, seconds / 60, seconds % 60, minutesPicture, out);
    }
}

}  // namespace

void formatElapsed(int32_t seconds, platform::Text256& out) {
    formatDuration(seconds, u"m':'ss", u"H':'mm':'ss", out);
}

void formatRemaining(int32_t seconds, platform::Text256& out) {
    // The minus is quoted text in the picture, not the sign of the number, so a remaining time of
    // zero shows as -0:00.
    formatDuration(seconds, u"'-'m':'ss", u"'-'H':'mm':'ss", out);
}

void drawTrackPane(platform::Window* pane, bool erase) {
    const Playlist& playlist = appState.playlist;
    // The earlier release numbers the file by its place in the folder, not in the play order.
    int number = playlist.position + 1;
    // The order gives the place in the folder: at position 2 with order[2] = 7, the number shown
    // is 8. Without an order, or with a position outside the list, the play position is kept, so
    // the array isn't read out of bounds.
    if (VARIANT.playlistFromFolder && playlist.order && playlist.position >= 0 && playlist.position < playlist.count)
        number = playlist.order[playlist.position] + 1;
    // Two 32-bit numbers at their longest, the text between them and the terminator take 27
    // characters.
    char position[32];
    std::snprintf(position, sizeof position, "%d of %d", number, int(playlist.count));
    platform::Text256 positionText;
    positionText.assignAscii(position);

    platform::DrawContext* context = paneSurface(pane);
    if (!context) return;
    // Must come before all the drawing below, which it would cover.
    if (erase) fillPane(pane, appState.skin.lcdColour);
    const SkinResources& skin = appState.skin;
    const Settings& settings = appState.settings;
    const platform::Rect bounds = platform::clientRect(pane);
    const int width = bounds.width();

    // A symbol is only ever drawn here, not removed, so after repeat or shuffle is switched off
    // the pane has to be erased for the old symbol to go.
    if (settings.repeat == REPEAT_ONE)
        platform::drawPicture(context, skin.repeatOneBitmap, width - REPEAT_RIGHT_OFFSET, SYMBOL_TOP);
    if (settings.repeat == REPEAT_ALL)
        platform::drawPicture(context, skin.repeatAllBitmap, width - REPEAT_RIGHT_OFFSET, SYMBOL_TOP);
    if (settings.shuffle != 0) platform::drawPicture(context, skin.shuffleBitmap, width - SHUFFLE_RIGHT_OFFSET, SYMBOL_TOP);

    // Keeps the font the context came with. The result of the next selection is ignored on
    // purpose: it would be the small font, and restoring that would be wrong.
    platform::Font* previousFont = platform::selectFont(context, skin.smallFont);
    platform::drawText(context, positionText.view(), bounds, platform::TEXT_LEFT | platform::TEXT_TOP);

    platform::selectFont(context, skin.largeFont);
    // The pane is split into four rows, the top one for the position and symbols; with a height of
    // 80 the tags start at 20, 40 and 60.
    const int quarter = bounds.height() / 4;
    const platform::Text256* tags[] = {&appState.tags.title, &appState.tags.artist, &appState.tags.album};
    for (int line = 0; line < 3; ++line) {
        // A copy is fitted to the pane, so the full tag stays in the application state for the
        // next drawing.
        platform::Text256 shown = *tags[line];
        fitTextToWidth(shown, width - TAG_MARGIN);
        const platform::Rect place{0, quarter * (line + 1), width, bounds.bottom};
        platform::drawText(context, shown.view(), place, platform::TEXT_CENTRE | platform::TEXT_TOP);
    }

    if (previousFont) platform::selectFont(context, previousFont);
    platform::releaseContext(context);
}

// Paints one bar at most, as the screen has a single value; on other screens an erased pane stays
// empty.
void drawPlayBar(platform::Window* pane, bool erase) {
    if (erase) fillPane(pane, appState.skin.lcdColour);
    if (appState.screen == SCREEN_PLAYING) drawProgressBar(pane);
    if (appState.screen == SCREEN_VOLUME) drawVolumeBar(pane);
    if (appState.screen == SCREEN_SEEK) drawSeekBar(pane);
}

void drawAboutPane(platform::Window* pane) {
    platform::DrawContext* context = paneSurface(pane);
    if (!context) return;
    const platform::Rect bounds = platform::clientRect(pane);
    // The margin is taken off at both top and bottom: a height of 140 gives a spacing of 30, with
    // lines at 10, 40, 70 and 100.
    const int spacing = (bounds.height() - 2 * ABOUT_TOP) / ABOUT_LINES;
    const std::u16string_view lines[ABOUT_LINES] = {VARIANT.aboutVersion, ABOUT_MAKER, ABOUT_RIGHTS, ABOUT_ADDRESS};

    platform::Font* previousFont = platform::selectFont(context, appState.skin.largeFont);
    for (int line = 0; line < ABOUT_LINES; ++line) {
        const platform::Rect place{0, ABOUT_TOP + line * spacing, bounds.width(), bounds.bottom};
        platform::drawText(context, lines[line], place, platform::TEXT_CENTRE | platform::TEXT_TOP);
    }
    if (previousFont) platform::selectFont(context, previousFont);
    platform::releaseContext(context);
}

namespace {

// These two fit the drawing functions to the handler's callback, which passes just the pane. They
// ask for no erase, so they paint over what the pane already shows.
void drawTrackPaneAsPainted(platform::Window* pane) { drawTrackPane(pane, false); }
void drawPlayBarAsPainted(platform::Window* pane) { drawPlayBar(pane, false); }

}  // namespace

intptr_t trackWindowHandler(platform::Window* window, uint32_t type, uintptr_t first, intptr_t second) {
    // The three handlers differ just in the function that paints; every message goes to the shared
    // handler unchanged.
    return handleLcdPaneEvent(window, type, first, second, drawTrackPaneAsPainted);
}

intptr_t playWindowHandler(platform::Window* window, uint32_t type, uintptr_t first, intptr_t second) {
    return handleLcdPaneEvent(window, type, first, second, drawPlayBarAsPainted);
}

intptr_t aboutWindowHandler(platform::Window* window, uint32_t type, uintptr_t first, intptr_t second) {
    return handleLcdPaneEvent(window, type, first, second, drawAboutPane);
}
