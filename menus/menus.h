// The main, settings and shells menus, and the switching between the list, now-playing and
// About panes.
#pragma once

#include <string_view>

namespace platform {
struct Window;
}

// The main menu's first row, and the title of the storage's top folder.
constexpr std::u16string_view BROWSE = u"Browse";

void showMainMenu(platform::Window* pane, std::u16string_view selectText);
void showSettingsMenu(platform::Window* pane, int row);
void showShellsMenu(platform::Window* pane, int row);
void selectMainMenuItem(platform::Window* pane, int row);
void selectSettingsItem(platform::Window* pane, int row);
void selectShellItem(platform::Window* pane, int row);
void toggleBacklight();
void goBack();         // the Menu button
void selectCurrent();  // the centre button
void showNowPlaying();
void showList();
// The playlist ended (MSG_PLAYLIST_ENDED): from the now-playing panes, the track pane slides out
// to the right and the main menu comes back with "Browse" selected; elsewhere nothing.
void showPlaylistEnded();
void showAbout();
void hideAbout();
