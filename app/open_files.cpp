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

constexpr std::string_view FILE_SCHEME = "file://";
constexpr std::string_view LOCAL_HOST = "localhost";

std::string startPath;

int hexValue(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
}

// "file:///a%20b" or "file://localhost/a%20b" as "/a b"; false for another machine's file or
// a broken escape.
bool pathOfFileUri(std::string_view uri, std::string& path) {
    std::string_view rest = uri.substr(FILE_SCHEME.size());
    if (rest.substr(0, LOCAL_HOST.size()) == LOCAL_HOST) rest.remove_prefix(LOCAL_HOST.size());
    if (rest.empty() || rest[0] != '/') return false;
    path.clear();
    for (size_t index = 0; index < rest.size(); ++index) {
        if (rest[index] != '%') {
            path += rest[index];
            continue;
        }
        int high = index + 2 < rest.size() ? hexValue(rest[index + 1]) : -1;
        int low = high >= 0 ? hexValue(rest[index + 2]) : -1;
        if (low < 0 || (high == 0 && low == 0)) return false;
        path += char(high * 16 + low);
        index += 2;
    }
    return true;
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
    if (argument.substr(0, FILE_SCHEME.size()) == FILE_SCHEME) {
        if (!pathOfFileUri(argument, path)) {
            problem = quoted(argument) + " is not a file of this machine";
            return false;
        }
    } else if (argument.find("://") != std::string_view::npos) {
        problem = quoted(argument) + " is not a local file";
        return false;
    }
    struct stat status;
    char* resolved = path.empty() ? nullptr : realpath(path.c_str(), nullptr);
    if (!resolved || stat(resolved, &status) != 0) {
        std::free(resolved);
        problem = quoted(argument) + " does not exist";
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
        complain("'" + hostPath + "' does not exist");
        return false;
    }
    const bool isFolder = S_ISDIR(status.st_mode);
    if (!isFolder && !(S_ISREG(status.st_mode) && isMusicFileName(hostPath))) {
        complain("'" + hostPath + "' is not a music file");
        return false;
    }
    const std::string folder = isFolder ? hostPath : folderOf(hostPath);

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
        complain("'" + hostPath + "' can't be opened: its path is too long");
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
