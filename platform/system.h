// The system: time, the program's path, power, idle, randomness, message boxes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace platform {

struct Window;

uint32_t tickCount();  // milliseconds since an arbitrary start; wraps
void sleepMs(uint32_t milliseconds);

// The executable's full path with "\" as the separator ("\work\ravu\build\ravu"); false when
// it can't be had (or a test made it so).
bool programPath(PathText& path);

// The user's home folder: $HOME when it is an absolute path, else the password database's
// entry. Empty when neither has one: the program then runs with its defaults and saves
// nothing, which the first such answer says once on standard error.
std::string homeFolder();

// Where a data file named beside the program is really kept: an installed program keeps its
// data in <prefix>/share/ravu/ beside <prefix>/bin/, so "<prefix>/bin/NAME" that doesn't
// exist answers "<prefix>/share/ravu/NAME" when that does; any other host path answers itself.
std::string programDataFile(const std::string& hostPath);

// The battery's charge in percent; false when the machine has no battery or it can't be read.
bool batteryStatus(uint8_t& percent);

// Keeps the desktop from blanking or suspending for a while.
void resetSystemIdle();

// The pseudo-random generator: a non-negative number.
int randomNumber();
void seedRandom(uint32_t seed);
void seedRandomFromEntropy();

// A modal message box with one OK button. Without a display the text goes to standard error.
void showMessageBox(Window* owner, std::u16string_view text, std::u16string_view caption);
int messageBoxCount();  // how many were shown, for tests

// Whether the host found no display for the program's window (the program then ends in order,
// and its process should say it failed).
bool displayMissing();

}  // namespace platform
