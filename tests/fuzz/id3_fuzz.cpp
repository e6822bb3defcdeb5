// Any bytes as a whole MP3 file: neither tag's reading may read outside them.
#include <cstddef>
#include <cstdint>

#include "playback/id3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TrackTags tags;
    scanTrackTags(data, size, tags);
    return 0;
}
