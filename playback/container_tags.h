// Title, artist, album and genre from the tags that MP4, WAV and AIFF files keep in their
// containers (MP4's metadata atoms, WAV's INFO list, AIFF's name and author chunks, or an ID3
// chunk in either), as the sound library's demuxer reads them.
#pragma once

#include "platform/sound/music_kind.h"
#include "platform/text.h"
#include "playback/track_tags.h"

// The tags by the rules of every kind (track_tags.h); MP4's album artist stands in for a missing
// artist. False, with only the file's name as the title, when the file can't be read as its kind.
bool readContainerTrackTags(const platform::PathText& path, platform::sound::MusicKind kind, TrackTags& tags);
