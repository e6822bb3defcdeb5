// The track pane's texts from a music file's tags, whatever the file's kind: the one reading
// that the transport calls, and the rules every kind's reader shares.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/sound/music_kind.h"
#include "platform/text.h"
#include "playback/track_tags_record.h"

// The tags of the file, read by the reader of the kind its first bytes tell (ID3 for MP3,
// comments for FLAC, Ogg Vorbis, Ogg FLAC and Opus, the container's tags for MP4, WAV and
// AIFF); a kind without a reader, or a file that can't be read, gives only the title from its
// name. True when the reader found a tag.
bool readTagsOfFile(const platform::PathText& path, TrackTags& tags);
// The same over a whole file already in memory, without the file name: a missing title stays
// "Unknown".
bool scanTagsOfFile(const uint8_t* bytes, size_t count, TrackTags& tags);

// The rules every reader follows. A reader starts from beginTrackTags (each text empty: not
// given yet), fills the texts its tags give, and ends with completeTrackTags, which sets each
// text still empty to "Unknown", the title first to the file's name when there is a path.
constexpr const char16_t* UNKNOWN_TAG_TEXT = u"Unknown";
void beginTrackTags(TrackTags& tags);
void completeTrackTags(TrackTags& tags);
void completeTrackTags(const platform::PathText& path, TrackTags& tags);
// The name of the file as its folder listing shows it: without its folder and its ending.
void titleFromFileName(const platform::PathText& path, platform::Text256& title);
