// The program's entry, start-up, event loop and ordered quit.
#pragma once

#include <cstdint>

#include "platform/text.h"

namespace platform {
struct Module;
struct Window;
}

constexpr const char16_t* MAIN_WINDOW_CLASS = u"Main Window";

// Start-up followed by the event loop; the exit code.
int runProgram(platform::Module* module);
// The single-instance rule and start-up (through the sound start). False when the program
// ends here (another copy runs, or the main window couldn't be made), with 0 as its code.
bool startProgram(platform::Module* module);
// Takes and dispatches until the quit request; its exit code.
int runEventLoop();

void quitProgram();
void releaseResources();
bool programFolderPath(platform::PathText& name);

intptr_t mainWindowHandler(platform::Window* window, uint32_t type, uintptr_t first, intptr_t second);
