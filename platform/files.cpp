// The storage as a folder of the host: path mapping, the entry search and file reads.
//
// A storage path is split on "\" and each part becomes host bytes on its own, so that escape
// units and ESCAPED_BACKSLASH (a "\" inside a host name, text.h) come back as the bytes they
// stand for. A part
// that would climb ("." or "..") or cross a host separator can't name anything, so such a path
// maps to the empty host path, which every call refuses.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/files_testing.h"
#include "platform/sound/music_kind.h"
#include "platform/system.h"

namespace platform {

namespace {


struct StorageState {
    std::string root;
    bool rootChosen = false;
    std::string outside;
};
StorageState storage;

// Read from the sound library's decoder threads as well as the program's.
struct ReadFault {
    std::mutex mutex;
    std::string suffix;
    int64_t failFrom = 0;
};
ReadFault readFault;

bool isFolder(const std::string& hostPath) {
    struct stat status;
    return !hostPath.empty() && stat(hostPath.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// XDG_MUSIC_DIR="$HOME/Music" in user-dirs.dirs, as the desktop writes it.
std::string musicFolderFromUserDirs(const std::string& home) {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    std::string config = configHome && configHome[0] == '/' ? std::string(configHome) : home + "/.config";
    if (config == "/.config") return std::string();  // no home folder: nothing of the user's there
    std::ifstream file(config + "/user-dirs.dirs");
    std::string line;
    const std::string prefix = "XDG_MUSIC_DIR=\"";
    while (std::getline(file, line)) {
        if (line.compare(0, prefix.size(), prefix) != 0 || line.back() != '"') continue;
        std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        if (value.compare(0, 5, "$HOME") == 0) {
            if (home.empty()) continue;
            value = home + value.substr(5);
        }
        if (!value.empty() && value[0] == '/') return value;
    }
    return std::string();
}

// Empty when there is no home folder and no music folder: then the storage is empty.
std::string defaultStorageRoot() {
    std::string home = homeFolder();
    const char* music = std::getenv("XDG_MUSIC_DIR");
    if (music && music[0] == '/' && isFolder(music)) return music;
    std::string fromUserDirs = musicFolderFromUserDirs(home);
    if (isFolder(fromUserDirs)) return fromUserDirs;
    if (!home.empty() && isFolder(home + "/Music")) return home + "/Music";
    return home;
}

std::string withoutTrailingSlashes(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// One part of a storage path as host bytes; false when it can't be a host name.
bool hostNameOf(std::u16string_view part, std::string& name) {
    name = hostNameOfPathName(part);
    if (name == "." || name == "..") return false;
    return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

std::string joinHost(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

enum class Pattern { Every, Mp3, Music, Plain };

Pattern patternKind(std::u16string_view last) {
    if (last == u"*.*" || last == u"*") return Pattern::Every;
    if (compareTextsIgnoringCase(last, u"*.mp3") == 0) return Pattern::Mp3;
    if (last == MUSIC_ENTRIES) return Pattern::Music;
    return Pattern::Plain;
}

// Whether an ASCII ending ends the name, on its bytes: a name whose last bytes are ASCII ends
// with the same units as its path name, so most names need no conversion.
bool endsWithAsciiIgnoringCase(std::string_view hostName, std::u16string_view ending) {
    if (hostName.size() < ending.size()) return false;
    std::string_view tail = hostName.substr(hostName.size() - ending.size());
    for (size_t i = 0; i < ending.size(); ++i) {
        if (char16_t(std::tolower(static_cast<unsigned char>(tail[i]))) != ending[i]) return false;
    }
    return true;
}

// Whether the bytes that may hold a music ending are ASCII.
bool tailIsAscii(std::string_view hostName) {
    static const size_t longest = [] {
        size_t most = 0;
        for (std::u16string_view ending : sound::musicEndings()) most = std::max(most, ending.size());
        return most;
    }();
    size_t from = hostName.size() > longest ? hostName.size() - longest : 0;
    for (size_t i = from; i < hostName.size(); ++i) {
        if (static_cast<unsigned char>(hostName[i]) >= 0x80) return false;
    }
    return true;
}

bool matches(Pattern kind, std::string_view hostName) {
    if (kind != Pattern::Mp3 && kind != Pattern::Music) return true;
    if (!tailIsAscii(hostName)) {
        std::u16string name = pathNameOfHostName(hostName);
        return kind == Pattern::Mp3 ? endsWithIgnoringCase(name, u".mp3") : musicEndingLength(name) > 0;
    }
    if (kind == Pattern::Mp3) return endsWithAsciiIgnoringCase(hostName, u".mp3");
    for (std::u16string_view ending : sound::musicEndings())
        if (endsWithAsciiIgnoringCase(hostName, ending)) return true;
    return false;
}

}  // namespace

int shortestMusicEndingLength() {
    static const int shortest = [] {
        size_t least = SIZE_MAX;
        for (std::u16string_view ending : sound::musicEndings()) least = std::min(least, ending.size());
        return int(least);
    }();
    return shortest;
}

int musicEndingLength(std::u16string_view name) {
    for (std::u16string_view ending : sound::musicEndings())
        if (endsWithIgnoringCase(name, ending)) return int(ending.size());
    return 0;
}

void setStorageRoot(const std::string& hostFolder) {
    storage.root = withoutTrailingSlashes(hostFolder);
    storage.rootChosen = !hostFolder.empty();  // empty: back to the user's music folder
}

const std::string& storageRoot() {
    if (!storage.rootChosen) {
        storage.root = withoutTrailingSlashes(defaultStorageRoot());
        storage.rootChosen = true;
    }
    return storage.root;
}

void setOutsideFolder(const std::string& hostFolder) { storage.outside = withoutTrailingSlashes(hostFolder); }
const std::string& outsideFolder() { return storage.outside; }
bool isOutsidePath(std::u16string_view storagePath) { return storagePath.substr(0, OUTSIDE_FOLDER.size()) == OUTSIDE_FOLDER; }

std::string hostPathOf(std::u16string_view storagePath) {
    const bool outside = isOutsidePath(storagePath);
    if (outside) storagePath.remove_prefix(OUTSIDE_FOLDER.size() - 1);
    std::string path = outside ? storage.outside : storageRoot();
    if (path.empty()) return path;  // no storage: nothing may be named relative to here
    std::string name;
    bool endsWithSeparator = false;
    size_t start = 0;
    while (start <= storagePath.size()) {
        size_t separator = storagePath.find(PATH_SEPARATOR, start);
        size_t end = separator == std::u16string_view::npos ? storagePath.size() : separator;
        std::u16string_view part = storagePath.substr(start, end - start);
        if (!part.empty()) {
            if (!hostNameOf(part, name)) return std::string();
            path = joinHost(path, name);
            endsWithSeparator = false;
        }
        if (separator == std::u16string_view::npos) break;
        endsWithSeparator = true;
        start = separator + 1;
    }
    if (endsWithSeparator && path.back() != '/') path += '/';
    return path;
}

std::string storagePath8Of(std::u16string_view storagePath) {
    std::string path8;
    for (size_t start = 0; start <= storagePath.size();) {
        size_t separator = std::min(storagePath.find(PATH_SEPARATOR, start), storagePath.size());
        if (start > 0) path8 += '\\';
        std::string name = hostNameOfPathName(storagePath.substr(start, separator - start));
        std::replace(name.begin(), name.end(), '\\', '/');
        path8 += name;
        start = separator + 1;
    }
    return path8;
}

std::string hostPathOf8(std::string_view storagePath8) {
    std::u16string storagePath;
    for (size_t start = 0; start <= storagePath8.size();) {
        size_t separator = std::min(storagePath8.find('\\', start), storagePath8.size());
        if (start > 0) storagePath += PATH_SEPARATOR;
        std::string name(storagePath8.substr(start, separator - start));
        std::replace(name.begin(), name.end(), '/', '\\');
        storagePath += pathNameOfHostName(name);
        start = separator + 1;
    }
    return hostPathOf(storagePath);
}

bool storagePathOf(const std::string& hostPath, PathText& storagePath) {
    char* resolvedRoot = realpath(storageRoot().c_str(), nullptr);
    char* resolvedPath = realpath(hostPath.c_str(), nullptr);
    std::string root = resolvedRoot ? resolvedRoot : std::string();
    std::string path = resolvedPath ? resolvedPath : std::string();
    std::free(resolvedRoot);
    std::free(resolvedPath);
    if (root.empty() || path.empty()) return false;
    if (root.back() != '/') root += '/';
    if (path.back() != '/') path += '/';
    if (path.compare(0, root.size(), root) != 0) return false;
    std::string_view inside = std::string_view(path).substr(root.size());  // "Jazz/Blue/", or "" for the root
    std::u16string result(1, PATH_SEPARATOR);
    if (!inside.empty()) result += pathOfHostPath(inside.substr(0, inside.size() - 1));
    if (result.size() >= size_t(PathText::capacity())) return false;
    storagePath.assign(result);
    return true;
}

namespace {

// A name found in a folder, with its type where the directory told it (DT_UNKNOWN otherwise).
struct FoundName {
    std::string name;  // host bytes
    unsigned char type = DT_UNKNOWN;
    bool operator<(const FoundName& other) const { return name < other.name; }
};

}  // namespace

using FoundNames = std::vector<FoundName>;  // sorted

struct FileSearch {
    std::string folder;
    std::shared_ptr<const FoundNames> names;
    size_t next = 0;
};

namespace {

// The last folder read, kept while the folder is seen unchanged, so that the entry a row of the
// listing stands for, and the one that follows it, are found without reading a long folder again
// (the listing's own search for music files is the last it makes).
// A folder counts as unchanged when its identity, times and size are the same and it was read
// well after the last change of its entries (a change in the same tick of the file system's
// clock would leave the time as it was: FAT keeps two seconds); a file system that doesn't
// touch a folder's times when its entries change can't keep an old reading for more than a
// minute.
constexpr int64_t SETTLED_NS = 2'000'000'000;
constexpr int64_t MEMO_LIFE_NS = 60'000'000'000;

struct FolderMemo {
    std::mutex mutex;
    std::string folder;
    Pattern kind = Pattern::Plain;
    struct stat status {};
    int64_t readAt = 0;
    std::shared_ptr<const FoundNames> names;
};
FolderMemo folderMemo;

int64_t nanoseconds(const timespec& time) { return int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec; }

int64_t wallClockNs() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

bool sameFolderState(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           nanoseconds(a.st_mtim) == nanoseconds(b.st_mtim) && nanoseconds(a.st_ctim) == nanoseconds(b.st_ctim);
}

std::shared_ptr<const FoundNames> readFolder(const std::string& folder, Pattern kind) {
    struct stat before;
    if (stat(folder.c_str(), &before) != 0) return nullptr;
    const int64_t now = wallClockNs();
    {
        std::lock_guard<std::mutex> hold(folderMemo.mutex);
        if (folderMemo.names && folderMemo.folder == folder && folderMemo.kind == kind &&
            sameFolderState(folderMemo.status, before) && now - folderMemo.readAt < MEMO_LIFE_NS)
            return folderMemo.names;
    }
    DIR* directory = opendir(folder.c_str());
    if (!directory) return nullptr;
    auto names = std::make_shared<FoundNames>();
    while (dirent* item = readdir(directory)) {
        std::string_view name(item->d_name);
        if (name == "." || name == "..") continue;
        if (!matches(kind, name)) continue;
        names->push_back(FoundName{std::string(name), item->d_type});
    }
    closedir(directory);
    std::sort(names->begin(), names->end());
    std::lock_guard<std::mutex> hold(folderMemo.mutex);
    if (now - nanoseconds(before.st_mtim) >= SETTLED_NS) {
        folderMemo.folder = folder;
        folderMemo.kind = kind;
        folderMemo.status = before;
        folderMemo.readAt = now;
        folderMemo.names = names;
    } else if (folderMemo.folder == folder) {
        folderMemo.names.reset();
    }
    return names;
}

bool fillEntry(const std::string& folder, const FoundName& found, FileEntry& entry) {
    entry.name.assign(pathNameOfHostName(found.name));
    // The directory's own type spares a stat for each entry; a link is followed (a broken one
    // is a file), and a file system that doesn't tell types is asked.
    if (found.type == DT_DIR)
        entry.isFolder = true;
    else if (found.type == DT_UNKNOWN || found.type == DT_LNK)
        entry.isFolder = isFolder(joinHost(folder, found.name));
    else
        entry.isFolder = false;
    return true;
}

}  // namespace

FileSearch* findFirstEntry(std::u16string_view pattern, FileEntry& entry) {
    size_t separator = pattern.rfind(PATH_SEPARATOR);
    std::u16string_view folderPart = separator == std::u16string_view::npos ? std::u16string_view() : pattern.substr(0, separator + 1);
    std::u16string_view last = separator == std::u16string_view::npos ? pattern : pattern.substr(separator + 1);
    if (last.empty()) return nullptr;

    std::string folder = hostPathOf(folderPart);
    if (folder.empty()) return nullptr;
    FileSearch* search = new FileSearch;
    search->folder = folder;

    Pattern kind = patternKind(last);
    if (kind == Pattern::Plain) {
        std::string name;
        struct stat status;
        if (!hostNameOf(last, name) || lstat(joinHost(folder, name).c_str(), &status) != 0) {
            delete search;
            return nullptr;
        }
        search->names = std::make_shared<const FoundNames>(FoundNames{FoundName{name, DT_UNKNOWN}});
    } else {
        search->names = readFolder(folder, kind);
        if (!search->names) {
            delete search;
            return nullptr;
        }
    }
    if (!findNextEntry(search, entry)) {
        delete search;
        return nullptr;
    }
    return search;
}

bool findNextEntry(FileSearch* search, FileEntry& entry) {
    if (!search || search->next >= search->names->size()) return false;
    return fillEntry(search->folder, (*search->names)[search->next++], entry);
}

void endSearch(FileSearch* search) { delete search; }

bool joinStoragePath(PathText& path, const PathText& folder, std::u16string_view last) {
    if (folder.length() + int(last.size()) > STORAGE_PATH_ROOM) return false;
    path.assign(folder);
    path.append(last);
    return true;
}

namespace {

// Walks the pattern's search until `found` takes an entry at its place (0 first); that place,
// or -1 when the search ends first.
template <typename Found>
int placeInSearch(std::u16string_view pattern, FileEntry& entry, Found found) {
    FileSearch* search = findFirstEntry(pattern, entry);
    if (!search) return -1;
    int place = 0;
    while (!found(entry, place)) {
        if (!findNextEntry(search, entry)) {
            place = -1;
            break;
        }
        ++place;
    }
    endSearch(search);
    return place;
}

}  // namespace

bool findEntryAt(std::u16string_view pattern, int position, FileEntry& entry) {
    if (position < 0) return false;
    FileSearch* search = findFirstEntry(pattern, entry);
    if (!search) return false;
    // Straight to its place: the names before it need no converting.
    search->next = size_t(position);
    bool found = position == 0 || findNextEntry(search, entry);
    endSearch(search);
    return found;
}

int findFilePosition(std::u16string_view pattern, std::u16string_view name) {
    FileEntry entry;
    return placeInSearch(pattern, entry, [name](const FileEntry& candidate, int) {
        return !candidate.isFolder && candidate.name.view() == name;
    });
}

int countEntries(std::u16string_view pattern) {
    FileEntry entry;
    FileSearch* search = findFirstEntry(pattern, entry);
    if (!search) return 0;
    int count = 0;
    do ++count;
    while (findNextEntry(search, entry));
    endSearch(search);
    return count;
}

struct FileHandle {
    int descriptor = -1;
    std::string hostPath;
    int64_t position = 0;
};

FileHandle* openHostFileForReading(const std::string& hostPath) {
    if (hostPath.empty()) return nullptr;
    // Non-blocking, so that a FIFO or a device node can't hold the open (and the program's
    // thread) until a writer comes; anything but a regular file is refused.
    int descriptor = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0) return nullptr;
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(descriptor);
        return nullptr;
    }
    // Reads of a regular file don't heed O_NONBLOCK, but take it off so they never could.
    int flags = fcntl(descriptor, F_GETFL);
    if (flags >= 0) fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    FileHandle* file = new FileHandle;
    file->descriptor = descriptor;
    file->hostPath = hostPath;
    return file;
}

FileHandle* openFileForReading(std::u16string_view storagePath) { return openHostFileForReading(hostPathOf(storagePath)); }

int64_t fileSize(FileHandle* file) {
    struct stat status;
    if (!file || fstat(file->descriptor, &status) != 0) return -1;
    return int64_t(status.st_size);
}

namespace {

// How many bytes from `position` may be read before the injected fault; -1 for no limit.
int64_t readableBeforeFault(const std::string& hostPath, int64_t position) {
    std::lock_guard<std::mutex> lock(readFault.mutex);
    const std::string& suffix = readFault.suffix;
    if (suffix.empty() || hostPath.size() < suffix.size() ||
        hostPath.compare(hostPath.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return -1;
    }
    return std::max<int64_t>(readFault.failFrom - position, 0);
}

}  // namespace

int64_t readFile(FileHandle* file, void* buffer, size_t wanted) {
    if (!file || (!buffer && wanted > 0)) return -1;
    int64_t allowed = readableBeforeFault(file->hostPath, file->position);
    if (allowed == 0 && wanted > 0) return -1;
    if (allowed > 0 && uint64_t(allowed) < wanted) wanted = size_t(allowed);
    size_t done = 0;
    while (done < wanted) {
        ssize_t count = pread(file->descriptor, static_cast<char*>(buffer) + done, wanted - done, off_t(file->position));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return done > 0 ? int64_t(done) : -1;
        if (count == 0) break;
        done += size_t(count);
        file->position += count;
    }
    return int64_t(done);
}

bool seekFile(FileHandle* file, int64_t offset) {
    if (!file || offset < 0) return false;
    file->position = offset;
    return true;
}

void closeFile(FileHandle* file) {
    if (!file) return;
    close(file->descriptor);
    delete file;
}

void injectReadFault(const std::string& hostPathSuffix, int64_t failFrom) {
    std::lock_guard<std::mutex> lock(readFault.mutex);
    readFault.suffix = hostPathSuffix;
    readFault.failFrom = failFrom;
}

}  // namespace platform
