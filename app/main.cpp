// The programs' entry: the desktop bindings of the host, then the player.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/app_state.h"
#include "app/open_files.h"
#include "app/shell.h"
#include "app/variant.h"
#include "input/media_controls.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "platform/system.h"
#include "platform/text.h"
#include "platform/window.h"

namespace {

// Goes to standard output, since the user asked for it; the complaints in main go to standard
// error.
void printHelp(const char* program) {
    std::printf(
        "Usage: %s [--storage DIR] [FILE... | FOLDER | URI]\n"
        "A click-wheel music player.\n\n"
        "  --storage DIR  the folder to browse as the player's storage (default: your music folder)\n"
        "  FILE           play the music file from its folder's listing (of several, the first)\n"
        "  FOLDER         open the folder's listing (also a file:// URI)\n"
        "  --help         show this help and end\n"
        "  --version      show the version and end\n\n"
        "A running copy opens what a second start names and comes to the front.\n",
        program);
}

}  // namespace

// Options take effect in the order given, and --help or --version ends the run at once with code
// 0, before any window exists. A wrong option ends it with 2, but a path that can't be opened is
// only reported and the player still starts.
int main(int argc, char** argv) {
    bool optionsEnded = false;
    bool startPathChosen = false;
    for (int index = 1; index < argc; ++index) {
        const char* argument = argv[index];
        // A lone "-" counts as an unknown option; an empty argument falls through to
        // resolveOpenArgument, which reports it as not existing.
        if (!optionsEnded && argument[0] == '-') {
            if (std::strcmp(argument, "--help") == 0) {
                printHelp(argv[0]);
                return 0;
            }
            if (std::strcmp(argument, "--version") == 0) {
                std::printf("%s\n", platform::utf16ToUtf8(VARIANT.aboutVersion).c_str());
                return 0;
            }
            if (std::strcmp(argument, "--storage") == 0) {
                if (index + 1 >= argc) {
                    std::fprintf(stderr, "%s: --storage needs a folder, and none was given\n", argv[0]);
                    return 2;
                }
                // Stepping the index here keeps the loop from taking the folder as a path to open.
                // The folder may itself begin with "-".
                const char* folder = argv[++index];
                struct stat status;
                // The order matters: status is filled only once stat has succeeded. stat follows
                // symbolic links, so a link to a folder passes.
                if (folder[0] == '\0' || stat(folder, &status) != 0 || !S_ISDIR(status.st_mode)) {
                    std::fprintf(stderr, "%s: --storage '%s' is not a folder\n", argv[0], folder);
                    return 2;
                }
                platform::setStorageRoot(folder);
                continue;
            }
            // After "--", a name such as "-song.mp3" is taken as a path.
            if (std::strcmp(argument, "--") == 0) {
                optionsEnded = true;
                continue;
            }
            std::fprintf(stderr, "%s: unknown option '%s' (try --help)\n", argv[0], argument);
            return 2;
        }
        // The player plays from one folder: the first file or folder that can be opened is.
        std::string hostPath, problem;
        // Later arguments are still resolved, so that each bad one is reported. With "missing.mp3
        // b.mp3 c.mp3", where only the first doesn't exist, one line is printed, b.mp3 becomes the
        // start path and c.mp3 is passed over.
        if (!resolveOpenArgument(argument, hostPath, problem)) {
            std::fprintf(stderr, "%s: %s\n", argv[0], problem.c_str());
        } else if (!startPathChosen) {
            setStartPath(hostPath);
            startPathChosen = true;
        }
    }
    platform::setQuitCommand(CMD_QUIT);
    platform::seedRandomFromEntropy();
    // The start path must be set by now: startProgram hands it to a running copy or opens it
    // itself. False covers both a running copy and a main window that couldn't be made, and both
    // end with 0.
    if (!startProgram(platform::programModule())) return 0;
    startMediaControls();
    // Returns after the main window's destruction has posted the quit request with code 0, so
    // appState.mainWindow is already null afterwards.
    const int exitCode = runEventLoop();
    stopMediaControls();
    // Ended in order because nobody could see it: a start that failed.
    if (exitCode == 0 && platform::displayMissing()) return 1;
    return exitCode;
}
