// Files and folders named from outside the player.
//
// The storage is the one world the player knows, so a path is first made a storage path: inside
// the storage it is one already; outside it, its folder becomes the outside folder, a top of its
// own beside the storage, which stays Browse's top. The browser then shows the folder, or starts
// the file from its folder's listing, as a person would. When another outside folder takes the
// place of the one that plays, what plays stops first; the remembered folder is never one
// outside, so that it still names a folder of the storage at the next start.
#include "app/open_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app_state.h"
#include "app/variant.h"
#include "menus/browser.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/window.h"
#include "playback/transport.h"

namespace {

constexpr std::string_view FILE_SCHEME = "file:";
constexpr std::string_view LOCAL_HOST = "localhost";

std::string startPath;

int hexValue(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
}

// Schemes and host names are compared without letter case.
bool equalIgnoringCase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (size_t index = 0; index < text.size(); ++index) {
        if (std::tolower(static_cast<unsigned char>(text[index])) != lower[index]) return false;
    }
    return true;
}

bool isFileUri(std::string_view argument) { return equalIgnoringCase(argument.substr(0, FILE_SCHEME.size()), FILE_SCHEME); }

enum class UriFault { None, OtherMachine, Malformed, SlashInName };

// "file:///a%20b", "file://localhost/a%20b" or "file:/a%20b" as "/a b". An escaped "/" (%2F)
// belongs to a name, and no host name can hold one.
UriFault pathOfFileUri(std::string_view uri, std::string& path) {
    std::string_view rest = uri.substr(FILE_SCHEME.size());
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        std::string_view host = rest.substr(0, rest.find('/'));
        if (!host.empty() && !equalIgnoringCase(host, LOCAL_HOST)) return UriFault::OtherMachine;
        rest.remove_prefix(host.size());
    }
    if (rest.empty() || rest[0] != '/') return UriFault::Malformed;
    path.clear();
    for (size_t index = 0; index < rest.size(); ++index) {
        if (rest[index] != '%') {
            path += rest[index];
            continue;
        }
        int high = index + 2 < rest.size() ? hexValue(rest[index + 1]) : -1;
        int low = high >= 0 ? hexValue(rest[index + 2]) : -1;
        if (low < 0 || (high == 0 && low == 0)) return UriFault::Malformed;
        if (high * 16 + low == '/') return UriFault::SlashInName;
        path += char(high * 16 + low);
        index += 2;
    }
    return UriFault::None;
}

// Why a path can't be reached, from the error of the call that tried.
std::string unreachable(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR: return " does not exist";
    case ELOOP: return " leads round a loop of symbolic links";
    case EACCES: return " can't be reached: a folder on its way may not be entered";
    default: return std::string(" can't be opened (") + std::strerror(error) + ")";
    }
}

bool isMusicFileName(const std::string& path) {
    return platform::musicEndingLength(platform::utf8ToUtf16(path.substr(path.rfind('/') + 1))) > 0;
}

void complain(const std::string& line) {
    std::fprintf(stderr, "%s: %s\n", platform::utf16ToUtf8(VARIANT.name).c_str(), line.c_str());
}

// The argument in quotes, for a message. Built by appending: GCC 12 at -O3 warns (wrongly) of an
// overlapping copy in "'" + std::string(argument).
std::string quoted(std::string_view argument) {
    std::string text(1, '\'');
    text += argument;
    text += '\'';
    return text;
}

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

bool resolveOpenArgument(std::string_view argument, std::string& hostPath, std::string& problem) {
    std::string path(argument);
    if (isFileUri(argument)) {
        switch (pathOfFileUri(argument, path)) {
        case UriFault::None: break;
        case UriFault::OtherMachine: problem = quoted(argument) + " is not a file of this machine"; return false;
        case UriFault::Malformed: problem = quoted(argument) + " is not a well-formed file URI"; return false;
        case UriFault::SlashInName: problem = quoted(argument) + " names no file: a name can't hold an escaped \"/\" (%2F)"; return false;
        }
    } else if (argument.find("://") != std::string_view::npos) {
        problem = quoted(argument) + " is not a local file";
        return false;
    }
    struct stat status;
    char* resolved = path.empty() ? nullptr : realpath(path.c_str(), nullptr);
    int error = path.empty() ? ENOENT : errno;
    if (!resolved || stat(resolved, &status) != 0) {
        if (resolved) error = errno;
        problem = quoted(argument) + unreachable(error);
        std::free(resolved);
        return false;
    }
    hostPath = resolved;
    std::free(resolved);
    if (S_ISDIR(status.st_mode)) return true;
    if (!S_ISREG(status.st_mode) || !isMusicFileName(hostPath)) {
        problem = quoted(argument) + " is not a music file";
        return false;
    }
    return true;
}

void setStartPath(const std::string& hostPath) { startPath = hostPath; }

bool handStartPathTo(platform::Window* running) {
    if (startPath.empty()) return true;
    bool handed = platform::postOpenRequest(running, startPath);
    startPath.clear();
    return handed;
}

void openStartPath() {
    if (startPath.empty()) return;
    std::string path = startPath;
    startPath.clear();
    openHostPath(path);
}

bool openHostPath(const std::string& hostPath) {
    struct stat status;
    if (hostPath.empty() || hostPath[0] != '/' || stat(hostPath.c_str(), &status) != 0) {
        const int error = hostPath.empty() || hostPath[0] != '/' ? ENOENT : errno;
        complain(quoted(hostPath) + unreachable(error));
        return false;
    }
    const bool isFolder = S_ISDIR(status.st_mode);
    if (!isFolder && !(S_ISREG(status.st_mode) && isMusicFileName(hostPath))) {
        complain(quoted(hostPath) + " is not a music file");
        return false;
    }
    const std::string folder = isFolder ? hostPath : folderOf(hostPath);
    // A folder that may be entered but not read lists nothing: say so rather than show it empty.
    if (access(folder.c_str(), R_OK) != 0) {
        const int error = errno;
        complain(quoted(hostPath) + " can't be opened: " + (isFolder ? "it" : "its folder") + " can't be read (" +
                 std::strerror(error) + ")");
        return false;
    }

    platform::PathText storageFolder;
    const std::string previousOutside = platform::outsideFolder();
    const bool outside = !platform::storagePathOf(folder, storageFolder);
    if (outside) {
        storageFolder.assign(platform::OUTSIDE_FOLDER);
    } else if (storageFolder.length() > 1) {
        storageFolder.appendUnit(platform::PATH_SEPARATOR);
    }
    std::u16string fileName;
    if (!isFolder) fileName = platform::pathNameOfHostName(std::string_view(hostPath).substr(hostPath.rfind('/') + 1));

    if (outside && folder != previousOutside) {
        // The playlist's paths would name the new folder's files.
        if (appState.streamState.loaded && platform::isOutsidePath(appState.playlist.folder.view())) stopPlayback();
        platform::setOutsideFolder(folder);
    }
    bool opened = openFromOutside(paneWindow(PANE_LIST), storageFolder, fileName);
    if (!opened) {
        complain(quoted(hostPath) + " can't be opened: its path is too long");
        if (outside) platform::setOutsideFolder(previousOutside);
        return false;
    }
    return true;
}

void openRequestedPaths(platform::Window* mainWindow) {
    std::string hostPath;
    while (platform::takeOpenRequest(hostPath)) openHostPath(hostPath);
    platform::showWindow(mainWindow);
    platform::bringToFront(mainWindow);
}
