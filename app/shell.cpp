// The program's entry: one running copy, start-up, the event loop and the ordered quit.
//
// Start here: startProgram makes everything in a fixed order (settings, skin and fonts, the
// main window with the list pane and the main menu, the other panes, the sound library);
// runEventLoop then runs until the main window's destruction posts the quit request. Only
// CMD_QUIT saves the settings and releases the resources; a close request destroys the window
// at once.
#include "app/shell.h"

#include "app/app_state.h"
#include "app/open_files.h"
#include "app/settings_store.h"
#include "app/variant.h"
#include "display/now_playing.h"
#include "display/skin.h"
#include "display/status_bar.h"
#include "input/dispatch.h"
#include "input/media_controls.h"
#include "menus/list_pane.h"
#include "menus/menus.h"
#include "platform/bus/media_bus.h"
#include "platform/draw.h"
#include "platform/resources.h"
#include "platform/system.h"
#include "platform/window.h"
#include "playback/sound_system.h"
#include "playback/transport.h"

// Another copy's close request arrives as the platform's private close.
static_assert(MSG_PRIVATE_CLOSE == platform::EVENT_PRIVATE_CLOSE);

namespace {

struct PaneLayout {
    PaneId id;
    const char16_t* className;
    platform::WindowHandler handler;
    platform::Rect rect;
    uint32_t style;
};

// Created after the list pane, in this order.
const PaneLayout PANES[] = {
    {PANE_STATUS, STATUS_WINDOW_CLASS, statusWindowHandler, STATUS_PANE_RECT, platform::STYLE_VISIBLE},
    {PANE_SCROLL, SCROLL_WINDOW_CLASS, scrollWindowHandler, SCROLL_PANE_RECT,
     platform::STYLE_VISIBLE | platform::STYLE_THIN_BORDER},
    {PANE_TRACK, TRACK_WINDOW_CLASS, trackWindowHandler, TRACK_PANE_RECT, 0},
    {PANE_PLAY, PLAY_WINDOW_CLASS, playWindowHandler, PLAY_PANE_RECT, 0},
    {PANE_ABOUT, ABOUT_WINDOW_CLASS, aboutWindowHandler, ABOUT_PANE_RECT, 0},
};

uint32_t listPaneStyle() {
    uint32_t style = platform::STYLE_VISIBLE | platform::STYLE_LIST_NOTIFY | platform::STYLE_LIST_TAB_STOPS |
                     platform::STYLE_LIST_NO_INTEGRAL_HEIGHT;
    if (VARIANT.sortedListing) style |= platform::STYLE_LIST_SORT;
    return style;
}

// The class keeps its icon for as long as the process runs, through every start in it.
platform::Icon* programIcon() {
    static platform::Icon* icon = platform::loadIcon(appState.instance, ICON_ID);
    return icon;
}

void createMainWindow() {
    platform::registerWindowClass(platform::WindowClass{MAIN_WINDOW_CLASS, mainWindowHandler, programIcon()});

    platform::Size display = platform::displaySize();
    appState.screenWidth = display.width;
    appState.screenHeight = display.height;

    platform::Window* window =
        platform::createWindow(MAIN_WINDOW_CLASS, VARIANT.name, platform::STYLE_VISIBLE,
                               platform::Rect{0, 0, display.width, display.height}, nullptr, 0);
    appState.mainWindow = window;
    if (!window) return;

    platform::Window* list =
        platform::createWindow(platform::LIST_CONTROL_CLASS, VARIANT.name, listPaneStyle(), LIST_PANE_RECT, window, PANE_LIST);
    configureListPane(list);
    showMainMenu(list, BROWSE);
}

void createPane(const PaneLayout& pane) {
    platform::registerWindowClass(platform::WindowClass{pane.className, pane.handler, nullptr});
    if (!appState.mainWindow) return;
    platform::createWindow(pane.className, VARIANT.name, pane.style, pane.rect, appState.mainWindow, pane.id);
}

void eraseBody(platform::Window* window, platform::DrawContext* context) {
    platform::fillRect(context, platform::clientRect(window), appState.skin.bodyBrush);
}

void paintMainWindow(platform::Window* window) {
    platform::PaintInfo paint;
    platform::DrawContext* context = platform::beginPaint(window, paint);
    paintBody(context);
    platform::endPaint(window, paint);
}

void handleCommand(uintptr_t first) {
    if (platform::notificationCode(first) == platform::LIST_SELECTION_CHANGED) handleSelectionChanged();
    if (platform::commandIdentifier(first) == CMD_QUIT) quitProgram();
}

intptr_t answerListColour(platform::DrawContext* context, platform::Window* list) {
    platform::setTextBackgroundMode(context, platform::BackgroundMode::Transparent);
    platform::setFocus(list);
    return reinterpret_cast<intptr_t>(appState.skin.lcdBrush);
}

}  // namespace

intptr_t mainWindowHandler(platform::Window* window, uint32_t type, uintptr_t first, intptr_t second) {
    switch (type) {
    case platform::EVENT_CREATE:
        appState.timer = platform::startTimer(window, TIMER_ID, TIMER_PERIOD_MS);
        return 0;
    case platform::EVENT_DESTROY:
        // Nothing may reach the destroyed window through the state record afterwards.
        if (appState.mainWindow == window) appState.mainWindow = nullptr;
        platform::postQuit(0);
        return 0;
    case platform::EVENT_PAINT:
        paintMainWindow(window);
        return 0;
    case platform::EVENT_ERASE_BACKGROUND:
        eraseBody(window, reinterpret_cast<platform::DrawContext*>(first));
        return 1;
    case platform::EVENT_KEY_DOWN:
        handleKeyDown(uint32_t(first));
        return 0;
    case platform::EVENT_KEY_UP:
        handleKeyUp(uint32_t(first));
        return 0;
    case platform::EVENT_WHEEL:
        handleWheelNotches(int(intptr_t(first)));
        return 0;
    case platform::media::EVENT_MEDIA_REQUEST:
        handleMediaRequest(first, second);
        return 0;
    case platform::EVENT_COMMAND:
        handleCommand(first);
        return 0;
    case platform::EVENT_TIMER:
        handleTimerTick();
        return 0;
    case platform::EVENT_LIST_COLOUR:
        return answerListColour(reinterpret_cast<platform::DrawContext*>(first), reinterpret_cast<platform::Window*>(second));
    case platform::EVENT_PEN_MOVE:
        handlePenMove(second);
        return 0;
    case platform::EVENT_PEN_DOWN:
        handlePenDown(second);
        return 0;
    case platform::EVENT_PEN_UP:
        handlePenUp(second);
        return 0;
    case MSG_PRIVATE_CLOSE:
        platform::postEvent(window, platform::EVENT_CLOSE, 0, 0);
        return 0;
    case MSG_STREAM_ENDED:
        nextTrack();
        return 0;
    case MSG_PLAYLIST_ENDED:
        showPlaylistEnded();
        return 0;
    case platform::EVENT_OPEN_REQUEST:
        openRequestedPaths(window);
        return 0;
    default:
        return platform::defaultHandler(window, type, first, second);
    }
}

bool startProgram(platform::Module* module) {
    platform::Window* running = platform::findTopLevelWindow(MAIN_WINDOW_CLASS, VARIANT.name);
    if (running) {
        // Also how a copy that "Hide" made invisible comes back.
        handStartPathTo(running);
        platform::bringToFront(running);
        platform::showWindow(running);
        return false;
    }

    loadSettings();
    appState.streamState.loaded = false;
    appState.instance = module;
    appState.playlist.order = nullptr;
    platform::PathText fontFile;
    fontFile.assign(FONT_FILE_NAME);
    // Without the program's own path the bare name is tried.
    programFolderPath(fontFile);
    loadFontsAndBitmaps(module, fontFile);
    createMainWindow();
    for (const PaneLayout& pane : PANES) createPane(pane);
    if (!appState.mainWindow) return false;

    // A failed start is shown by initSoundSystem itself; the menus and the browser still work.
    initSoundSystem(appState.mainWindow);
    openStartPath();
    return true;
}

int runEventLoop() {
    // Keys go on as key events: nothing in the player reads characters.
    platform::Event event;
    int exitCode = 0;
    while (platform::takeEvent(event, exitCode)) platform::dispatchEvent(event);
    return exitCode;
}

int runProgram(platform::Module* module) {
    if (!startProgram(module)) return 0;
    return runEventLoop();
}

void quitProgram() {
    saveSettings();
    releaseResources();
    if (appState.timer != 0) {
        platform::stopTimer(appState.mainWindow, TIMER_ID);
        appState.timer = 0;
    }
    platform::destroyWindow(appState.mainWindow);
}

void releaseResources() {
    releaseSkin();

    // The count goes with the array, so that nothing indexes a freed order.
    delete[] appState.playlist.order;
    appState.playlist.order = nullptr;
    appState.playlist.count = 0;
}

bool programFolderPath(platform::PathText& name) {
    platform::PathText path;
    if (!platform::programPath(path)) return false;
    for (int index = path.length() - 1; index >= 0; --index) {
        if (path.units[index] == platform::PATH_SEPARATOR) {
            path.truncate(index + 1);
            break;
        }
    }
    path.append(name);
    name = path;
    return true;
}
