// The programs' entry: the desktop bindings of the host, then the player.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/app_state.h"
#include "app/shell.h"
#include "app/variant.h"
#include "input/media_controls.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "platform/system.h"
#include "platform/text.h"
#include "platform/window.h"

namespace {

void printHelp(const char* program) {
    std::printf(
        "Usage: %s [--storage DIR]\n"
        "A click-wheel music player.\n\n"
        "  --storage DIR  the folder to browse as the player's storage (default: your music folder)\n"
        "  --help         show this help and end\n"
        "  --version      show the version and end\n",
        program);
}

}  // namespace

int main(int argc, char** argv) {
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--help") == 0) {
            printHelp(argv[0]);
            return 0;
        }
        if (std::strcmp(argv[index], "--version") == 0) {
            std::printf("%s\n", platform::utf16ToUtf8(VARIANT.aboutVersion).c_str());
            return 0;
        }
        if (std::strcmp(argv[index], "--storage") == 0 && index + 1 < argc) {
            const char* folder = argv[++index];
            struct stat status;
            if (folder[0] == '\0' || stat(folder, &status) != 0 || !S_ISDIR(status.st_mode)) {
                std::fprintf(stderr, "%s: --storage '%s' is not a folder\n", argv[0], folder);
                return 2;
            }
            platform::setStorageRoot(folder);
            continue;
        }
        std::fprintf(stderr, "%s: unknown option '%s' (try --help)\n", argv[0], argv[index]);
        return 2;
    }
    platform::setQuitCommand(CMD_QUIT);
    platform::seedRandomFromEntropy();
    if (!startProgram(platform::programModule())) return 0;
    startMediaControls();
    const int exitCode = runEventLoop();
    stopMediaControls();
    return exitCode;
}
