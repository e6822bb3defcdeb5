// Title, artist, album and genre from the Vorbis comments that FLAC, Ogg Vorbis, Ogg FLAC and
// Opus files carry (TITLE=..., ARTIST=..., in UTF-8).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/sound/music_kind.h"
#include "platform/text.h"
#include "playback/track_tags.h"

// The comments of a file of the kind given (Flac, OggVorbis, OggFlac or Opus; any other kind
// finds none): the four set to "Unknown" first, then to the first comment of each name, a text
// cut at 255 units and malformed UTF-8 made U+FFFD. A title that no comment gives (or gives
// empty) is the file's name, as its listing shows it. True when the comment block was found.
bool readCommentTags(const platform::PathText& path, platform::sound::MusicKind kind, TrackTags& tags);
// The same over the file's bytes in memory, where a missing title stays "Unknown".
bool scanCommentTags(const uint8_t* bytes, size_t count, platform::sound::MusicKind kind, TrackTags& tags);
