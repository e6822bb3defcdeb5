// Frame headers: 11 sync bits, version, layer, then bitrate, rate and padding, which give the
// frame's length; the walk jumps from header to header through a large read buffer.
#include "platform/sound/frame_index.h"

#include <algorithm>
#include <cstring>

namespace platform::sound {

namespace {

constexpr size_t WALK_BUFFER_BYTES = 256 * 1024;

// Kilobits per second by [low sampling frequencies][layer - 1][index].
constexpr int BITRATES[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};
// Hertz by [version: 2.5, reserved, 2, 1][index].
constexpr int RATES[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

// What must stay the same from frame to frame: sync, version, layer and rate.
constexpr uint32_t STREAM_BITS = 0xFFFE0C00u;

uint32_t headerWord(const uint8_t header[4]) {
    return uint32_t(header[0]) << 24 | uint32_t(header[1]) << 16 | uint32_t(header[2]) << 8 | header[3];
}

// Sequential reads through one buffer; a jump inside it costs nothing.
struct Walker {
    ReadAt read;
    void* source;
    std::vector<uint8_t> buffer;
    int64_t start = 0;
    size_t fill = 0;

    // Points `header` at 4 bytes at `offset`; false at the end or on failure.
    bool headerAt(int64_t offset, const uint8_t*& header) {
        if (offset < start || offset + 4 > start + int64_t(fill)) {
            int64_t got = read(source, offset, buffer.data(), buffer.size());
            if (got < 4) return false;
            start = offset;
            fill = size_t(got);
        }
        header = buffer.data() + (offset - start);
        return true;
    }
};

}  // namespace

int frameBytes(const uint8_t header[4]) {
    uint32_t word = headerWord(header);
    if ((word & 0xFFE00000u) != 0xFFE00000u) return 0;
    int version = int(word >> 19) & 3;
    int layer = 4 - (int(word >> 17) & 3);  // 1, 2 or 3; 4 is reserved
    int bitrateIndex = int(word >> 12) & 15;
    int rateIndex = int(word >> 10) & 3;
    int padding = int(word >> 9) & 1;
    if (version == 1 || layer == 4 || rateIndex == 3) return 0;
    int lowRates = version == 3 ? 0 : 1;
    int bitrate = BITRATES[lowRates][layer - 1][bitrateIndex] * 1000;
    int rate = RATES[version][rateIndex];
    if (bitrate == 0) return 0;  // free format or a bad index: no length in the header
    if (layer == 1) return (12 * bitrate / rate + padding) * 4;
    if (layer == 3 && lowRates) return 72 * bitrate / rate + padding;
    return 144 * bitrate / rate + padding;
}

namespace {

constexpr int LARGEST_FRAME_BYTES = 2881;  // layer II at 384 kbit/s and 8 kHz, padded
constexpr uint32_t FRAMES_FLAG = 1;
constexpr uint32_t BYTES_FLAG = 2;

uint32_t bigEndian(const uint8_t* bytes) { return headerWord(bytes); }

// Where a Xing or Info tag stands in a frame: after the header, its check word and the side
// information, whose size depends on the version and on mono.
int infoTagOffset(const uint8_t header[4]) {
    const uint32_t word = headerWord(header);
    const bool mpeg1 = (word >> 19 & 3) == 3;
    const bool mono = (word >> 6 & 3) == 3;
    const bool checked = (word >> 16 & 1) == 0;
    const int sideInformation = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    return 4 + (checked ? 2 : 0) + sideInformation;
}

}  // namespace

bool findInfoTag(ReadAt read, void* source, int64_t firstFrame, InfoTag& tag) {
    tag = InfoTag{};
    const int64_t from = std::max<int64_t>(0, firstFrame - LARGEST_FRAME_BYTES);
    std::vector<uint8_t> bytes(size_t(firstFrame - from));
    if (bytes.size() < 4 || read(source, from, bytes.data(), bytes.size()) != int64_t(bytes.size())) return false;
    for (size_t at = 0; at + 4 <= bytes.size(); ++at) {
        const uint8_t* header = bytes.data() + at;
        if (from + int64_t(at) + frameBytes(header) != firstFrame) continue;
        const size_t offset = at + size_t(infoTagOffset(header));
        if (offset + 12 > bytes.size()) continue;
        const uint8_t* info = bytes.data() + offset;
        if (std::memcmp(info, "Xing", 4) != 0 && std::memcmp(info, "Info", 4) != 0) continue;
        const uint32_t flags = bigEndian(info + 4);
        const size_t bytesAt = offset + 8 + ((flags & FRAMES_FLAG) ? 4 : 0);
        tag.start = from + int64_t(at);
        if ((flags & BYTES_FLAG) && bytesAt + 4 <= bytes.size()) tag.bytes = bigEndian(bytes.data() + bytesAt);
        return true;
    }
    return false;
}

bool walkFrames(ReadAt read, void* source, int64_t firstFrame, int64_t step, int64_t fileBytes, FrameIndex& index) {
    Walker walker{read, source, std::vector<uint8_t>(WALK_BUFFER_BYTES)};
    index = FrameIndex{};
    index.step = step > 0 ? step : 1;
    const uint8_t* header = nullptr;
    if (!walker.headerAt(firstFrame, header) || frameBytes(header) == 0) return false;
    uint32_t stream = headerWord(header) & STREAM_BITS;
    int64_t offset = firstFrame;
    for (;;) {
        const int bytes = frameBytes(header);
        if (fileBytes >= 0 && offset + bytes > fileBytes) break;
        if (index.frames % index.step == 0) index.offsets.push_back(offset);
        ++index.frames;
        offset += bytes;
        if (!walker.headerAt(offset, header)) break;
        if ((headerWord(header) & STREAM_BITS) != stream || frameBytes(header) == 0) break;
    }
    return true;
}

}  // namespace platform::sound
