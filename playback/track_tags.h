// The texts of the track being played, as the now-playing screen shows them.
#pragma once

#include "platform/text.h"

struct TrackTags {
    platform::Text256 title;
    platform::Text256 artist;
    platform::Text256 album;
    platform::Text256 genre;
};
