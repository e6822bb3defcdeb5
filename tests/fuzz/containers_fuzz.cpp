// Any bytes as an MP4, WAV or AIFF file through our reading of them with libavformat and
// libavcodec: the file layer under an AVIOContext, the decoding, the conversion to stereo, the
// cut at the container's length, seeks, and the container's tags. A file whose first bytes
// tell none of the three is tried as the kind its first byte picks, so that random bytes reach
// every demuxer too.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/sound/container_tags.h"
#include "platform/sound/source.h"

namespace {

using platform::sound::MusicKind;

constexpr int MOST_FRAMES = 1 << 20;  // what one input may decode, so that none takes long
constexpr int BLOCK_FRAMES = 4096;

const std::string& scratchPath() {
    static const std::string path = [] {
        std::atexit([] { std::remove(scratchPath().c_str()); });
        return "/tmp/ravu-containers-fuzz-" + std::to_string(getpid());
    }();
    return path;
}

MusicKind kindOf(const uint8_t* data, size_t size) {
    const MusicKind sniffed = platform::sound::sniffMusicKind(data, size);
    if (sniffed == MusicKind::Mp4 || sniffed == MusicKind::Wav || sniffed == MusicKind::Aiff) return sniffed;
    const MusicKind kinds[] = {MusicKind::Mp4, MusicKind::Wav, MusicKind::Aiff};
    return kinds[size > 0 ? data[0] % 3 : 0];
}

int readAll(platform::sound::Source* source, std::vector<int16_t>& block, int budget) {
    int total = 0;
    while (total < budget) {
        const int got = platform::sound::readSourceFrames(source, block.data(), BLOCK_FRAMES);
        if (got <= 0) break;
        total += got;
    }
    return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* out = std::fopen(scratchPath().c_str(), "wb");
    if (!out) return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);

    platform::sound::ContainerTags tags;
    platform::sound::readContainerTags(scratchPath(), tags);

    platform::FileHandle* file = platform::openHostFileForReading(scratchPath());
    if (!file) return 0;
    bool readFailed = false;
    platform::sound::Source* source = platform::sound::openSource(kindOf(data, size), file, readFailed);
    if (source) {
        std::vector<int16_t> block(BLOCK_FRAMES * 2);
        const int played = readAll(source, block, MOST_FRAMES);
        const int64_t length = source->lengthFrames;
        for (int64_t target : {length / 2, int64_t(played) / 3, int64_t(0), length + 1}) {
            platform::sound::seekSource(source, target);
            readAll(source, block, BLOCK_FRAMES * 4);
        }
        platform::sound::closeSource(source);
    }
    platform::closeFile(file);
    return 0;
}
