// The desktop's controls on the virtual device: Return, Escape and BackSpace, the media keys,
// the mouse's scroll wheel and the requests of the desktop's media controls, each against the
// button, ring step or key it stands for.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "input/dispatch.h"
#include "platform/bus/media_bus.h"
#include "platform/draw.h"
#include "platform/host.h"
#include "platform/list_control.h"
#include "platform/sound/sound.h"
#include "platform/system.h"
#include "platform/virtual/virtual_host.h"
#include "platform/window.h"
#include "tests/device.h"
#include "tests/menus/music_tree.h"

using namespace music_tree;

namespace {

constexpr int MANY_ROWS = 40;

// What a person could tell apart after an input: the screen, the lists, the transport and
// the picture.
struct Snapshot {
    int screen = 0;
    int listMode = 0;
    std::u16string folder;
    std::u16string title;
    std::u16string selectedRow;
    bool loaded = false;
    bool paused = false;
    int playlistPosition = 0;
    std::u16string trackTitle;
    int volume = 0;
    bool scrubbing = false;
    int positionSec = 0;
    bool clicked = false;
    std::vector<uint32_t> picture;
};

bool soundWasHeard() {
    for (int16_t sample : platform::virtual_host::capturedAudio()) {
        if (sample != 0) return true;
    }
    return false;
}

Snapshot snapshot() {
    Snapshot shot;
    shot.screen = appState.screen;
    shot.listMode = appState.listMode;
    shot.folder = std::u16string(appState.currentFolder.view());
    shot.title = std::u16string(appState.titleText.view());
    shot.selectedRow = device::selectedRowText();
    const StreamState& state = appState.streamState;
    shot.loaded = state.loaded;
    shot.paused = state.paused;
    shot.playlistPosition = appState.playlist.position;
    shot.trackTitle = std::u16string(appState.tags.title.view());
    shot.volume = appState.settings.volume;
    shot.scrubbing = appState.pen.scrubbing;
    shot.positionSec = state.positionSec;
    // Music drowns the click: listen only while nothing plays.
    shot.clicked = (!state.loaded || state.paused) && soundWasHeard();
    const uint32_t* pixels = platform::framebuffer();
    shot.picture.assign(pixels, pixels + platform::DISPLAY_WIDTH * platform::DISPLAY_HEIGHT);
    return shot;
}

void expectSame(const Snapshot& actual, const Snapshot& expected) {
    EXPECT_EQ(actual.screen, expected.screen);
    EXPECT_EQ(actual.listMode, expected.listMode);
    EXPECT_EQ(actual.folder, expected.folder);
    EXPECT_EQ(actual.title, expected.title);
    EXPECT_EQ(actual.selectedRow, expected.selectedRow);
    EXPECT_EQ(actual.loaded, expected.loaded);
    EXPECT_EQ(actual.paused, expected.paused);
    EXPECT_EQ(actual.playlistPosition, expected.playlistPosition);
    EXPECT_EQ(actual.trackTitle, expected.trackTitle);
    EXPECT_EQ(actual.volume, expected.volume);
    EXPECT_EQ(actual.scrubbing, expected.scrubbing);
    EXPECT_EQ(actual.positionSec, expected.positionSec);
    EXPECT_EQ(actual.clicked, expected.clicked);
    EXPECT_TRUE(actual.picture == expected.picture) << "the screens differ";
}

struct StartingPoint {
    const char* name;
    std::function<void()> reach;
};

// Three long tracks, so that none ends while a case runs.
void makeLongAlbum(const Tree& tree) {
    const char* titles[] = {"First", "Second", "Third"};
    for (int track = 0; track < 3; ++track)
        copyTitled("long_180s.mp3", tree / ("Three/" + std::to_string(track + 1) + ".mp3"), titles[track]);
}

void playAlbum() {
    browseTo({"Three"});
    chooseRow(u"2");  // not the first, so that Back has somewhere to go
    device::advance(1500);  // a second in, so that Back restarts the track
}

// Every screen mode, with and without a loaded track.
const std::vector<StartingPoint>& setups() {
    static const std::vector<StartingPoint> all = {
        {"main menu", [] {}},
        {"root listing", [] { browseTo({}); }},
        {"album listing", [] {
             browseTo({"Album"});
             selectRow(2);
         }},
        {"settings", [] { chooseRow(u"Settings\t>"); }},
        {"about", [] {
             chooseRow(u"Settings\t>");
             chooseRow(u"About\t>");
         }},
        {"now playing", playAlbum},
        {"paused", [] {
             playAlbum();
             tapPlayPause();
         }},
        {"volume", [] {
             playAlbum();
             device::press(platform::KEY_UP);
         }},
        {"seek", [] {
             playAlbum();
             tapCentre();
         }},
        {"list while playing", [] {
             playAlbum();
             tapMenu();
         }},
        {"about while playing", [] {
             playAlbum();
             for (int level = 0; level < 3; ++level) tapMenu();  // the album, the root, the main menu
             chooseRow(u"Settings\t>");
             chooseRow(u"About\t>");
         }},
    };
    return all;
}

class DesktopControlsTest : public ::testing::Test {
protected:
    Tree tree;
    void SetUp() override {
        for (int row = 0; row < MANY_ROWS; ++row) {
            char name[16];
            std::snprintf(name, sizeof name, "Row %02d", row);
            fs::create_directories(tree / ("Many/" + std::string(name)));
        }
        makeLongAlbum(tree);
        ASSERT_TRUE(device::start(optionsFor(tree)));
    }
    void TearDown() override { closeOpenStream(); }

    // A fresh player brought to the setup, then the action, and what it left.
    Snapshot after(const StartingPoint& setup, const std::function<void()>& action) {
        closeOpenStream();
        EXPECT_TRUE(device::start(optionsFor(tree)));
        setup.reach();
        device::advance(100);
        platform::virtual_host::clearCapturedAudio();
        action();
        device::advance(50);
        return snapshot();
    }
};

// Each key has exactly the effect of a tap on its button, in every screen mode; a media key
// without a loaded track does nothing at all, not even click.
TEST_F(DesktopControlsTest, KeysActAsTheButtonsTheyStandFor) {
    struct Pair {
        const char* name;
        uint32_t key;
        std::function<void()> button;  // null: the key does nothing without a loaded track
        bool needsTrack;
    };
    const std::vector<Pair> pairs = {
        {"Return", platform::KEY_RETURN, tapCentre, false},
        {"Escape", platform::KEY_ESCAPE, tapMenu, false},
        {"BackSpace", platform::KEY_BACKSPACE, tapMenu, false},
        {"Play", platform::KEY_MEDIA_PLAY, tapPlayPause, true},
        {"Next", platform::KEY_MEDIA_NEXT, tapForward, true},
        {"Previous", platform::KEY_MEDIA_PREVIOUS, tapBack, true},
        {"Stop", platform::KEY_MEDIA_STOP, [] {
             if (!appState.streamState.paused) tapPlayPause();
         }, true},
    };
    for (const StartingPoint& setup : setups()) {
        for (const Pair& pair : pairs) {
            SCOPED_TRACE(std::string(pair.name) + " in " + setup.name);
            const Snapshot byKey = after(setup, [&] { device::press(pair.key); });
            const bool nothing = pair.needsTrack && !byKey.loaded;
            const Snapshot byButton = after(setup, [&] {
                if (!nothing) pair.button();
            });
            expectSame(byKey, byButton);
        }
    }
}

// Return is the centre button, not the action key: on the now-playing screen it shows the seek
// bar and leaves the music playing; Space, the action key, pauses.
TEST_F(DesktopControlsTest, ReturnShowsTheSeekBarAndSpacePauses) {
    playAlbum();
    device::press(platform::KEY_RETURN);
    EXPECT_EQ(appState.screen, SCREEN_SEEK);
    EXPECT_FALSE(appState.streamState.paused);
    device::press(platform::KEY_SELECT);
    EXPECT_TRUE(appState.streamState.paused);
}

// A burst of notches moves a row each, with no pause between them: thirty in one go move
// thirty rows while no time passes, and the scroll indicator follows.
TEST_F(DesktopControlsTest, ScrollWheelNotchesMoveTheListWithoutPausing) {
    browseTo({"Many"});
    ASSERT_EQ(device::listRows().size(), size_t(MANY_ROWS));
    ASSERT_EQ(device::listSelection(), 0);
    device::advance(100);
    const std::vector<uint32_t> indicatorBefore = snapshot().picture;
    platform::virtual_host::clearCapturedAudio();
    const uint32_t before = platform::tickCount();
    for (int notch = 0; notch < 30; ++notch) platform::deliverWheel(1.0);
    device::settle();
    EXPECT_EQ(device::listSelection(), 30);
    EXPECT_EQ(platform::tickCount(), before);
    device::advance(50);
    EXPECT_TRUE(soundWasHeard());
    const platform::Rect scroll = platform::windowRect(paneWindow(PANE_SCROLL));
    bool indicatorMoved = false;
    const std::vector<uint32_t> indicatorAfter = snapshot().picture;
    for (int y = scroll.top; y < scroll.bottom; ++y) {
        for (int x = scroll.left; x < scroll.right; ++x) {
            const size_t at = size_t(y) * platform::DISPLAY_WIDTH + size_t(x);
            indicatorMoved = indicatorMoved || indicatorBefore[at] != indicatorAfter[at];
        }
    }
    EXPECT_TRUE(indicatorMoved);

    // Counter-clockwise, clamped at the first row.
    device::scrollWheel(-40);
    EXPECT_EQ(device::listSelection(), 0);
}

// Smooth scrolling sends parts of a notch; they add up, and a turn back cancels what was
// pending before it steps the other way. Each case adds up to whole notches, so that it leaves
// nothing pending for the next.
TEST_F(DesktopControlsTest, ScrollWheelFractionsAddUpToWholeSteps) {
    browseTo({"Many"});
    struct Case {
        const char* name;
        std::vector<double> notches;
        int row;  // from row 10
    };
    const Case cases[] = {
        {"quarters", {0.25, 0.25, 0.25, 0.25}, 11},
        {"tenths", {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1}, 11},
        {"a half each way", {0.5, -0.5, 0.5, -0.5}, 10},
        {"one and a half, then a half", {1.5, 0.5}, 12},
        {"three at once", {3.0}, 13},
        {"up by thirds", {-0.34, -0.33, -0.33}, 9},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        platform::listSetSelection(device::listPane(), 10);
        for (double notches : test.notches) device::scrollWheel(notches);
        EXPECT_EQ(device::listSelection(), test.row);
    }
}

// On the now-playing screen the first notch shows the volume bar, the next ones change the
// volume by 1; notches keep the bar up as strokes do, and it leaves two idle ticks after.
TEST_F(DesktopControlsTest, ScrollWheelTurnsTheVolume) {
    playAlbum();
    appState.settings.volume = 50;
    device::scrollWheel(1);
    EXPECT_EQ(appState.screen, SCREEN_VOLUME);
    EXPECT_EQ(appState.settings.volume, 50);
    device::scrollWheel(3);
    EXPECT_EQ(appState.settings.volume, 53);
    device::scrollWheel(-1);
    EXPECT_EQ(appState.settings.volume, 52);
    for (int round = 0; round < 4; ++round) {
        device::advance(900);
        device::scrollWheel(1);
    }
    EXPECT_EQ(appState.screen, SCREEN_VOLUME);
    EXPECT_EQ(appState.settings.volume, 56);
    device::advance(2000);
    EXPECT_EQ(appState.screen, SCREEN_PLAYING);
}

// On the seek bar a notch scrubs 4 s; the stream moves at the next tick, as when the pen stays
// down after a stroke.
TEST_F(DesktopControlsTest, ScrollWheelScrubsAndTheTickCommits) {
    browseTo({"Slow"});
    chooseRow(u"long");
    device::advance(2500);
    tapCentre();
    ASSERT_EQ(appState.screen, SCREEN_SEEK);
    device::scrollWheel(5);
    EXPECT_TRUE(appState.pen.scrubbing);
    const int chosen = appState.streamState.positionSec;
    EXPECT_EQ(chosen, 2 + 5 * 4);
    EXPECT_LT(FSOUND_Stream_GetTime(appState.streamState.stream), 4000);
    device::advance(1000);
    EXPECT_FALSE(appState.pen.scrubbing);
    EXPECT_GE(FSOUND_Stream_GetTime(appState.streamState.stream), chosen * 1000);
    EXPECT_EQ(appState.streamState.resumeMs, chosen * 1000);
}

// The About pane has no use for the wheel.
TEST_F(DesktopControlsTest, ScrollWheelDoesNothingOnAbout) {
    chooseRow(u"Settings\t>");
    chooseRow(u"About\t>");
    ASSERT_EQ(appState.screen, SCREEN_ABOUT);
    const Snapshot before = snapshot();
    device::scrollWheel(3);
    device::scrollWheel(-3);
    expectSame(snapshot(), before);
}

// A request of the desktop's media controls, as the bus posts it.
void request(platform::media::Request what, intptr_t argument = 0) {
    platform::postEvent(appState.mainWindow, platform::media::EVENT_MEDIA_REQUEST, uintptr_t(what), argument);
    device::settle();
}

// Each transport request is its media key, in every screen mode: Play and Pause only when they
// change something, and nothing at all without a loaded track.
TEST_F(DesktopControlsTest, MediaRequestsActAsTheirKeys) {
    using platform::media::Request;
    struct Pair {
        const char* name;
        Request request;
        std::function<void()> key;
    };
    const auto key = [](uint32_t code) { return [code] { device::press(code); }; };
    const std::vector<Pair> pairs = {
        {"PlayPause", Request::PlayPause, key(platform::KEY_MEDIA_PLAY)},
        {"Play", Request::Play, [] {
             if (appState.streamState.paused) device::press(platform::KEY_MEDIA_PLAY);
         }},
        {"Pause", Request::Pause, [] {
             if (!appState.streamState.paused) device::press(platform::KEY_MEDIA_PLAY);
         }},
        {"Next", Request::Next, key(platform::KEY_MEDIA_NEXT)},
        {"Previous", Request::Previous, key(platform::KEY_MEDIA_PREVIOUS)},
    };
    for (const StartingPoint& setup : setups()) {
        for (const Pair& pair : pairs) {
            SCOPED_TRACE(std::string(pair.name) + " in " + setup.name);
            const Snapshot byRequest = after(setup, [&] { request(pair.request); });
            const Snapshot byKey = after(setup, pair.key);
            expectSame(byRequest, byKey);
        }
    }
}

// Stop ends playback as the desktop means it: the track stays open, paused at 0:00, and Play
// starts it from its beginning; without a track it does nothing.
TEST_F(DesktopControlsTest, StopRequestLeavesTheTrackOpenAtItsStart) {
    using platform::media::Request;
    request(Request::Stop);
    EXPECT_FALSE(appState.streamState.loaded);
    playAlbum();
    device::advance(3000);
    ASSERT_GE(FSOUND_Stream_GetTime(appState.streamState.stream), 4000);
    request(Request::Stop);
    const StreamState& state = appState.streamState;
    EXPECT_TRUE(state.loaded);
    EXPECT_TRUE(state.paused);
    EXPECT_EQ(state.resumeMs, 0);
    EXPECT_EQ(state.positionSec, 0);
    EXPECT_EQ(appState.tags.title.view(), u"Second");
    request(Request::Stop);  // stopped already: it stays so
    EXPECT_TRUE(state.paused);
    request(Request::Play);
    EXPECT_FALSE(state.paused);
    EXPECT_LT(FSOUND_Stream_GetTime(state.stream), 1000);
    EXPECT_EQ(appState.tags.title.view(), u"Second");
}

// Return holds the centre button down until it comes up, and the choice is made then, as the
// pen's lift makes it; so a Return still held when the window comes back (it hid on that very
// choice) chooses nothing, and "Hide" can be undone.
TEST_F(DesktopControlsTest, ReturnChoosesWhenItComesUp) {
    for (int row = 0; row < 3; ++row) device::press(platform::KEY_DOWN);
    ASSERT_EQ(device::selectedRowText(), u"Hide");
    device::keyDown(platform::KEY_RETURN);
    EXPECT_TRUE(platform::isWindowVisible(appState.mainWindow)) << "chosen before the key came up";
    device::keyUp(platform::KEY_RETURN);
    EXPECT_FALSE(platform::isWindowVisible(appState.mainWindow));

    // A second start shows it; the key that the desktop still holds down arrives again.
    platform::showWindow(appState.mainWindow);
    platform::bringToFront(appState.mainWindow);
    device::keyDown(platform::KEY_RETURN);
    EXPECT_TRUE(platform::isWindowVisible(appState.mainWindow)) << "the held key chose Hide again";
    device::keyUp(platform::KEY_ESCAPE);  // another key's release lifts nothing
    EXPECT_TRUE(platform::isWindowVisible(appState.mainWindow));

    // Escape is Menu the same way.
    device::press(platform::KEY_UP);
    device::press(platform::KEY_UP);
    device::press(platform::KEY_UP);  // Browse
    device::press(platform::KEY_RETURN);
    ASSERT_EQ(appState.listMode, LIST_BROWSE);
    device::keyDown(platform::KEY_ESCAPE);
    EXPECT_EQ(appState.listMode, LIST_BROWSE);
    device::keyUp(platform::KEY_ESCAPE);
    EXPECT_EQ(appState.listMode, LIST_MAIN);
}

// A seek moves the track as a held Back or Forward does, and counts as a seek for the desktop;
// past the end it is Next, before the start the start.
TEST_F(DesktopControlsTest, SeekRequestsMoveTheTrack) {
    using platform::media::Request;
    playAlbum();
    const uint32_t seeks = seeksMade();
    request(Request::SetPosition, 60'000'000);
    EXPECT_EQ(appState.streamState.positionSec, 60);
    EXPECT_EQ(appState.streamState.resumeMs, 60000);
    EXPECT_GE(FSOUND_Stream_GetTime(appState.streamState.stream), 60000);
    request(Request::Seek, 10'000'000);
    EXPECT_EQ(appState.streamState.positionSec, 70);
    request(Request::Seek, -100'000'000);
    EXPECT_EQ(appState.streamState.positionSec, 0);
    EXPECT_EQ(seeksMade(), seeks + 3);
    ASSERT_EQ(appState.tags.title.view(), u"Second");
    request(Request::Seek, 200'000'000);
    EXPECT_EQ(appState.tags.title.view(), u"Third");
}

// The volume is the wheel's: stored, applied, and drawn when the volume bar shows.
TEST_F(DesktopControlsTest, VolumeRequestSetsTheWheelsVolume) {
    using platform::media::Request;
    playAlbum();
    device::press(platform::KEY_UP);
    ASSERT_EQ(appState.screen, SCREEN_VOLUME);
    const std::vector<uint32_t> before = snapshot().picture;
    request(Request::SetVolume, 20);
    EXPECT_EQ(appState.settings.volume, 20);
    EXPECT_FALSE(snapshot().picture == before) << "the volume bar was not redrawn";
    request(Request::SetVolume, 150);
    EXPECT_EQ(appState.settings.volume, 100);
}

// Raise brings the window back after "Hide", as a second start does; Quit is the ordered quit.
TEST_F(DesktopControlsTest, RaiseShowsAHiddenWindowAndQuitSaves) {
    using platform::media::Request;
    chooseRow(u"Hide");
    ASSERT_FALSE(platform::isWindowVisible(appState.mainWindow));
    const int raised = platform::virtual_host::displayState().raiseCount;
    request(Request::Raise);
    EXPECT_TRUE(platform::isWindowVisible(appState.mainWindow));
    EXPECT_EQ(platform::virtual_host::displayState().raiseCount, raised + 1);

    appState.settings.volume = 37;
    request(Request::Quit);
    EXPECT_FALSE(device::running());
    EXPECT_EQ(device::exitCode(), 0);
    int32_t volume = 0;
    EXPECT_TRUE(device::readNumber(u"Software\\Ombrelune\\Ravu", u"Volume", volume));
    EXPECT_EQ(volume, 37);
}

}  // namespace
