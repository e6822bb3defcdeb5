// Shared by the sound library's benchmarks: their media, the library started once on the
// virtual host, and a file played through on its clocked output.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/sound/sound.h"
#include "platform/virtual/virtual_host.h"

namespace sound_bench {

constexpr int FIVE_MINUTES_MS = 300000;

// BUILD/bench-media, made the first time it is asked for (kept when present) by
// tools/make_fixtures.sh's set "bench". BUILD is RAVU_BUILD_DIR and the sources
// RAVU_SOURCE_DIR; without them, the working folder and its parent.
inline std::string mediaFolder() {
    static std::string folder = [] {
        const char* build = std::getenv("RAVU_BUILD_DIR");
        const char* source = std::getenv("RAVU_SOURCE_DIR");
        std::string buildDir = build ? build : ".";
        std::string sourceDir = source ? source : "..";
        std::string command = "sh '" + sourceDir + "/tools/make_fixtures.sh' '" + buildDir + "/bench-media' bench";
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not make the media\n");
        return buildDir + "/bench-media";
    }();
    return folder;
}

// The library started on the virtual device at `rate` stereo, nothing captured, the media as
// the storage. It is started once a process: later calls return the first call's answer,
// whatever rate they ask for.
inline bool startLibrary(int rate = 44100) {
    static bool started = [rate] {
        platform::setStorageRoot(mediaFolder());
        platform::virtual_host::setAudioFormat(rate, 2, 1024);
        platform::virtual_host::setAudioCapture(false);
        return FSOUND_Init(22050, 48, 2) != 0;
    }();
    return started;
}

// Each iteration opens the 5-minute file at `path` (in the library's form, "\\name"), plays it
// through on the virtual clock, as fast as the decoder feeds the clocked output, and closes it.
// `rate` starts the library (startLibrary) when nothing has before.
inline void decodeFiveMinutes(benchmark::State& state, const char* path, int rate = 44100) {
    if (!startLibrary(rate)) return state.SkipWithError("no output");
    for (auto _ : state) {
        SoundStream* stream = FSOUND_Stream_Open(path, STREAM_OPEN_MODE, 0, 0);
        if (!stream) return state.SkipWithError("did not open");
        FSOUND_Stream_Play(SOUND_FREE_CHANNEL, stream);
        platform::virtual_host::advanceClock(FIVE_MINUTES_MS + 1000);
        if (FSOUND_Stream_GetTime(stream) < FIVE_MINUTES_MS - 1000) state.SkipWithError("did not play through");
        FSOUND_Stream_Close(stream);
    }
}

}  // namespace sound_bench
