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

#include <algorithm>
#include <string_view>
#include <vector>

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

using platform::PATH_SEPARATOR;
constexpr std::u16string_view ALL_ENTRIES = u"*.*";
using platform::MUSIC_ENTRIES;
// A name whose ending isn't known yet fits at least the shortest music ending; a longer one
// that doesn't fit is refused when the track is looked up.
// The longest text ever put after a folder's path in its buffer.
constexpr int LONGEST_PATTERN = int(MUSIC_ENTRIES.size());

bool fits(int length) { return length <= platform::STORAGE_PATH_ROOM; }

RowOrder listingOrder() { return VARIANT.sortedListing ? RowOrder::Sorted : RowOrder::Append; }

enum class RowsFor { Folders, Files };

// Counts every entry the search returns; adds rows for the folders, or for the files.
void addEntries(platform::Window* pane, const platform::PathText& folder, std::u16string_view entries, RowsFor rowsFor) {
    const bool folders = rowsFor == RowsFor::Folders;
    platform::PathText pattern;
    if (!platform::joinStoragePath(pattern, folder, entries)) return;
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
    platform::FileEntry entry;
    if (!platform::joinStoragePath(pattern, folder, entries) || !platform::findEntryAt(pattern.view(), position, entry))
        return false;
    name.assign(entry.name);
    return true;
}

// Where the file of that name comes in the folder's search; -1 when it isn't there.
int positionInSearch(const platform::PathText& folder, std::u16string_view entries, std::u16string_view name) {
    platform::PathText pattern;
    if (!platform::joinStoragePath(pattern, folder, entries)) return -1;
    return platform::findFilePosition(pattern.view(), name);
}

// The status bar's title for a folder ("\Jazz\Blue\" is "Blue", the top folder "Browse").
void setTitleForFolder(const platform::PathText& folder) {
    if (folder.equals(ROOT_FOLDER)) {
        appState.titleText.assign(BROWSE);
        return;
    }
    if (folder.equals(platform::OUTSIDE_FOLDER)) {
        const std::string& host = platform::outsideFolder();
        appState.titleText.assign(platform::pathNameOfHostName(std::string_view(host).substr(host.rfind('/') + 1)));
        return;
    }
    platform::PathText name = folder;
    name.truncate(name.length() - 1);
    lastPathComponent(name, PATH_SEPARATOR);
    appState.titleText.assign(name.view());
}

void selectRowBeginningWith(platform::Window* pane, platform::Text256& name) {
    // The search starts after row 0, so "Rock" is found in row 1 when row 0 is "Rock Classics".
    while (platform::listSelectFirstBeginningWith(pane, 0, name.view()) < 0 && name.length() > 1)
        name.truncate(name.length() - 1);
}

void enterFolder(platform::Window* pane, const platform::PathText& name) {
    if (!fits(appState.currentFolder.length() + name.length() + 1 + LONGEST_PATTERN)) return;
    appState.currentFolder.append(name);
    appState.currentFolder.appendUnit(PATH_SEPARATOR);
    slidePane(pane, SlideDirection::Left, appState.skin.lcdColour);
    appState.titleText.assign(name.view());
    platform::invalidate(paneWindow(PANE_STATUS), nullptr, platform::Erase::Background);
    listFolder(pane, appState.currentFolder);
    platform::listSetSelection(pane, 0);
}

// Where a file's name came from: its row, which shows it without its ending, or the folder's
// entry, looked up in full (ending and all) because the row had to cut it short.
enum class FileName {
    FromRow,
    FromEntry,
};

// The entries of the listing's rows, top to bottom.
std::vector<ItemData> listingRows(platform::Window* pane) {
    std::vector<ItemData> rows(size_t(std::max(platform::listCount(pane), 0)));
    for (size_t row = 0; row < rows.size(); ++row) rows[row] = unpackItemData(platform::listGetData(pane, int(row)));
    return rows;
}

void startFile(platform::Window* pane, int row, int32_t enumIndex, const platform::PathText& name, FileName nameSource) {
    // The file's own path and the now-playing level (folder, name, "\") must both fit.
    const int fileLength = name.length() + (nameSource == FileName::FromEntry ? 0 : platform::shortestMusicEndingLength());
    const int folderLength = appState.currentFolder.length();
    if (!fits(folderLength + fileLength) || !fits(folderLength + name.length() + 1)) return;
    if (!fits(folderLength + LONGEST_PATTERN)) return;

    if (VARIANT.playlistFromFolder)
        buildPlaylistFromFolder(appState.currentFolder, enumIndex);
    else
        buildPlaylist(listingRows(pane), appState.currentFolder, row);
    // A folder outside the storage is not there at the next start: the album played last stays.
    if (!platform::isOutsidePath(appState.currentFolder.view())) appState.settings.lastPlayed.assign(appState.currentFolder);
    appState.currentFolder.append(name);
    appState.currentFolder.appendUnit(PATH_SEPARATOR);
    // The sound starts before the list slides out: it is heard within a few milliseconds, the
    // slide takes longer.
    const Playlist& playlist = appState.playlist;
    const bool playing = playlist.count == 0 || playFromPosition(StartAs::Playing);
    slidePane(pane, SlideDirection::Left, appState.skin.lcdColour);
    // A folder whose files can't be opened stops as at the end of its playlist.
    if (!playing) {
        showMainMenu(pane, BROWSE);
        return;
    }
    showNowPlaying();
}

}  // namespace

bool listFolder(platform::Window* pane, const platform::PathText& folder) {
    platform::listSetRedraw(pane, platform::Redraw::Off);
    platform::listRemoveAll(pane);
    addEntries(pane, folder, ALL_ENTRIES, RowsFor::Folders);
    addEntries(pane, folder, MUSIC_ENTRIES, RowsFor::Files);
    appState.listMode = LIST_BROWSE;
    platform::listSetRedraw(pane, platform::Redraw::On);
    platform::invalidate(pane, nullptr, platform::Erase::Background);
    platform::invalidate(paneWindow(PANE_SCROLL), nullptr, platform::Erase::Background);
    return true;
}

void openListItem(platform::Window* pane, int row) {
    if (row < 0) return;
    platform::Text256 rowText;
    if (!platform::listGetText(pane, row, rowText)) return;
    const ItemData data = unpackItemData(platform::listGetData(pane, row));
    const bool isFolder = data.isFolder;
    if (isFolder) rowText.truncate(rowText.length() - int(ARROW_SUFFIX.size()));

    // A full name may be longer than a row holds, hence the path-sized buffer.
    platform::PathText name;
    name.assign(rowText);
    FileName nameSource = FileName::FromRow;
    if (rowText.endsWith(ELLIPSIS)) {
        platform::PathText found;
        if (findEntryName(appState.currentFolder, isFolder ? ALL_ENTRIES : MUSIC_ENTRIES, data.enumIndex, found)) {
            name = found;
            nameSource = FileName::FromEntry;
        }
    }

    if (isFolder)
        enterFolder(pane, name);
    else
        startFile(pane, row, data.enumIndex, name, nameSource);
}

void goUp(platform::Window* pane) {
    platform::PathText& folder = appState.currentFolder;
    // A folder opened from outside the storage has no parent here: it is a top of its own.
    if (folder.length() <= 1 || folder.equals(platform::OUTSIDE_FOLDER)) {
        slidePane(pane, SlideDirection::Right, appState.skin.lcdColour);
        showMainMenu(pane, BROWSE);
        return;
    }
    if (folder.last() == PATH_SEPARATOR) folder.truncate(folder.length() - 1);

    platform::PathText left = folder;
    lastPathComponent(left, PATH_SEPARATOR);
    // A file name looked up in full carries its music ending, which its row text doesn't.
    if (showsNowPlaying()) left.truncate(left.length() - platform::musicEndingLength(left.view()));
    platform::Text256 reselect;
    reselect.assign(left.view());

    int cut = folder.length() - 1;
    while (cut >= 0 && folder.units[cut] != PATH_SEPARATOR) --cut;
    folder.truncate(cut + 1);
    // A remembered folder read from storage may lack its leading "\"; the root is then the parent.
    if (folder.isEmpty()) folder.assign(ROOT_FOLDER);

    setTitleForFolder(folder);

    if (appState.screen == SCREEN_LIST) {
        slidePane(pane, SlideDirection::Right, appState.skin.lcdColour);
        listFolder(pane, folder);
    } else {
        fillPane(paneWindow(PANE_PLAY), appState.skin.lcdColour);
        slidePane(paneWindow(PANE_TRACK), SlideDirection::Right, appState.skin.lcdColour);
        showList();
    }
    selectRowBeginningWith(pane, reselect);
    drawStatusBar(paneWindow(PANE_STATUS), PaneFill::FillFirst);
}

bool openFromOutside(platform::Window* pane, const platform::PathText& folder, std::u16string_view fileName) {
    if (folder.isEmpty() || folder.last() != PATH_SEPARATOR || !fits(folder.length() + LONGEST_PATTERN)) return false;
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
    setTitleForFolder(folder);
    platform::invalidate(paneWindow(PANE_STATUS), nullptr, platform::Erase::Background);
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
    if (!platform::findEntryAt(buffer.view(), n, entry)) return false;
    // A path cut to fit would name another file.
    return platform::joinStoragePath(buffer, appState.playlist.folder, entry.name.view());
}
