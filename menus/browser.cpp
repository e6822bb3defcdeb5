// The folder browser: one folder's subfolders and music files in the list pane.
//
// Rows remember their entry's position in the folder's search ("*.*" for folders, the music
// files' search for files), so a row shown shortened, and a track of the playlist, are found
// again by counting the same search. AppState.currentFolder begins and ends with "\"; while a
// started file is shown, its name and a "\" are appended, one level below its folder.
//
// Paths live in buffers of 260 units. A folder or file whose path (with the pattern that lists
// or finds it) would not fit is neither entered nor started: nothing happens and the listing
// stays, rather than a cut path naming some other folder or file.
#include "menus/browser.h"

#include <string_view>

#include "app/app_state.h"
#include "app/variant.h"
#include "display/slide.h"
#include "display/status_bar.h"
#include "menus/list_pane.h"
#include "menus/menus.h"
#include "platform/files.h"
#include "platform/list_control.h"
#include "platform/window.h"
#include "playback/transport.h"

namespace {

constexpr std::u16string_view ROOT_FOLDER = u"\\";
constexpr char16_t SEPARATOR = u'\\';
constexpr std::u16string_view ALL_ENTRIES = u"*.*";
using platform::MUSIC_ENTRIES;
// The shortest music ending (".mp3", ".ogg"): a name whose ending isn't known yet fits at least
// this; a longer one that doesn't fit is refused when the track is looked up.
constexpr int SHORTEST_ENDING = 4;
constexpr std::u16string_view ELLIPSIS = u"...";
constexpr int ARROW_SUFFIX_LENGTH = 2;  // "\t>"
constexpr std::u16string_view BROWSE_TITLE = u"Browse";
// The longest text ever put after a folder's path in its buffer.
constexpr int LONGEST_PATTERN = int(MUSIC_ENTRIES.size());
constexpr int PATH_ROOM = platform::PathText::capacity() - 1;

bool fits(int length) { return length <= PATH_ROOM; }

// False when the folder and the pattern together would not fit.
bool makePattern(platform::PathText& pattern, const platform::PathText& folder, std::u16string_view entries) {
    if (!fits(folder.length() + int(entries.size()))) return false;
    pattern.assign(folder);
    pattern.append(entries);
    return true;
}

RowOrder listingOrder() { return VARIANT.sortedListing ? RowOrder::Sorted : RowOrder::Append; }

// Counts every entry the search returns; adds rows for the folders, or for the files.
void addEntries(platform::Window* pane, const platform::PathText& folder, std::u16string_view entries, bool folders) {
    platform::PathText pattern;
    if (!makePattern(pattern, folder, entries)) return;
    platform::FileEntry entry;
    platform::FileSearch* search = platform::findFirstEntry(pattern.view(), entry);
    if (!search) return;
    int32_t count = 0;
    do {
        if (entry.isFolder == folders) {
            int row;
            if (folders) {
                row = addListItem(pane, entry.name.view(), RowKind::Arrow, listingOrder());
            } else {
                std::u16string_view name = entry.name.view();
                name.remove_suffix(size_t(platform::musicEndingLength(name)));
                row = addListItem(pane, name, RowKind::Plain, listingOrder());
            }
            if (row >= 0) platform::listSetData(pane, row, packItemData(ItemData{count, folders}));
        }
        if (count == MAX_ENUM_INDEX) break;
        ++count;
    } while (platform::findNextEntry(search, entry));
    platform::endSearch(search);
}

// The entry at that position of the folder's search; false when the search ends first.
bool findEntryName(const platform::PathText& folder, std::u16string_view entries, int position,
                   platform::PathText& name) {
    platform::PathText pattern;
    if (!makePattern(pattern, folder, entries)) return false;
    platform::FileEntry entry;
    platform::FileSearch* search = platform::findFirstEntry(pattern.view(), entry);
    if (!search) return false;
    bool found = false;
    int count = 0;
    do {
        if (count == position) {
            name.assign(entry.name);
            found = true;
            break;
        }
        ++count;
    } while (platform::findNextEntry(search, entry));
    platform::endSearch(search);
    return found;
}

// Where the entry of that name comes in the folder's search; -1 when it isn't there.
int positionInSearch(const platform::PathText& folder, std::u16string_view entries, std::u16string_view name) {
    platform::PathText pattern;
    if (!makePattern(pattern, folder, entries)) return -1;
    platform::FileEntry entry;
    platform::FileSearch* search = platform::findFirstEntry(pattern.view(), entry);
    if (!search) return -1;
    int position = -1;
    int count = 0;
    do {
        if (!entry.isFolder && entry.name.view() == name) {
            position = count;
            break;
        }
        ++count;
    } while (platform::findNextEntry(search, entry));
    platform::endSearch(search);
    return position;
}

void selectRowBeginningWith(platform::Window* pane, platform::Text256& name) {
    // The search starts after row 0, so "Rock" is found in row 1 when row 0 is "Rock Classics".
    while (platform::listSelectFirstBeginningWith(pane, 0, name.view()) < 0 && name.length() > 1)
        name.truncate(name.length() - 1);
}

void enterFolder(platform::Window* pane, const platform::PathText& name) {
    if (!fits(appState.currentFolder.length() + name.length() + 1 + LONGEST_PATTERN)) return;
    appState.currentFolder.append(name);
    appState.currentFolder.appendUnit(SEPARATOR);
    slidePane(pane, SlideDirection::Left, appState.skin.lcdColour);
    appState.titleText.assign(name.view());
    platform::invalidate(paneWindow(PANE_STATUS), nullptr, true);
    listFolder(pane, appState.currentFolder);
    platform::listSetSelection(pane, 0);
}

void startFile(platform::Window* pane, int row, int32_t enumIndex, const platform::PathText& name, bool fullName) {
    // The file's own path and the now-playing level (folder, name, "\") must both fit.
    const int fileLength = name.length() + (fullName ? 0 : SHORTEST_ENDING);
    const int folderLength = appState.currentFolder.length();
    if (!fits(folderLength + fileLength) || !fits(folderLength + name.length() + 1)) return;
    if (!fits(folderLength + LONGEST_PATTERN)) return;

    if (VARIANT.playlistFromFolder)
        buildPlaylistFromFolder(appState.currentFolder, enumIndex);
    else
        buildPlaylist(pane, appState.currentFolder, row);
    appState.settings.lastPlayed.assign(appState.currentFolder);
    appState.currentFolder.append(name);
    appState.currentFolder.appendUnit(SEPARATOR);
    // The sound starts before the list slides out: it is heard within a few milliseconds, the
    // slide takes longer.
    const Playlist& playlist = appState.playlist;
    const bool playing = playlist.count == 0 || playFromPosition(false);
    slidePane(pane, SlideDirection::Left, appState.skin.lcdColour);
    // A folder whose files can't be opened stops as at the end of its playlist.
    if (!playing) {
        showMainMenu(pane, u"Browse");
        return;
    }
    showNowPlaying();
}

}  // namespace

bool listFolder(platform::Window* pane, const platform::PathText& folder) {
    platform::listSetRedraw(pane, false);
    platform::listRemoveAll(pane);
    addEntries(pane, folder, ALL_ENTRIES, true);
    addEntries(pane, folder, MUSIC_ENTRIES, false);
    appState.listMode = LIST_BROWSE;
    platform::listSetRedraw(pane, true);
    platform::invalidate(pane, nullptr, true);
    platform::invalidate(paneWindow(PANE_SCROLL), nullptr, true);
    return true;
}

void openListItem(platform::Window* pane, int row) {
    if (row < 0) return;
    platform::Text256 rowText;
    if (!platform::listGetText(pane, row, rowText)) return;
    const ItemData data = unpackItemData(platform::listGetData(pane, row));
    const bool isFolder = data.isFolder;
    if (isFolder) rowText.truncate(rowText.length() - ARROW_SUFFIX_LENGTH);

    // A full name may be longer than a row holds, hence the path-sized buffer.
    platform::PathText name;
    name.assign(rowText);
    bool fullName = false;
    if (rowText.endsWith(ELLIPSIS)) {
        platform::PathText found;
        if (findEntryName(appState.currentFolder, isFolder ? ALL_ENTRIES : MUSIC_ENTRIES, data.enumIndex, found)) {
            name = found;
            fullName = true;
        }
    }

    if (isFolder)
        enterFolder(pane, name);
    else
        startFile(pane, row, data.enumIndex, name, fullName);
}

void goUp(platform::Window* pane) {
    platform::PathText& folder = appState.currentFolder;
    if (folder.length() <= 1) {
        slidePane(pane, SlideDirection::Right, appState.skin.lcdColour);
        showMainMenu(pane, BROWSE_TITLE);
        return;
    }
    if (folder.last() == SEPARATOR) folder.truncate(folder.length() - 1);

    platform::PathText left = folder;
    lastPathComponent(left, SEPARATOR);
    const bool nowPlaying = appState.screen == SCREEN_PLAYING || appState.screen == SCREEN_VOLUME ||
                            appState.screen == SCREEN_SEEK;
    // A file name looked up in full carries its ending (".mp3", ".flac"), which its row text doesn't.
    if (nowPlaying) left.truncate(left.length() - platform::musicEndingLength(left.view()));
    platform::Text256 reselect;
    reselect.assign(left.view());

    int cut = folder.length() - 1;
    while (cut >= 0 && folder.units[cut] != SEPARATOR) --cut;
    folder.truncate(cut + 1);
    // A remembered folder read from storage may lack its leading "\"; the root is then the parent.
    if (folder.isEmpty()) folder.assign(ROOT_FOLDER);

    if (folder.equals(ROOT_FOLDER)) {
        appState.titleText.assign(BROWSE_TITLE);
    } else {
        platform::PathText parent = folder;
        parent.truncate(parent.length() - 1);
        lastPathComponent(parent, SEPARATOR);
        appState.titleText.assign(parent.view());
    }

    if (appState.screen == SCREEN_LIST) {
        slidePane(pane, SlideDirection::Right, appState.skin.lcdColour);
        listFolder(pane, folder);
    } else {
        fillPane(paneWindow(PANE_PLAY), appState.skin.lcdColour);
        slidePane(paneWindow(PANE_TRACK), SlideDirection::Right, appState.skin.lcdColour);
        showList();
    }
    selectRowBeginningWith(pane, reselect);
    drawStatusBar(paneWindow(PANE_STATUS), true);
}

bool openFromOutside(platform::Window* pane, const platform::PathText& folder, std::u16string_view fileName) {
    if (folder.isEmpty() || folder.last() != SEPARATOR || !fits(folder.length() + LONGEST_PATTERN)) return false;
    int position = -1;
    if (!fileName.empty()) {
        position = positionInSearch(folder, MUSIC_ENTRIES, fileName);
        if (position < 0) return false;
    }
    if (appState.screen == SCREEN_ABOUT) {
        hideAbout();
    } else if (appState.screen != SCREEN_LIST) {
        fillPane(paneWindow(PANE_PLAY), appState.skin.lcdColour);
        showList();
    }
    appState.currentFolder.assign(folder);
    if (folder.equals(ROOT_FOLDER)) {
        appState.titleText.assign(BROWSE_TITLE);
    } else {
        platform::PathText name = folder;
        name.truncate(name.length() - 1);
        lastPathComponent(name, SEPARATOR);
        appState.titleText.assign(name.view());
    }
    platform::invalidate(paneWindow(PANE_STATUS), nullptr, true);
    listFolder(pane, appState.currentFolder);
    platform::listSetSelection(pane, 0);
    if (position < 0) return true;

    const uint32_t wanted = packItemData(ItemData{position, false});
    for (int row = 0; row < platform::listCount(pane); ++row) {
        if (platform::listGetData(pane, row) != wanted) continue;
        platform::listSetSelection(pane, row);
        openListItem(pane, row);
        return true;
    }
    return false;
}

bool nthMatchPath(int n, platform::PathText& buffer) {
    platform::FileEntry entry;
    platform::FileSearch* search = platform::findFirstEntry(buffer.view(), entry);
    if (!search) return false;
    int count = 0;
    bool found = false;
    do {
        if (count == n) {
            found = true;
            break;
        }
        ++count;
    } while (platform::findNextEntry(search, entry));
    platform::endSearch(search);
    if (!found) return false;

    // A path cut to fit would name another file.
    const platform::PathText& folder = appState.playlist.folder;
    if (!fits(folder.length() + entry.name.length())) return false;
    buffer.assign(folder);
    buffer.append(entry.name);
    return true;
}
