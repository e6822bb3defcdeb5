// The shared state: the one program-wide record and the enumerations the whole player reads.
#pragma once

#include <cstdint>

#include "display/frame_pacer.h"
#include "display/skin.h"
#include "input/pen_tracker.h"
#include "platform/text.h"
#include "playback/playback_state.h"
#include "playback/track_tags_record.h"

namespace platform {
struct Module;
struct Window;
}  // namespace platform

enum ScreenMode : int32_t {
    SCREEN_ABOUT = -1,
    SCREEN_LIST = 0,
    SCREEN_PLAYING = 1,
    SCREEN_VOLUME = 2,
    SCREEN_SEEK = 3,
};

enum ListMode : int32_t {
    LIST_MAIN = 0,
    LIST_BROWSE = 1,
    LIST_SETTINGS = 2,
    LIST_PLAYING = 3,
    LIST_SHELLS = 4,
};

enum PaneId : int32_t {
    PANE_LIST = 6,
    PANE_STATUS = 7,
    PANE_SCROLL = 8,
    PANE_TRACK = 9,
    PANE_PLAY = 10,
    PANE_ABOUT = 11,
};

enum RepeatMode : int32_t {
    REPEAT_OFF = 0,
    REPEAT_ONE = 1,
    REPEAT_ALL = 2,
};

enum ShellKind : int32_t {
    SHELL_CLASSIC = 0,
    SHELL_NIGHT = 1,
};

constexpr uint16_t CMD_QUIT = 40004;
constexpr uint32_t MSG_PRIVATE_CLOSE = 1023;
// Posted by the end-of-stream callback so that the advance runs on the event loop.
constexpr uint32_t MSG_STREAM_ENDED = 1024;
// Sent by the transport when the playlist ended on the now-playing panes; the menus react.
constexpr uint32_t MSG_PLAYLIST_ENDED = 1025;
constexpr int TIMER_ID = 1;
constexpr uint32_t TIMER_PERIOD_MS = 1000;
constexpr int ICON_ID = 101;

// Values read from storage are taken as stored: every reader says what it does with one
// outside its list.
// Settings::volume runs from 0 to this.
constexpr int32_t VOLUME_MAX = 100;

struct Settings {
    int32_t volume = 50;
    int32_t shuffle = 0;
    int32_t repeat = REPEAT_OFF;
    int32_t clicker = 1;
    int32_t shell = SHELL_CLASSIC;
    int32_t backlight = 0;
    platform::PathText lastPlayed;
};

// What the start took for each setting, and which it could not read because the registry was
// out of reach (one bit per setting, in the store's order): such a value is written at the quit
// only when the user has changed it, so a held database never loses what it stores.
struct SettingsLoad {
    Settings values;
    uint32_t unread = 0;
};

struct AppState {
    platform::Module* instance = nullptr;
    platform::Window* mainWindow = nullptr;
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    int32_t screen = SCREEN_LIST;
    int32_t listMode = LIST_MAIN;
    platform::Text256 titleText;
    platform::PathText currentFolder;
    int32_t timer = 0;
    int32_t ticks = 0;
    Settings settings;
    SettingsLoad settingsLoad;
    SkinResources skin;
    ControlRegions regions;
    FramePacer pacer;
    PenTracker pen;
    Playlist playlist;
    StreamState streamState;
    TrackTags tags;
};

extern AppState appState;

// Back to the start values (tests start the program more than once in a process).
void resetAppState();

// The now-playing screen shows, with or without its volume or seek bar (not the list or About).
bool showsNowPlaying();

// The main window's child with that identifier; null before it exists.
platform::Window* paneWindow(PaneId pane);
