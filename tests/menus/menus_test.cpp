// The main, settings and shells menus and the moves between screens, driven by the wheel, the
// centre button and the Menu button.
#include "menus/menus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/variant.h"
#include "display/skin.h"
#include "platform/window.h"
#include "tests/device.h"
#include "tests/menus/music_tree.h"

namespace {

using music_tree::chooseRow;
using music_tree::selectRow;
using music_tree::tapCentre;
using music_tree::tapMenu;
using Rows = std::vector<std::u16string>;

// Rows that open another screen end in a tab and ">". This is the list with no folder remembered
// and no track open; "Last Played" would go in right after Browse, and "Now Playing" at the end.
const Rows MAIN_MENU{u"Browse\t>", u"Settings\t>", u"Backlight", u"Hide", u"Sleep"};
// Holds while shuffle and repeat are off and the clicker is on. The tests below press these rows
// by index: 2 is Shuffle, 3 Repeat, 4 Clicker.
const Rows SETTINGS_MENU{u"About\t>", u"Shells\t>", u"Shuffle  Off", u"Repeat  Off", u"Clicker  On"};

// Lies outside the panes, so its colour follows the shell and not the backlight.
constexpr platform::Point BODY_POINT{2, 2};
// Right ends of rows and panes where no text stands.
constexpr platform::Point LIST_BACKGROUND{180, 28 + 4 * 18 + 9};
constexpr platform::Point STATUS_BACKGROUND{41, 9};
constexpr platform::Point SCROLL_BACKGROUND{195, 28};

std::u16string title() { return std::u16string(appState.titleText.view()); }

// Asks the window itself, so a pane left showing is noticed even when appState.screen already has
// its new value.
bool paneVisible(PaneId pane) { return platform::isWindowVisible(paneWindow(pane)); }

// Needs the main menu to be showing. A failed ASSERT here returns from this helper only; the
// calling test goes on.
void openSettings() {
    chooseRow(u"Settings\t>");
    ASSERT_EQ(appState.listMode, LIST_SETTINGS);
}

TEST(MainMenu, AtStartBrowseIsSelected) {
    ASSERT_TRUE(device::start());
    EXPECT_EQ(device::listRows(), MAIN_MENU);
    EXPECT_EQ(device::selectedRowText(), u"Browse\t>");
    EXPECT_EQ(title(), u"Ravu");
    EXPECT_EQ(appState.screen, SCREEN_LIST);
    EXPECT_EQ(appState.listMode, LIST_MAIN);
}

// The remembered folder is offered only while it exists, never for the root, and kept as it is.
TEST(MainMenu, LastPlayedOnlyForAFolderThatExists) {
    music_tree::Tree tree;
    // The registry file stands beside the tree, not in it, so it doesn't show up in the storage
    // being browsed. The tree's destructor therefore doesn't remove it, and the test does so at
    // the end.
    const std::filesystem::path registry = tree.root.parent_path() / (tree.root.filename().string() + ".db");
    device::Options options = music_tree::optionsFor(tree);
    options.registryFile = registry.string();
    struct Case {
        const char16_t* lastPlayed;
        bool offered;
    };
    // Nothing remembered, the root, a folder in the tree, and one that isn't there. Only the third
    // gives a row.
    const Case cases[] = {{u"", false}, {u"\\", false}, {u"\\Genres\\Rock\\", true}, {u"\\Gone\\", false}};
    for (const Case& test : cases) {
        // The first start opens the registry so the value can be written; the second makes the
        // program read it as it would after a restart.
        ASSERT_TRUE(device::start(options));
        ASSERT_TRUE(device::writeString(VARIANT.registryKey, u"LastPld", test.lastPlayed));
        ASSERT_TRUE(device::start(options));
        Rows expected = MAIN_MENU;
        // Index 1 puts the row straight after Browse.
        if (test.offered) expected.insert(expected.begin() + 1, u"Last Played\t>");
        EXPECT_EQ(device::listRows(), expected) << platform::utf16ToUtf8(test.lastPlayed);
        // The setting keeps its value even when no row is offered: "\Gone\" is still there after
        // the start.
        EXPECT_EQ(appState.settings.lastPlayed.view(), std::u16string_view(test.lastPlayed));
    }
    std::filesystem::remove(registry);
}

TEST(MainMenu, LastPlayedOpensTheRememberedFolder) {
    music_tree::Tree tree;
    ASSERT_TRUE(device::start(music_tree::optionsFor(tree)));
    // The setting is changed in memory only, so the main menu has to be shown again before the row
    // appears.
    appState.settings.lastPlayed.assign(u"\\Genres\\Rock\\");
    showMainMenu(device::listPane(), u"Browse");
    chooseRow(u"Last Played\t>");
    EXPECT_EQ(title(), u"Last Played");
    EXPECT_EQ(appState.listMode, LIST_BROWSE);
    EXPECT_EQ(appState.currentFolder.view(), u"\\Genres\\Rock\\");
    // The file is a.mp3; the row shows the name without its extension.
    EXPECT_EQ(device::listRows(), (Rows{u"a"}));
    EXPECT_EQ(device::listSelection(), 0);

    // Back goes to the folder's parent, not to the main menu.
    tapMenu();
    EXPECT_EQ(appState.listMode, LIST_BROWSE);
    EXPECT_EQ(appState.currentFolder.view(), u"\\Genres\\");
}

TEST(MainMenu, BrowseAndBackSelectsBrowse) {
    ASSERT_TRUE(device::start());
    // Browse is already selected after the start, so one press opens it without turning the wheel.
    tapCentre();
    EXPECT_EQ(appState.listMode, LIST_BROWSE);
    EXPECT_EQ(appState.currentFolder.view(), u"\\");
    EXPECT_EQ(title(), u"Browse");
    tapMenu();
    EXPECT_EQ(appState.listMode, LIST_MAIN);
    EXPECT_EQ(device::listRows(), MAIN_MENU);
    EXPECT_EQ(device::selectedRowText(), u"Browse\t>");
    EXPECT_EQ(title(), u"Ravu");
}

TEST(MainMenu, CentreWithNothingSelectedDoesNothing) {
    ASSERT_TRUE(device::start());
    // The second argument is the text of the row to select. No row matches this one, which leaves
    // the selection at -1.
    showMainMenu(device::listPane(), u"Nothing like it");
    ASSERT_EQ(device::listSelection(), -1);
    tapCentre();
    EXPECT_EQ(appState.listMode, LIST_MAIN);
    EXPECT_EQ(appState.screen, SCREEN_LIST);
    EXPECT_EQ(device::listRows(), MAIN_MENU);
    // Menu in the main menu does nothing either.
    tapMenu();
    EXPECT_EQ(appState.listMode, LIST_MAIN);
    EXPECT_EQ(device::listSelection(), -1);
}

TEST(MainMenu, BacklightTwiceReturnsToTheFirstColour) {
    ASSERT_TRUE(device::start());
    ASSERT_EQ(appState.settings.backlight, 0);
    // Taken before the first press, so each step can show that the backlight leaves the body
    // alone.
    const platform::Colour body = device::pixel(BODY_POINT.x, BODY_POINT.y);
    const struct {
        int32_t backlight;
        platform::Colour colour;
    } expected[] = {{1, LCD_COLOUR_BACKLIGHT_ON}, {0, LCD_COLOUR_BACKLIGHT_OFF}};
    // The setting goes 0, 1, 0. On the second round Backlight is still selected, so chooseRow
    // turns the wheel by nothing and only presses.
    for (const auto& step : expected) {
        chooseRow(u"Backlight");
        EXPECT_EQ(appState.settings.backlight, step.backlight);
        EXPECT_EQ(appState.skin.lcdColour, step.colour);
        EXPECT_EQ(device::selectedRowText(), u"Backlight");
        // One point in each of the list, status and scroll panes: all three have to be repainted,
        // not just the pane that was pressed.
        EXPECT_PIXEL(LIST_BACKGROUND.x, LIST_BACKGROUND.y, step.colour);
        EXPECT_PIXEL(STATUS_BACKGROUND.x, STATUS_BACKGROUND.y, step.colour);
        EXPECT_PIXEL(SCROLL_BACKGROUND.x, SCROLL_BACKGROUND.y, step.colour);
        EXPECT_PIXEL(BODY_POINT.x, BODY_POINT.y, body);
    }
}

TEST(MainMenu, HideKeepsTheProgramRunningAndSleepEndsIt) {
    ASSERT_TRUE(device::start());
    chooseRow(u"Hide");
    EXPECT_FALSE(platform::isWindowVisible(appState.mainWindow));
    EXPECT_TRUE(device::running());

    // Hide has taken the window off the screen, so Sleep is tried on a new start.
    ASSERT_TRUE(device::start());
    chooseRow(u"Sleep");
    EXPECT_FALSE(device::running());
}

TEST(SettingsMenu, RowsTogglesAndBack) {
    ASSERT_TRUE(device::start());
    openSettings();
    EXPECT_EQ(device::listRows(), SETTINGS_MENU);
    EXPECT_EQ(device::listSelection(), 0);
    EXPECT_EQ(title(), u"Settings");

    // Each setting row changes in place and stays selected.
    selectRow(2);
    tapCentre();
    EXPECT_EQ(device::selectedRowText(), u"Shuffle  On");
    EXPECT_EQ(appState.settings.shuffle, 1);
    tapCentre();
    EXPECT_EQ(device::selectedRowText(), u"Shuffle  Off");
    EXPECT_EQ(appState.settings.shuffle, 0);

    selectRow(3);
    // From Off, three presses go through One and All and back to Off, so the setting ends where it
    // began.
    for (const char16_t* text : {u"Repeat  One", u"Repeat  All", u"Repeat  Off"}) {
        tapCentre();
        EXPECT_EQ(device::listSelection(), 3);
        EXPECT_EQ(device::selectedRowText(), text);
    }
    EXPECT_EQ(appState.settings.repeat, REPEAT_OFF);

    selectRow(4);
    tapCentre();
    EXPECT_EQ(device::selectedRowText(), u"Clicker  Off");
    EXPECT_EQ(appState.settings.clicker, 0);
    EXPECT_EQ(appState.listMode, LIST_SETTINGS);

    // Back in the main menu, the row that led here is selected, not the first one.
    tapMenu();
    EXPECT_EQ(appState.listMode, LIST_MAIN);
    EXPECT_EQ(device::selectedRowText(), u"Settings\t>");
    EXPECT_EQ(title(), u"Ravu");
}

TEST(SettingsMenu, RepeatOutsideItsValuesGivesNoRow) {
    ASSERT_TRUE(device::start());
    // Set before the menu opens, because the rows are made from the settings at that moment.
    appState.settings.repeat = 7;
    openSettings();
    EXPECT_EQ(device::listRows(), (Rows{u"About\t>", u"Shells\t>", u"Shuffle  Off", u"Clicker  On"}));
    // The Clicker row moved up to row 3 and works there.
    selectRow(3);
    // Row 3 is normally Repeat. The press has to act on the row that is really there, so the
    // clicker changes and repeat stays 7.
    tapCentre();
    EXPECT_EQ(device::selectedRowText(), u"Clicker  Off");
    EXPECT_EQ(appState.settings.repeat, 7);
}

TEST(SettingsMenu, AboutAndBack) {
    ASSERT_TRUE(device::start());
    openSettings();
    tapCentre();
    EXPECT_EQ(appState.screen, SCREEN_ABOUT);
    // About changes the screen but not the list mode, so the settings list is still the current
    // one underneath when Menu is pressed.
    EXPECT_EQ(appState.listMode, LIST_SETTINGS);
    EXPECT_EQ(title(), u"About");
    EXPECT_TRUE(paneVisible(PANE_ABOUT));
    EXPECT_FALSE(paneVisible(PANE_LIST));
    EXPECT_FALSE(paneVisible(PANE_SCROLL));

    // The centre has nothing to choose on the About screen and must not leave it.
    tapCentre();
    EXPECT_EQ(appState.screen, SCREEN_ABOUT);

    tapMenu();
    EXPECT_EQ(appState.screen, SCREEN_LIST);
    EXPECT_EQ(appState.listMode, LIST_SETTINGS);
    EXPECT_EQ(device::selectedRowText(), u"About\t>");
    EXPECT_FALSE(paneVisible(PANE_ABOUT));
    EXPECT_TRUE(paneVisible(PANE_LIST));
    EXPECT_TRUE(paneVisible(PANE_SCROLL));
}

// The About pane lies over the scroll pane; back from it, the scroll pane shows whole again,
// its one-pixel frame included.
TEST(SettingsMenu, BackFromAboutRepaintsTheScrollPaneFrame) {
    ASSERT_TRUE(device::start());
    openSettings();
    tapCentre();
    ASSERT_EQ(appState.screen, SCREEN_ABOUT);
    tapMenu();
    // Both side edges are sampled at two heights, so a frame repainted only in part is noticed.
    // The rectangle's right is one past its last column, hence right - 1.
    for (int y : {SCROLL_PANE_RECT.top + 10, SCROLL_PANE_RECT.top + 90}) {
        EXPECT_PIXEL(SCROLL_PANE_RECT.left, y, platform::BLACK);
        EXPECT_PIXEL(SCROLL_PANE_RECT.right - 1, y, platform::BLACK);
    }
}

TEST(ShellsMenu, SelectsTheCurrentShellAndRepaintsTheBody) {
    ASSERT_TRUE(device::start());
    openSettings();
    chooseRow(u"Shells\t>");
    EXPECT_EQ(appState.listMode, LIST_SHELLS);
    EXPECT_EQ(device::listRows(), (Rows{u"Classic", u"Night"}));
    EXPECT_EQ(device::listSelection(), 0);
    EXPECT_EQ(title(), u"Shells");
    EXPECT_PIXEL(BODY_POINT.x, BODY_POINT.y, BODY_COLOUR_CLASSIC);

    selectRow(1);
    tapCentre();
    EXPECT_EQ(appState.settings.shell, SHELL_NIGHT);
    EXPECT_EQ(device::listSelection(), 1);
    EXPECT_PIXEL(BODY_POINT.x, BODY_POINT.y, BODY_COLOUR_NIGHT);
    // The shell changes the body only. The LCD keeps the colour of the backlight setting, which is
    // still off.
    EXPECT_PIXEL(LIST_BACKGROUND.x, LIST_BACKGROUND.y, LCD_COLOUR_BACKLIGHT_OFF);

    tapMenu();
    EXPECT_EQ(appState.listMode, LIST_SETTINGS);
    EXPECT_EQ(device::selectedRowText(), u"Shells\t>");
    tapCentre();
    // Opening the menu anew selects row 1 from the stored shell, not the first row.
    EXPECT_EQ(device::listSelection(), 1);
}

TEST(ShellsMenu, UnknownShellSelectsNoRow) {
    ASSERT_TRUE(device::start());
    // The rows cover shells 0 and 1 only, so 2 matches none. Pressing the centre with no selection
    // must neither replace the value nor leave the menu.
    appState.settings.shell = 2;
    openSettings();
    chooseRow(u"Shells\t>");
    EXPECT_EQ(appState.listMode, LIST_SHELLS);
    EXPECT_EQ(device::listSelection(), -1);
    tapCentre();
    EXPECT_EQ(appState.settings.shell, 2);
    EXPECT_EQ(appState.listMode, LIST_SHELLS);
}

// "Now Playing" is offered while a track is open; from there the centre switches the play bar
// between seek and progress, and Menu returns to the main menu on that row.
TEST(NowPlaying, FromTheMainMenuAndBack) {
    music_tree::Tree tree;
    ASSERT_TRUE(device::start(music_tree::optionsFor(tree)));
    music_tree::browseTo({"Slow"});
    // The 180-second track, so that it is still open after all the steps back to the main menu.
    chooseRow(u"long");
    ASSERT_EQ(appState.screen, SCREEN_PLAYING);
    ASSERT_TRUE(appState.streamState.loaded);
    while (appState.listMode == LIST_BROWSE) tapMenu();
    // A track started from a folder leaves the list mode at LIST_BROWSE, so the loop above leaves
    // the playing screen first and then climbs from Slow through the root to the main menu.
    ASSERT_EQ(appState.listMode, LIST_MAIN);
    EXPECT_EQ(device::listRows().back(), u"Now Playing\t>");

    chooseRow(u"Now Playing\t>");
    EXPECT_EQ(appState.screen, SCREEN_PLAYING);
    // Opened from the main menu, the same screen has the list mode LIST_PLAYING, and Menu goes
    // back to the main menu instead of a folder.
    EXPECT_EQ(appState.listMode, LIST_PLAYING);
    EXPECT_EQ(title(), u"Now Playing");
    EXPECT_TRUE(paneVisible(PANE_TRACK));
    EXPECT_TRUE(paneVisible(PANE_PLAY));
    EXPECT_FALSE(paneVisible(PANE_LIST));

    tapCentre();
    EXPECT_EQ(appState.screen, SCREEN_SEEK);
    tapCentre();
    EXPECT_EQ(appState.screen, SCREEN_PLAYING);

    tapMenu();
    EXPECT_EQ(appState.screen, SCREEN_LIST);
    EXPECT_EQ(appState.listMode, LIST_MAIN);
    EXPECT_EQ(device::selectedRowText(), u"Now Playing\t>");
    EXPECT_FALSE(paneVisible(PANE_TRACK));
    EXPECT_TRUE(paneVisible(PANE_LIST));
}

}  // namespace
