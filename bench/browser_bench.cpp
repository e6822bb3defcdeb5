// The browser and the transport on the virtual device: listing a folder of 10,000 MP3 files,
// and the time from the centre tap on a file row to the first sample of that file in the output.
//
//     ninja -C build browser_bench && build/browser_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "menus/browser.h"
#include "platform/list_control.h"
#include "platform/sound/sound.h"
#include "platform/system.h"
#include "platform/virtual/virtual_host.h"
#include "platform/window.h"
#include "tests/device.h"
#include "tests/test_media.h"

namespace {

namespace fs = std::filesystem;

constexpr int BIG_FOLDER_FILES = 10000;

struct Storage {
    fs::path root;
    Storage() {
        std::string pattern = (fs::temp_directory_path() / "ravu-bench.XXXXXX").string();
        root = mkdtemp(pattern.data());
    }
    ~Storage() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

// Names of mixed case and length, in no order, so the sorted add and the fitting both work.
void makeBigFolder(const fs::path& folder, int files = BIG_FOLDER_FILES) {
    fs::create_directories(folder);
    std::mt19937 random(7);
    const char* words[] = {"Blue", "night", "Train", "river", "Song", "of", "the", "Morning", "LONG", "road"};
    for (int file = 0; file < files; ++file) {
        std::string name = std::to_string(random() % 100000);
        for (int word = 0, count = 1 + int(random() % 6); word < count; ++word) name += std::string(" ") + words[random() % 10];
        name += (file % 3 == 0) ? ".MP3" : ".mp3";
        std::ofstream(folder / (std::to_string(file) + " " + name));
    }
}

// A folder of 10,000 or 50,000 files (the target for 50,000 is under 150 ms).
void BM_ListFolder(benchmark::State& state) {
    Storage storage;
    makeBigFolder(storage.root / "Big", int(state.range(0)));
    device::Options options;
    options.storageFolder = storage.root.string();
    if (!device::start(options)) {
        state.SkipWithError("the player did not start");
        return;
    }
    platform::PathText folder;
    folder.assign(u"\\Big\\");
    platform::Window* list = device::listPane();
    listFolder(list, folder);  // warms the host's caches
    for (auto _ : state) {
        listFolder(list, folder);
        benchmark::DoNotOptimize(platform::listCount(list));
    }
    state.counters["rows"] = platform::listCount(list);
}
BENCHMARK(BM_ListFolder)->Arg(BIG_FOLDER_FILES)->Arg(50000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Wall time from the tap to the first sample of the track in the output, with the virtual
// clock moved in 1 ms steps after the tap; "virtual_ms" is when, on the device's own clock,
// that first sample is heard (the list pane's slide comes first and takes its 37 ms).
void BM_CentreTapToFirstSample(benchmark::State& state) {
    Storage storage;
    const fs::path fixtures = test_media::folder();
    fs::create_directories(storage.root / "Album");
    fs::copy_file(fixtures / "cbr_3s.mp3", storage.root / "Album/track.mp3");
    device::Options options;
    options.storageFolder = storage.root.string();
    if (!device::start(options)) {
        state.SkipWithError("the player did not start");
        return;
    }
    appState.settings.clicker = 0;  // the click would be the first sound
    const platform::Rect centre = appState.regions.centre;
    const platform::Rect menu = appState.regions.menu;
    const int x = centre.left + centre.width() / 2, y = centre.top + centre.height() / 2;
    device::tap(x, y);  // "Browse"
    device::tap(x, y);  // "Album"

    double virtualMs = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        platform::virtual_host::clearCapturedAudio();
        state.ResumeTiming();

        device::tap(x, y);
        size_t first = 0;
        bool heard = false;
        for (int waited = 0; !heard && waited < 1000; ++waited) {
            const std::vector<int16_t>& samples = platform::virtual_host::capturedAudio();
            for (; first < samples.size(); ++first) {
                if (samples[first] != 0) {
                    heard = true;
                    break;
                }
            }
            if (!heard) device::advance(1);
        }

        state.PauseTiming();
        if (!heard) {
            state.SkipWithError("no sound came");
            break;
        }
        // Samples are interleaved stereo at 48 kHz from the clear on.
        virtualMs += double(first / 2) * 1000.0 / 48000.0;
        ++runs;
        const platform::Point back{menu.left + menu.width() / 2, menu.top + menu.height() / 2};
        device::tap(back.x, back.y);
        device::press(platform::KEY_SELECT);  // the track would go on playing beside the next
        state.ResumeTiming();
    }
    if (runs > 0) state.counters["virtual_ms"] = virtualMs / double(runs);
    if (appState.streamState.stream) {
        FSOUND_Stream_Stop(appState.streamState.stream);
        FSOUND_Stream_Close(appState.streamState.stream);
        appState.streamState.stream = nullptr;
        appState.streamState.loaded = false;
    }
}
BENCHMARK(BM_CentreTapToFirstSample)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
