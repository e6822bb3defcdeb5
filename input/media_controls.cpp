// The desktop's media controls. Play, Pause, Stop, Next and Previous are the media keys (and so
// the transport buttons), Quit is the ordered quit of "Sleep", Raise is what a second start does,
// the volume is the wheel's, and a seek moves the track as a held Back or Forward does.
#include "input/media_controls.h"

#include "app/app_state.h"
#include "app/variant.h"
#include "display/now_playing.h"
#include "input/dispatch.h"
#include "platform/bus/media_bus.h"
#include "platform/files.h"
#include "platform/sound/sound.h"
#include "platform/text.h"
#include "platform/window.h"
#include "playback/transport.h"

namespace {

constexpr int VOLUME_MAX = 100;
constexpr int64_t MICROSECONDS_PER_MILLISECOND = 1000;

using platform::media::Request;

// What doesn't change while a track stays open is read once for it.
struct TrackDescription {
    SoundStream* stream = nullptr;
    int32_t position = -1;
    platform::PathText folder;
    std::string title;
    std::string artist;
    std::string album;
    std::string url;
};
TrackDescription described;

void describeTrack() {
    const StreamState& state = appState.streamState;
    const Playlist& playlist = appState.playlist;
    if (described.stream == state.stream && described.position == playlist.position &&
        described.folder.view() == playlist.folder.view())
        return;
    described.stream = state.stream;
    described.position = playlist.position;
    described.folder = playlist.folder;
    described.title = platform::utf16ToUtf8(appState.tags.title.view());
    described.artist = platform::utf16ToUtf8(appState.tags.artist.view());
    described.album = platform::utf16ToUtf8(appState.tags.album.view());
    platform::PathText path;
    described.url = currentTrackPath(path) ? platform::media::fileUri(platform::hostPathOf(path.view())) : std::string();
}

int streamTimeMs() {
    const StreamState& state = appState.streamState;
    if (!state.stream) return 0;
    return state.paused ? state.resumeMs : FSOUND_Stream_GetTime(state.stream);
}

void readPlayerState(platform::media::PlayerState& player) {
    const StreamState& state = appState.streamState;
    player.volume = appState.settings.volume;
    player.seeks = seeksMade();
    if (!state.loaded) {
        player.status = platform::media::Status::Stopped;
        return;
    }
    describeTrack();
    player.status = state.paused ? platform::media::Status::Paused : platform::media::Status::Playing;
    player.trackNumber = appState.playlist.position;
    player.title = described.title;
    player.artist = described.artist;
    player.album = described.album;
    player.url = described.url;
    // Read each time: the length of a file without an index is refined while it plays.
    player.lengthUs = state.stream ? int64_t(FSOUND_Stream_GetLengthMs(state.stream)) * MICROSECONDS_PER_MILLISECOND : 0;
    player.positionUs = int64_t(streamTimeMs()) * MICROSECONDS_PER_MILLISECOND;
}

void setVolume(int volume) {
    if (volume < 0) volume = 0;
    if (volume > VOLUME_MAX) volume = VOLUME_MAX;
    appState.settings.volume = volume;
    applyVolume(volume);
    if (appState.screen == SCREEN_VOLUME) drawPlayBar(paneWindow(PANE_PLAY), false);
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
        platform::showWindow(appState.mainWindow, true);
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
        handleKeyDown(platform::KEY_MEDIA_STOP);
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
    }
}
