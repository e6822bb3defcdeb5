// Any bytes as a whole music file, read by the reader of the kind its first bytes tell: FLAC,
// Ogg Vorbis, Ogg FLAC and Opus comments above all; no reading may go outside the bytes.
#include <cstddef>
#include <cstdint>

#include "playback/track_tags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TrackTags tags;
    scanTagsOfFile(data, size, tags);
    return 0;
}
