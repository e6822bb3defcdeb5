// Any bytes as a FLAC file, native and in Ogg: the open (with its measuring of the last frames),
// reading to the end, a seek and reading on must read only inside them and come to an end.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files.h"
#include "platform/sound/source.h"

namespace {

constexpr int READ_FRAMES = 4096;
constexpr int MOST_READS = 256;  // a tiny file may hold frames of 65535 samples each

// Reads up to MOST_READS blocks; answers the frames read.
int64_t readOn(platform::sound::Source* source) {
    static int16_t samples[READ_FRAMES * 2];
    int64_t total = 0;
    for (int read = 0; read < MOST_READS; ++read) {
        const int got = platform::sound::readSourceFrames(source, samples, READ_FRAMES);
        if (got < 0 || got > READ_FRAMES) __builtin_trap();
        if (got == 0) break;
        total += got;
    }
    return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace platform::sound;
    // The platform's files are host files: the bytes go to a file in memory.
    static const int descriptor = memfd_create("flac_source_fuzz", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(descriptor);
    if (ftruncate(descriptor, 0) != 0 || pwrite(descriptor, data, size, 0) != ssize_t(size)) return 0;
    for (MusicKind kind : {MusicKind::Flac, MusicKind::OggFlac}) {
        platform::FileHandle* file = platform::openHostFileForReading(path);
        if (!file) return 0;
        bool readFailed = false;
        if (Source* source = openSource(kind, file, readFailed)) {
            if (source->rate <= 0 || source->lengthFrames < 0) __builtin_trap();
            const int64_t read = readOn(source);
            seekSource(source, read / 2);
            readOn(source);
            closeSource(source);
        }
        platform::closeFile(file);
    }
    return 0;
}
