// The system services over the host: time, the program's path, the battery, idle, the
// pseudo-random generator and message boxes.
#include "platform/system.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/system_internal.h"
#include "platform/system_testing.h"
#include "platform/window_internal.h"

namespace platform {

namespace {

constexpr const char* POWER_SUPPLY_FOLDER = "/sys/class/power_supply";
// An installed program in <prefix>/bin/ keeps its data in <prefix>/share/ravu/.
constexpr const char* PROGRAM_FOLDER_NAME = "bin";
constexpr const char* DATA_FOLDER = "/share/ravu";

// `active` tells "no override" from an override that says the path can't be had, which is `active`
// with `available` false.
struct ProgramPathOverride {
    bool active = false;
    bool available = false;
    PathText path;
};
ProgramPathOverride programPathOverride;

struct BatteryOverride {
    bool active = false;
    bool available = false;
    uint8_t percent = 0;
};
BatteryOverride batteryOverride;

// The fixed seed gives the same sequence in every run until one of the seeding functions is
// called.
std::mt19937 generator(1);
int messageBoxes = 0;

// False for a file that can't be opened or is empty. `line` may then still hold an earlier text,
// so callers look at it only after true.
bool readFirstLine(const std::string& path, std::string& line) {
    std::ifstream file(path);
    return bool(std::getline(file, line));
}

}  // namespace

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return home;
    // Started without HOME (by a service manager, say): the password database still knows it.
    std::vector<char> buffer(16384);
    // The strings of `entry` point into `buffer`, so pw_dir has to be copied into the returned
    // string before the buffer goes.
    passwd entry;
    passwd* found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry, and only a null `found` tells that.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    static bool said = false;
    if (!said) {
        said = true;
        std::fprintf(stderr, "%s: no home folder, so the settings will not be saved\n", program_invocation_short_name);
    }
    return std::string();
}

uint32_t tickCount() { return host::now(); }

void sleepMs(uint32_t milliseconds) { host::sleep(milliseconds); }

bool programPath(PathText& path) {
    if (programPathOverride.active) {
        if (programPathOverride.available) path.assign(programPathOverride.path);
        return programPathOverride.available;
    }
    std::vector<char> bytes(4096);
    ssize_t length = readlink("/proc/self/exe", bytes.data(), bytes.size());
    // readlink cuts silently and adds no terminator. A result that fills the buffer may have been
    // cut, so 4095 bytes is the longest one accepted.
    if (length <= 0 || size_t(length) >= bytes.size()) return false;
    std::u16string text = pathOfHostPath(std::string_view(bytes.data(), size_t(length)));
    // A cut path would name another file.
    if (text.size() >= size_t(PathText::capacity())) return false;
    path.assign(text);
    return true;
}

// With "/usr/bin/a.dat" missing, `folder` is "/usr/bin" and the candidate "/usr/share/ravu/a.dat".
// A file that exists beside the program wins over the installed one.
std::string programDataFile(const std::string& hostPath) {
    size_t slash = hostPath.rfind('/');
    if (slash == std::string::npos || access(hostPath.c_str(), F_OK) == 0) return hostPath;
    std::string folder = hostPath.substr(0, slash);
    size_t parentEnd = folder.rfind('/');
    // The last folder name is compared whole, so "/usr/sbin" doesn't match. A relative "bin/a.dat"
    // has no slash left in `folder` and answers itself.
    if (parentEnd == std::string::npos || folder.compare(parentEnd + 1, std::string::npos, PROGRAM_FOLDER_NAME) != 0)
        return hostPath;
    std::string installed = folder.substr(0, parentEnd) + DATA_FOLDER + hostPath.substr(slash);
    // When neither file exists the caller gets its own path back, so a later error names the place
    // it asked for.
    return access(installed.c_str(), F_OK) == 0 ? installed : hostPath;
}

void setProgramPathForTests(std::u16string_view path, bool available) {
    programPathOverride.active = true;
    programPathOverride.available = available;
    programPathOverride.path.assign(path);
}

bool readBatteryFrom(const std::string& powerSupplyFolder, uint8_t& percent) {
    DIR* folder = opendir(powerSupplyFolder.c_str());
    if (!folder) return false;
    std::vector<std::string> supplies;
    while (dirent* item = readdir(folder)) {
        if (item->d_name[0] != '.') supplies.emplace_back(item->d_name);
    }
    closedir(folder);
    // readdir gives names in no fixed order; sorting makes the choice the same each time when
    // there are several batteries.
    std::sort(supplies.begin(), supplies.end());
    for (const std::string& supply : supplies) {
        std::string base = powerSupplyFolder + "/" + supply + "/";
        std::string line;
        if (!readFirstLine(base + "type", line) || line != "Battery") continue;
        // A supply without a "present" file counts as present; only an explicit "0" skips it.
        if (readFirstLine(base + "present", line) && line == "0") continue;
        // At most six digits, so 999999 is the largest value that reaches std::stoi, which would
        // throw on one too big for an int.
        if (!readFirstLine(base + "capacity", line) || line.empty() || line.size() > 6) continue;
        if (!std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        // The cap is what a byte holds, not 100: "104" stays 104, while "300" becomes 255 instead
        // of wrapping to 44.
        percent = uint8_t(std::min(std::stoi(line), 255));
        return true;
    }
    return false;
}

bool batteryStatus(uint8_t& percent) {
    if (batteryOverride.active) {
        if (batteryOverride.available) percent = batteryOverride.percent;
        return batteryOverride.available;
    }
    return readBatteryFrom(POWER_SUPPLY_FOLDER, percent);
}

void setBatteryForTests(bool available, uint8_t percent) {
    batteryOverride.active = true;
    batteryOverride.available = available;
    batteryOverride.percent = percent;
}

void clearSystemOverridesForTests() {
    programPathOverride = ProgramPathOverride{};
    batteryOverride = BatteryOverride{};
}

void resetSystemIdle() { host::keepAwake(); }

// Dropping the lowest bit leaves 31 bits, so the largest output, 0xFFFFFFFF, becomes 2147483647
// and the int is never negative.
int randomNumber() { return int(generator() >> 1); }

void seedRandom(uint32_t seed) { generator.seed(seed); }

void seedRandomFromEntropy() {
    uint32_t seed = 0;
    // GRND_NONBLOCK makes the call fail rather than wait while the kernel's pool isn't ready, as
    // may happen early after boot. The fallback mixes in the process id, so that two programs
    // started in the same second are likely to get different seeds.
    if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) != ssize_t(sizeof seed)) {
        seed = uint32_t(std::time(nullptr)) ^ (uint32_t(getpid()) << 16) ^ host::now();
    }
    generator.seed(seed);
}

void showMessageBox(Window*, std::u16string_view text, std::u16string_view caption) {
    // Counted before the host is asked, so a text that ends up on standard error counts too.
    ++messageBoxes;
    // As a modal box's own loop would: what waits to be painted is painted before the box shows.
    paintPendingWindows();
    std::string captionUtf8 = utf16ToUtf8(caption);
    std::string textUtf8 = utf16ToUtf8(text);
    if (!host::showMessageBox(captionUtf8, textUtf8)) std::fprintf(stderr, "%s: %s\n", captionUtf8.c_str(), textUtf8.c_str());
}

int messageBoxCount() { return messageBoxes; }

bool displayMissing() { return host::displayMissing(); }

}  // namespace platform
