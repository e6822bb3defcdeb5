// The end-to-end suite's reference screens: the player on the virtual host, given the input that
// the suite gave the real program, draws what that program must show.
//
//     e2e_replay_ravu [--storage DIR] [--registry FILE] [--open PATH] < script
//
// The script is one action a line, in display pixels and milliseconds:
//
//     down X Y | move X Y | up X Y    the stylus
//     key NAME                         an X key name the host maps (Left, space, Return, Escape, XF86AudioPlay...)
//     wheel N                          N notches of the mouse's scroll wheel, positive toward the user
//     wait MS                          the time that passed
//     shot FILE                        writes the framebuffer as a PNG
//     open PATH                        what a second start hands over (the rest of the line)
//
// --open is a file or folder named on the command line at start.
//
// The registry file is copied first, so the replay never changes it. The battery is the
// machine's own, read the way the real program reads it; when there is one, its gauge is
// printed as "mask LEFT TOP RIGHT BOTTOM", since its charge may move between the two readings.
// Ends with 0, or 2 with a message on the first line it can't follow.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>

#include "app/app_state.h"
#include "app/open_files.h"
#include "display/skin.h"
#include "display/status_bar.h"
#include "platform/system.h"
#include "platform/virtual/virtual_host.h"
#include "platform/window.h"
#include "tests/device.h"

namespace {

struct KeyName {
    const char* name;
    uint32_t code;
};

// What the SDL host turns these keys into.
constexpr KeyName KEYS[] = {
    {"Left", platform::KEY_LEFT},
    {"Up", platform::KEY_UP},
    {"Right", platform::KEY_RIGHT},
    {"Down", platform::KEY_DOWN},
    {"space", platform::KEY_SELECT},
    {"Return", platform::KEY_RETURN},
    {"KP_Enter", platform::KEY_RETURN},
    {"Escape", platform::KEY_ESCAPE},
    {"BackSpace", platform::KEY_BACKSPACE},
    {"Prior", platform::KEY_PAGE_UP},
    {"Next", platform::KEY_PAGE_DOWN},
    {"Home", platform::KEY_HOME},
    {"End", platform::KEY_END},
    {"XF86AudioPlay", platform::KEY_MEDIA_PLAY},
    {"XF86AudioStop", platform::KEY_MEDIA_STOP},
    {"XF86AudioNext", platform::KEY_MEDIA_NEXT},
    {"XF86AudioPrev", platform::KEY_MEDIA_PREVIOUS},
};

int refuse(int lineNumber, const std::string& line, const char* why) {
    std::fprintf(stderr, "replay: line %d (%s): %s\n", lineNumber, line.c_str(), why);
    return 2;
}

// Beside the program, so that the harness finds the private font there.
void useOwnFolderAsBuildFolder() {
    if (std::getenv("RAVU_BUILD_DIR")) return;
    std::error_code failed;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (!failed) setenv("RAVU_BUILD_DIR", self.parent_path().c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
    useOwnFolderAsBuildFolder();
    device::Options options;
    std::string registry;
    for (int index = 1; index < argc; ++index) {
        std::string argument = argv[index];
        if (argument == "--storage" && index + 1 < argc) {
            options.storageFolder = argv[++index];
        } else if (argument == "--registry" && index + 1 < argc) {
            registry = argv[++index];
        } else if (argument == "--open" && index + 1 < argc) {
            std::string hostPath, problem;
            if (resolveOpenArgument(argv[++index], hostPath, problem)) setStartPath(hostPath);
        } else {
            std::fprintf(stderr, "usage: %s [--storage DIR] [--registry FILE] [--open PATH] < script\n", argv[0]);
            return 2;
        }
    }

    std::string copyFolder;
    if (!registry.empty()) {
        copyFolder = device::makeTemporaryFolder("ravu-replay");
        options.registryFile = copyFolder + "/registry.db";
        std::error_code failed;
        std::filesystem::copy_file(registry, options.registryFile, failed);
        if (failed) {
            std::fprintf(stderr, "replay: can't copy %s: %s\n", registry.c_str(), failed.message().c_str());
            return 2;
        }
    }

    uint8_t percent = 0;
    options.batteryAvailable = platform::batteryStatus(percent);
    options.batteryPercent = percent;
    if (options.batteryAvailable) {
        const platform::Rect gauge = batteryGaugeRect(STATUS_PANE_RECT.width());
        std::printf("mask %d %d %d %d\n", STATUS_PANE_RECT.left + gauge.left, STATUS_PANE_RECT.top + gauge.top,
                    STATUS_PANE_RECT.left + gauge.right, STATUS_PANE_RECT.top + gauge.bottom);
    }

    int result = 0;
    if (!device::start(options)) {
        std::fprintf(stderr, "replay: the player ended at start\n");
        result = 2;
    }
    std::string line;
    for (int lineNumber = 1; result == 0 && std::getline(std::cin, line); ++lineNumber) {
        std::istringstream words(line);
        std::string action;
        if (!(words >> action)) continue;
        if (action == "down" || action == "move" || action == "up") {
            int x = 0;
            int y = 0;
            if (!(words >> x >> y)) {
                result = refuse(lineNumber, line, "needs X and Y");
            } else if (action == "down") {
                device::penDown(x, y);
            } else if (action == "move") {
                device::penMove(x, y);
            } else {
                device::penUp(x, y);
            }
        } else if (action == "key") {
            std::string name;
            words >> name;
            const KeyName* found = nullptr;
            for (const KeyName& key : KEYS) {
                if (name == key.name) found = &key;
            }
            if (found) {
                device::press(found->code);
            } else {
                result = refuse(lineNumber, line, "a key the host does not map");
            }
        } else if (action == "wheel") {
            int notches = 0;
            if (!(words >> notches)) {
                result = refuse(lineNumber, line, "needs a number of notches");
            } else {
                device::scrollWheel(notches);
            }
        } else if (action == "wait") {
            long milliseconds = -1;
            if (!(words >> milliseconds) || milliseconds < 0 || milliseconds > INT_MAX) {
                result = refuse(lineNumber, line, "needs a time in milliseconds");
            } else {
                device::advance(uint32_t(milliseconds));
            }
        } else if (action == "shot") {
            std::string path;
            words >> path;
            if (path.empty() || !platform::virtual_host::writeFramebufferPng(path)) {
                result = refuse(lineNumber, line, "can't write the picture");
            }
        } else if (action == "open") {
            std::string path = line.substr(line.find("open") + 5 <= line.size() ? line.find("open") + 5 : line.size());
            if (path.empty() || !platform::postOpenRequest(appState.mainWindow, path)) {
                result = refuse(lineNumber, line, "can't hand the path over");
            } else {
                device::settle();
            }
        } else {
            result = refuse(lineNumber, line, "unknown action");
        }
        if (result == 0 && !device::running() && action != "shot") {
            std::fprintf(stderr, "replay: the player ended at line %d (%s) with %d\n", lineNumber, line.c_str(),
                         device::exitCode());
            result = 2;
        }
    }

    if (!copyFolder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(copyFolder, ignored);
    }
    return result;
}
