// A quick seek index: the byte offsets of every step-th MPEG audio frame, found by reading
// frame headers alone. It comes in a few milliseconds for an hour of music, long before the
// decoder's own scan of the file is over, and numbers frames as the decoder does from the
// first frame it reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::sound {

// Reads up to `bytes` at `offset`; answers the count, 0 at the end, -1 on failure.
using ReadAt = int64_t (*)(void* source, int64_t offset, uint8_t* to, size_t bytes);

struct FrameIndex {
    std::vector<int64_t> offsets;  // of frames 0, step, 2 step ...
    int64_t step = 1;
    int64_t frames = 0;  // frames walked
};

// Walks from the frame at `firstFrame` while the headers keep agreeing with it (same version,
// layer and rate); stops at the end, at a tag, at free-format or at anything else. A frame cut
// off by the end of the file (`fileBytes` long; negative when not known) is not counted. False
// when not even the first header is a frame.
bool walkFrames(ReadAt read, void* source, int64_t firstFrame, int64_t step, int64_t fileBytes, FrameIndex& index);

// The length in bytes of the frame whose header is `header`, 0 when it is no frame.
int frameBytes(const uint8_t header[4]);

// A Xing or Info tag: where its frame starts and the bytes of the stream it counts from there
// (-1 when it doesn't say).
struct InfoTag {
    int64_t start = -1;
    int64_t bytes = -1;
};
// Finds the Xing or Info tag in the frame that ends where `firstFrame` (the first audio frame)
// begins; false when there is none.
bool findInfoTag(ReadAt read, void* source, int64_t firstFrame, InfoTag& tag);

}  // namespace platform::sound
