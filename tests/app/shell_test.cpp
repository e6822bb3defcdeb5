// The player's start, its one running copy, and its two ways of ending.
#include "app/shell.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/app_state.h"
#include "display/skin.h"
#include "platform/draw.h"
#include "platform/list_control.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/system.h"
#include "platform/system_testing.h"
#include "platform/virtual/virtual_host.h"
#include "platform/window.h"
#include "tests/app/registry_rows.h"
#include "tests/device.h"

namespace {

// The key as registry_rows takes it, without a hive: fullKey puts "HKEY_CURRENT_USER\" before it.
// The device functions take the same path as UTF-16 text.
constexpr const char* RAVU_KEY = "Software\\Ombrelune\\Ravu";

std::string registryFile() { return platform::registryPath(); }

// Settles after the event, so a caller can check device::running() and the exit code as soon as
// this returns.
void sendQuitCommand() {
    platform::sendEvent(appState.mainWindow, platform::EVENT_COMMAND, platform::makeCommand(CMD_QUIT, 0), 0);
    device::settle();
}

using Rows = std::vector<registry_rows::Row>;

// Whether a font of the private face can be made now, or only a substitute.
bool privateFaceAvailable() {
    platform::FontDescription description;
    description.height = LARGE_FONT_HEIGHT;
    std::u16string_view face = FONT_FACE_NAME;
    // string_view::copy neither adds a terminator nor checks the room: the face name has to fit in
    // faceName, and the units after it stay as the description was made.
    face.copy(description.faceName, face.size());
    platform::Font* font = platform::createFont(description);
    // A substitute is a font too, so getting one proves nothing; the name of the face really made
    // decides. It has to be read before the font is deleted.
    bool available = platform::fontFaceName(font) == face;
    platform::deleteFont(font);
    return available;
}

// The rows in the name order that valuesOf sorts by, so "Shell" comes before "Shuffle". Six are
// four-byte numbers; only LastPld, a text, changes its size with what was stored, hence the
// parameter.
Rows sevenValues(int lastPlayedBytes) {
    return Rows{{"BackLight", 4, 4}, {"Clicker", 4, 4}, {"LastPld", 1, lastPlayedBytes}, {"Repeat", 4, 4},
                {"Shell", 4, 4},     {"Shuffle", 4, 4}, {"Volume", 4, 4}};
}

TEST(ShellStart, TheFirstStartShowsTheMainMenuWithNothingPlaying) {
    ASSERT_TRUE(device::start());
    EXPECT_EQ(appState.screen, SCREEN_LIST);
    EXPECT_EQ(appState.listMode, LIST_MAIN);
    EXPECT_TRUE(appState.titleText.equals(u"Ravu"));
    EXPECT_EQ(device::selectedRowText(), u"Browse\t>");
    EXPECT_EQ(platform::focusedWindow(), device::listPane());
    EXPECT_FALSE(appState.streamState.loaded);
    EXPECT_EQ(appState.playlist.order, nullptr);
    EXPECT_EQ(appState.playlist.count, 0);
    EXPECT_EQ(appState.streamState.lengthSec, 0);
    EXPECT_EQ(appState.streamState.positionSec, 0);
    EXPECT_EQ(appState.streamState.resumeMs, 0);
    EXPECT_EQ(platform::virtual_host::displayState().title, "Ravu");
}

TEST(ShellStart, MakesTheSixPanesWithTheirPlacesAndVisibility) {
    ASSERT_TRUE(device::start());
    struct PaneCase {
        PaneId id;
        platform::Rect rect;
        bool visible;
    };
    // Rectangles are left, top, right, bottom. The track pane (down to 106) and the play pane
    // (from 106) together fill the same area as the about pane, 40 to 200 by 28 to 136, which the
    // list and scroll panes cover at the start; so those three begin hidden.
    const PaneCase panes[] = {
        {PANE_LIST, {40, 28, 191, 136}, true},  {PANE_STATUS, {40, 8, 200, 28}, true},
        {PANE_SCROLL, {191, 27, 200, 136}, true}, {PANE_TRACK, {40, 28, 200, 106}, false},
        {PANE_PLAY, {40, 106, 200, 136}, false}, {PANE_ABOUT, {40, 28, 200, 136}, false},
    };
    for (const PaneCase& pane : panes) {
        platform::Window* window = paneWindow(pane.id);
        ASSERT_NE(window, nullptr) << "pane " << pane.id;
        EXPECT_EQ(platform::windowRect(window), pane.rect) << "pane " << pane.id;
        EXPECT_EQ(platform::isWindowVisible(window), pane.visible) << "pane " << pane.id;
    }
    // The scroll pane's client area lies inside its one-pixel frame.
    EXPECT_EQ(platform::clientRect(paneWindow(PANE_SCROLL)), (platform::Rect{0, 0, 7, 107}));
    // The main window takes the whole 240 by 320 screen, and the screen size kept in appState has
    // to agree with it.
    EXPECT_EQ(platform::windowRect(appState.mainWindow), (platform::Rect{0, 0, 240, 320}));
    EXPECT_EQ(appState.screenWidth, 240);
    EXPECT_EQ(appState.screenHeight, 320);

    // The list pane sorts what is added in sorted order.
    platform::Window* list = device::listPane();
    platform::listRemoveAll(list);
    // "b" goes in first, so a list that merely appended would show b, A and fail. The rows of the
    // main menu were removed before, as they would stand among these two.
    platform::listAddSorted(list, u"b");
    platform::listAddSorted(list, u"A");
    EXPECT_EQ(device::listRows(), (std::vector<std::u16string>{u"A", u"b"}));
}

TEST(ShellStart, TheMainWindowsTimerTicksEverySecond) {
    ASSERT_TRUE(device::start());
    EXPECT_EQ(appState.timer, TIMER_ID);
    // A failed sound start sleeps before the loop runs, so the phase of the ticks is not known;
    // their rate is. The counter goes round every fifth tick.
    int32_t before = appState.ticks;
    device::advance(4000);
    // With before at 3 the counter goes 4, 0, 1, 2, and (3 + 4) % 5 is 2. Five seconds would bring
    // it back to where it began, and a stopped timer would pass.
    EXPECT_EQ(appState.ticks, (before + 4) % 5);
}

TEST(ShellQuit, QuitCommandWritesTheSevenValuesAndEndsWithZero) {
    struct QuitCase {
        const char* how;
        void (*quit)();
        const char16_t* lastPlayed;
        int lastPlayedBytes;
    };
    // The sizes count UTF-16 bytes with the terminator: the empty text is one unit, 2 bytes;
    // "\Music\Rock\" is 12 units and the terminator, 13 × 2 = 26.
    const QuitCase cases[] = {
        {"the quit command", sendQuitCommand, u"", 2},
        {"the close button", device::requestQuit, u"\\Music\\Rock\\", 26},
    };
    for (const QuitCase& quitCase : cases) {
        ASSERT_TRUE(device::start()) << quitCase.how;
        // Changed only in memory after the start, so finding these values in the registry below
        // shows that quitting wrote them.
        appState.settings.volume = 73;
        appState.settings.repeat = REPEAT_ALL;
        appState.settings.lastPlayed.assign(quitCase.lastPlayed);
        quitCase.quit();
        EXPECT_FALSE(device::running()) << quitCase.how;
        EXPECT_EQ(device::exitCode(), 0) << quitCase.how;
        EXPECT_EQ(appState.mainWindow, nullptr) << quitCase.how;
        EXPECT_EQ(appState.skin.measureDc, nullptr) << "resources released, " << quitCase.how;
        EXPECT_FALSE(privateFaceAvailable()) << "the font file left the font list, " << quitCase.how;
        // Compares the whole key, so a missing value, an extra one or one of another type or size
        // fails. The rows give no contents; the reads below check some of those.
        EXPECT_EQ(registry_rows::valuesOf(registryFile(), RAVU_KEY), sevenValues(quitCase.lastPlayedBytes)) << quitCase.how;

        int32_t number = 0;
        EXPECT_TRUE(device::readNumber(u"Software\\Ombrelune\\Ravu", u"Volume", number));
        EXPECT_EQ(number, 73);
        EXPECT_TRUE(device::readNumber(u"Software\\Ombrelune\\Ravu", u"Repeat", number));
        EXPECT_EQ(number, REPEAT_ALL);
        // The test never sets Clicker, so the 1 is the setting the program started with, written
        // back at the end.
        EXPECT_TRUE(device::readNumber(u"Software\\Ombrelune\\Ravu", u"Clicker", number));
        EXPECT_EQ(number, 1);
        std::u16string text;
        EXPECT_TRUE(device::readString(u"Software\\Ombrelune\\Ravu", u"LastPld", text));
        EXPECT_EQ(text, quitCase.lastPlayed);
    }
}

TEST(ShellQuit, PrivateCloseEndsWithZeroAndWritesNothing) {
    ASSERT_TRUE(device::start());
    // A changed setting, so that there is something to lose: this way of ending must leave it
    // unsaved.
    appState.settings.volume = 80;
    EXPECT_EQ(platform::sendEvent(appState.mainWindow, MSG_PRIVATE_CLOSE, 0, 0), 0);
    EXPECT_TRUE(device::running()) << "the close request is posted, not handled at once";
    device::settle();
    EXPECT_FALSE(device::running());
    EXPECT_EQ(device::exitCode(), 0);
    // valuesOf gives no rows for a key without values, and also when the database can't be opened,
    // so either state passes here.
    EXPECT_EQ(registry_rows::valuesOf(registryFile(), RAVU_KEY), Rows{});
    // The opposite of what the quit test expects: the private face can still be made after the
    // program has ended.
    EXPECT_TRUE(privateFaceAvailable()) << "nothing was released";
}

TEST(ShellSingleCopy, ASecondStartShowsTheRunningCopyAndLoadsNothing) {
    ASSERT_TRUE(device::start());
    platform::Window* first = appState.mainWindow;
    platform::hideWindow(first);  // as "Hide" leaves it
    device::settle();
    ASSERT_FALSE(platform::virtual_host::displayState().visible);
    // The registry says 10 while the running copy holds 77, so a second start that loaded settings
    // would show as 10 in the check below.
    ASSERT_TRUE(device::writeNumber(u"Software\\Ombrelune\\Ravu", u"Volume", 10));
    appState.settings.volume = 77;
    // Taken after the window was hidden, so the one raise expected below can only come from the
    // second start.
    int raised = platform::virtual_host::displayState().raiseCount;

    EXPECT_FALSE(startProgram(platform::programModule()));
    device::settle();
    EXPECT_TRUE(platform::isWindowVisible(first));
    EXPECT_TRUE(platform::virtual_host::displayState().visible);
    EXPECT_EQ(platform::virtual_host::displayState().raiseCount, raised + 1);
    EXPECT_EQ(appState.mainWindow, first);
    EXPECT_EQ(appState.settings.volume, 77) << "the second copy loaded no settings";
    EXPECT_TRUE(device::running());

    EXPECT_EQ(runProgram(platform::programModule()), 0) << "a second copy ends at once with 0";
    EXPECT_EQ(appState.mainWindow, first);
}

TEST(ShellSound, AFailedSoundStartIsShownOnceAndTheProgramStillQuits) {
    platform::virtual_host::setAudioFormat(0, 0, 0);  // a device without a rate
    int shown = platform::messageBoxCount();
    bool started = device::start();
    // The working format is put back before the start is asserted: a failed ASSERT leaves the test
    // at once and would keep the rateless device for whatever runs next in this process.
    platform::virtual_host::setAudioFormat(48000, 2, 1024);
    ASSERT_TRUE(started);
    EXPECT_EQ(platform::messageBoxCount(), shown + 1);
    EXPECT_EQ(device::selectedRowText(), u"Browse\t>");
    // The box came over the painted window: the screen then was already the one now shown.
    const std::vector<uint32_t>& atBox = platform::virtual_host::displayState().screenAtMessageBox;
    // Has to stop the test on a wrong size, as the loop below indexes the copy up to 240 × 320 -
    // 1.
    ASSERT_EQ(atBox.size(), size_t(240 * 320));
    int differing = 0;
    for (int y = 0; y < 320; ++y) {
        for (int x = 0; x < 240; ++x) {
            platform::Colour now = device::pixel(x, y);
            // The copy is row by row, a pixel as 0x00RRGGBB: x 10, y 2 is element 490, and red
            // 255, green 128, blue 0 is 0xFF8000. Differences are summed so that a failure gives
            // one count, not a message for each pixel.
            differing += atBox[size_t(y * 240 + x)] != ((uint32_t(now.red) << 16) | (uint32_t(now.green) << 8) | now.blue);
        }
    }
    EXPECT_EQ(differing, 0) << "pixels painted only after the box";

    // Shows that settings are still saved at quit when the sound never started.
    appState.settings.shuffle = 1;
    sendQuitCommand();
    EXPECT_FALSE(device::running());
    EXPECT_EQ(device::exitCode(), 0);
    int32_t shuffle = 0;
    EXPECT_TRUE(device::readNumber(u"Software\\Ombrelune\\Ravu", u"Shuffle", shuffle));
    EXPECT_EQ(shuffle, 1);
}

TEST(ShellPaths, TheFontFileIsLookedUpInTheProgramsFolder) {
    struct PathCase {
        const char16_t* programPath;
        bool available;
        const char16_t* fontPath;
        bool answer;
    };
    // The program's path is kept up to and including its last backslash, and the file name is
    // added. "\ravu" leaves "\"; "ravu" has no backslash, so nothing is cut and the result is
    // "ravuTiko.ttf". When the path is not available the answer is false and the name stays as it
    // was.
    const PathCase cases[] = {
        {u"\\usr\\lib\\ravu\\ravu", true, u"\\usr\\lib\\ravu\\Tiko.ttf", true},
        {u"\\ravu", true, u"\\Tiko.ttf", true},
        {u"ravu", true, u"ravuTiko.ttf", true},
        {u"", false, u"Tiko.ttf", false},
    };
    for (const PathCase& pathCase : cases) {
        platform::setProgramPathForTests(pathCase.programPath, pathCase.available);
        platform::PathText name;
        // Goes in as the bare file name and comes out as the full path, so each case needs a fresh
        // one.
        name.assign(u"Tiko.ttf");
        EXPECT_EQ(programFolderPath(name), pathCase.answer);
        EXPECT_TRUE(name.equals(pathCase.fontPath)) << std::string(platform::utf16ToUtf8(name.view()));
    }
}

}  // namespace
