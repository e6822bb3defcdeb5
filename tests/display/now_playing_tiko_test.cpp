// The earlier release numbers the track by the file's place in the folder, and names itself in
// the About pane and the main menu's title.
#include "display/now_playing.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/app_state.h"
#include "display/skin.h"
#include "menus/menus.h"
#include "platform/draw.h"
#include "platform/types.h"
#include "platform/window.h"
#include "tests/device.h"

namespace {

using device::capture;

// Draws the track pane three times with different playlist orders and compares the pixels of its
// number, so the test depends on which file is shown and not on the shape of the digits.
TEST(TikoTrackPane, NumberIsTheFilesPlaceInTheFolder) {
    ASSERT_TRUE(device::start());
    EXPECT_EQ(appState.titleText.view(), u"Tiko");
    showNowPlaying();
    device::settle();
    platform::Window* track = paneWindow(PANE_TRACK);
    // The pane's top left 100 by 12 pixels, moved from pane to screen coordinates because capture
    // reads the screen.
    const platform::Rect numberArea =
        offsetRect(platform::Rect{0, 0, 100, 12}, TRACK_PANE_RECT.left, TRACK_PANE_RECT.top);

    // Shuffled: the third file of the folder plays first and is shown as "3 of 3".
    int32_t shuffled[] = {2, 0, 1};
    appState.playlist.order = shuffled;
    appState.playlist.count = 3;
    appState.playlist.position = 0;
    drawTrackPane(track, PaneFill::FillFirst);
    const std::vector<uint32_t> first = capture(numberArea);

    // Position 2 now holds file 2, the same file that position 0 held when shuffled. A number
    // taken from the position would change from 1 to 3 here; one taken from the file stays 3.
    int32_t inOrder[] = {0, 1, 2};
    appState.playlist.order = inOrder;
    appState.playlist.position = 2;
    drawTrackPane(track, PaneFill::FillFirst);
    EXPECT_TRUE(first == capture(numberArea));

    // File 0 must look different. Without this check the test would also pass if no number were
    // drawn at all.
    appState.playlist.position = 0;
    drawTrackPane(track, PaneFill::FillFirst);
    EXPECT_FALSE(first == capture(numberArea));

    // The order points at arrays local to this test, while appState outlives them.
    appState.playlist.order = nullptr;
    appState.playlist.count = 0;
}

TEST(TikoAboutPane, FirstLineNamesTheEarlierRelease) {
    ASSERT_TRUE(device::start());
    showAbout();
    device::settle();
    platform::Window* about = paneWindow(PANE_ABOUT);
    const platform::Rect firstLine = offsetRect(platform::Rect{0, 10, 160, 25}, ABOUT_PANE_RECT.left, ABOUT_PANE_RECT.top);
    // Taken before the reference is drawn, since that covers the same pane.
    const std::vector<uint32_t> drawn = capture(firstLine);

    platform::DrawContext* context = platform::getWindowContext(about);
    platform::Brush* lcd = platform::createSolidBrush(appState.skin.lcdColour);
    platform::fillRect(context, platform::clientRect(about), lcd);
    platform::setTextBackgroundColour(context, appState.skin.lcdColour);
    platform::selectFont(context, appState.skin.largeFont);
    // The text may run down to 108, but only rows 10 to 25 are compared, so the lines below the
    // first don't matter.
    platform::drawText(context, u"Tiko V1.02", {0, 10, 160, 108}, platform::TEXT_CENTRE);
    platform::releaseContext(context);
    platform::deleteBrush(lcd);
    EXPECT_TRUE(drawn == capture(firstLine));
}

}  // namespace
