// The handheld's storage: a folder of the host. "\" is its root; "\Music\Rock\" is
// ROOT/Music/Rock/. Host names are bytes: a name that is not UTF-8 comes out with escape units
// (see text.h) and opens again; a "\" inside a host name comes out as ESCAPED_BACKSLASH (text.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace platform {

// The host folder that "\" names. Unset: the user's music folder (XDG_MUSIC_DIR, else ~/Music,
// else the home folder); empty without a home folder, and then no storage path names a file.
void setStorageRoot(const std::string& hostFolder);
const std::string& storageRoot();
// A folder outside the storage that the player was asked to open: the storage paths that begin
// with OUTSIDE_FOLDER name it and what it holds ("\\Live\a.mp3" is FOLDER/Live/a.mp3; no
// entry of the storage has an empty name, so none is named so). Unset, they name nothing.
constexpr std::u16string_view OUTSIDE_FOLDER = u"\\\\";
void setOutsideFolder(const std::string& hostFolder);
const std::string& outsideFolder();
bool isOutsidePath(std::u16string_view storagePath);
// The host path of a storage path ("\Music\a.mp3"), or of its 8-bit form.
std::string hostPathOf(std::u16string_view storagePath);
std::string hostPathOf8(std::string_view storagePath8);
// The 8-bit form of a storage path, as the sound library takes it: each name as its host
// bytes, "\" between names, and a "\" inside a host name as "/", which no host name holds.
// Unlike the path's UTF-8, it tells a "\" of a host name (ESCAPED_BACKSLASH in the storage)
// from a U+F05C of one; hostPathOf8 of it is hostPathOf of the path.
std::string storagePath8Of(std::u16string_view storagePath);
// The storage path of an absolute host path inside the storage ("/music/Jazz" under the root
// "/music" is "\Jazz", the root itself "\"), comparing real paths; false when the path lies
// outside the storage or its storage path would not fit.
bool storagePathOf(const std::string& hostPath, PathText& storagePath);

struct FileEntry {
    PathText name;
    bool isFolder = false;
};
struct FileSearch;
// The last part of a pattern that finds every music file: names ending in one of the music
// endings (platform/sound/music_kind.h: .mp3, .flac, .ogg ...), in any letter case, in one search. As long as "*.mp3", so that a folder that
// fits with one pattern fits with the other.
constexpr std::u16string_view MUSIC_ENTRIES = u"*.mus";
// The length of the music ending that the name has (".mp3" 4, ".flac" 5, ...), 0 for none.
int musicEndingLength(std::u16string_view name);
int shortestMusicEndingLength();  // of all the music endings (".mp3": 4)
// The pattern is a storage path whose last part is "*.*" (every entry), "*.mp3" (names ending
// in .mp3, any letter case), MUSIC_ENTRIES or a plain name (that entry only). Entries come in an order that
// stays the same while the folder is unchanged, never "." or "..". Null when nothing matches
// or the folder can't be read.
FileSearch* findFirstEntry(std::u16string_view pattern, FileEntry& entry);
bool findNextEntry(FileSearch* search, FileEntry& entry);
void endSearch(FileSearch* search);

// The most units a storage path holds: a path buffer less its terminator.
constexpr int STORAGE_PATH_ROOM = PathText::capacity() - 1;
// The folder (ending in "\") and a last part (a pattern's, or an entry's name) as one path;
// false, and the path left as it was, when the two would not fit.
bool joinStoragePath(PathText& path, const PathText& folder, std::u16string_view last);
// The entry at that place of the pattern's search, 0 first; false when the search ends before.
bool findEntryAt(std::u16string_view pattern, int position, FileEntry& entry);
// Where the file (not a folder) of exactly that name comes in the pattern's search, 0 first;
// -1 when the search finds no such file.
int findFilePosition(std::u16string_view pattern, std::u16string_view name);
// How many entries the pattern's search finds; 0 when it finds none or can't read the folder.
int countEntries(std::u16string_view pattern);

struct FileHandle;
FileHandle* openFileForReading(std::u16string_view storagePath);
int64_t fileSize(FileHandle* file);  // -1 on failure
// Reads up to `wanted` bytes from the current place; answers the count, -1 on failure.
int64_t readFile(FileHandle* file, void* buffer, size_t wanted);
bool seekFile(FileHandle* file, int64_t offset);
void closeFile(FileHandle* file);

// Host-path variants for the sound library.
FileHandle* openHostFileForReading(const std::string& hostPath);

}  // namespace platform
