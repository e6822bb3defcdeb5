// Title, artist, album and genre from the Vorbis comments that FLAC, Ogg Vorbis and Opus files
// carry (TITLE=..., ARTIST=..., in UTF-8).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/text.h"
#include "playback/id3.h"

// False, with the tags untouched, when the file is not FLAC, Ogg Vorbis or Opus (its tags are
// then the ID3 reader's). True otherwise, with the four set to "Unknown" first, then to the
// first comment of each name; a text is cut at 255 units and malformed UTF-8 becomes U+FFFD.
// A title that no comment gives (or gives empty) is the file's name, as its listing shows it.
bool readCommentTags(const platform::PathText& path, TrackTags& tags);
// The same over the file's bytes in memory, where a missing title stays "Unknown".
bool scanCommentTags(const uint8_t* bytes, size_t count, TrackTags& tags);
