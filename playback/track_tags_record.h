// The texts of the track being played, as the now-playing screen shows them (read by
// playback/track_tags.h).
#pragma once

#include "platform/text.h"

struct TrackTags {
    platform::Text256 title;
    platform::Text256 artist;
    platform::Text256 album;
    platform::Text256 genre;
};
