// Reading the tags of a file whose tag holds a 2 MB picture before the texts, and of every
// file of the taggers' corpus (tools/make_tag_corpus.sh, every kind) as the transport reads
// them, warm: the files are in the cache.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "playback/id3.h"
#include "tests/playback/id3_bytes.h"

namespace {

// Returns the file's path relative to the new folder, which has become the storage root. The path
// therefore holds only until the root is set again.
platform::PathText makeFile() {
    char pattern[] = "/tmp/ravu-id3-bench-XXXXXX";
    std::string folder = mkdtemp(pattern);
    platform::setStorageRoot(folder);
    using namespace id3_bytes;
    // The picture frame comes first, so a reader must get past its 2 MiB before it reaches the
    // title and artist.
    Bytes file = makeTag(4, {{"APIC", Bytes(2 * 1024 * 1024, 0x5A)}, {"TIT2", latin("Title")}, {"TPE1", latin("Artist")}});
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
    // Checked once, after the timed loop, on what the last pass left in `tags`, so the comparison
    // adds nothing to the measured time.
    if (!tags.title.equals(u"Title")) state.SkipWithError("the title was not found");
}
BENCHMARK(readTagWithLargePicture)->Unit(benchmark::kMillisecond);

// Per file: the items processed are files.
void readTagsOfTaggersCorpus(benchmark::State& state) {
    // mkdtemp writes the final name over the X's, so this must be a writable array, not a pointer
    // to a literal.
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
    // The paths are gathered before timing starts, which keeps the directory walk out of the
    // figure.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        platform::PathText path;
        path.assign(u"\\");
        // Each byte becomes one UTF-16 unit with no UTF-8 decoding, which suits ASCII file names
        // only.
        for (char c : entry.path().filename().string()) path.appendUnit(char16_t(c));
        paths.push_back(path);
    }
    TrackTags tags;
    for (auto _ : state) {
        for (const platform::PathText& path : paths) {
            bool found = readTagsOfFile(path, tags);
            benchmark::DoNotOptimize(found);
        }
    }
    // One iteration reads the whole corpus, so the reported time is per pass; 10 passes over 40
    // files count as 400 items.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(paths.size()));
    state.counters["files"] = double(paths.size());
    std::filesystem::remove_all(folder);
}
BENCHMARK(readTagsOfTaggersCorpus)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
