// Opening and closing a 5-minute FLAC file through the sound library on the virtual host,
// which measures its length from its last frames, beside the same for the 5-minute MP3, which
// walks its frame headers. Media: bench/sound_make_media.sh BUILD (made here if missing).
//
//   flac_open_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/sound/sound.h"
#include "platform/virtual/virtual_host.h"

namespace {

std::string mediaFolder() {
    static std::string folder = [] {
        const char* build = std::getenv("RAVU_BUILD_DIR");
        const char* source = std::getenv("RAVU_SOURCE_DIR");
        std::string buildDir = build ? build : ".";
        std::string sourceDir = source ? source : "..";
        std::string command = "sh '" + sourceDir + "/bench/sound_make_media.sh' '" + buildDir + "' >/dev/null";
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not make the media\n");
        return buildDir + "/bench-media";
    }();
    return folder;
}

bool startLibrary() {
    static bool started = [] {
        platform::setStorageRoot(mediaFolder());
        platform::virtual_host::setAudioFormat(44100, 2, 1024);
        platform::virtual_host::setAudioCapture(false);
        return FSOUND_Init(22050, 48, 2) != 0;
    }();
    return started;
}

void openAndClose(benchmark::State& state, const char* path) {
    if (!startLibrary()) return state.SkipWithError("no output");
    for (auto _ : state) {
        SoundStream* stream = FSOUND_Stream_Open(path, STREAM_OPEN_MODE, 0, 0);
        if (!stream) return state.SkipWithError("did not open");
        if (FSOUND_Stream_GetLengthMs(stream) < 299000) state.SkipWithError("no length");
        FSOUND_Stream_Close(stream);
    }
}

void BM_OpenFlac(benchmark::State& state) { openAndClose(state, "\\five_minutes.flac"); }
void BM_OpenMp3(benchmark::State& state) { openAndClose(state, "\\five_minutes.mp3"); }

BENCHMARK(BM_OpenFlac)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_OpenMp3)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
