// The main, settings and shells menus, what choosing their rows does, the Menu and centre
// buttons in every state, and the switching between the list, now-playing and About panes.
//
// A row is recognised by its text as stored: first by its first character, then, where two
// rows share one, by the whole text with its arrow. Going deeper slides the old content out
// to the left, going back to the right.
#include "menus/menus.h"

#include <string_view>

#include "app/app_state.h"
#include "app/variant.h"
#include "display/skin.h"
#include "display/slide.h"
#include "display/status_bar.h"
#include "menus/browser.h"
#include "menus/list_pane.h"
#include "platform/draw.h"
#include "platform/files.h"
#include "platform/list_control.h"
#include "platform/window.h"

namespace {

// Fills the single list pane with one menu at a time and turns chosen rows and the two buttons
// into actions. Two values in appState steer it: listMode says what the list's rows mean, screen
// says which panes are up, and goBack and selectCurrent branch on them. Going to another menu or
// screen slides the pane first, while it still holds the old content, and only then refills or
// swaps panes. A changed setting is written to appState.settings and its menu built again, so the
// row texts are formed from the stored values.
constexpr std::u16string_view LAST_PLAYED = u"Last Played";
constexpr std::u16string_view SETTINGS = u"Settings";
constexpr std::u16string_view BACKLIGHT = u"Backlight";
constexpr std::u16string_view HIDE = u"Hide";
constexpr std::u16string_view SLEEP = u"Sleep";
constexpr std::u16string_view NOW_PLAYING = u"Now Playing";
// addListItem appends ARROW_SUFFIX to arrow rows, so the text read back for BROWSE is "Browse\t>".
// These constants must follow that suffix, or the comparisons in the select functions stop
// matching.
constexpr std::u16string_view BROWSE_ROW = u"Browse\t>";
constexpr std::u16string_view SETTINGS_ROW = u"Settings\t>";

constexpr std::u16string_view ABOUT = u"About";
constexpr std::u16string_view SHELLS = u"Shells";
constexpr std::u16string_view SHELLS_ROW = u"Shells\t>";
constexpr std::u16string_view CLASSIC = u"Classic";
constexpr std::u16string_view NIGHT = u"Night";

// Row indexes that goBack selects on returning from About and Shells. They must agree with the
// order in which showSettingsMenu adds its first two rows.
constexpr int SETTINGS_ABOUT_ROW = 0;
constexpr int SETTINGS_SHELLS_ROW = 1;

platform::Colour lcdColour() { return appState.skin.lcdColour; }

// Marks the status pane for a later repaint, whereas setTitleAndDrawStatus draws it before
// returning.
void setTitle(std::u16string_view title) {
    appState.titleText.assign(title);
    platform::invalidate(paneWindow(PANE_STATUS), nullptr, platform::Erase::Background);
}

void setTitleAndDrawStatus(std::u16string_view title) {
    appState.titleText.assign(title);
    drawStatusBar(paneWindow(PANE_STATUS), PaneFill::FillFirst);
}

// Redrawing is off while rows are removed and added, so each refill must end in endRefill, which
// turns it on again.
void beginRefill(platform::Window* pane) {
    platform::listSetRedraw(pane, platform::Redraw::Off);
    platform::listRemoveAll(pane);
}

// From here on the rows are read as those of listMode: selectCurrent picks the handler by it and
// goBack the way out. A new menu that passes the wrong mode gets another menu's handler.
void endRefill(platform::Window* pane, int32_t listMode) {
    platform::listSetRedraw(pane, platform::Redraw::On);
    platform::invalidate(pane, nullptr, platform::Erase::Background);
    platform::invalidate(paneWindow(PANE_SCROLL), nullptr, platform::Erase::Background);
    appState.listMode = listMode;
}

// The remembered folder is offered only while it still exists. Searching for the folder's own
// path (less its trailing "\") finds it; the root gives an empty path, never found.
bool lastPlayedFolderExists() {
    platform::PathText path;
    path.assign(appState.settings.lastPlayed);
    if (path.isEmpty()) return false;
    // "\Jazz\" becomes "\Jazz", the form in which a search names the folder itself. The test
    // before this keeps the length from going below zero, and the one after catches the root,
    // whose "\" leaves nothing.
    path.truncate(path.length() - 1);
    if (path.isEmpty()) return false;
    platform::FileEntry entry;
    platform::FileSearch* search = platform::findFirstEntry(path.view(), entry);
    if (!search) return false;
    platform::endSearch(search);
    return true;
}

// True only for a text with at least one character, which is what lets the callers look at
// units[0] straight away.
bool readRow(platform::Window* pane, int row, platform::Text256& text) {
    return platform::listGetText(pane, row, text) && !text.isEmpty();
}

// Any non-zero value counts as on and becomes 0, so a stored value outside 0 and 1 is back in
// range after one switch.
void switchOnOff(int32_t& value) { value = value == 0 ? 1 : 0; }

void showPane(PaneId pane) { platform::showWindow(paneWindow(pane)); }
void hidePane(PaneId pane) { platform::hideWindow(paneWindow(pane)); }

// The slide has to come before listFolder, because it moves the rows still in the pane. The folder
// is stored in appState first and the listing is made from that stored copy.
void openFolderFromMenu(platform::Window* pane, const platform::PathText& folder, std::u16string_view title) {
    appState.currentFolder.assign(folder);
    slidePane(pane, SlideDirection::Left, lcdColour());
    setTitle(title);
    listFolder(pane, appState.currentFolder);
    platform::listSetSelection(pane, 0);
}

}  // namespace

// The row to select is given by the beginning of its text, since positions shift: "Settings" is
// row 2 when "Last Played" is offered and row 1 when it isn't. A caller passes the text without
// the arrow, and "Settings" still finds "Settings\t>".
void showMainMenu(platform::Window* pane, std::u16string_view selectText) {
    setTitle(VARIANT.name);
    beginRefill(pane);
    addListItem(pane, BROWSE, RowKind::Arrow, RowOrder::Append);
    if (lastPlayedFolderExists()) addListItem(pane, LAST_PLAYED, RowKind::Arrow, RowOrder::Append);
    addListItem(pane, SETTINGS, RowKind::Arrow, RowOrder::Append);
    addListItem(pane, BACKLIGHT, RowKind::Plain, RowOrder::Append);
    addListItem(pane, HIDE, RowKind::Plain, RowOrder::Append);
    addListItem(pane, SLEEP, RowKind::Plain, RowOrder::Append);
    if (appState.streamState.loaded) addListItem(pane, NOW_PLAYING, RowKind::Arrow, RowOrder::Append);
    // A negative answer means that no row begins with the text. The selection is then cleared, and
    // selectCurrent does nothing until a row is selected.
    if (platform::listSelectFirstBeginningWith(pane, 0, selectText) < 0) platform::listSetSelection(pane, -1);
    endRefill(pane, LIST_MAIN);
}

// The row is a plain index: About 0, Shells 1, Shuffle 2, Repeat 3, Clicker 4. The select
// functions pass back the row they were given, so the selection stays on the setting just changed.
void showSettingsMenu(platform::Window* pane, int row) {
    const Settings& settings = appState.settings;
    setTitle(SETTINGS);
    beginRefill(pane);
    addListItem(pane, ABOUT, RowKind::Arrow, RowOrder::Append);
    addListItem(pane, SHELLS, RowKind::Arrow, RowOrder::Append);
    addListItem(pane, settings.shuffle != 0 ? u"Shuffle  On" : u"Shuffle  Off", RowKind::Plain, RowOrder::Append);
    // A damaged stored value shows no Repeat row; choosing the row puts it right.
    if (settings.repeat == REPEAT_OFF) addListItem(pane, u"Repeat  Off", RowKind::Plain, RowOrder::Append);
    if (settings.repeat == REPEAT_ONE) addListItem(pane, u"Repeat  One", RowKind::Plain, RowOrder::Append);
    if (settings.repeat == REPEAT_ALL) addListItem(pane, u"Repeat  All", RowKind::Plain, RowOrder::Append);
    addListItem(pane, settings.clicker != 0 ? u"Clicker  On" : u"Clicker  Off", RowKind::Plain, RowOrder::Append);
    platform::listSetSelection(pane, row);
    endRefill(pane, LIST_SETTINGS);
}

// selectSettingsItem passes the stored shell as the row to select, so the order of the rows has to
// agree with the values of SHELL_CLASSIC and SHELL_NIGHT.
void showShellsMenu(platform::Window* pane, int row) {
    setTitle(SHELLS);
    beginRefill(pane);
    addListItem(pane, CLASSIC, RowKind::Plain, RowOrder::Append);
    addListItem(pane, NIGHT, RowKind::Plain, RowOrder::Append);
    platform::listSetSelection(pane, row);
    endRefill(pane, LIST_SHELLS);
}

// The row's text is copied before anything is refilled, so the later comparisons still see the
// chosen row after the list has been emptied. B and S are shared by two rows each and need the
// whole text; H, L and N are decided by the letter alone. A new row with one of those letters
// would need a comparison too.
void selectMainMenuItem(platform::Window* pane, int row) {
    platform::Text256 text;
    if (!readRow(pane, row, text)) return;
    switch (text.units[0]) {
    case u'B':
        if (text.equals(BROWSE_ROW)) {
            platform::PathText root;
            root.assign(ROOT_FOLDER);
            openFolderFromMenu(pane, root, BROWSE);
        }
        if (text.equals(BACKLIGHT)) toggleBacklight();
        break;
    case u'H':
        // The program, its timer and playback go on; a second start shows the window again.
        platform::hideWindow(appState.mainWindow);
        break;
    case u'L': {
        // A copy, so the folder handed on stays the same even if lastPlayed is rewritten on the
        // way.
        const platform::PathText folder = appState.settings.lastPlayed;
        openFolderFromMenu(pane, folder, LAST_PLAYED);
        break;
    }
    case u'N':
        slidePane(pane, SlideDirection::Left, lcdColour());
        showNowPlaying();
        // showNowPlaying sets the screen but not the list mode. Without this line the mode would
        // stay LIST_MAIN, and goBack would find no branch that leaves the now-playing panes.
        appState.listMode = LIST_PLAYING;
        break;
    case u'S':
        if (text.equals(SLEEP)) {
            // The main window and its panes are gone when this returns: touch nothing after it.
            platform::sendEvent(appState.mainWindow, platform::EVENT_COMMAND, platform::makeCommand(CMD_QUIT, 0), 0);
            return;
        }
        if (text.equals(SETTINGS_ROW)) {
            slidePane(pane, SlideDirection::Left, lcdColour());
            showSettingsMenu(pane, SETTINGS_ABOUT_ROW);
        }
        break;
    default:
        break;
    }
}

void selectSettingsItem(platform::Window* pane, int row) {
    platform::Text256 text;
    if (!readRow(pane, row, text)) return;
    Settings& settings = appState.settings;
    switch (text.units[0]) {
    case u'A':
        // The list mode stays LIST_SETTINGS while About is up, which is why goBack looks at the
        // screen before it looks for that mode.
        slidePane(pane, SlideDirection::Left, lcdColour());
        showAbout();
        break;
    case u'C':
        switchOnOff(settings.clicker);
        showSettingsMenu(pane, row);
        break;
    case u'R':
        // Goes round Off, One, All and back to Off. A value that is none of the three also becomes
        // Off.
        settings.repeat = settings.repeat == REPEAT_OFF ? REPEAT_ONE
                        : settings.repeat == REPEAT_ONE ? REPEAT_ALL
                                                        : REPEAT_OFF;
        showSettingsMenu(pane, row);
        break;
    case u'S':
        if (text.equals(SHELLS_ROW)) {
            slidePane(pane, SlideDirection::Left, lcdColour());
            showShellsMenu(pane, settings.shell);
        } else {
            // Shells and Shuffle are the two rows under S, so whatever isn't the Shells row is
            // Shuffle.
            switchOnOff(settings.shuffle);
            showSettingsMenu(pane, row);
        }
        break;
    default:
        break;
    }
}

// The first letter is enough, as no two shells share one. When the row can't be read the stored
// shell stays as it was, and the skin is loaded again all the same.
void selectShellItem(platform::Window* pane, int row) {
    platform::Text256 text;
    if (readRow(pane, row, text)) {
        if (text.units[0] == u'C') appState.settings.shell = SHELL_CLASSIC;
        if (text.units[0] == u'N') appState.settings.shell = SHELL_NIGHT;
    }
    // The body, the wheel and the buttons repaint in the shell; the menu keeps its selection.
    loadSkin(appState.instance);
    platform::invalidate(appState.mainWindow, nullptr, platform::Erase::Background);
}

void toggleBacklight() {
    Settings& settings = appState.settings;
    // Only 1 counts as on, unlike in switchOnOff: a stored 5 becomes 1 here and would become 0
    // there.
    settings.backlight = settings.backlight == 1 ? 0 : 1;
    applyBacklight();
    platform::invalidate(paneWindow(PANE_LIST), nullptr, platform::Erase::Background);
    platform::invalidate(paneWindow(PANE_SCROLL), nullptr, platform::Erase::Background);
    platform::invalidate(paneWindow(PANE_STATUS), nullptr, platform::Erase::Background);
}

namespace {

// Back from the now-playing panes to the main menu: the track pane slides out to the right
// while it is seen, the play bar cleared.
void leaveNowPlaying(std::u16string_view selectText) {
    fillPane(paneWindow(PANE_PLAY), lcdColour());
    slidePane(paneWindow(PANE_TRACK), SlideDirection::Right, lcdColour());
    showList();
    showMainMenu(paneWindow(PANE_LIST), selectText);
}

}  // namespace

// The order of the tests matters. About is entered from the settings menu and keeps LIST_SETTINGS,
// so testing that mode first would slide the hidden list and leave About on the screen. In the
// main menu no branch applies and the button does nothing.
void goBack() {
    platform::Window* list = paneWindow(PANE_LIST);
    if (appState.listMode == LIST_BROWSE) {
        goUp(list);
    } else if (appState.screen == SCREEN_ABOUT) {
        slidePane(paneWindow(PANE_ABOUT), SlideDirection::Right, lcdColour());
        hideAbout();
        showSettingsMenu(list, SETTINGS_ABOUT_ROW);
    } else if (appState.listMode == LIST_SETTINGS) {
        slidePane(list, SlideDirection::Right, lcdColour());
        showMainMenu(list, SETTINGS);
    } else if (appState.listMode == LIST_SHELLS) {
        slidePane(list, SlideDirection::Right, lcdColour());
        showSettingsMenu(list, SETTINGS_SHELLS_ROW);
    } else if (appState.listMode == LIST_PLAYING) {
        leaveNowPlaying(NOW_PLAYING);
    }
}

void showPlaylistEnded() {
    // "Browse" is a row that showMainMenu adds without a condition, whereas "Now Playing" needs a
    // loaded stream.
    if (showsNowPlaying()) leaveNowPlaying(BROWSE);
}

void selectCurrent() {
    platform::Window* list = paneWindow(PANE_LIST);
    platform::Window* play = paneWindow(PANE_PLAY);
    switch (appState.screen) {
    case SCREEN_LIST: {
        const int row = platform::listGetSelection(list);
        // A negative index means that no row is selected, as after showMainMenu found no match.
        if (row < 0) return;
        if (appState.listMode == LIST_MAIN) selectMainMenuItem(list, row);
        else if (appState.listMode == LIST_BROWSE) openListItem(list, row);
        else if (appState.listMode == LIST_SETTINGS) selectSettingsItem(list, row);
        else if (appState.listMode == LIST_SHELLS) selectShellItem(list, row);
        break;
    }
    case SCREEN_PLAYING:
        // The centre button switches the play bar between playing and seeking, sliding left on the
        // way in and right on the way out; from the volume it also returns to playing. The screen
        // is changed before the pane is invalidated, so the repaint comes with the new value in
        // place.
        appState.screen = SCREEN_SEEK;
        slidePane(play, SlideDirection::Left, lcdColour());
        platform::invalidate(play, nullptr, platform::Erase::Background);
        break;
    case SCREEN_VOLUME:
    case SCREEN_SEEK:
        appState.screen = SCREEN_PLAYING;
        slidePane(play, SlideDirection::Right, lcdColour());
        platform::invalidate(play, nullptr, platform::Erase::Background);
        break;
    default:
        break;
    }
}

void showNowPlaying() {
    setTitleAndDrawStatus(NOW_PLAYING);
    hidePane(PANE_LIST);
    hidePane(PANE_SCROLL);
    showPane(PANE_TRACK);
    showPane(PANE_PLAY);
    appState.screen = SCREEN_PLAYING;
}

// Swaps panes only. Title, rows and list mode stay as they were, so a caller that wants another
// menu fills it afterwards, as leaveNowPlaying does.
void showList() {
    hidePane(PANE_TRACK);
    hidePane(PANE_PLAY);
    showPane(PANE_LIST);
    showPane(PANE_SCROLL);
    appState.screen = SCREEN_LIST;
}

void showAbout() {
    setTitleAndDrawStatus(ABOUT);
    hidePane(PANE_LIST);
    hidePane(PANE_SCROLL);
    showPane(PANE_ABOUT);
    appState.screen = SCREEN_ABOUT;
}

// The title still reads "About" after this; goBack follows with showSettingsMenu, which sets the
// title and the rows anew.
void hideAbout() {
    hidePane(PANE_ABOUT);
    showPane(PANE_LIST);
    showPane(PANE_SCROLL);
    appState.screen = SCREEN_LIST;
}
