// The track pane, the play bar in its three modes and the About pane, read back by pixels.
#include "display/now_playing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_state.h"
#include "display/skin.h"
#include "display/slide.h"
#include "menus/menus.h"
#include "platform/draw.h"
#include "platform/text.h"
#include "tests/device.h"

namespace {

// Puts the track, play and About panes into chosen states through appState, has them drawn and
// judges the result from the framebuffer. The fixture starts a player and shows its panes;
// drawBar() then sets the screen and times and draws directly. Bars are checked along one pixel
// row, turned into black and LCD columns, while text is compared with a reference drawn in the
// same font. The references are painted over the pane under test, so the player's own drawing has
// to be captured before them.
constexpr platform::Point PLAY_ORIGIN{PLAY_PANE_RECT.left, PLAY_PANE_RECT.top};
constexpr platform::Point TRACK_ORIGIN{TRACK_PANE_RECT.left, TRACK_PANE_RECT.top};
constexpr int BAR_ROW = 9;  // a row inside every bar

// Read from the skin on each call, so it needs a started player.
platform::Colour lcd() { return appState.skin.lcdColour; }

// Takes pane coordinates, in which the expected columns below are written, and turns them into
// display pixels.
platform::Colour playPixel(int x, int y) { return device::pixel(PLAY_ORIGIN.x + x, PLAY_ORIGIN.y + y); }

using device::capture;

bool anyNotLcd(const platform::Rect& screenRect) {
    // Packed once into the framebuffer's own form; a single pixel of any other shade then counts
    // as drawing.
    const uint32_t background = platform::pixelOf(lcd());
    for (uint32_t pixel : capture(screenRect))
        if (pixel != background) return true;
    return false;
}

// What a line of text looks like on the LCD, drawn here for comparison.
std::vector<uint32_t> referenceText(platform::Window* pane, platform::Font* font, std::u16string_view text,
                                    const platform::Rect& place, uint32_t flags, const platform::Rect& screenRect) {
    // Wipes the whole pane, so whatever the caller wants to compare must be captured already.
    fillPane(pane, lcd());
    platform::DrawContext* context = platform::getWindowContext(pane);
    // Gives the cells behind the letters the same colour as the fill, as a different one would
    // show up in the comparison.
    platform::setTextBackgroundColour(context, lcd());
    platform::selectFont(context, font);
    platform::drawText(context, text, place, flags);
    platform::releaseContext(context);
    return capture(screenRect);
}

class NowPlaying : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(device::start());
        showNowPlaying();
        // Handles what showing the panes left ready. From here on the fixture's tests draw by
        // direct calls and let no time pass, so no timer redraws between a drawing and its check.
        device::settle();
        play = paneWindow(PANE_PLAY);
        track = paneWindow(PANE_TRACK);
    }

    void drawBar(int32_t screen, int32_t positionSec, int32_t lengthSec, PaneFill fill) {
        appState.screen = screen;
        appState.streamState.positionSec = positionSec;
        appState.streamState.lengthSec = lengthSec;
        drawPlayBar(play, fill);
    }

    // The columns of the bar row, from x = first to last, as black (true) or LCD (false).
    std::vector<bool> blackColumns(int first, int last) {
        std::vector<bool> columns;
        for (int x = first; x <= last; ++x) {
            platform::Colour colour = playPixel(x, BAR_ROW);
            // A third colour fails here with its column named, and is then recorded as not black.
            EXPECT_TRUE(colour == platform::BLACK || colour == lcd()) << "column " << x;
            columns.push_back(colour == platform::BLACK);
        }
        return columns;
    }

    platform::Window* play = nullptr;
    platform::Window* track = nullptr;
};

// Black from `from` up to `to` (inclusive) and LCD elsewhere between first and last.
std::vector<bool> blackBetween(int first, int last, int from, int to) {
    // A range with from above to, such as 1 to 0, gives no black at all; that is how the tests
    // describe an empty bar.
    std::vector<bool> columns;
    for (int x = first; x <= last; ++x) columns.push_back(x >= from && x <= to);
    return columns;
}

TEST(TimeTexts, MinutesAndSecondsAndHours) {
    struct Case {
        int32_t seconds;
        const char16_t* elapsed;
        const char16_t* remaining;
    };
    // Both texts are made from the same number, so the second is the first with a minus sign. 3725
    // is 1 hour, 2 minutes and 5 seconds; minutes are padded to two digits only behind an hour,
    // and a negative time shows as zero.
    const Case cases[] = {
        {0, u"0:00", u"-0:00"},       {187, u"3:07", u"-3:07"},          {173, u"2:53", u"-2:53"},
        {3599, u"59:59", u"-59:59"},  {3600, u"1:00:00", u"-1:00:00"},   {3725, u"1:02:05", u"-1:02:05"},
        {-5, u"0:00", u"-0:00"},
        // Hours count on as a duration: no 12-hour face, and on past a day.
        {13 * 3600, u"13:00:00", u"-13:00:00"}, {12 * 3600 + 1, u"12:00:01", u"-12:00:01"},
        {25 * 3600 + 61, u"25:01:01", u"-25:01:01"}, {100 * 3600, u"100:00:00", u"-100:00:00"},
    };
    for (const Case& test : cases) {
        platform::Text256 elapsed;
        platform::Text256 remaining;
        formatElapsed(test.seconds, elapsed);
        formatRemaining(test.seconds, remaining);
        EXPECT_EQ(elapsed.view(), std::u16string_view(test.elapsed)) << test.seconds;
        EXPECT_EQ(remaining.view(), std::u16string_view(test.remaining)) << test.seconds;
    }
}

// The timer redraws without erasing; a time text that gets narrower must leave nothing of the
// wider one, in the progress bar and the seek bar alike: each redraw looks like a fresh one.
TEST_F(NowPlaying, ANarrowerTimeTextLeavesNothingOfTheWiderOne) {
    struct Case {
        int32_t lengthSec;
        int32_t before;
        int32_t after;
    };
    const Case cases[] = {
        {600, 0, 1},            // -10:00, then -9:59
        {3600, 0, 1},           // -1:00:00, then -59:59
        {36000, 3599, 3600},    // 59:59 beside -9:00:01, then 1:00:00 beside -9:00:00
        {4000, 3700, 3599},     // a seek back: 1:01:40, then 59:59
    };
    const platform::Rect line = offsetRect(platform::Rect{0, 14, 160, 30}, PLAY_ORIGIN.x, PLAY_ORIGIN.y);
    for (const int32_t screen : {SCREEN_PLAYING, SCREEN_SEEK}) {
        for (const Case& test : cases) {
            SCOPED_TRACE(std::to_string(screen) + ": " + std::to_string(test.before) + " then " +
                         std::to_string(test.after) + " of " + std::to_string(test.lengthSec));
            drawBar(screen, test.after, test.lengthSec, PaneFill::FillFirst);
            const std::vector<uint32_t> fresh = capture(line);
            drawBar(screen, test.before, test.lengthSec, PaneFill::FillFirst);
            ASSERT_NE(capture(line), fresh);
            drawBar(screen, test.after, test.lengthSec, PaneFill::DrawOver);
            EXPECT_TRUE(capture(line) == fresh);
        }
    }
}

// The progress bar (columns 6 to 154 of a 200 s track) and the volume bar (18, the frame's left
// column, to 134): black up to the share drawn, drawn on a fresh pane or over the bar of another
// value as the timer and the wheel draw it, the frame with its cut corners over the fills.
TEST_F(NowPlaying, ProgressAndVolumeBarsShowTheirShareInsideTheFrame) {
    constexpr int32_t FRESH = -1;
    struct Case {
        int32_t screen;
        int32_t before;  // the value whose bar was there (filled first); FRESH: an empty pane
        int32_t value;   // the position in seconds, or the volume
        PaneFill fill;   // how `value` is drawn
        int32_t stored;  // the volume it is kept as
        int lastBlack;   // below the bar's first column: no black
    };
    const Case cases[] = {
        {SCREEN_PLAYING, FRESH, 0, PaneFill::FillFirst, 0, 5},
        {SCREEN_PLAYING, FRESH, 100, PaneFill::FillFirst, 0, 79},
        {SCREEN_PLAYING, FRESH, 200, PaneFill::FillFirst, 0, 154},
        {SCREEN_PLAYING, FRESH, 300, PaneFill::FillFirst, 0, 154},  // beyond the length
        {SCREEN_PLAYING, 200, 100, PaneFill::DrawOver, 0, 80},      // a step down keeps the column after its end
        {SCREEN_PLAYING, 0, 100, PaneFill::DrawOver, 0, 79},
        {SCREEN_VOLUME, FRESH, 0, PaneFill::DrawOver, 0, 18},
        {SCREEN_VOLUME, FRESH, 50, PaneFill::DrawOver, 50, 75},
        {SCREEN_VOLUME, FRESH, 100, PaneFill::DrawOver, 100, 134},
        {SCREEN_VOLUME, FRESH, 150, PaneFill::DrawOver, 100, 134},  // clamped
        {SCREEN_VOLUME, FRESH, -5, PaneFill::DrawOver, 0, 18},
        {SCREEN_VOLUME, 49, 50, PaneFill::DrawOver, 50, 75},
        {SCREEN_VOLUME, 51, 50, PaneFill::DrawOver, 50, 76},  // a step down ends one column further
    };
    for (const Case& test : cases) {
        const bool volume = test.screen == SCREEN_VOLUME;
        SCOPED_TRACE(std::string(volume ? "volume " : "progress ") + std::to_string(test.before) + " then " +
                     std::to_string(test.value));
        auto draw = [&](int32_t value, PaneFill fill) {
            if (volume) appState.settings.volume = value;
            drawBar(test.screen, volume ? 0 : value, volume ? 0 : 200, fill);
        };
        fillPane(play, lcd());
        if (test.before != FRESH) draw(test.before, PaneFill::FillFirst);
        draw(test.value, test.fill);
        const int first = volume ? 18 : 6;
        const int last = volume ? 134 : 154;
        EXPECT_EQ(blackColumns(first, last), blackBetween(first, last, first, test.lastBlack));
        EXPECT_PIXEL(PLAY_ORIGIN.x + last + 1, PLAY_ORIGIN.y + BAR_ROW, platform::BLACK);
        if (volume) {
            EXPECT_EQ(appState.settings.volume, test.stored);
        } else {
            EXPECT_PIXEL(PLAY_ORIGIN.x + 5, PLAY_ORIGIN.y + BAR_ROW, platform::BLACK);
            EXPECT_PIXEL(PLAY_ORIGIN.x + 80, PLAY_ORIGIN.y + 5, platform::BLACK);
            EXPECT_PIXEL(PLAY_ORIGIN.x + 80, PLAY_ORIGIN.y + 13, platform::BLACK);
            EXPECT_PIXEL(PLAY_ORIGIN.x + 5, PLAY_ORIGIN.y + 5, lcd());
            EXPECT_PIXEL(PLAY_ORIGIN.x + 157, PLAY_ORIGIN.y + BAR_ROW, lcd());
        }
    }
}

TEST_F(NowPlaying, SeekMarker) {
    struct Case {
        int32_t positionSec;
        int32_t lengthSec;
        int marker;  // -1: none
    };
    const Case cases[] = {{0, 1000, -1}, {1, 1000, 7}, {19, 1000, 7}, {20, 1000, 8},
                          {500, 1000, 80}, {1000, 1000, 155}, {0, 0, -1}, {5, 0, 7}};
    for (const Case& test : cases) {
        drawBar(SCREEN_SEEK, test.positionSec, test.lengthSec, PaneFill::FillFirst);
        const int last = test.marker == 155 ? 155 : 154;
        EXPECT_EQ(blackColumns(6, last), blackBetween(6, last, test.marker, test.marker))
            << test.positionSec << " of " << test.lengthSec;
    }
}

TEST_F(NowPlaying, EmptyTrackShowsNoProgressAndZeroTimes) {
    drawBar(SCREEN_PLAYING, 0, 0, PaneFill::FillFirst);
    EXPECT_EQ(blackColumns(6, 154), blackBetween(6, 154, 1, 0));

    // The times stand at the bottom of the band from x = 5 to 155.
    platform::Text256 elapsed;
    platform::Text256 remaining;
    formatElapsed(0, elapsed);
    formatRemaining(0, remaining);
    const uint32_t flags = platform::TEXT_BOTTOM | platform::TEXT_SINGLE_LINE;
    const platform::Rect band{5, 0, 155, 30};
    const platform::Rect screen = offsetRect(platform::Rect{0, 14, 160, 30}, PLAY_ORIGIN.x, PLAY_ORIGIN.y);
    std::vector<uint32_t> drawn = capture(screen);
    fillPane(play, lcd());
    platform::DrawContext* context = platform::getWindowContext(play);
    platform::setTextBackgroundColour(context, lcd());
    platform::selectFont(context, appState.skin.largeFont);
    platform::drawText(context, u"0:00", band, flags | platform::TEXT_LEFT);
    platform::drawText(context, u"-0:00", band, flags | platform::TEXT_RIGHT);
    platform::releaseContext(context);
    EXPECT_TRUE(drawn == capture(screen));
}

TEST_F(NowPlaying, TrackPanePositionSymbolsAndCutTitle) {
    appState.playlist.count = 12;
    appState.playlist.position = 0;
    appState.settings.repeat = REPEAT_ONE;
    appState.settings.shuffle = 1;
    const std::u16string title = u"A title that is far too wide to stand in the track pane at all";
    appState.tags.title.assign(title);
    drawTrackPane(track, PaneFill::FillFirst);

    const platform::Rect repeatSymbol = offsetRect(platform::Rect{130, 4, 141, 11}, TRACK_ORIGIN.x, TRACK_ORIGIN.y);
    const platform::Rect shuffleSymbol = offsetRect(platform::Rect{145, 4, 156, 11}, TRACK_ORIGIN.x, TRACK_ORIGIN.y);
    EXPECT_TRUE(anyNotLcd(repeatSymbol));
    EXPECT_TRUE(anyNotLcd(shuffleSymbol));

    // The stored title keeps its text; the drawn one fits 150 pixels, centred.
    EXPECT_EQ(appState.tags.title.view(), title);
    const int top = TRACK_ORIGIN.y + 19;
    EXPECT_TRUE(anyNotLcd({TRACK_ORIGIN.x + 5, top, TRACK_ORIGIN.x + 155, top + 15}));
    EXPECT_FALSE(anyNotLcd({TRACK_ORIGIN.x, top, TRACK_ORIGIN.x + 5, top + 15}));
    EXPECT_FALSE(anyNotLcd({TRACK_ORIGIN.x + 155, top, TRACK_ORIGIN.x + 160, top + 15}));

    const platform::Rect positionArea = offsetRect(platform::Rect{0, 0, 100, 12}, TRACK_ORIGIN.x, TRACK_ORIGIN.y);
    const std::vector<uint32_t> drawn = capture(positionArea);
    EXPECT_TRUE(drawn == referenceText(track, appState.skin.smallFont, u"1 of 12", {0, 0, 160, 78}, 0, positionArea));

    appState.settings.repeat = REPEAT_OFF;
    appState.settings.shuffle = 0;
    drawTrackPane(track, PaneFill::FillFirst);
    EXPECT_FALSE(anyNotLcd(repeatSymbol));
    EXPECT_FALSE(anyNotLcd(shuffleSymbol));
}

TEST(AboutPane, ShowsTheVersionFirstAndThreeMoreLines) {
    ASSERT_TRUE(device::start());
    showAbout();
    device::settle();
    platform::Window* about = paneWindow(PANE_ABOUT);
    drawAboutPane(about);

    const platform::Point origin{ABOUT_PANE_RECT.left, ABOUT_PANE_RECT.top};
    // Four lines, 22 rows apart and each checked over 15 rows. This shows that something is drawn
    // there, not what it says.
    for (int top : {10, 32, 54, 76})
        EXPECT_TRUE(anyNotLcd(offsetRect(platform::Rect{0, top, 160, top + 15}, origin.x, origin.y))) << top;

    const platform::Rect firstLine = offsetRect(platform::Rect{0, 10, 160, 25}, origin.x, origin.y);
    const std::vector<uint32_t> drawn = capture(firstLine);
    // Comes last because it wipes the pane, including the three lines checked above. The text's
    // rectangle reaches down to 108, but only the first line's rows are compared.
    EXPECT_TRUE(drawn == referenceText(about, appState.skin.largeFont, u"Ravu V1.04", {0, 10, 160, 108},
                                       platform::TEXT_CENTRE, firstLine));
}

}  // namespace
