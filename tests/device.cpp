// The device harness: see device.h.
#include "tests/device.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/app_state.h"
#include "app/shell.h"
#include "platform/draw.h"
#include "platform/draw_internal.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/list_control.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/system.h"
#include "platform/system_testing.h"
#include "platform/text.h"
#include "platform/virtual/virtual_host.h"
#include "platform/window.h"

namespace device {

namespace {

// The longest jump of the virtual clock. Smaller jumps let events that fall due on the way be
// handled near their time, not all at the end.
constexpr uint32_t STEP_MS = 10;

// State of the one player this process drives. `exitCode` is written only when the event loop
// takes a quit, so it stays 0 when startProgram answered false; look at `running` as well.
struct Session {
    std::string folder;
    bool running = false;
    int exitCode = 0;
};

Session session;

// Runs both at the next start and at exit. Clearing the path turns a repeated call into a no-op,
// and a folder that can't be removed is left behind silently.
void removeSessionFolder() {
    if (session.folder.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(session.folder, ignored);
    session.folder.clear();
}

// Answers the path even when the folder couldn't be made, so a failure shows only where the path
// is used. The mode is set on the last folder alone, not on parents created along the way.
std::string makeFolder(const std::string& path) {
    std::error_code ignored;
    std::filesystem::create_directories(path, ignored);
    chmod(path.c_str(), 0700);  // the runtime folder must be private
    return path;
}

// Turns the host path into the "\"-separated form that Options::programPath has: a build folder of
// /b/out gives \b\out\ravu.
std::u16string defaultProgramPath() {
    std::string path = buildFolder() + "/ravu";
    for (char& character : path) {
        if (character == '/') character = '\\';
    }
    return platform::utf8ToUtf16(path);
}

// The wheel's measure: whole degrees around the centre, truncated toward zero.
int wholeDegrees(const Ring& ring, platform::Point point) {
    // y grows downward on the display, so the angle grows clockwise: right is 0, below is 90,
    // above is -90. The factor is 180/pi. An angle of -80.7 becomes -80, not -81.
    double angle = std::atan2(double(point.y - ring.centreY), double(point.x - ring.centreX)) * 57.29577951308232;
    return int(angle);
}

// The inverse of wholeDegrees, rounded to the nearest pixel. The default ring at -90 degrees gives
// (120, 160). At radius 50 one degree is less than a pixel of arc, so neighbouring degrees can
// share a point.
platform::Point ringPoint(const Ring& ring, double degrees) {
    double radians = degrees / 57.29577951308232;
    return platform::Point{int(std::lround(ring.centreX + ring.radius * std::cos(radians))),
                           int(std::lround(ring.centreY + ring.radius * std::sin(radians)))};
}

// Each caller below treats null as failure and closes the handle itself once it has read or
// written.
platform::RegistryKey* openKey(std::u16string_view key) { return platform::openOrCreateKey(key); }

}  // namespace

bool start(const Options& options) {
    // start may run many times in a process, but the exit handler has to be registered just once.
    static bool cleanupRegistered = false;
    if (!cleanupRegistered) {
        std::atexit(removeSessionFolder);
        cleanupRegistered = true;
    }
    // Must come before the session is replaced, because the old folder's path is kept nowhere
    // else.
    removeSessionFolder();
    session = Session{};
    session.folder = makeTemporaryFolder("ravu-device");

    std::string config = makeFolder(session.folder + "/config");
    std::string runtime = makeFolder(session.folder + "/runtime");
    // The environment and the platform settings are in place before startProgram runs, so the
    // program sees this session's folders from its first step.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    std::string registry = options.registryFile;
    // A database named by the caller is used where it is and lies outside the cleanup, unless it
    // was put in the session folder. That lets a test carry registry values from one start to the
    // next.
    if (registry.empty()) registry = makeFolder(config + "/ombrelune") + "/registry.db";
    platform::setRegistryPath(registry);
    platform::setStorageRoot(options.storageFolder.empty() ? makeFolder(session.folder + "/storage") : options.storageFolder);
    platform::setOutsideFolder(std::string());
    platform::setBatteryForTests(options.batteryAvailable, options.batteryPercent);
    platform::seedRandom(options.randomSeed);
    platform::setProgramPathForTests(options.programPath.empty() ? defaultProgramPath() : options.programPath,
                                     options.programPathAvailable);

    resetAppState();  // first: it releases what a run without the ordered quit still holds
    platform::resetWindows();
    platform::resetDrawing();
    platform::resetListingCollation();
    platform::virtual_host::resetDisplayState();
    platform::virtual_host::clearScheduledInput();
    platform::setQuitCommand(CMD_QUIT);

    // `running` has to be set before settle, which does nothing while it is false. A quit taken
    // during this first settle also makes start answer false.
    session.running = startProgram(platform::programModule());
    settle();
    return session.running;
}

const std::string& sessionFolder() { return session.folder; }

void settle() {
    if (!session.running) return;
    int code = 0;
    // False means that the quit was taken and `code` filled in. From then on input is still
    // delivered, but settle no longer handles it.
    if (!platform::processReadyEvents(code)) {
        session.running = false;
        session.exitCode = code;
    }
}

// advance(25) moves the clock by 10, 10 and 5 ms. advance(0) doesn't even settle.
void advance(uint32_t milliseconds) {
    while (milliseconds > 0) {
        uint32_t step = milliseconds < STEP_MS ? milliseconds : STEP_MS;
        platform::virtual_host::advanceClock(step);
        milliseconds -= step;
        settle();
    }
}

void penDown(int x, int y) {
    platform::deliverPointer(platform::EVENT_PEN_DOWN, x, y);
    settle();
}

void penMove(int x, int y) {
    platform::deliverPointer(platform::EVENT_PEN_MOVE, x, y);
    settle();
}

void penUp(int x, int y) {
    platform::deliverPointer(platform::EVENT_PEN_UP, x, y);
    settle();
}

void tap(int x, int y) {
    penDown(x, y);
    penUp(x, y);
}

// The scheduled lift lies 1 ms past the hold, so advance alone never reaches it. With the clock at
// 1000, hold(x, y, 500) schedules 1501 and advance stops at 1500. Only a handler that sleeps on
// the clock can go beyond that and meet the lift while it is still running.
void hold(int x, int y, uint32_t milliseconds) {
    penDown(x, y);
    // Also on the clock, so that a program that loops until the pen lifts sees it in time;
    // otherwise it lifts once the whole time has passed and its events are handled.
    int lift = platform::virtual_host::schedulePointer(platform::host::now() + milliseconds + 1, platform::EVENT_PEN_UP, x, y);
    advance(milliseconds);
    // A successful cancel means the lift was still pending, so the pen is lifted here. Otherwise
    // it has already gone up, and a second lift would be one too many.
    if (platform::virtual_host::cancelScheduledInput(lift)) {
        penUp(x, y);
    } else {
        settle();
    }
}

// A single point makes a tap. The last point gets its own move and pause before the lift, so the
// pen rests there for msBetween.
void stroke(const std::vector<platform::Point>& points, uint32_t msBetween) {
    if (points.empty()) return;
    penDown(points.front().x, points.front().y);
    for (size_t index = 1; index < points.size(); ++index) {
        penMove(points[index].x, points[index].y);
        advance(msBetween);
    }
    penUp(points.back().x, points.back().y);
}

void turnWheel(int steps, Turn direction, int thresholdDegrees, const Ring& ring, uint32_t msBetween) {
    if (steps <= 0) return;
    // Degrees grow clockwise on the display, so a clockwise turn adds to the start angle.
    double sense = direction == Turn::Clockwise ? 1.0 : -1.0;
    // `anchor` is the point of the last accepted step, from which the next one is measured; `last`
    // is the latest point sent.
    platform::Point anchor = ringPoint(ring, ring.startDegrees);
    platform::Point last = anchor;
    penDown(anchor.x, anchor.y);
    int taken = 0;
    // Far enough for any number of steps; the loop ends at the last one.
    for (int degree = 1; taken < steps && degree < 360 * (steps + 1); ++degree) {
        platform::Point point = ringPoint(ring, ring.startDegrees + sense * degree);
        // Degrees that round to the same pixel send no move and take no time.
        if (point == last) continue;
        last = point;
        penMove(point.x, point.y);
        advance(msBetween);
        // Measured between the rounded pixels, as the program sees them, and not from `degree`. On
        // the default ring the first 10-degree step comes at degree 9: the point (128, 161) lies
        // at -80.7, cut to -80, which is 10 away from -90.
        int difference = std::abs(wholeDegrees(ring, point) - wholeDegrees(ring, anchor));
        if (difference >= thresholdDegrees) {
            ++taken;
            anchor = point;
        }
    }
    penUp(last.x, last.y);
}

void keyDown(uint32_t keyCode) {
    platform::deliverKey(keyCode);
    settle();
}

void keyUp(uint32_t keyCode) {
    platform::deliverKeyUp(keyCode);
    settle();
}

void press(uint32_t keyCode) {
    keyDown(keyCode);
    keyUp(keyCode);
}

void type(std::u16string_view characters) {
    for (char16_t character : characters) {
        platform::deliverCharacter(character);
        settle();
    }
}

void scrollWheel(double notches) {
    platform::deliverWheel(notches);
    settle();
}

void requestQuit() {
    platform::deliverQuitRequest();
    settle();
}

platform::Colour pixel(int x, int y) { return platform::colourOf(platform::framebufferPixel(x, y)); }

// The right and bottom edges are excluded: a rectangle {0, 14, 160, 30} gives 160 x 16 = 2560
// values. Captures of equal-sized areas can be compared with ==.
std::vector<uint32_t> capture(const platform::Rect& screenRect) {
    std::vector<uint32_t> pixels;
    for (int y = screenRect.top; y < screenRect.bottom; ++y) {
        for (int x = screenRect.left; x < screenRect.right; ++x) pixels.push_back(platform::framebufferPixel(x, y));
    }
    return pixels;
}

platform::Window* listPane() { return paneWindow(PANE_LIST); }

std::vector<std::u16string> listRows() {
    std::vector<std::u16string> rows;
    platform::Window* list = listPane();
    int count = platform::listCount(list);
    for (int row = 0; row < count; ++row) {
        platform::Text256 text;
        platform::listGetText(list, row, text);
        rows.emplace_back(text.view());
    }
    return rows;
}

int listSelection() { return platform::listGetSelection(listPane()); }

std::u16string selectedRowText() {
    platform::Text256 text;
    // With nothing selected, listGetText is expected to refuse the row that listGetSelection
    // answers, which gives the empty string.
    if (!platform::listGetText(listPane(), listSelection(), text)) return std::u16string();
    return std::u16string(text.view());
}

bool readNumber(std::u16string_view key, std::u16string_view name, int32_t& value) {
    platform::RegistryKey* handle = openKey(key);
    if (!handle) return false;
    uint32_t type = 0;
    uint8_t bytes[4] = {};
    uint32_t size = sizeof bytes;
    // `size` goes in as the room in the buffer and comes back as the length of the value. A value
    // of another type or length counts as unreadable, and the caller's variable keeps what it had.
    bool read = platform::readValue(handle, name, &type, bytes, &size) && type == platform::REGISTRY_NUMBER && size == 4;
    platform::closeKey(handle);
    // The lowest byte comes first: 2C 01 00 00 is 300. Each byte is widened to unsigned before its
    // shift, so the top one can't run into a sign bit.
    if (read) value = int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24);
    return read;
}

bool writeNumber(std::u16string_view key, std::u16string_view name, int32_t value) {
    platform::RegistryKey* handle = openKey(key);
    if (!handle) return false;
    uint32_t bits = uint32_t(value);
    // The same byte order as readNumber: -2 is stored as FE FF FF FF.
    uint8_t bytes[4] = {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
    bool written = platform::writeValue(handle, name, platform::REGISTRY_NUMBER, bytes, sizeof bytes);
    platform::closeKey(handle);
    return written;
}

bool readString(std::u16string_view key, std::u16string_view name, std::u16string& value) {
    platform::RegistryKey* handle = openKey(key);
    if (!handle) return false;
    uint32_t type = 0;
    // Two bytes for each UTF-16 unit of the longest path.
    std::vector<uint8_t> bytes(platform::PathText::capacity() * 2);
    uint32_t size = uint32_t(bytes.size());
    bool read = platform::readValue(handle, name, &type, bytes.data(), &size);
    if (!read && size > bytes.size()) {  // longer than any path: ask again with the size it named
        bytes.resize(size);
        read = platform::readValue(handle, name, &type, bytes.data(), &size);
    }
    read = read && type == platform::REGISTRY_STRING;
    platform::closeKey(handle);
    if (!read) return false;
    value.clear();
    // Stops at the first null and ignores an odd byte at the end, so a string stored without a
    // terminator is read whole.
    for (size_t index = 0; index + 1 < size; index += 2) {
        char16_t unit = char16_t(bytes[index] | (bytes[index + 1] << 8));
        if (unit == u'\0') break;
        value.push_back(unit);
    }
    return true;
}

bool writeString(std::u16string_view key, std::u16string_view name, std::u16string_view value) {
    platform::RegistryKey* handle = openKey(key);
    if (!handle) return false;
    std::vector<uint8_t> bytes;
    for (char16_t unit : value) {
        bytes.push_back(uint8_t(unit));
        bytes.push_back(uint8_t(unit >> 8));
    }
    // The terminator is part of the stored size: u"Hi" becomes 48 00 69 00 00 00, six bytes.
    bytes.push_back(0);
    bytes.push_back(0);
    bool written = platform::writeValue(handle, name, platform::REGISTRY_STRING, bytes.data(), uint32_t(bytes.size()));
    platform::closeKey(handle);
    return written;
}

bool running() { return session.running; }
int exitCode() { return session.exitCode; }

std::string buildFolder() {
    const char* folder = std::getenv("RAVU_BUILD_DIR");
    if (folder && *folder) return folder;
    std::error_code ignored;
    return std::filesystem::current_path(ignored).string();
}

std::string makeTemporaryFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) return std::string();
    return std::string(buffer.data());
}

namespace {

std::string privateRuntimeFolder;
// The process that made the folder. A forked child inherits both variables and the exit handler,
// and this is how it is told apart.
pid_t privateRuntimeOwner = 0;

// Only the process that made it: a forked child leaving must not take it from its parent.
void removePrivateRuntimeFolder() {
    if (privateRuntimeFolder.empty() || getpid() != privateRuntimeOwner) return;
    std::error_code ignored;
    std::filesystem::remove_all(privateRuntimeFolder, ignored);
}

}  // namespace

void usePrivateRuntimeFolder() {
    if (privateRuntimeFolder.empty()) {
        privateRuntimeFolder = makeTemporaryFolder("ravu-runtime");
        privateRuntimeOwner = getpid();
        std::atexit(removePrivateRuntimeFolder);
    }
    // Set on every call, not just the first, because start points the variable at its own
    // session's folder.
    setenv("XDG_RUNTIME_DIR", privateRuntimeFolder.c_str(), 1);
}

// A '/' in the name would act as a folder separator, which is why pixelIs replaces it in test
// names first.
bool savePng(const std::string& name) {
    return platform::virtual_host::writeFramebufferPng(buildFolder() + "/" + name + ".png");
}

}  // namespace device
