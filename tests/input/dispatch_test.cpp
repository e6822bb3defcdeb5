// Pen, keys and ticks on the virtual device: the wheel on the list, the buttons, holding
// Play/Pause, the keys through the list control, and the idle returns of the play bar.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "platform/draw.h"
#include "platform/host.h"
#include "platform/list_control.h"
#include "platform/system.h"
#include "platform/virtual/virtual_host.h"
#include "platform/window.h"
#include "tests/device.h"
#include "tests/menus/music_tree.h"

using namespace music_tree;

namespace {

class DispatchTest : public PlayerOnTreeTest {
protected:
    // A point of the ring at a whole number of degrees (0 right of the centre, 90 below).
    static platform::Point ringPoint(double degrees, int radius = 50) {
        const device::Ring wheel = ring();
        double radians = degrees / 57.29577951308232;
        return platform::Point{int(std::lround(wheel.centreX + radius * std::cos(radians))),
                               int(std::lround(wheel.centreY + radius * std::sin(radians)))};
    }
    // Moves of 12 degrees: each is one step of the list's 10-degree threshold.
    static std::vector<platform::Point> clockwiseStroke(platform::Point from, int moves) {
        std::vector<platform::Point> points{from};
        for (int move = 1; move <= moves; ++move) points.push_back(ringPoint(-90 + 12 * move));
        return points;
    }
};

// The root holds eight folders. Seven steps move the selection and pause 100 ms each; the
// steps at the last row do nothing, not even pause.
TEST_F(DispatchTest, WheelMovesTheListOneRowPerStepAndClamps) {
    browseTo({});
    ASSERT_EQ(device::listRows().size(), 8u);
    ASSERT_EQ(device::listSelection(), 0);
    const uint32_t before = platform::tickCount();
    device::stroke(clockwiseStroke(ringPoint(-90), 10), 10);
    EXPECT_EQ(device::listSelection(), 7);
    EXPECT_EQ(platform::tickCount() - before, 10u * 10 + 7u * 100);

    // Counter-clockwise back to the top, clamped at row 0.
    std::vector<platform::Point> back{ringPoint(-90)};
    for (int move = 1; move <= 10; ++move) back.push_back(ringPoint(-90 - 12 * move));
    device::stroke(back, 10);
    EXPECT_EQ(device::listSelection(), 0);
}

// The new row is highlighted on the screen during the step's pause, not only after it.
TEST_F(DispatchTest, AWheelStepIsDrawnBeforeItsPause) {
    browseTo({});
    device::settle();
    const std::vector<uint32_t> before(platform::framebuffer(), platform::framebuffer() + 240 * 320);
    device::stroke(clockwiseStroke(ringPoint(-90), 1), 10);
    device::settle();
    ASSERT_EQ(device::listSelection(), 1);
    const std::vector<uint32_t> after(platform::framebuffer(), platform::framebuffer() + 240 * 320);
    ASSERT_NE(after, before);
    EXPECT_EQ(platform::virtual_host::displayState().shownWhileAsleep, after);
}

// Moves that queue up during the pause are dropped: three at once give one row.
TEST_F(DispatchTest, PenEventsQueuedDuringTheListPauseAreDiscarded) {
    browseTo({});
    platform::Point start = ringPoint(-90);
    device::penDown(start.x, start.y);
    for (int move = 1; move <= 3; ++move) {
        platform::Point point = ringPoint(-90 + 12 * move);
        platform::deliverPointer(platform::EVENT_PEN_MOVE, point.x, point.y);
    }
    // The pen-up goes too, so its release never happens.
    platform::Point centre = middleOf(appState.regions.centre);
    platform::deliverPointer(platform::EVENT_PEN_UP, centre.x, centre.y);
    device::settle();
    EXPECT_EQ(device::listSelection(), 1);
    EXPECT_EQ(appState.listMode, LIST_BROWSE);
    EXPECT_EQ(appState.currentFolder.view(), u"\\");
}

TEST_F(DispatchTest, StrokeBegunOnTheCentreOrAButtonNeverTurnsTheWheel) {
    browseTo({});
    const platform::Point starts[] = {middleOf(appState.regions.centre), middleOf(appState.regions.back),
                                      middleOf(appState.regions.menu), middleOf(appState.regions.playPause)};
    for (platform::Point start : starts) {
        SCOPED_TRACE(std::to_string(start.x) + "," + std::to_string(start.y));
        std::vector<platform::Point> points = clockwiseStroke(start, 10);
        points.push_back(ringPoint(45, 55));  // lifted on the ring, where a release does nothing
        device::stroke(points, 10);
        EXPECT_EQ(device::listSelection(), 0);
        EXPECT_EQ(appState.listMode, LIST_BROWSE);
    }
}

TEST_F(DispatchTest, StrokeEndingOnTheCentreSelects) {
    browseTo({});
    platform::Point start = ringPoint(-90);
    device::penDown(start.x, start.y);
    platform::Point turned = ringPoint(-28);
    device::penMove(turned.x, turned.y);  // one step: row 1, "Broken"
    ASSERT_EQ(device::selectedRowText(), u"Broken\t>");
    platform::Point centre = middleOf(appState.regions.centre);
    device::penUp(centre.x, centre.y);
    EXPECT_EQ(appState.currentFolder.view(), u"\\Broken\\");
    EXPECT_EQ(appState.titleText.view(), u"Broken");
}

TEST_F(DispatchTest, MenuGoesBackAndCentreSelects) {
    ASSERT_EQ(appState.listMode, LIST_MAIN);
    chooseRow(u"Settings\t>");
    EXPECT_EQ(appState.listMode, LIST_SETTINGS);
    tapMenu();
    EXPECT_EQ(appState.listMode, LIST_MAIN);
    EXPECT_EQ(device::selectedRowText(), u"Settings\t>");
    tapMenu();  // nothing further back than the main menu
    EXPECT_EQ(appState.listMode, LIST_MAIN);
}

// The release point decides: down on Back, up on Forward skips forward.
TEST_F(DispatchTest, TheReleasePointDecidesTheButton) {
    browseTo({"Album"});
    chooseRow(u"01 One");
    platform::Point back = middleOf(appState.regions.back), forward = middleOf(appState.regions.forward);
    device::penDown(back.x, back.y);
    device::penUp(forward.x, forward.y);
    EXPECT_EQ(appState.playlist.position, 1);
}

TEST_F(DispatchTest, ShortPressOnPlayPauseTogglesAndHoldingItQuitsWithTheSettingsSaved) {
    browseTo({"Slow"});
    chooseRow(u"long");
    platform::Point playPause = middleOf(appState.regions.playPause);
    device::hold(playPause.x, playPause.y, 1500);  // released before the second tick
    EXPECT_TRUE(appState.streamState.paused);
    EXPECT_TRUE(device::running());

    appState.settings.volume = 73;
    device::hold(playPause.x, playPause.y, 2050);  // through the second tick
    EXPECT_FALSE(device::running());
    EXPECT_EQ(device::exitCode(), 0);
    EXPECT_TRUE(appState.streamState.paused);  // the hold didn't toggle
    int32_t volume = 0;
    EXPECT_TRUE(device::readNumber(u"Software\\Ombrelune\\Ravu", u"Volume", volume));
    EXPECT_EQ(volume, 73);
    std::u16string lastPlayed;
    EXPECT_TRUE(device::readString(u"Software\\Ombrelune\\Ravu", u"LastPld", lastPlayed));
    EXPECT_EQ(lastPlayed, u"\\Slow\\");
}

// Up and Down reach the list control, which has the focus; the action key goes on to the
// main window, which toggles pause from any screen.
TEST_F(DispatchTest, KeysMoveTheListAndTheActionKeyReachesTheMainWindow) {
    browseTo({"Slow"});
    chooseRow(u"long");
    tapMenu();
    ASSERT_EQ(appState.screen, SCREEN_LIST);
    tapMenu();
    ASSERT_EQ(device::selectedRowText(), u"Slow\t>");
    device::press(platform::KEY_UP);
    EXPECT_EQ(device::selectedRowText(), u"Odd\t>");
    device::press(platform::KEY_DOWN);
    device::press(platform::KEY_DOWN);
    EXPECT_EQ(device::listSelection(), 7);  // the last row
    device::press(platform::KEY_LEFT);      // no transport keys on a list
    EXPECT_EQ(appState.playlist.position, 0);
    device::press(platform::KEY_SELECT);
    EXPECT_TRUE(appState.streamState.paused);
    device::press(platform::KEY_SELECT);
    EXPECT_FALSE(appState.streamState.paused);
}

TEST_F(DispatchTest, TransportKeysOnTheNowPlayingScreen) {
    browseTo({"Album"});
    chooseRow(u"01 One");
    device::press(platform::KEY_RIGHT);
    EXPECT_EQ(appState.tags.title.view(), u"Two");
    device::press(platform::KEY_LEFT);
    EXPECT_EQ(appState.tags.title.view(), u"One");
}

// The volume bar leaves on the second idle tick, the seek bar on the third.
TEST_F(DispatchTest, VolumeAndSeekDisplaysReturnAfterIdleTicks) {
    browseTo({"Slow"});
    chooseRow(u"long");
    struct Case {
        int screen;
        uint32_t stillShownAt;
        uint32_t goneAt;
    };
    const Case cases[] = {{SCREEN_VOLUME, 1000, 2000}, {SCREEN_SEEK, 2000, 3000}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.screen);
        platform::Point centre = middleOf(appState.regions.centre);
        if (test.screen == SCREEN_VOLUME) {
            device::press(platform::KEY_UP);
        } else {
            device::tap(centre.x, centre.y);  // restarts the timer too
        }
        ASSERT_EQ(appState.screen, test.screen);
        device::advance(test.stillShownAt);
        EXPECT_EQ(appState.screen, test.screen);
        device::advance(test.goneAt - test.stillShownAt);
        EXPECT_EQ(appState.screen, SCREEN_PLAYING);
        EXPECT_FALSE(appState.pen.scrubbing);
    }
}

// The elapsed time is refreshed only by ticks, and a pen-down off the controls every 900 ms
// keeps the next tick away.
TEST_F(DispatchTest, TimerRestartsAtEveryPenDown) {
    browseTo({"Slow"});
    chooseRow(u"long");
    const int before = appState.streamState.positionSec;
    for (int round = 0; round < 4; ++round) {
        device::advance(900);
        device::tap(10, 10);
    }
    EXPECT_EQ(appState.streamState.positionSec, before);
    EXPECT_EQ(appState.timer, TIMER_ID);
    device::advance(1000);
    EXPECT_GE(appState.streamState.positionSec, 4);
}

// With no row selected either direction selects row 0; an empty list stays as it is.
TEST_F(DispatchTest, WheelWithoutASelectedRowSelectsTheFirst) {
    browseTo({});
    for (device::Turn turn : {device::CLOCKWISE, device::COUNTER_CLOCKWISE}) {
        platform::listSetSelection(device::listPane(), -1);
        device::turnWheel(1, turn, 10, ring());
        EXPECT_EQ(device::listSelection(), 0);
    }
    chooseRow(u"Empty\t>");
    device::turnWheel(2, device::CLOCKWISE, 10, ring());
    EXPECT_EQ(device::listSelection(), -1);
}

bool soundWasHeard() {
    for (int16_t sample : platform::virtual_host::capturedAudio()) {
        if (sample != 0) return true;
    }
    return false;
}

// Nothing plays, so whatever the output got is the click.
TEST_F(DispatchTest, ClickOnListStepsAndButtonsOnlyWhileTheClickerIsOn) {
    browseTo({});
    struct Case {
        const char* action;
        int clicker;
        bool heard;
    };
    const Case cases[] = {{"step", 1, true}, {"step", 0, false}, {"menu", 1, true}, {"menu", 0, false},
                          {"clamped step", 1, false}, {"off the controls", 1, false}};
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.action) + " clicker " + std::to_string(test.clicker));
        appState.settings.clicker = test.clicker;
        if (appState.listMode != LIST_BROWSE) tapCentre();  // back into the root listing
        selectRow(0);
        device::advance(100);
        platform::virtual_host::clearCapturedAudio();
        const std::string action = test.action;
        if (action == "step") device::turnWheel(1, device::CLOCKWISE, 10, ring());
        if (action == "menu") tapMenu();
        if (action == "clamped step") device::turnWheel(1, device::COUNTER_CLOCKWISE, 10, ring());
        if (action == "off the controls") device::tap(10, 10);
        device::advance(50);
        EXPECT_EQ(soundWasHeard(), test.heard);
    }
}

// While a track plays, every fifth tick keeps the desktop awake; a paused track doesn't.
TEST_F(DispatchTest, PlayingKeepsTheSystemAwakeOnEveryFifthTick) {
    browseTo({"Slow"});
    chooseRow(u"long");
    int before = platform::virtual_host::displayState().keepAwakeCount;
    device::advance(10000);
    EXPECT_EQ(platform::virtual_host::displayState().keepAwakeCount - before, 2);
    tapPlayPause();
    before = platform::virtual_host::displayState().keepAwakeCount;
    device::advance(10000);
    EXPECT_EQ(platform::virtual_host::displayState().keepAwakeCount, before);
}

}  // namespace
