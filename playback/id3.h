// Title, artist, album and genre from an ID3v2.2, v2.3 or v2.4 tag.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/text.h"

struct TrackTags {
    platform::Text256 title;
    platform::Text256 artist;
    platform::Text256 album;
    platform::Text256 genre;
};

// Sets all four to "Unknown", then reads what the tag holds. True when a tag of a known
// version was found and scanned.
bool readTrackTags(const platform::PathText& path, TrackTags& tags);
// The same scan over bytes already in memory (the file's first n bytes).
bool scanTrackTags(const uint8_t* bytes, size_t count, TrackTags& tags);
