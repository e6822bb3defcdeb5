// The playlist and the transport: building the play order, playing, skipping, pausing.
#pragma once

#include <cstdint>

#include "platform/text.h"

struct SoundStream;
namespace platform {
struct Window;
}

// From the list pane's file rows (Ravu).
bool buildPlaylist(platform::Window* pane, const platform::PathText& folder, int selectedRow);
// From the folder's search alone (Tiko).
bool buildPlaylistFromFolder(const platform::PathText& folder, int enumIndex);
void playTrack(int32_t enumIndex, bool startPaused);
// The sound library's end callback: posts MSG_STREAM_ENDED to the main window that was given
// as its user data when the stream was opened; answers 1.
int onStreamEnd(SoundStream* stream, void* mainWindow);
void nextTrack();
void previousTrack();
void togglePause();
void reopenTrack();
void applyVolume(int32_t volume);
void stopPlayback();
// The storage path of the loaded track; false when none is loaded or its file is gone.
bool currentTrackPath(platform::PathText& path);
