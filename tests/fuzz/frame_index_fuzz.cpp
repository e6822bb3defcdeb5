// Any bytes as an MP3 file: the walk of the frame headers from the first sync, with a known and
// an unknown file length, and the search for the Info tag before that frame and the next must
// read only inside them, and the index must be the frames the walk counted, in order, inside the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/sound/frame_index.h"

namespace {

struct Memory {
    const uint8_t* data;
    size_t size;
};

int64_t readMemory(void* source, int64_t offset, uint8_t* to, size_t bytes) {
    const auto& memory = *static_cast<const Memory*>(source);
    if (offset < 0) return -1;
    if (uint64_t(offset) >= memory.size) return 0;
    const size_t count = std::min(bytes, memory.size - size_t(offset));
    std::memcpy(to, memory.data + offset, count);
    return int64_t(count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace platform::sound;
    Memory memory{data, size};
    int64_t first = 0;
    while (size_t(first) + 1 < size && !(data[first] == 0xFF && (data[first + 1] & 0xE0) == 0xE0)) ++first;
    for (int64_t step : {1, 3}) {
        for (int64_t fileBytes : {int64_t(size), int64_t(-1)}) {
            FrameIndex index;
            if (!walkFrames(readMemory, &memory, first, step, fileBytes, index)) continue;
            // No frame when the first is cut off by the end of the file.
            if (index.frames < 0 || index.step != step) __builtin_trap();
            if (index.offsets.size() != size_t((index.frames + step - 1) / step)) __builtin_trap();
            if (!index.offsets.empty() && index.offsets.front() != first) __builtin_trap();
            for (size_t k = 0; k < index.offsets.size(); ++k) {
                if (index.offsets[k] + 4 > int64_t(size)) __builtin_trap();
                if (k > 0 && index.offsets[k] <= index.offsets[k - 1]) __builtin_trap();
                if (frameBytes(data + index.offsets[k]) == 0) __builtin_trap();
            }
        }
    }
    // The tag is in the frame before the first audio frame: try the sync and the frame after it.
    const int64_t second = size_t(first) + 4 <= size ? first + frameBytes(data + first) : first;
    for (int64_t audio : {first, second}) {
        InfoTag tag;
        if (findInfoTag(readMemory, &memory, audio, tag) && (tag.start < 0 || tag.start >= audio)) __builtin_trap();
    }
    return 0;
}
