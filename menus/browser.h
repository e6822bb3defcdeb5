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
// The buffer holds a pattern; on success it becomes Playlist.folder + the n-th entry's name.
bool nthMatchPath(int n, platform::PathText& buffer);
