// The device harness: the whole player on the virtual host, driven the way a person drives it.
//
//     device::start();                       // a fresh player: empty storage, fresh registry
//     device::turnWheel(2, device::CLOCKWISE);
//     device::tap(120, 205);                  // the centre button
//     EXPECT_EQ(device::listRows()[0], u"Rock\t>");
//     EXPECT_PIXEL(50, 40, LCD_COLOUR_BACKLIGHT_OFF);  // on failure, <test>.png in the build folder
//
// Every action hands its input to the platform and then processes every event that is ready
// (settle), so the effects are visible when it returns. Time passes only through advance(),
// hold(), the pauses of stroke() and turnWheel(), and the program's own sleeps.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace platform {
struct Window;
}

namespace device {

struct Options {
    std::string storageFolder;   // the host folder shown as "\"; empty: an empty folder of the session
    std::string registryFile;    // empty: a fresh database in the session folder
    uint32_t randomSeed = 1;
    bool batteryAvailable = true;
    uint8_t batteryPercent = 100;
    std::u16string programPath;  // "\"-separated; empty: the build folder's ravu, so Tiko.ttf is found
    bool programPathAvailable = true;
};

// Starts a player afresh (windows, drawing and AppState reset; a new session folder holding
// the registry, XDG_CONFIG_HOME and XDG_RUNTIME_DIR) and settles. Answers what startProgram
// answered: false when the program ended at start. The sound library has no reset yet, so a
// second start in one process finds it started (ctest runs each test in its own process).
bool start(const Options& options = Options{});
// The session's temporary folder (removed at the next start and at exit).
const std::string& sessionFolder();

// Takes and dispatches every ready event; nothing once the quit request was taken.
void settle();
// Moves the virtual clock in steps of at most 10 ms, settling after each.
void advance(uint32_t milliseconds);

// The stylus, in display pixels. Each call settles.
void penDown(int x, int y);
void penMove(int x, int y);
void penUp(int x, int y);
void tap(int x, int y);
// Down now, up when the virtual clock has moved `milliseconds` on, even if the program is
// then inside a handler that sleeps until the pen lifts (a held Back or Forward).
void hold(int x, int y, uint32_t milliseconds);
// Down on the first point, moves through the rest with msBetween of time after each, up on the last.
void stroke(const std::vector<platform::Point>& points, uint32_t msBetween = 10);

enum class Turn { Clockwise, CounterClockwise };
constexpr Turn CLOCKWISE = Turn::Clockwise;
constexpr Turn COUNTER_CLOCKWISE = Turn::CounterClockwise;
struct Ring {
    int centreX = 120;
    int centreY = 210;
    int radius = 50;
    int startDegrees = -90;  // 0 right of the centre, 90 below it: the top of the ring
};
// A stroke around the ring in one-degree moves, long enough for exactly `steps` steps of
// `thresholdDegrees` by the wheel's rule (whole degrees from the last accepted step), lifted
// right after the last one. msBetween of time passes after each move.
void turnWheel(int steps, Turn direction, int thresholdDegrees = 10, const Ring& ring = Ring{}, uint32_t msBetween = 10);

// A key of the handheld (platform::KEY_UP ...), as the host delivers it: down, then up.
void press(uint32_t keyCode);
void keyDown(uint32_t keyCode);
void keyUp(uint32_t keyCode);
// Typed characters (no surrogate pairs), each delivered and settled in turn.
void type(std::u16string_view characters);
// Notches of the mouse's scroll wheel, positive toward the user (clockwise); fractions add up.
void scrollWheel(double notches);
// The close button, SIGINT or SIGTERM.
void requestQuit();

platform::Colour pixel(int x, int y);
// The framebuffer's pixels inside the rectangle (display pixels), row by row.
std::vector<uint32_t> capture(const platform::Rect& screenRect);

// The list pane.
platform::Window* listPane();
std::vector<std::u16string> listRows();
int listSelection();
std::u16string selectedRowText();  // empty when nothing is selected

// Registry values of a key under the current user's root ("Software\Ombrelune\Ravu").
bool readNumber(std::u16string_view key, std::u16string_view name, int32_t& value);
bool writeNumber(std::u16string_view key, std::u16string_view name, int32_t value);
bool readString(std::u16string_view key, std::u16string_view name, std::u16string& value);
bool writeString(std::u16string_view key, std::u16string_view name, std::u16string_view value);

// Whether the player still runs: false once its event loop took the quit request.
bool running();
int exitCode();

// Writes the framebuffer to <build folder>/<name>.png; false when it can't.
bool savePng(const std::string& name);
std::string buildFolder();  // RAVU_BUILD_DIR, else the working folder

// A new empty folder "<prefix>-XXXXXX" under the system's temporary folder; empty on failure.
std::string makeTemporaryFolder(const std::string& prefix);
// Points XDG_RUNTIME_DIR at a folder of this process's own (made once), so that the top-level
// windows a test creates claim identities that no other run holds. Removed when the process ends.
void usePrivateRuntimeFolder();

}  // namespace device

#if __has_include(<gtest/gtest.h>)
#include <gtest/gtest.h>

namespace device {

// Passes when the pixel has the colour; otherwise saves the framebuffer as
// <suite>.<test>.png in the build folder and says so.
inline ::testing::AssertionResult pixelIs(int x, int y, platform::Colour expected) {
    platform::Colour actual = pixel(x, y);
    if (actual == expected) return ::testing::AssertionSuccess();
    std::string name = "framebuffer";
    if (const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info()) {
        name = std::string(test->test_suite_name()) + "." + test->name();
    }
    for (char& character : name) {
        if (character == '/') character = '_';
    }
    bool saved = savePng(name);
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is (" << int(actual.red) << ", "
                                         << int(actual.green) << ", " << int(actual.blue) << "), expected ("
                                         << int(expected.red) << ", " << int(expected.green) << ", "
                                         << int(expected.blue) << ")"
                                         << (saved ? "; framebuffer saved as " + buildFolder() + "/" + name + ".png" : "");
}

}  // namespace device

#define EXPECT_PIXEL(x, y, colour) EXPECT_TRUE(::device::pixelIs((x), (y), (colour)))
#define ASSERT_PIXEL(x, y, colour) ASSERT_TRUE(::device::pixelIs((x), (y), (colour)))
#endif
