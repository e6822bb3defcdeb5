// Reading the tag of a file whose tag holds a 2 MB picture before the texts.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"
#include "playback/id3.h"

namespace {

std::vector<uint8_t> syncsafe(size_t size) {
    return {uint8_t((size >> 21) & 0x7F), uint8_t((size >> 14) & 0x7F), uint8_t((size >> 7) & 0x7F), uint8_t(size & 0x7F)};
}

void appendFrame(std::vector<uint8_t>& tag, const char* name, const std::vector<uint8_t>& data) {
    tag.insert(tag.end(), name, name + 4);
    std::vector<uint8_t> size = syncsafe(data.size());
    tag.insert(tag.end(), size.begin(), size.end());
    tag.push_back(0);
    tag.push_back(0);
    tag.insert(tag.end(), data.begin(), data.end());
}

platform::PathText makeFile() {
    char pattern[] = "/tmp/ravu-id3-bench-XXXXXX";
    std::string folder = mkdtemp(pattern);
    platform::setStorageRoot(folder);
    std::vector<uint8_t> body;
    appendFrame(body, "APIC", std::vector<uint8_t>(2 * 1024 * 1024, 0x5A));
    appendFrame(body, "TIT2", {0, 'T', 'i', 't', 'l', 'e'});
    appendFrame(body, "TPE1", {0, 'A', 'r', 't', 'i', 's', 't'});
    std::vector<uint8_t> file{'I', 'D', '3', 4, 0, 0};
    std::vector<uint8_t> size = syncsafe(body.size());
    file.insert(file.end(), size.begin(), size.end());
    file.insert(file.end(), body.begin(), body.end());
    file.insert(file.end(), 4 * 1024 * 1024, 0xFF);  // the audio
    FILE* out = std::fopen((folder + "/picture.mp3").c_str(), "wb");
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
    platform::PathText path;
    path.assign(u"\\picture.mp3");
    return path;
}

void readTagWithLargePicture(benchmark::State& state) {
    platform::PathText path = makeFile();
    TrackTags tags;
    for (auto _ : state) {
        bool found = readTrackTags(path, tags);
        benchmark::DoNotOptimize(found);
    }
    if (!tags.title.equals(u"Title")) state.SkipWithError("the title was not found");
}
BENCHMARK(readTagWithLargePicture)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
