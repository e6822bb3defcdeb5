// The earlier release built from the same sources: its name, its key, its button row above
// the wheel and its unsorted list.
#include "app/variant.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/app_state.h"
#include "app/shell.h"
#include "display/skin.h"
#include "platform/list_control.h"
#include "platform/registry.h"
#include "platform/virtual/virtual_host.h"
#include "platform/window.h"
#include "tests/app/registry_rows.h"
#include "tests/device.h"
#include "tests/display/picture_on_screen.h"

namespace {

// Starts the whole player through the device harness and checks what sets this build apart: where
// its controls lie and which pictures stand there, the title and registry key it goes by, and a
// list that keeps the order of insertion. Each test makes its own device::start(), so none leans
// on state left by another. The registry test changes a setting in memory, quits in order and then
// reads back what was stored.
TEST(Tiko, ButtonRowAboveTheWheel) {
    ASSERT_TRUE(device::start());
    const ControlRegions& regions = appState.regions;
    EXPECT_EQ(regions.wheel, (platform::Rect{60, 195, 180, 315}));
    EXPECT_EQ(regions.back, (platform::Rect{22, 150, 62, 190}));
    EXPECT_EQ(regions.menu, (platform::Rect{74, 150, 114, 190}));
    EXPECT_EQ(regions.playPause, (platform::Rect{126, 150, 166, 190}));
    EXPECT_EQ(regions.forward, (platform::Rect{178, 150, 218, 190}));
    EXPECT_EQ(regions.centre, (platform::Rect{105, 240, 135, 270}));

    // The regions that must contain the point; two nulls mean that it lies on no control.
    struct HitCase {
        platform::Point point;
        const platform::Rect* inside;
        const platform::Rect* alsoInside;
    };
    const HitCase hits[] = {
        {{120, 255}, &regions.wheel, &regions.centre},
        {{140, 170}, &regions.playPause, nullptr},
        {{120, 170}, nullptr, nullptr},
    };
    // Each point is tried against all six regions, so a wrong hit fails as well as a missed one.
    const platform::Rect* all[] = {&regions.wheel, &regions.back, &regions.menu, &regions.playPause, &regions.forward, &regions.centre};
    for (const HitCase& hit : hits) {
        for (const platform::Rect* region : all) {
            // A null never equals a region's address, so (120, 170), in the gap between menu (ends
            // at 114) and playPause (starts at 126), expects six misses.
            bool expected = region == hit.inside || region == hit.alsoInside;
            EXPECT_EQ(region->contains(hit.point.x, hit.point.y), expected)
                << "(" << hit.point.x << ", " << hit.point.y << ") in region " << (region - all[0]);
        }
    }

    expectPictureOnScreen("IDB_ROTARY", 60, 195, BODY_COLOUR_CLASSIC);
    expectPictureOnScreen("IDB_BACK", 22, 150, BODY_COLOUR_CLASSIC);
    expectPictureOnScreen("IDB_MENU", 74, 150, BODY_COLOUR_CLASSIC);
    expectPictureOnScreen("IDB_PLAYPAUSE", 126, 150, BODY_COLOUR_CLASSIC);
    expectPictureOnScreen("IDB_FORWARD", 178, 150, BODY_COLOUR_CLASSIC);
    EXPECT_PIXEL(120, 4, (platform::Colour{4, 4, 4})) << "the LCD frame keeps its place";
}

TEST(Tiko, ItsOwnNameAndKey) {
    ASSERT_TRUE(device::start());
    EXPECT_TRUE(appState.titleText.equals(u"Tiko"));
    EXPECT_EQ(platform::virtual_host::displayState().title, "Tiko");
    EXPECT_EQ(platform::findTopLevelWindow(MAIN_WINDOW_CLASS, u"Tiko"), appState.mainWindow);
    EXPECT_EQ(platform::findTopLevelWindow(MAIN_WINDOW_CLASS, u"Ravu"), nullptr) << "a running Tiko is not a Ravu";

    // Changed in memory alone; the 64 read back below has to be stored after this line.
    appState.settings.volume = 64;
    platform::sendEvent(appState.mainWindow, platform::EVENT_COMMAND, platform::makeCommand(CMD_QUIT, 0), 0);
    // The harness marks the player as ended in settle(), so running() would still be true without
    // this.
    device::settle();
    EXPECT_FALSE(device::running());
    EXPECT_EQ(registry_rows::valuesOf(platform::registryPath(), "Software\\Ombrelune\\Tiko").size(), 7u);
    EXPECT_EQ(registry_rows::valuesOf(platform::registryPath(), "Software\\Ombrelune\\Ravu"), std::vector<registry_rows::Row>{});
    int32_t volume = 0;
    EXPECT_TRUE(device::readNumber(u"Software\\Ombrelune\\Tiko", u"Volume", volume));
    EXPECT_EQ(volume, 64);
}

TEST(Tiko, TheListPaneDoesNotSort) {
    ASSERT_TRUE(device::start());
    platform::Window* list = device::listPane();
    platform::listRemoveAll(list);
    // Added in descending order on purpose: a sorting list would answer a, b.
    platform::listAddSorted(list, u"b");
    platform::listAddSorted(list, u"a");
    EXPECT_EQ(device::listRows(), (std::vector<std::u16string>{u"b", u"a"}));
}

}  // namespace
