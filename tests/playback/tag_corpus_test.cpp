// The tag reader against mutagen over files that the system's taggers wrote (eyeD3, id3v2,
// mid3v2, lame): every file must read the same four texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"
#include "playback/id3.h"
#include "tests/device.h"

namespace {

// A variable that is set but empty counts as unset, so both cases give the fallback.
std::string environmentOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

// Collects the command's standard output until end of file. If the pipe can't be opened the result
// is empty, which the caller meets as zero lines.
std::string runAndRead(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    // pclose waits for the command and gives its status; a failure is recorded here, yet the
    // output read so far is still returned.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return output;
}

// Empty parts between separators are kept, but nothing follows a final separator: "a\nb\n" gives
// two parts, so the closing newline adds no empty line.
std::vector<std::string> split(const std::string& line, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(line);
    std::string part;
    while (std::getline(stream, part, separator)) parts.push_back(part);
    return parts;
}

TEST(TagCorpus, ReadsWhatMutagenReadsFromEveryTaggersFiles) {
    const std::string source = environmentOr("RAVU_SOURCE_DIR", ".");
    const std::string folder = device::makeTemporaryFolder("ravu-tag-corpus");
    ASSERT_EQ(std::system(("sh '" + source + "/tools/make_tag_corpus.sh' '" + folder + "'").c_str()), 0);
    const std::string expected = runAndRead("/usr/bin/python3 '" + source + "/tests/playback/mutagen_tags.py' '" + folder + "'");

    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files += entry.path().extension() == ".mp3";
    std::vector<std::string> lines = split(expected, '\n');
    // One line is expected for each .mp3 file, so a file left out of the output fails here instead
    // of going uncompared.
    ASSERT_EQ(int(lines.size()), files) << "mutagen read every file";

    // Makes the folder the storage root, so a backslash and the file's name form its whole path
    // below.
    platform::setStorageRoot(folder);
    for (const std::string& line : lines) {
        std::vector<std::string> fields = split(line, '\t');
        // The file name and its four texts; the indexes 0 to 4 below rely on this check.
        ASSERT_EQ(fields.size(), 5u) << line;
        SCOPED_TRACE(fields[0]);
        platform::PathText path;
        path.assign(u"\\");
        path.append(platform::utf8ToUtf16(fields[0]));
        TrackTags tags;
        readTrackTags(path, tags);
        EXPECT_EQ(platform::utf16ToUtf8(tags.title.view()), fields[1]);
        EXPECT_EQ(platform::utf16ToUtf8(tags.artist.view()), fields[2]);
        EXPECT_EQ(platform::utf16ToUtf8(tags.album.view()), fields[3]);
        EXPECT_EQ(platform::utf16ToUtf8(tags.genre.view()), fields[4]);
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
