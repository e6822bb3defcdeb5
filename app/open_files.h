// Files and folders named from outside the player: on its command line, or by a second start
// that hands them to the running copy.
#pragma once

#include <string>
#include <string_view>

namespace platform {
struct Window;
}

// One command-line argument, a path or a file:// URI: its absolute host path when it names a
// folder or a music file (by its ending, as platform/sound/music_kind.h lists them), else false
// with a one-line reason.
bool resolveOpenArgument(std::string_view argument, std::string& hostPath, std::string& problem);

// The path that this start was asked to open (empty: none). startProgram hands it to a
// running copy, or opens it once the player is up.
void setStartPath(const std::string& hostPath);
// Hands the start path to the running copy's window; true when there was none to hand.
bool handStartPathTo(platform::Window* running);
void openStartPath();

// A folder opens its listing; a file plays as if chosen from its folder's listing. A path
// outside the storage opens as platform::OUTSIDE_FOLDER, a top of its own; the storage stays
// Browse's top and the remembered folder stays one of the storage. False, with one line on
// standard error, when the path can't be opened.
bool openHostPath(const std::string& hostPath);
// Opens every path that another copy asked for (EVENT_OPEN_REQUEST) and brings the window up.
void openRequestedPaths(platform::Window* mainWindow);
