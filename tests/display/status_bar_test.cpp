// The status bar's gauge, symbol, line and title, and the scroll indicator's thumb, by pixels.
#include "display/status_bar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_state.h"
#include "display/skin.h"
#include "platform/draw.h"
#include "platform/list_control.h"
#include "platform/system_testing.h"
#include "platform/window.h"
#include "tests/device.h"

namespace {

// Starts the player on the test device, sets the state a pane is drawn from, such as the battery,
// the stream, the title or the list's rows, has the pane drawn and reads the pixels back.
// Coordinates in the tests count from the pane's own corner, and the two origins turn them into
// display pixels. The drawing reads shared state in appState and the list control, so state must
// be set before the draw, and each test starts the device before touching either.
constexpr platform::Point STATUS_ORIGIN{STATUS_PANE_RECT.left, STATUS_PANE_RECT.top};
// The scroll pane's client area lies inside its one-pixel frame.
constexpr platform::Point SCROLL_CLIENT_ORIGIN{SCROLL_PANE_RECT.left + 1, SCROLL_PANE_RECT.top + 1};
// Rows 0 to 106. The thumb's track is rows 1 to 105, which leaves one row free above and below it.
constexpr int SCROLL_CLIENT_HEIGHT = 107;

platform::Colour lcd() { return appState.skin.lcdColour; }
platform::Colour statusPixel(int x, int y) { return device::pixel(STATUS_ORIGIN.x + x, STATUS_ORIGIN.y + y); }

// Right and bottom are exclusive. One pixel of another colour is enough, so a false answer means
// the whole area is empty.
bool anyNotLcdInStatus(const platform::Rect& rect) {
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            if (statusPixel(x, y) != lcd()) return true;
    return false;
}

TEST(Battery, GaugeWidthAndPercent) {
    struct Case {
        bool available;
        uint8_t reported;
        int percent;
        int blackPixels;
    };
    // The gauge is 15 pixels wide and fractions are dropped: 6 percent gives 0.9 and so no pixel,
    // 7 gives 1.05 and so one, 99 gives 14.85 and so 14. Reports above 100 count as 100, and so
    // does a battery that isn't available, whatever it reports.
    const Case cases[] = {
        {true, 0, 0, 0},      {true, 6, 6, 0},     {true, 7, 7, 1},       {true, 50, 50, 7},
        {true, 99, 99, 14},   {true, 100, 100, 15}, {true, 101, 100, 15}, {true, 255, 100, 15},
        {false, 40, 100, 15},
    };
    ASSERT_TRUE(device::start());
    platform::Window* status = paneWindow(PANE_STATUS);
    for (const Case& test : cases) {
        platform::setBatteryForTests(test.available, test.reported);
        EXPECT_EQ(batteryPercent(), test.percent) << int(test.reported);
        drawStatusBar(status, PaneFill::FillFirst);
        for (int y = 6; y < 12; ++y) {
            for (int x = 140; x < 155; ++x) {
                const bool black = x < 140 + test.blackPixels;
                ASSERT_EQ(statusPixel(x, y), black ? platform::BLACK : lcd())
                    << "battery " << int(test.reported) << " at " << x << ", " << y;
            }
        }
    }
}

TEST(StatusBar, LineAndPlayStateSymbol) {
    ASSERT_TRUE(device::start());
    platform::Window* status = paneWindow(PANE_STATUS);
    const platform::Rect symbol{10, 4, 19, 13};

    drawStatusBar(status, PaneFill::FillFirst);
    for (int x = 0; x < 160; ++x) ASSERT_EQ(statusPixel(x, 19), platform::BLACK) << x;
    EXPECT_FALSE(anyNotLcdInStatus(symbol));

    // The symbol follows these two flags alone, so the test sets them by hand and opens no stream.
    StreamState& stream = appState.streamState;
    stream.loaded = true;
    stream.paused = false;
    drawStatusBar(status, PaneFill::DrawOver);
    EXPECT_TRUE(anyNotLcdInStatus(symbol));
    std::vector<platform::Colour> playing;
    // One row through the square is enough to tell the two symbols apart.
    for (int x = symbol.left; x < symbol.right; ++x) playing.push_back(statusPixel(x, 8));

    // Without clearing, the symbol's square is cleared before the other symbol goes on it.
    stream.paused = true;
    drawStatusBar(status, PaneFill::DrawOver);
    std::vector<platform::Colour> paused;
    for (int x = symbol.left; x < symbol.right; ++x) paused.push_back(statusPixel(x, 8));
    EXPECT_NE(playing, paused);

    // Playback stopped: the redraw that clears removes the symbol, and so does the periodic
    // one that doesn't.
    stream.loaded = false;
    drawStatusBar(status, PaneFill::FillFirst);
    EXPECT_FALSE(anyNotLcdInStatus(symbol));
    // Draws a symbol again first; on the square just cleared, the last check would pass with
    // nothing to remove.
    stream.loaded = true;
    drawStatusBar(status, PaneFill::DrawOver);
    stream.loaded = false;
    drawStatusBar(status, PaneFill::DrawOver);
    EXPECT_FALSE(anyNotLcdInStatus(symbol));
}

TEST(StatusBar, LongTitleIsShortenedInPlace) {
    ASSERT_TRUE(device::start());
    platform::Window* status = paneWindow(PANE_STATUS);
    appState.titleText.assign(u"A folder with a name much too wide for the status bar");
    drawStatusBar(status, PaneFill::FillFirst);
    EXPECT_TRUE(appState.titleText.endsWith(u"..."));
    // 110 pixels is the title's room, columns 25 to 134. The length check that follows rules out a
    // title cut down to the dots alone.
    EXPECT_LE(platform::textExtent(appState.skin.measureDc, appState.titleText.view()).width, 110);
    EXPECT_GT(appState.titleText.length(), 3);

    // Stored back: a later redraw keeps the same text.
    const std::u16string shortened(appState.titleText.view());
    drawStatusBar(status, PaneFill::DrawOver);
    EXPECT_EQ(appState.titleText.view(), shortened);

    appState.titleText.assign(u"Rock");
    drawStatusBar(status, PaneFill::FillFirst);
    EXPECT_EQ(appState.titleText.view(), u"Rock");
    EXPECT_TRUE(anyNotLcdInStatus({25, 0, 135, 19}));
}

// Black rows of the scroll pane's client area, as [top, bottom).
struct Span {
    int top;
    int bottom;
    bool operator==(const Span&) const = default;
};

// Runs from the first black row to the last, so a gap between them would not show: black at 3 and
// 10 alone gives {3, 11}. A column without black stays {-1, -1}.
Span blackRows(int column) {
    Span span{-1, -1};
    for (int y = 0; y < SCROLL_CLIENT_HEIGHT; ++y) {
        const platform::Colour colour = device::pixel(SCROLL_CLIENT_ORIGIN.x + column, SCROLL_CLIENT_ORIGIN.y + y);
        if (colour != platform::BLACK) continue;
        if (span.top < 0) span.top = y;
        span.bottom = y + 1;
    }
    return span;
}

TEST(ScrollIndicator, ThumbTable) {
    struct Case {
        int rows;
        int topRow;
        Span thumb;  // {-1, -1}: no black at all
    };
    // Up to six rows fill the track. With 12 rows the thumb is 52 high and 53 of the track's 105
    // rows stay free; top row 3 is half of the furthest, 6, so half of 53, rounded down to 26,
    // puts the thumb at 1 + 26 = 27. At 601 rows no thumb is drawn.
    const Case cases[] = {
        {0, 0, {1, 106}},    {1, 0, {1, 106}},     {6, 0, {1, 106}},    {7, 0, {1, 90}},   {7, 1, {17, 106}},
        {8, 1, {14, 92}},    {12, 3, {27, 79}},    {12, 6, {54, 106}},  {20, 7, {38, 69}}, {100, 47, {50, 56}},
        {400, 197, {53, 54}}, {601, 0, {-1, -1}},   {601, 300, {-1, -1}},
    };
    ASSERT_TRUE(device::start());
    platform::Window* list = device::listPane();
    platform::Window* scroll = paneWindow(PANE_SCROLL);
    for (const Case& test : cases) {
        platform::listSetRedraw(list, platform::Redraw::Off);
        platform::listRemoveAll(list);
        for (int row = 0; row < test.rows; ++row) platform::listAppend(list, u"row");
        platform::listSetTopRow(list, test.topRow);
        // The thumb is only comparable if the list really stands at the row the case names.
        ASSERT_EQ(platform::listTopRow(list), test.topRow) << test.rows;
        drawScrollIndicator(scroll);
        // The thumb spans the track's width, 1 to 6, and nothing outside the track turns black.
        for (int column = 1; column < 6; ++column)
            EXPECT_EQ(blackRows(column), test.thumb) << test.rows << " rows from " << test.topRow << ", column " << column;
        EXPECT_EQ(blackRows(0), (Span{-1, -1}));
        EXPECT_EQ(blackRows(6), (Span{-1, -1}));
    }
}

TEST(ScrollIndicator, RepaintsOnTheNewColourWhenInvalidated) {
    ASSERT_TRUE(device::start());
    platform::Window* scroll = paneWindow(PANE_SCROLL);
    appState.skin.lcdColour = LCD_COLOUR_BACKLIGHT_ON;
    // The colour and its brush are separate fields, so both change together; the old brush is
    // deleted before its pointer is overwritten.
    platform::deleteBrush(appState.skin.lcdBrush);
    appState.skin.lcdBrush = platform::createSolidBrush(LCD_COLOUR_BACKLIGHT_ON);
    platform::invalidate(scroll, nullptr, platform::Erase::Background);
    // Invalidating only marks the pane; the repaint happens while the device settles, so the
    // pixels are read after it.
    device::settle();
    // Row 0 lies above the track and shows the background, while row 50 lies inside the thumb.
    EXPECT_PIXEL(SCROLL_CLIENT_ORIGIN.x + 3, SCROLL_CLIENT_ORIGIN.y, LCD_COLOUR_BACKLIGHT_ON);
    EXPECT_PIXEL(SCROLL_CLIENT_ORIGIN.x + 3, SCROLL_CLIENT_ORIGIN.y + 50, platform::BLACK);
}

}  // namespace
