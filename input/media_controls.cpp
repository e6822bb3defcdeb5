// The desktop's media controls. Play, Pause, Next and Previous are the media keys (and so the
// transport buttons), Stop pauses and goes back to the track's start, Quit is the ordered quit of
// "Sleep", Raise is what a second start does, the volume is the wheel's, a seek moves the track
// as a held Back or Forward does, and Shuffle and LoopStatus are the settings menu's Shuffle
// and Repeat.
#include "input/media_controls.h"

#include <algorithm>

#include "app/app_state.h"
#include "app/variant.h"
#include "display/now_playing.h"
#include "input/dispatch.h"
#include "menus/menus.h"
#include "platform/bus/media_bus.h"
#include "platform/files.h"
#include "platform/list_control.h"
#include "platform/sound/sound.h"
#include "platform/text.h"
#include "platform/window.h"
#include "playback/track_tags.h"
#include "playback/transport.h"

namespace {

constexpr int VOLUME_MAX = 100;
constexpr int64_t MICROSECONDS_PER_MILLISECOND = 1000;

using platform::media::Loop;
using platform::media::Request;

// What doesn't change while a track stays open is read once for it: the track is told by the
// serial number that each opening gives it.
struct TrackDescription {
    bool valid = false;
    uint32_t serial = 0;
    std::string title;
    std::string artist;
    std::string album;
    std::string url;
};
TrackDescription described;

// Stop leaves the track open, paused at its start; it counts as stopped until it plays again.
bool stopped = false;

// A field that no tag gave is left out, not sent as the reader's stand-in.
std::string knownTag(const platform::Text256& text) {
    return text.equals(UNKNOWN_TAG_TEXT) ? std::string() : platform::utf16ToUtf8(text.view());
}

void describeTrack() {
    const StreamState& state = appState.streamState;
    if (described.valid && described.serial == state.trackSerial) return;
    described.valid = true;
    described.serial = state.trackSerial;
    described.title = platform::utf16ToUtf8(appState.tags.title.view());
    described.artist = knownTag(appState.tags.artist);
    described.album = knownTag(appState.tags.album);
    platform::PathText path;
    described.url = currentTrackPath(path) ? platform::media::fileUri(platform::hostPathOf(path.view())) : std::string();
}

Loop loopOf(int32_t repeat) {
    if (repeat == REPEAT_ONE) return Loop::Track;
    if (repeat == REPEAT_ALL) return Loop::Playlist;
    return Loop::None;  // also a damaged value, which stops at the end as Off does
}

int streamTimeMs() {
    const StreamState& state = appState.streamState;
    if (!state.stream) return 0;
    return state.paused ? state.resumeMs : FSOUND_Stream_GetTime(state.stream);
}

void readPlayerState(platform::media::PlayerState& player) {
    const StreamState& state = appState.streamState;
    player.volume = appState.settings.volume;
    player.shuffle = appState.settings.shuffle != 0;
    player.loop = loopOf(appState.settings.repeat);
    player.seeks = seeksMade();
    if (!state.paused || !state.loaded) stopped = false;
    player.hasTrack = state.loaded;
    if (!state.loaded) {
        player.status = platform::media::Status::Stopped;
        return;
    }
    describeTrack();
    player.status = !state.paused ? platform::media::Status::Playing
                  : stopped       ? platform::media::Status::Stopped
                                  : platform::media::Status::Paused;
    player.trackId = state.trackSerial;
    player.title = described.title;
    player.artist = described.artist;
    player.album = described.album;
    player.url = described.url;
    // Read each time: the length of a file without an index is refined while it plays.
    player.lengthUs = state.stream ? int64_t(FSOUND_Stream_GetLengthMs(state.stream)) * MICROSECONDS_PER_MILLISECOND : 0;
    player.positionUs = int64_t(streamTimeMs()) * MICROSECONDS_PER_MILLISECOND;
}

void setVolume(int volume) {
    volume = std::clamp(volume, 0, VOLUME_MAX);
    appState.settings.volume = volume;
    applyVolume(volume);
    if (appState.screen == SCREEN_VOLUME) drawPlayBar(paneWindow(PANE_PLAY), PaneFill::DrawOver);
}

// The settings menu, when it is shown, shows what the desktop changed.
void showChangedSetting() {
    platform::Window* list = paneWindow(PANE_LIST);
    if (appState.screen == SCREEN_LIST && appState.listMode == LIST_SETTINGS) showSettingsMenu(list, platform::listGetSelection(list));
}

void setRepeat(Loop loop) {
    appState.settings.repeat = loop == Loop::Track ? REPEAT_ONE : loop == Loop::Playlist ? REPEAT_ALL : REPEAT_OFF;
    showChangedSetting();
}

void setShuffle(bool on) {
    appState.settings.shuffle = on ? 1 : 0;
    showChangedSetting();
}

// The track stays open, paused at 0:00; Play then starts it from its beginning.
void stop() {
    const StreamState& state = appState.streamState;
    if (!state.loaded) return;
    if (!state.paused) handleKeyDown(platform::KEY_MEDIA_PLAY);
    seekTrackTo(0);
    stopped = true;
}

// Past the end is the next track; before the start is the start.
void seekBy(int64_t offsetUs) {
    const StreamState& state = appState.streamState;
    if (!state.loaded) return;
    const int64_t target = int64_t(streamTimeMs()) + offsetUs / MICROSECONDS_PER_MILLISECOND;
    if (target > FSOUND_Stream_GetLengthMs(state.stream)) {
        handleKeyDown(platform::KEY_MEDIA_NEXT);
        return;
    }
    seekTrackTo(target < 0 ? 0 : int(target));
}

}  // namespace

void startMediaControls() {
    std::string name = platform::utf16ToUtf8(VARIANT.name);
    std::string lowered = name;
    for (char& character : lowered) {
        if (character >= 'A' && character <= 'Z') character = char(character - 'A' + 'a');
    }
    // The desktop entry is installed as org.ombrelune.<Name>.desktop; the panel finds the icon by it.
    platform::media::startMediaBus(platform::media::PlayerIdentity{lowered, name, "org.ombrelune." + name}, readPlayerState);
}

void stopMediaControls() { platform::media::stopMediaBus(); }

void handleMediaRequest(uintptr_t request, intptr_t argument) {
    const StreamState& state = appState.streamState;
    switch (Request(request)) {
    case Request::Raise:
        if (!appState.mainWindow) return;
        platform::showWindow(appState.mainWindow);
        platform::bringToFront(appState.mainWindow);
        return;
    case Request::Quit:
        platform::sendEvent(appState.mainWindow, platform::EVENT_COMMAND, platform::makeCommand(CMD_QUIT, 0), 0);
        return;
    case Request::Play:
        if (state.paused) handleKeyDown(platform::KEY_MEDIA_PLAY);
        return;
    case Request::Pause:
        if (!state.paused) handleKeyDown(platform::KEY_MEDIA_PLAY);
        return;
    case Request::PlayPause:
        handleKeyDown(platform::KEY_MEDIA_PLAY);
        return;
    case Request::Stop:
        stop();
        return;
    case Request::Next:
        handleKeyDown(platform::KEY_MEDIA_NEXT);
        return;
    case Request::Previous:
        handleKeyDown(platform::KEY_MEDIA_PREVIOUS);
        return;
    case Request::Seek:
        seekBy(int64_t(argument));
        return;
    case Request::SetPosition:
        seekTrackTo(int(int64_t(argument) / MICROSECONDS_PER_MILLISECOND));
        return;
    case Request::SetVolume:
        setVolume(int(argument));
        return;
    case Request::SetShuffle:
        setShuffle(argument != 0);
        return;
    case Request::SetLoop:
        setRepeat(Loop(argument));
        return;
    }
}
