// Playing on the virtual device: the play order, the end of a track under each repeat mode,
// Back and Forward, pause, volume, seeking, holding, and the failures of files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "display/skin.h"
#include "display/slide.h"
#include "platform/files.h"
#include "platform/files_testing.h"
#include "platform/host.h"
#include "platform/sound/sound_testing.h"
#include "platform/system.h"
#include "platform/virtual/virtual_host.h"
#include "platform/window.h"
#include "playback/transport.h"
#include "tests/device.h"
#include "tests/menus/music_tree.h"
#include "tests/sound/sound_fixtures.h"

using namespace music_tree;

namespace {

// The entry's place in the platform's search, which numbers the tracks.
int searchIndex(std::u16string_view pattern, std::u16string_view name) {
    platform::FileEntry entry;
    platform::FileSearch* search = platform::findFirstEntry(pattern, entry);
    int index = 0;
    int found = -1;
    for (bool more = search != nullptr; more; more = platform::findNextEntry(search, entry), ++index) {
        if (entry.name.view() == name) found = index;
    }
    if (search) platform::endSearch(search);
    return found;
}

// Where the player is once its playlist has stopped: nothing open, no playlist, the main menu
// with "Browse" selected and no "Now Playing" row.
void expectStoppedAtMainMenu() {
    EXPECT_FALSE(appState.streamState.loaded);
    EXPECT_EQ(appState.playlist.count, 0);
    EXPECT_EQ(appState.playlist.order, nullptr);
    EXPECT_EQ(appState.screen, SCREEN_LIST);
    EXPECT_EQ(appState.listMode, LIST_MAIN);
    EXPECT_EQ(device::selectedRowText(), u"Browse\t>");
    std::vector<std::u16string> rows = device::listRows();
    EXPECT_EQ(std::count(rows.begin(), rows.end(), u"Now Playing\t>"), 0);
}

class TransportTest : public PlayerOnTreeTest {
protected:
    void play(const std::string& folder, std::u16string_view row) {
        browseTo({folder});
        chooseRow(row);
        ASSERT_EQ(appState.screen, SCREEN_PLAYING);
    }
    static int streamMs() {
        SoundStream* stream = appState.streamState.stream;
        return stream ? FSOUND_Stream_GetTime(stream) : -1;
    }
    static bool playing() {
        return appState.streamState.stream && platform::sound::isStreamPlaying(appState.streamState.stream);
    }
    static std::u16string title() { return std::u16string(appState.tags.title.view()); }
    static std::u16string trackNumber() {
        return u16(std::to_string(appState.playlist.position + 1) + " of " + std::to_string(appState.playlist.count));
    }
};

TEST_F(TransportTest, OpeningAFileStartsItsFolderInListingOrder) {
    play("Album", u"01 One");
    EXPECT_EQ(appState.playlist.folder.view(), u"\\Album\\");
    ASSERT_EQ(appState.playlist.count, 4);  // the folder row 02b isn't a track
    EXPECT_EQ(trackNumber(), u"1 of 4");
    EXPECT_EQ(title(), u"One");
    EXPECT_TRUE(appState.streamState.loaded);
    EXPECT_FALSE(appState.streamState.paused);
    EXPECT_TRUE(playing());
    EXPECT_EQ(appState.streamState.lengthSec, 1);
    EXPECT_EQ(platform::sound::channelVolume(appState.streamState.channel), 50 * 255 / 100);

    // Each track plays the next one at its end.
    std::vector<std::u16string> heard{title()};
    for (int track = 1; track < 4; ++track) {
        device::advance(1200);
        heard.push_back(title());
    }
    EXPECT_EQ(heard, (std::vector<std::u16string>{u"One", u"Two", u"Three", u"Four"}));
    EXPECT_EQ(trackNumber(), u"4 of 4");
}

TEST_F(TransportTest, OpeningTheThirdFileRowStartsAtPositionTwo) {
    play("Album", u"03 Three");
    EXPECT_EQ(appState.playlist.position, 2);
    EXPECT_EQ(title(), u"Three");
}

TEST_F(TransportTest, ElapsedTimeFollowsTheClock) {
    play("Slow", u"long");
    EXPECT_EQ(appState.streamState.lengthSec, 180);
    device::advance(3000);
    EXPECT_GE(appState.streamState.positionSec, 2);
    EXPECT_LE(appState.streamState.positionSec, 3);
    device::advance(4000);
    EXPECT_GE(appState.streamState.positionSec, 6);
    EXPECT_LE(appState.streamState.positionSec, 7);
}

TEST_F(TransportTest, RepeatOffStopsAtTheEndAndShowsTheMainMenu) {
    play("Album", u"04 Four");
    device::advance(1500);
    expectStoppedAtMainMenu();
}

// The end of the playlist slides the track pane out to the right while it is seen: every step
// of the slide is presented with the pane shown, moving, and the list comes only after it.
TEST_F(TransportTest, AtTheEndOfThePlaylistTheTrackPaneSlidesOutWhileSeen) {
    play("Album", u"04 Four");
    struct Frames {
        int trackShown = 0;
        int moved = 0;
        int listShownDuringSlide = 0;
        std::vector<uint32_t> previous;
    } frames;
    platform::virtual_host::setSleepObserver(
        [](void* user) {
            Frames& seen = *static_cast<Frames*>(user);
            if (!platform::isWindowVisible(paneWindow(PANE_TRACK))) return;
            ++seen.trackShown;
            if (platform::isWindowVisible(paneWindow(PANE_LIST))) ++seen.listShownDuringSlide;
            const std::vector<uint32_t>& shown = platform::virtual_host::displayState().shownWhileAsleep;
            std::vector<uint32_t> pane;
            for (int y = TRACK_PANE_RECT.top; y < TRACK_PANE_RECT.bottom; ++y) {
                const uint32_t* row = shown.data() + y * 240;
                pane.insert(pane.end(), row + TRACK_PANE_RECT.left, row + TRACK_PANE_RECT.right);
            }
            if (!seen.previous.empty() && pane != seen.previous) ++seen.moved;
            seen.previous = std::move(pane);
        },
        &frames);
    device::advance(1500);
    platform::virtual_host::setSleepObserver(nullptr, nullptr);

    ASSERT_EQ(appState.screen, SCREEN_LIST);
    const int steps = (TRACK_PANE_RECT.width() - 1) / SLIDE_STEP_PIXELS;
    EXPECT_EQ(frames.trackShown, steps);
    EXPECT_GE(frames.moved, steps / 2);  // the last steps may move only the pane's empty margin
    EXPECT_EQ(frames.listShownDuringSlide, 0);
    EXPECT_TRUE(platform::isWindowVisible(paneWindow(PANE_LIST)));
    EXPECT_FALSE(platform::isWindowVisible(paneWindow(PANE_TRACK)));
    EXPECT_EQ(device::selectedRowText(), u"Browse\t>");
}

TEST_F(TransportTest, RepeatAllWrapsAndRepeatOneReplays) {
    appState.settings.repeat = REPEAT_ALL;
    play("Album", u"04 Four");
    device::advance(1200);
    EXPECT_EQ(title(), u"One");
    EXPECT_EQ(appState.playlist.position, 0);

    appState.settings.repeat = REPEAT_ONE;
    device::advance(1200);
    EXPECT_EQ(title(), u"One");
    EXPECT_TRUE(playing());
    EXPECT_LT(streamMs(), 1000);
    // Forward and Back start the same track again too.
    tapForward();
    EXPECT_EQ(appState.playlist.position, 0);
    tapBack();
    EXPECT_EQ(appState.playlist.position, 0);
    EXPECT_TRUE(playing());
}

// A damaged repeat value advances as without repeat-one and stops at the end.
TEST_F(TransportTest, RepeatValueOutOfRangeStopsAtTheEnd) {
    appState.settings.repeat = 7;
    play("Album", u"03 Three");
    device::advance(1200);
    EXPECT_EQ(title(), u"Four");
    device::advance(1200);
    expectStoppedAtMainMenu();
}

TEST_F(TransportTest, BackGoesToThePreviousTrackOnlyInTheFirstSecond) {
    play("Slow", u"short");
    device::advance(500);
    tapBack();
    EXPECT_EQ(title(), u"Long");
    device::advance(1500);
    tapBack();
    EXPECT_EQ(title(), u"Long");
    EXPECT_LT(streamMs(), 500);

    // At the first track within the first second: repeat off starts it again, repeat all wraps.
    tapBack();
    EXPECT_EQ(appState.playlist.position, 0);
    appState.settings.repeat = REPEAT_ALL;
    tapBack();
    EXPECT_EQ(appState.playlist.position, 1);
    EXPECT_EQ(title(), u"Short");
}

TEST_F(TransportTest, ForwardOnTheLastTrackWithRepeatOffStops) {
    play("Slow", u"short");
    tapForward();
    expectStoppedAtMainMenu();
    tapForward();  // nothing left to skip to
    expectStoppedAtMainMenu();
}

TEST_F(TransportTest, PauseResumesFromTheSameMillisecond) {
    play("Slow", u"long");
    device::advance(2300);
    tapPlayPause();
    ASSERT_TRUE(appState.streamState.paused);
    EXPECT_FALSE(playing());
    const int resumeMs = appState.streamState.resumeMs;
    EXPECT_NEAR(resumeMs, 2300, 100);
    const int positionSec = appState.streamState.positionSec;
    device::advance(3000);
    EXPECT_EQ(appState.streamState.positionSec, positionSec);  // the timer leaves a paused track alone

    tapPlayPause();
    EXPECT_FALSE(appState.streamState.paused);
    EXPECT_TRUE(playing());
    EXPECT_NEAR(streamMs(), resumeMs, 25);
    EXPECT_EQ(platform::sound::channelVolume(appState.streamState.channel), 50 * 255 / 100);
}

TEST_F(TransportTest, TrackChangeWhilePausedOpensTheNewTrackPaused) {
    play("Slow", u"long");
    device::advance(1500);
    tapPlayPause();
    tapForward();
    EXPECT_EQ(title(), u"Short");
    EXPECT_TRUE(appState.streamState.loaded);
    EXPECT_TRUE(appState.streamState.paused);
    EXPECT_FALSE(playing());
    EXPECT_EQ(appState.streamState.positionSec, 0);
    EXPECT_EQ(appState.streamState.lengthSec, 3);
    tapPlayPause();
    EXPECT_TRUE(playing());
    EXPECT_LT(streamMs(), 100);
}

TEST_F(TransportTest, VolumeFromTheWheelAndTheKeysReachesTheChannel) {
    play("Slow", u"long");
    const int channel = appState.streamState.channel;
    // The first move only shows the volume bar; the steps after it change the volume by one.
    device::turnWheel(4, device::CLOCKWISE, 3, ring());
    EXPECT_EQ(appState.screen, SCREEN_VOLUME);
    EXPECT_EQ(appState.settings.volume, 54);
    EXPECT_EQ(platform::sound::channelVolume(channel), 54 * 255 / 100);
    device::turnWheel(2, device::COUNTER_CLOCKWISE, 3, ring());
    EXPECT_EQ(appState.settings.volume, 52);

    appState.settings.volume = 99;  // the wheel stops at 100
    device::turnWheel(3, device::CLOCKWISE, 3, ring());
    EXPECT_EQ(appState.settings.volume, 100);
    EXPECT_EQ(platform::sound::channelVolume(channel), 255);
    device::turnWheel(2, device::COUNTER_CLOCKWISE, 3, ring());
    EXPECT_EQ(appState.settings.volume, 98);
    appState.settings.volume = 52;

    device::press(platform::KEY_UP);
    EXPECT_EQ(appState.settings.volume, 57);
    EXPECT_EQ(platform::sound::channelVolume(channel), 57 * 255 / 100);
    for (int press = 0; press < 12; ++press) device::press(platform::KEY_UP);
    EXPECT_EQ(appState.settings.volume, 100);
    EXPECT_EQ(platform::sound::channelVolume(channel), 255);

    // Two idle ticks bring back the progress bar; then Up only shows the volume bar again.
    device::advance(2000);
    EXPECT_EQ(appState.screen, SCREEN_PLAYING);
    device::press(platform::KEY_DOWN);
    EXPECT_EQ(appState.screen, SCREEN_VOLUME);
    EXPECT_EQ(appState.settings.volume, 100);
}

TEST_F(TransportTest, SeekWithTheWheelIsAppliedAtThePenUp) {
    play("Slow", u"long");
    device::advance(2000);
    tapCentre();
    ASSERT_EQ(appState.screen, SCREEN_SEEK);
    const int before = streamMs();
    device::turnWheel(3, device::CLOCKWISE, 3, ring());
    EXPECT_EQ(appState.streamState.positionSec, before / 1000 + 12);
    EXPECT_EQ(appState.streamState.resumeMs, appState.streamState.positionSec * 1000);
    EXPECT_NEAR(streamMs(), appState.streamState.resumeMs, 100);
}

TEST_F(TransportTest, SeekHeldWithThePenDownIsAppliedAtTheNextTick) {
    play("Slow", u"long");
    device::advance(2000);
    tapCentre();
    const device::Ring wheel = ring();
    auto ringPoint = [&](int degrees) {
        double radians = degrees / 57.29577951308232;
        return platform::Point{int(std::lround(wheel.centreX + wheel.radius * std::cos(radians))),
                               int(std::lround(wheel.centreY + wheel.radius * std::sin(radians)))};
    };
    platform::Point start = ringPoint(-90);
    device::penDown(start.x, start.y);
    const int before = streamMs();
    for (int degrees = -85; degrees <= -75; degrees += 5) {
        platform::Point point = ringPoint(degrees);
        device::penMove(point.x, point.y);
    }
    const int chosen = appState.streamState.positionSec;
    EXPECT_EQ(chosen, before / 1000 + 12);
    EXPECT_NEAR(streamMs(), before, 50);  // not moved while the pen is down
    device::advance(1000);
    EXPECT_EQ(appState.streamState.resumeMs, chosen * 1000);
    EXPECT_NEAR(streamMs(), chosen * 1000, 50);
    EXPECT_EQ(appState.screen, SCREEN_SEEK);
    device::penUp(start.x, start.y);
}

// Holds a button through the tick that starts the loop and lifts the pen in the pause after
// its `steps`-th step (input scheduled on the virtual clock reaches the loop while it sleeps).
// Answers the number of steps the loop made, from the time it took.
int holdButton(const platform::Rect& button, int steps) {
    const platform::Point point = middleOf(button);
    device::penDown(point.x, point.y);
    const uint32_t tickAt = platform::tickCount() + 1000;
    platform::virtual_host::schedulePointer(tickAt + 200 * uint32_t(steps - 1) + 100, platform::EVENT_PEN_UP, point.x,
                                            point.y);
    device::advance(1000);
    return int(platform::tickCount() - tickAt) / 200;
}

// Each step is measured from where the stream has got to, which goes on playing.
TEST_F(TransportTest, HoldingForwardFastForwardsWhileTheTrackPlays) {
    play("Slow", u"long");
    device::advance(3000);
    const int startSec = (streamMs() + 1000) / 1000;  // the hold begins a second later
    ASSERT_EQ(holdButton(appState.regions.forward, 6), 6);
    EXPECT_NEAR(appState.streamState.positionSec, startSec + 5 + 5 + 5 + 5 + 15 + 15, 1);
    EXPECT_EQ(appState.streamState.resumeMs, appState.streamState.positionSec * 1000);
    EXPECT_GE(streamMs(), appState.streamState.resumeMs);
    EXPECT_TRUE(playing());
    EXPECT_EQ(title(), u"Long");  // the release of a hold doesn't skip
    EXPECT_EQ(appState.screen, SCREEN_PLAYING);
}

// The stream plays to its end at step 12, yet the loop goes on until the pen lifts; the
// advance to the next track waits for it.
TEST_F(TransportTest, FastForwardToTheEndPlaysTheNextTrackAfterTheRelease) {
    play("Slow", u"long");
    EXPECT_EQ(holdButton(appState.regions.forward, 14), 14);
    EXPECT_EQ(title(), u"Short");
    EXPECT_EQ(appState.playlist.position, 1);
    EXPECT_EQ(appState.screen, SCREEN_PLAYING);
    EXPECT_TRUE(playing());
}

// Paused, the stream stands still, so every step lands exactly: 5, 5, 5, 5, 15, 15, 15, 15,
// then 30, and never beyond the length or below 0.
TEST_F(TransportTest, HeldStepsGrowAndStopAtBothEnds) {
    play("Slow", u"long");
    tapPlayPause();
    ASSERT_TRUE(appState.streamState.paused);
    struct Case {
        const char* button;
        int steps;
        int expectedSec;
    };
    const Case cases[] = {{"forward", 5, 35},  {"back", 3, 20}, {"forward", 10, 160}, {"forward", 5, 180},
                          {"back", 4, 160},    {"back", 12, 0}, {"back", 1, 0}};
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.button) + " " + std::to_string(test.steps));
        const bool forward = std::string(test.button) == "forward";
        ASSERT_EQ(holdButton(forward ? appState.regions.forward : appState.regions.back, test.steps), test.steps);
        EXPECT_EQ(appState.streamState.positionSec, test.expectedSec);
        EXPECT_EQ(streamMs(), appState.streamState.positionSec * 1000);
    }
    EXPECT_TRUE(appState.streamState.paused);
    EXPECT_EQ(title(), u"Long");
}

// The playlist finds tracks by their number in the folder: a deleted last file is gone at the
// end of the track before it, and the playlist ends there as at its last entry, or wraps
// past it with repeat all. (The entry that follows is opened as the track before it starts,
// so the file goes while the one before that is playing.)
TEST_F(TransportTest, FileDeletedWhileThePlaylistRunsIsPassedOver) {
    play("Album", u"02 Two");
    std::filesystem::remove(tree / "Album/04 Four.mp3");
    tapForward();
    ASSERT_EQ(title(), u"Three");
    device::advance(1500);
    expectStoppedAtMainMenu();

    copyTitled("tone_1s.mp3", tree / "Album/04 Four.mp3", "Four");
    ASSERT_TRUE(device::start(optionsFor(tree)));
    appState.settings.repeat = REPEAT_ALL;
    play("Album", u"02 Two");
    std::filesystem::remove(tree / "Album/04 Four.mp3");
    tapForward();
    ASSERT_EQ(title(), u"Three");
    device::advance(1500);
    EXPECT_EQ(title(), u"One");
    EXPECT_EQ(appState.playlist.position, 0);
    EXPECT_TRUE(playing());
}

// Every kind of file that can't be opened is passed over, at the end of the track before it
// and when the user opens it by hand, and the album plays on.
TEST_F(TransportTest, AFileThatCannotBeOpenedIsPassedOver) {
    struct Case {
        const char* kind;
        void (*spoil)(const std::filesystem::path& file);  // after the folder is listed
    };
    const Case cases[] = {
        {"empty", [](const std::filesystem::path& file) { copyFixture("empty.mp3", file); }},
        {"text", [](const std::filesystem::path& file) { copyFixture("text.mp3", file); }},
        {"unreadable", [](const std::filesystem::path& file) { platform::injectReadFault(file.filename().string(), 0); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.kind);
        const std::string folder = std::string("Gap ") + test.kind;
        copyTitled("tone_1s.mp3", tree / (folder + "/1 first.mp3"), "First");
        copyTitled("tone_1s.mp3", tree / (folder + "/2 spoilt.mp3"), "Spoilt");
        copyTitled("tone_1s.mp3", tree / (folder + "/3 last.mp3"), "Last");
        for (const bool byHand : {false, true}) {
            ASSERT_TRUE(device::start(optionsFor(tree)));
            browseTo({folder});
            test.spoil(tree / (folder + "/2 spoilt.mp3"));
            chooseRow(byHand ? u"2 spoilt" : u"1 first");
            if (!byHand) {
                EXPECT_EQ(title(), u"First");
                device::advance(1200);
            }
            EXPECT_EQ(title(), u"Last") << (byHand ? "opened by hand" : "at the end of First");
            EXPECT_TRUE(playing());
            EXPECT_EQ(appState.screen, SCREEN_PLAYING);
            platform::injectReadFault("", 0);
            copyTitled("tone_1s.mp3", tree / (folder + "/2 spoilt.mp3"), "Spoilt");
            closeOpenStream();
        }
    }
}

// An album whose only playable track is the one playing wraps with repeat all and plays it
// again; with nothing playable at all the player stops as at the end of the playlist, under
// every repeat mode.
TEST_F(TransportTest, WithNothingElsePlayableRepeatAllComesBackAndOtherwiseStops) {
    copyTitled("tone_1s.mp3", tree / "Dead/1 good.mp3", "Good");
    copyFixture("text.mp3", tree / "Dead/2 text.mp3");
    copyFixture("empty.mp3", tree / "Dead/3 empty.mp3");
    appState.settings.repeat = REPEAT_ALL;
    play("Dead", u"2 text");
    EXPECT_EQ(title(), u"Good");
    EXPECT_EQ(appState.playlist.position, 0);
    device::advance(1200);
    EXPECT_EQ(title(), u"Good");
    EXPECT_TRUE(playing());
    closeOpenStream();

    std::filesystem::remove(tree / "Dead/1 good.mp3");
    for (const int32_t repeat : {REPEAT_OFF, REPEAT_ALL, REPEAT_ONE}) {
        SCOPED_TRACE(repeat);
        ASSERT_TRUE(device::start(optionsFor(tree)));
        appState.settings.repeat = repeat;
        browseTo({"Dead"});
        chooseRow(u"2 text");
        expectStoppedAtMainMenu();
        // The status bar shows no play symbol: its room is plain LCD.
        for (int x = 10; x < 19; ++x)
            for (int y = 4; y < 13; ++y)
                ASSERT_PIXEL(STATUS_PANE_RECT.left + x, STATUS_PANE_RECT.top + y, appState.skin.lcdColour);
    }
}

// A FIFO named like a track would block a plain open until a writer came, freezing the player;
// it is a file that can't be opened, passed over for the track after it.
TEST_F(TransportTest, PipeNamedLikeATrackIsAFileThatCannotBeOpened) {
    ASSERT_EQ(mkfifo((tree / "Broken/bz pipe.mp3").c_str(), 0600), 0);
    play("Broken", u"bz pipe");
    EXPECT_EQ(title(), u"After");
    EXPECT_TRUE(playing());
}

// Plays on until the decoder meets a read fault put in after the open. The player's tick,
// which answers the fault by reopening the track, is held meanwhile: in the clock step where
// the decoder met the fault it would take the flag before this loop saw it, and reopen while
// the fault is still there. The tick runs again from the caller's next step.
bool waitForTheFault() {
    platform::stopTimer(appState.mainWindow, TIMER_ID);
    for (int waited = 0; !FSOUND_File_HasFatalErrorOccurred() && waited < 20000; waited += 10) {
        device::advance(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // lets the decoder meet it now
    }
    appState.timer = platform::startTimer(appState.mainWindow, TIMER_ID, TIMER_PERIOD_MS);
    return FSOUND_File_HasFatalErrorOccurred();
}

// The library reads the whole file when it opens it, so the fault is put in after the open
// and taken away once the decoder has met it, before the tick that reopens the track.
TEST_F(TransportTest, ReadErrorMidStreamIsRecoveredAtTheLastSecondSeen) {
    play("Slow", u"long");
    device::advance(3000);
    platform::injectReadFault("Slow/long.mp3", 40000);  // about ten seconds in, at 32 kbit/s
    const bool met = waitForTheFault();
    platform::injectReadFault("", 0);
    ASSERT_TRUE(met) << "the decoder never met the fault";
    const int seen = appState.streamState.positionSec;
    EXPECT_GE(seen, 2);  // it played three seconds before the fault went in

    device::advance(1000);
    EXPECT_FALSE(FSOUND_File_HasFatalErrorOccurred());
    EXPECT_EQ(title(), u"Long");
    EXPECT_TRUE(appState.streamState.loaded);
    EXPECT_TRUE(playing());
    EXPECT_EQ(appState.streamState.lengthSec, 180);
    EXPECT_GE(streamMs(), seen * 1000);
    EXPECT_LT(streamMs(), seen * 1000 + 2500);
    device::advance(3000);
    EXPECT_TRUE(playing());
    EXPECT_GE(appState.streamState.positionSec, seen + 3);
}

// The same fault, but the file can no longer be read at all when the tick reopens it: the
// track is passed over as at its end.
TEST_F(TransportTest, ATrackThatCannotBeReopenedIsPassedOver) {
    play("Slow", u"long");
    device::advance(2000);
    platform::injectReadFault("Slow/long.mp3", 40000);
    ASSERT_TRUE(waitForTheFault()) << "the decoder never met the fault";
    platform::injectReadFault("Slow/long.mp3", 0);
    device::advance(1000);
    platform::injectReadFault("", 0);
    EXPECT_FALSE(FSOUND_File_HasFatalErrorOccurred());
    EXPECT_EQ(title(), u"Short");
    EXPECT_EQ(appState.playlist.position, 1);
    EXPECT_TRUE(playing());
    EXPECT_EQ(appState.screen, SCREEN_PLAYING);
}

// The now-playing screen shows the track's own length from its start, and the seek bar
// reaches its last second (a VBR file without a header was taken for a quarter of its
// length). Where the library learns better later (a stream joined across junk, whose frame
// headers stop at the junk), the player takes the new length.
TEST_F(TransportTest, TheLengthIsRightFromTheStartAndFollowsTheLibrary) {
    copyFixture("vbr_noxing.mp3", tree / "Lengths/1 vbr.mp3");
    std::vector<uint8_t> joined = readBytes(fixtures() / "vbr_noxing.mp3");
    const std::vector<uint8_t> half = joined;
    joined.insert(joined.end(), 100, uint8_t('x'));
    joined.insert(joined.end(), half.begin(), half.end());
    writeBytes(tree / "Lengths/2 joined.mp3", joined);

    platform::sound::holdBackgroundMeasuring(true);
    play("Lengths", u"1 vbr");
    EXPECT_EQ(appState.streamState.lengthSec, 4);
    tapCentre();
    ASSERT_EQ(appState.screen, SCREEN_SEEK);
    device::turnWheel(3, device::CLOCKWISE, 3, ring());
    EXPECT_EQ(appState.streamState.positionSec, 4);
    EXPECT_EQ(streamMs(), 4000);

    device::advance(1000);  // there the track ends
    ASSERT_EQ(appState.playlist.position, 1);
    EXPECT_EQ(appState.streamState.lengthSec, 4);
    device::advance(1000);
    EXPECT_EQ(appState.streamState.lengthSec, 4);
    platform::sound::holdBackgroundMeasuring(false);
    for (int wait = 0; wait < 500 && !platform::sound::isStreamMeasured(appState.streamState.stream); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(platform::sound::isStreamMeasured(appState.streamState.stream));
    device::advance(1000);
    EXPECT_EQ(appState.streamState.lengthSec, 8);
}

// A path in a script of three bytes a character is longer in bytes than in units: 91 units
// here, 261 bytes, well within the storage's limit of 259 units.
TEST_F(TransportTest, APathOfManyBytesInAnyScriptPlays) {
    std::string folder, name;
    for (int i = 0; i < 40; ++i) folder += "\xE9\x9F\xB3";  // 音
    for (int i = 0; i < 45; ++i) name += "\xE6\xA5\xBD";    // 楽
    copyTitled("tone_1s.mp3", tree / folder / (name + ".mp3"), "Deep");
    ASSERT_EQ(platform::utf8ToUtf16("\\" + folder + "\\" + name + ".mp3").size(), 91u);
    browseTo({});
    for (const std::string& row : {folder, name}) {
        selectRow(rowBeginningWith(u16(row.substr(0, 9))));  // the rows are cut to fit the list
        tapCentre();
    }
    ASSERT_EQ(appState.screen, SCREEN_PLAYING);
    EXPECT_EQ(title(), u"Deep");
    EXPECT_TRUE(appState.streamState.loaded);
    EXPECT_TRUE(playing());
    EXPECT_EQ(appState.streamState.lengthSec, 1);
}

// A stored volume far out of range (a damaged registry value) is brought into 0 to 100 before
// it is scaled for the channel or stepped by a key.
TEST_F(TransportTest, AVolumeOutOfRangeIsClampedBeforeScaling) {
    struct Case {
        int32_t stored;
        int applied;
        uint32_t key;
        int afterKey;
    };
    const Case cases[] = {
        {8421505, 100, platform::KEY_DOWN, 95},
        {INT32_MAX, 100, platform::KEY_UP, 100},
        {INT32_MIN, 0, platform::KEY_UP, 5},
        {-3, 0, platform::KEY_DOWN, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.stored);
        ASSERT_TRUE(device::start(optionsFor(tree)));
        appState.settings.volume = test.stored;
        play("Slow", u"long");
        EXPECT_EQ(appState.settings.volume, test.applied);
        EXPECT_EQ(platform::sound::channelVolume(appState.streamState.channel), test.applied * 255 / 100);
        appState.settings.volume = test.stored;
        device::press(platform::KEY_UP);  // shows the volume bar, which brings the value into range
        ASSERT_EQ(appState.screen, SCREEN_VOLUME);
        appState.settings.volume = test.stored;
        device::press(test.key);
        EXPECT_EQ(appState.settings.volume, test.afterKey);
        closeOpenStream();
    }
}

// The track ends while a Forward release waits in the queue: the release skips once, and the
// end that the old track posted must not skip the new one as well.
TEST_F(TransportTest, EndOfATrackSkippedByHandDoesNotSkipTheNextOne) {
    play("Album", u"01 One");
    device::advance(900);
    platform::Point forward = middleOf(appState.regions.forward);
    device::penDown(forward.x, forward.y);
    platform::deliverPointer(platform::EVENT_PEN_UP, forward.x, forward.y);
    uint64_t ends = platform::sound::endCallbacksRaised();
    platform::virtual_host::advanceClock(300);  // the end comes behind the release
    ASSERT_EQ(platform::sound::endCallbacksRaised(), ends + 1);
    // The mixer waits for the end's delivery, but only for a while: make sure it was posted.
    for (int wait = 0; wait < 1000 && platform::sound::endCallbacksDelivered() < ends + 1; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(platform::sound::endCallbacksDelivered(), ends + 1);
    device::settle();
    EXPECT_EQ(title(), u"Two");
    EXPECT_EQ(appState.playlist.position, 1);
    device::advance(500);
    EXPECT_EQ(title(), u"Two");
}

// The end callback comes on the library's thread while the program's thread goes on changing
// its state record: the callback reads nothing of it (ThreadSanitizer sees it if it does), and
// its post still plays the next track.
TEST_F(TransportTest, TheEndCallbackPostsWithoutReadingTheProgramsState) {
    play("Album", u"01 One");
    platform::Window* window = appState.mainWindow;
    SoundStream* stream = appState.streamState.stream;
    std::thread library([window, stream] { onStreamEnd(stream, window); });
    appState.mainWindow = nullptr;  // as when the window goes away at quit
    appState.mainWindow = window;
    library.join();
    device::settle();
    EXPECT_EQ(title(), u"Two");
    EXPECT_EQ(appState.playlist.position, 1);
}

TEST_F(TransportTest, ShuffleStartsWithThePickedFileAndPlaysEachOnce) {
    appState.settings.shuffle = 1;
    play("Album", u"03 Three");
    EXPECT_EQ(appState.playlist.position, 0);
    EXPECT_EQ(title(), u"Three");
    ASSERT_EQ(appState.playlist.count, 4);
    std::vector<int32_t> order(appState.playlist.order, appState.playlist.order + 4);
    EXPECT_EQ(order[0], searchIndex(u"\\Album\\*.mp3", u"03 Three.mp3"));
    std::vector<int32_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int32_t>{0, 1, 2, 3}));
    std::set<std::u16string> heard{title()};
    for (int track = 1; track < 4; ++track) {
        device::advance(1200);
        heard.insert(title());
    }
    EXPECT_EQ(heard, (std::set<std::u16string>{u"One", u"Two", u"Three", u"Four"}));
}

}  // namespace

namespace {

// The track that follows is opened while the first plays and started by the sound library on
// the frame after the first's last: the join is the two decodes back to back even when the
// event loop does nothing at all across it, in an album of every kind; the advance then takes
// the playing stream over.
TEST_F(TransportTest, TheNextTrackIsReadyBeforeTheEndAndJoinsWithoutTheEventLoop) {
    struct Album {
        const char* kind;
        std::vector<const char*> references;  // its own decoder's output of the two, in order
        const char16_t* secondTitle;          // a file without tags shows its name
    };
    const Album albums[] = {
        {"mp3", {"gapless_whole.wav"}, u"B"},
        {"flac", {"gapless_flac_a.wav", "gapless_flac_b.wav"}, u"2 b"},
        {"opus", {"gapless_opus_a.wav", "gapless_opus_b.wav"}, u"2 b"},
    };
    for (const Album& album : albums) {
        SCOPED_TRACE(album.kind);
        const std::string folder = std::string("Joined ") + album.kind;
        const std::string extension = std::string(".") + album.kind;
        if (extension == ".mp3") {
            copyTitled("gapless_a.mp3", tree / (folder + "/1 a.mp3"), "A");
            copyTitled("gapless_b.mp3", tree / (folder + "/2 b.mp3"), "B");
        } else {
            copyFixture("gapless_a" + extension, tree / (folder + "/1 a" + extension));
            copyFixture("gapless_b" + extension, tree / (folder + "/2 b" + extension));
        }
        std::vector<int16_t> reference;
        for (const char* name : album.references) {
            std::vector<int16_t> part = sound_test::wavSamples((fixtures() / name).string());
            reference.insert(reference.end(), part.begin(), part.end());
        }
        ASSERT_EQ(reference.size(), size_t(96000 * 2));
        ASSERT_TRUE(device::start(optionsFor(tree)));
        platform::virtual_host::setAudioCapture(true);
        platform::virtual_host::clearCapturedAudio();
        appState.settings.volume = 100;  // full scale: the samples are the decoder's own
        appState.settings.clicker = 0;   // the track starts while the tap's click still sounds
        play(folder, u"1 a");
        ASSERT_NE(appState.streamState.prepared, nullptr);
        platform::virtual_host::advanceClock(1600);  // mixes, but runs no handler
        std::vector<int16_t> heard = platform::virtual_host::capturedAudio();
        reference.resize(72000 * 2);  // the whole first track and half a second of the second
        // Where the first track starts in what was heard: the tone's first rising samples.
        size_t start = 0;
        while (start + 8 < heard.size() &&
               !std::equal(reference.begin() + 2, reference.begin() + 8, heard.begin() + long(start) + 2))
            start += 2;
        ASSERT_GE(heard.size(), start + reference.size());
        size_t firstDifference = 0;
        while (firstDifference < reference.size() && heard[start + firstDifference] == reference[firstDifference])
            ++firstDifference;
        EXPECT_EQ(firstDifference, reference.size()) << "first differing frame " << firstDifference / 2;

        device::advance(10);
        EXPECT_EQ(appState.playlist.position, 1);
        EXPECT_EQ(title(), album.secondTitle);
        EXPECT_TRUE(playing());
        EXPECT_EQ(appState.streamState.prepared, nullptr);  // the end of the order: nothing follows
        closeOpenStream();
    }
}

}  // namespace

namespace {

// A track chosen from its row sounds at once: its first sample is mixed at the moment of the
// tap, before the list pane slides out (which takes its own time on the clock).
TEST_F(TransportTest, ATrackChosenFromItsRowSoundsBeforeTheListSlidesOut) {
    appState.settings.clicker = 0;
    browseTo({"Album"});
    selectRow(rowIndex(u"01 One"));
    platform::virtual_host::setAudioCapture(true);
    platform::virtual_host::clearCapturedAudio();
    const uint32_t tapped = platform::host::now();
    tapCentre();
    const uint32_t handled = platform::host::now() - tapped;
    ASSERT_EQ(appState.screen, SCREEN_PLAYING);
    device::advance(100);
    const std::vector<int16_t>& heard = platform::virtual_host::capturedAudio();
    size_t silent = 0;
    while (silent < heard.size() && heard[silent] == 0) ++silent;
    ASSERT_LT(silent, heard.size());
    EXPECT_GE(handled, 30u);                   // the slide
    EXPECT_LE(silent / 2, size_t(48000 / 1000));  // within a millisecond of the tap
}

}  // namespace
