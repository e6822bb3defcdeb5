// The playlist and the transport: the play order, opening and playing tracks, skipping,
// pausing, recovering from read errors and handing the volume to the sound library.
//
// Tracks are named by their position in the search of Playlist.folder for music files and found
// again by counting that search (nthMatchPath), so the order holds numbers, not names.
// The sound library ends streams on its own thread; the advance is posted to the main window
// and runs on the event loop, never beside a handler.
//
// The advance is ready before the end: once a track starts, the entry that follows it in the
// play order is found and opened, and queued in the sound library after the playing stream,
// which starts it on the very next frame. The advance then only takes it over; a skip by hand
// to that entry starts it at once.
//
// A file that can't be opened never halts the playlist: every start (at a track's end, by a
// skip, by hand, after a failed reopen) passes over such entries in the play order, trying
// each at most once (playFirstPlayable).
#include "playback/transport.h"

#include <algorithm>
#include <new>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "display/now_playing.h"
#include "display/slide.h"
#include "display/status_bar.h"
#include "menus/browser.h"
#include "platform/files.h"
#include "platform/sound/sound.h"
#include "platform/system.h"
#include "platform/text.h"
#include "platform/window.h"
#include "playback/track_tags.h"

namespace {

using platform::MUSIC_ENTRIES;
// Any path that fits the storage's limit, in any script: a unit takes at most 3 bytes in UTF-8
// (a surrogate pair 4 for its two units).
constexpr int PATH8_CAPACITY = platform::PathText::capacity() * 3;
constexpr int VOLUME_SCALE = 255;

void releaseOrder() {
    delete[] appState.playlist.order;
    appState.playlist.order = nullptr;
}

// When memory can't be had the playlist is left empty.
bool allocateOrder(int count) {
    appState.playlist.order = new (std::nothrow) int32_t[size_t(count)];
    if (appState.playlist.order) return true;
    appState.playlist.count = 0;
    return false;
}

void failPlaylist() {
    appState.playlist.count = 0;
    releaseOrder();
}

// order[k] for every k: the first pick is given, each later one is random among those left.
void shuffleInto(int32_t* pool, int count, int firstPick) {
    int32_t* order = appState.playlist.order;
    int remaining = count;
    for (int k = 0; k < count; ++k) {
        const int pick = k == 0 ? firstPick : platform::randomNumber() % remaining;
        order[k] = pool[pick];
        for (int index = pick; index < remaining - 1; ++index) pool[index] = pool[index + 1];
        --remaining;
    }
    appState.playlist.position = 0;
}

bool isShuffleOn() { return appState.settings.shuffle != 0; }

// A new playlist of the folder with room for its count of entries; false when there is no order
// to fill, with no entries or when memory can't be had (the playlist then left empty).
bool startPlaylist(const platform::PathText& folder, int count) {
    Playlist& playlist = appState.playlist;
    playlist.folder.assign(folder);
    releaseOrder();
    playlist.count = count;
    return count != 0 && allocateOrder(count);
}

// With the order filled in the listing's order: without shuffle play goes on from `position`;
// with it the entries are shuffled, `chosen` first (the smallest entry when it isn't one).
bool arrangeOrder(int position, int32_t chosen) {
    Playlist& playlist = appState.playlist;
    const int count = playlist.count;
    if (!isShuffleOn()) {
        playlist.position = position;
        return true;
    }
    int32_t* pool = new (std::nothrow) int32_t[size_t(count)];
    if (!pool) {
        failPlaylist();
        return false;
    }
    std::copy(playlist.order, playlist.order + count, pool);
    std::sort(pool, pool + count);
    const int firstPick = int(std::lower_bound(pool, pool + count, chosen) - pool);
    shuffleInto(pool, count, firstPick < count && pool[firstPick] == chosen ? firstPick : 0);
    delete[] pool;
    return true;
}

void closeStream() {
    StreamState& state = appState.streamState;
    if (state.loaded && state.stream) {
        // A track cut by hand fades out, and the next fades in; an ended one is already off.
        platform::sound::stopWithFade(state.stream);
        FSOUND_Stream_Close(state.stream);
        state.stream = nullptr;
        state.loaded = false;
        // An end that the closed stream posted but the loop hasn't reached yet would skip the
        // track opened next. No end comes for a stream once it is closed.
        platform::Event stale;
        while (platform::peekRemoveEvent(stale, appState.mainWindow, MSG_STREAM_ENDED, MSG_STREAM_ENDED)) {
        }
    }
}

// The track's storage path; false when the file is no longer found.
bool trackPath(int32_t enumIndex, platform::PathText& path) {
    return platform::joinStoragePath(path, appState.playlist.folder, MUSIC_ENTRIES) && nthMatchPath(enumIndex, path);
}

// The stream with its end callback. A path whose 8-bit form doesn't fit the library's buffer
// counts as a file that can't be opened.
SoundStream* openStream(const platform::PathText& path) {
    const std::string path8 = platform::storagePath8Of(path.view());
    if (path8.size() >= size_t(PATH8_CAPACITY)) return nullptr;
    SoundStream* stream = FSOUND_Stream_Open(path8.c_str(), STREAM_OPEN_MODE, 0, 0);
    // The callback runs on the library's thread, where appState must not be read: it gets the
    // window now. A window destroyed meanwhile takes no post.
    if (stream) FSOUND_Stream_SetEndCallback(stream, onStreamEnd, appState.mainWindow);
    return stream;
}

// Tags, then the stream with its end callback and length.
bool openTrack(const platform::PathText& path) {
    StreamState& state = appState.streamState;
    readTagsOfFile(path, appState.tags);
    state.stream = openStream(path);
    if (!state.stream) return false;
    state.loaded = true;
    state.lengthSec = FSOUND_Stream_GetLengthMs(state.stream) / 1000;
    return true;
}

void startChannel() {
    StreamState& state = appState.streamState;
    state.channel = FSOUND_Stream_Play(SOUND_FREE_CHANNEL, state.stream);
    applyVolume(appState.settings.volume);
}

void redrawNowPlaying() {
    if (!showsNowPlaying()) return;
    drawTrackPane(paneWindow(PANE_TRACK), PaneFill::FillFirst);
    drawPlayBar(paneWindow(PANE_PLAY), PaneFill::FillFirst);
}

// The position that follows the present one at a track's end; -1 at the end of the order.
int32_t followingPosition() {
    const Playlist& playlist = appState.playlist;
    if (playlist.count < 1 || !playlist.order) return -1;
    const int32_t repeat = appState.settings.repeat;
    if (repeat == REPEAT_ONE) return playlist.position;
    if (playlist.position + 1 < playlist.count) return playlist.position + 1;
    return repeat == REPEAT_ALL ? 0 : -1;
}

void dropPrepared() {
    StreamState& state = appState.streamState;
    if (!state.prepared) return;
    // Taken back first; one the mixer has started already is stopped here.
    if (state.stream) platform::sound::playAfter(state.stream, nullptr);
    FSOUND_Stream_Stop(state.prepared);
    FSOUND_Stream_Close(state.prepared);
    state.prepared = nullptr;
    state.preparedPosition = -1;
    state.preparedEntry = -1;
}

// Finds and opens the entry that follows, now, long before the end, and queues it. A file that
// can't be opened isn't queued: the advance then meets it and deals with it as before.
void prepareNext() {
    StreamState& state = appState.streamState;
    dropPrepared();
    if (!state.loaded || !state.stream) return;
    const int32_t position = followingPosition();
    if (position < 0) return;
    const int32_t entry = appState.playlist.order[position];
    if (!trackPath(entry, state.preparedPath)) return;
    SoundStream* next = openStream(state.preparedPath);
    if (!next) return;
    platform::sound::playAfter(state.stream, next);
    state.prepared = next;
    state.preparedPosition = position;
    state.preparedEntry = entry;
}

// Takes over the prepared stream when it is the entry at the position: playing already when
// the track ended (the join was the library's), started at once after a skip by hand.
bool adoptPrepared() {
    StreamState& state = appState.streamState;
    const Playlist& playlist = appState.playlist;
    if (!state.prepared || state.preparedPosition != playlist.position ||
        state.preparedEntry != playlist.order[playlist.position])
        return false;
    SoundStream* next = state.prepared;
    state.prepared = nullptr;
    if (state.stream) platform::sound::playAfter(state.stream, nullptr);
    closeStream();
    state.stream = next;
    state.loaded = true;
    ++state.trackSerial;
    state.resumeMs = 0;
    state.positionSec = 0;
    state.lengthSec = FSOUND_Stream_GetLengthMs(next) / 1000;
    // Started by the library or now; one that already ended ends again at once and advances.
    if (!state.paused) startChannel();
    readTagsOfFile(state.preparedPath, appState.tags);
    prepareNext();
    return true;
}

// Whether the play order goes on from its last entry to its first: with repeat all, and with
// repeat one, under which the order has no end. A damaged value stops.
bool orderWraps() {
    const int32_t repeat = appState.settings.repeat;
    return repeat == REPEAT_ALL || repeat == REPEAT_ONE;
}

// Moves to the entry after the position; false at the end of an order that doesn't wrap.
bool stepPastPosition() {
    Playlist& playlist = appState.playlist;
    if (++playlist.position < playlist.count) return true;
    if (!orderWraps()) return false;
    playlist.position = 0;
    return true;
}

// Plays the entry at the position or, when its file can't be opened, the next one that can,
// trying at most `tries` entries; none: stops as at the end of the playlist.
bool playFirstPlayable(StartAs startAs, int tries) {
    Playlist& playlist = appState.playlist;
    for (int tried = 0; tried < tries; ++tried) {
        if (playTrack(playlist.order[playlist.position], startAs)) return true;
        if (!stepPastPosition()) break;
    }
    stopPlayback();
    return false;
}

// A skip keeps the pause as it is.
StartAs asNow() { return appState.streamState.paused ? StartAs::Paused : StartAs::Playing; }

// No track loaded: neither the stream nor the one queued after it, and no times.
void unloadTrack() {
    StreamState& state = appState.streamState;
    dropPrepared();
    closeStream();
    state.lengthSec = 0;
    state.resumeMs = 0;
    state.positionSec = 0;
}

}  // namespace

int streamTimeMs() {
    SoundStream* stream = appState.streamState.stream;
    return stream ? FSOUND_Stream_GetTime(stream) : 0;
}

bool buildPlaylist(std::span<const ItemData> rows, const platform::PathText& folder, int selectedRow) {
    Playlist& playlist = appState.playlist;
    const int rowCount = int(rows.size());
    int count = 0;
    int above = 0;
    for (int row = 0; row < rowCount; ++row) {
        if (rows[size_t(row)].isFolder) continue;
        if (row < selectedRow) ++above;
        ++count;
    }
    if (!startPlaylist(folder, count)) return count == 0;

    int track = 0;
    for (const ItemData& data : rows) {
        if (!data.isFolder) playlist.order[track++] = data.enumIndex;
    }
    const int32_t chosen = selectedRow >= 0 && selectedRow < rowCount ? rows[size_t(selectedRow)].enumIndex : 0;
    return arrangeOrder(above, chosen);
}

bool buildPlaylistFromFolder(const platform::PathText& folder, int enumIndex) {
    // Every entry of the search counts, as the listing numbered them.
    platform::PathText pattern;
    const int count = platform::joinStoragePath(pattern, folder, MUSIC_ENTRIES) ? platform::countEntries(pattern.view()) : 0;
    if (!startPlaylist(folder, count)) return count == 0;

    Playlist& playlist = appState.playlist;
    for (int index = 0; index < count; ++index) playlist.order[index] = index;
    // The folder may have changed since it was listed.
    const int start = enumIndex >= 0 && enumIndex < count ? enumIndex : 0;
    return arrangeOrder(start, start);
}

bool playTrack(int32_t enumIndex, StartAs startAs) {
    platform::PathText path;
    if (!trackPath(enumIndex, path)) return false;

    unloadTrack();
    if (!openTrack(path)) return false;

    StreamState& state = appState.streamState;
    ++state.trackSerial;
    state.paused = startAs == StartAs::Paused;
    if (!state.paused) startChannel();
    prepareNext();
    return true;
}

bool playFromPosition(StartAs startAs) {
    const Playlist& playlist = appState.playlist;
    if (playlist.count < 1) return false;
    return playFirstPlayable(startAs, playlist.count);
}

int onStreamEnd(SoundStream* stream, void* mainWindow) {
    platform::postEvent(static_cast<platform::Window*>(mainWindow), MSG_STREAM_ENDED, uintptr_t(stream), 0);
    return 1;
}

void nextTrack() {
    Playlist& playlist = appState.playlist;
    if (playlist.count < 1) return;
    const int32_t repeat = appState.settings.repeat;
    if (repeat != REPEAT_ONE) ++playlist.position;
    if (playlist.position >= playlist.count) {
        // Only REPEAT_ALL wraps; a damaged repeat value stops as REPEAT_OFF does.
        if (repeat != REPEAT_ALL) {
            stopPlayback();
            return;
        }
        playlist.position = 0;
    }
    if (adoptPrepared() || playFromPosition(asNow())) redrawNowPlaying();
}

void previousTrack() {
    Playlist& playlist = appState.playlist;
    if (playlist.count < 1) return;
    const int32_t repeat = appState.settings.repeat;
    if (streamTimeMs() / 1000 == 0 && repeat != REPEAT_ONE) {
        --playlist.position;
        if (playlist.position < 0) playlist.position = repeat == REPEAT_OFF ? 0 : playlist.count - 1;
    }
    if (playFromPosition(asNow())) redrawNowPlaying();
}

void togglePause() {
    StreamState& state = appState.streamState;
    if (!state.loaded) return;
    if (state.paused) {
        FSOUND_Stream_SetTime(state.stream, state.resumeMs);
        startChannel();
        state.paused = false;
    } else {
        state.resumeMs = FSOUND_Stream_GetTime(state.stream);
        FSOUND_Stream_Stop(state.stream);
        state.paused = true;
    }
    drawStatusBar(paneWindow(PANE_STATUS), PaneFill::DrawOver);
}

void reopenTrack() {
    const Playlist& playlist = appState.playlist;
    if (playlist.count < 1) return;
    platform::PathText path;
    StreamState& state = appState.streamState;
    const bool found = trackPath(playlist.order[playlist.position], path);
    if (found) {
        // The times stay: a playing track goes on from the last second the timer saw.
        if (state.stream) platform::sound::playAfter(state.stream, nullptr);
        closeStream();
        if (openTrack(path)) {
            if (state.prepared) platform::sound::playAfter(state.stream, state.prepared);
            if (state.paused) return;
            FSOUND_Stream_SetTime(state.stream, state.positionSec * 1000);
            startChannel();
            return;
        }
    }
    // Gone or no longer readable: on to the next entry, as at the end of the track.
    if (!stepPastPosition()) {
        stopPlayback();
        return;
    }
    if (playFirstPlayable(asNow(), playlist.count - 1)) redrawNowPlaying();
}

void refreshTrackLength() {
    StreamState& state = appState.streamState;
    if (state.loaded) state.lengthSec = FSOUND_Stream_GetLengthMs(state.stream) / 1000;
}

void applyVolume(int32_t volume) {
    StreamState& state = appState.streamState;
    if (!state.loaded) return;
    // A stored value far outside 0 to 100 would overflow the scaling.
    volume = std::clamp<int32_t>(volume, 0, VOLUME_MAX);
    appState.settings.volume = volume;
    FSOUND_SetVolume(state.channel, volume * VOLUME_SCALE / VOLUME_MAX);
}

bool currentTrackPath(platform::PathText& path) {
    const Playlist& playlist = appState.playlist;
    if (!appState.streamState.loaded || !playlist.order || playlist.position < 0 || playlist.position >= playlist.count)
        return false;
    return trackPath(playlist.order[playlist.position], path);
}

void stopPlayback() {
    unloadTrack();
    appState.playlist.count = 0;
    releaseOrder();

    // Told at once, so the menus leave the now-playing panes before the status bar is drawn.
    if (showsNowPlaying()) platform::sendEvent(appState.mainWindow, MSG_PLAYLIST_ENDED, 0, 0);
    drawStatusBar(paneWindow(PANE_STATUS), PaneFill::FillFirst);
}
