// The playlist and the transport: building the play order, playing, skipping, pausing.
#pragma once

#include <cstdint>
#include <span>

#include "menus/item_data.h"
#include "platform/text.h"

struct SoundStream;
namespace platform {
struct Window;
}

// From a listing's rows, in its order (Ravu): its file rows are the tracks, selectedRow the one
// opened.
bool buildPlaylist(std::span<const ItemData> rows, const platform::PathText& folder, int selectedRow);
// From the folder's search alone (Tiko).
bool buildPlaylistFromFolder(const platform::PathText& folder, int enumIndex);
// False when the file is not found or can't be opened; a file not found leaves the open
// stream playing, one that can't be opened leaves none.
// How a track starts: playing, or opened and paused (a skip while paused stays paused).
enum class StartAs { Playing, Paused };
bool playTrack(int32_t enumIndex, StartAs startAs);
// Plays the playlist's entry at its position or, when that file can't be opened, the first
// after it in the play order that can (wrapping with repeat all or one), each tried once.
// False when none can: playback then stops as at the end of the playlist (stopPlayback).
bool playFromPosition(StartAs startAs);
// The sound library's end callback: posts MSG_STREAM_ENDED to the main window that was given
// as its user data when the stream was opened; answers 1.
int onStreamEnd(SoundStream* stream, void* mainWindow);
void nextTrack();
void previousTrack();
void togglePause();
// After a fatal read error; a track that can't be reopened is passed over as playFromPosition does.
void reopenTrack();
// Takes the library's latest length of the open stream (refined after an estimate, or the
// truncated file's own at its end).
void refreshTrackLength();
// With no stream loaded, nothing; otherwise the volume, brought into 0 to 100, is stored and applied.
void applyVolume(int32_t volume);
// Where the open stream stands, in milliseconds; 0 with no stream open.
int streamTimeMs();
void stopPlayback();
// The storage path of the loaded track; false when none is loaded or its file is gone.
bool currentTrackPath(platform::PathText& path);
