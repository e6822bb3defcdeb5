// Title, artist, album and genre from an ID3v2.2, v2.3 or v2.4 tag and an ID3v1 tag.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/text.h"
#include "playback/track_tags.h"

// Sets all four to "Unknown", then reads what the file's tags hold: the ID3v2 tag at its
// start, then the ID3v1 tag in its last 128 bytes for the fields the first left unset. A title
// that neither gives is the file's name without its ending, as its folder listing shows it. True
// when an ID3v2 tag of a known version or an ID3v1 tag was found.
bool readTrackTags(const platform::PathText& path, TrackTags& tags);
// The same reading over a whole file already in memory, without the file name.
bool scanTrackTags(const uint8_t* bytes, size_t count, TrackTags& tags);
