// Reading the tags of a file whose tag holds a 2 MB picture before the texts, and of every
// file of the taggers' corpus (tools/make_tag_corpus.sh), warm: the files are in the cache.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "playback/id3.h"

namespace {

// Writes tagged MP3 files to a temporary folder and times the player's tag reader on them. One
// benchmark builds a single file byte by byte, frames first and then the header that needs their
// total size; the other has a script fill a folder and reads every file in it on each pass. Both
// set the storage root to their folder before the first read, because the paths they pass start at
// that root.
std::vector<uint8_t> syncsafe(size_t size) {
    // Seven bits go into each byte and the top bit stays clear, so 2097152 becomes 1, 0, 0, 0.
    // Sizes of 2^28 or more would lose their upper bits.
    return {uint8_t((size >> 21) & 0x7F), uint8_t((size >> 14) & 0x7F), uint8_t((size >> 7) & 0x7F), uint8_t(size & 0x7F)};
}

// The size written counts the data alone, not the ten header bytes. The name needs at least four
// characters, as exactly four are copied.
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
    // The leading 0 declares the text as Latin-1.
    appendFrame(body, "TIT2", {0, 'T', 'i', 't', 'l', 'e'});
    appendFrame(body, "TPE1", {0, 'A', 'r', 't', 'i', 's', 't'});
    // Version 2.4 matters: its frame sizes use seven bits a byte, as appendFrame writes them,
    // while 2.3 has plain numbers there.
    std::vector<uint8_t> file{'I', 'D', '3', 4, 0, 0};
    // The three frames come to 2097195 bytes, stored as 1, 0, 0, 43.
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

// Per file: the items processed are files.
void readTagsOfTaggersCorpus(benchmark::State& state) {
    char pattern[] = "/tmp/ravu-tag-corpus-bench-XXXXXX";
    std::string folder = mkdtemp(pattern);
    const char* source = std::getenv("RAVU_SOURCE_DIR");
    std::string command = std::string("sh '") + (source ? source : ".") + "/tools/make_tag_corpus.sh' '" + folder + "'";
    if (std::system(command.c_str()) != 0) {
        state.SkipWithError("the corpus could not be made (RAVU_SOURCE_DIR, the taggers)");
        return;
    }
    platform::setStorageRoot(folder);
    std::vector<platform::PathText> paths;
    // The folder is walked before timing, so only the reads are measured.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        platform::PathText path;
        path.assign(u"\\");
        for (char c : entry.path().filename().string()) path.appendUnit(char16_t(c));
        paths.push_back(path);
    }
    TrackTags tags;
    for (auto _ : state) {
        for (const platform::PathText& path : paths) {
            bool found = readTrackTags(path, tags);
            benchmark::DoNotOptimize(found);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(paths.size()));
    state.counters["files"] = double(paths.size());
    std::filesystem::remove_all(folder);
}
BENCHMARK(readTagsOfTaggersCorpus)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
