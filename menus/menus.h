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
void showAbout();
void hideAbout();
