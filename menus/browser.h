// The folder browser: listings, opening rows, going up, and finding a track's file again.
#pragma once

#include <string_view>

#include "platform/text.h"

namespace platform {
struct Window;
}

// The storage's top folder, as a path.
constexpr std::u16string_view ROOT_FOLDER = u"\\";

bool listFolder(platform::Window* pane, const platform::PathText& folder);
void openListItem(platform::Window* pane, int row);
void goUp(platform::Window* pane);
// A folder named from outside the player ("\Jazz\", or platform::OUTSIDE_FOLDER, ending in "\"): its listing, shown as
// entering it would show it, from whatever screen is up; with a file name (an entry of the
// folder, ending and all), then that file plays as if its row were chosen. False, with the
// screen unchanged, when the folder's path doesn't fit or the file is not among its music files.
bool openFromOutside(platform::Window* pane, const platform::PathText& folder, std::u16string_view fileName);
// The buffer holds a pattern; on success it becomes Playlist.folder + the n-th entry's name.
bool nthMatchPath(int n, platform::PathText& buffer);
