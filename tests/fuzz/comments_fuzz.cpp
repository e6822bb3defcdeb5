// Any bytes as a FLAC, Ogg Vorbis or Opus file: the comment scan must never read outside them.
#include <cstddef>
#include <cstdint>

#include "playback/vorbis_comments.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TrackTags tags;
    scanCommentTags(data, size, tags);
    return 0;
}
