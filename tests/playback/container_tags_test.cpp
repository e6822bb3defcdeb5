// The tags of MP4 and AIFF files against mutagen, over files that AtomicParsley and FFmpeg
// tagged: Japanese, an astral character, Latin, a title longer than a text holds, no tags at all,
// and an album artist alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"
#include "playback/track_tags.h"
#include "tests/device.h"
#include "tests/menus/music_tree.h"

namespace {

// Tags copies of the fixture files with outside tools, lets a Python script print what mutagen
// reads from them, and compares that with what readTagsOfFile gives for the same files. The
// script's output is one line per file with tab-separated fields, cut apart by split. The copies
// must be finished before the script runs, and the storage root must point at their folder before
// the reader is called, because its paths start there.
std::string runAndRead(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    EXPECT_EQ(pclose(pipe), 0) << command;
    return output;
}

// Empty parts in the middle are kept, but a separator at the very end adds none: "a\nb\n" gives
// two parts, so the output's last newline doesn't count as a line.
std::vector<std::string> split(const std::string& line, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(line);
    std::string part;
    while (std::getline(stream, part, separator)) parts.push_back(part);
    return parts;
}

// The UTF-8 locale lets the tools take the Japanese and accented arguments; the result is 0 only
// when the command succeeded.
int run(const std::string& command) { return std::system(("LC_ALL=C.UTF-8 " + command + " >/dev/null 2>&1").c_str()); }

TEST(ContainerTags, ReadWhatMutagenReads) {
    const std::string source = music_tree::environmentOr("RAVU_SOURCE_DIR", ".");
    const std::string fixtures = music_tree::fixtures().string();
    const std::string folder = device::makeTemporaryFolder("ravu-container-tags");
    const std::string lossless = "'" + fixtures + "/lossless.m4a'";
    // Copies the sound unchanged and drops the source's own tags, so the result holds just the
    // metadata added after this.
    const std::string ffmpeg = "ffmpeg -nostdin -v error -y -i " + lossless + " -c copy -map_metadata -1";
    ASSERT_EQ(run("cp " + lossless + " '" + folder + "/parsley.m4a'"), 0);
    ASSERT_EQ(run("AtomicParsley '" + folder + "/parsley.m4a' --overWrite --title '夜明けの歌 🎵' --artist 'Café Noël'"
                  " --album Return --genre Synthpop"), 0);
    std::string longTitle;
    // 30 times 11 characters make 330, more than the 255 a tag field keeps.
    for (int repeat = 0; repeat < 30; ++repeat) longTitle += "Long title ";
    ASSERT_EQ(run(ffmpeg + " -metadata 'title=" + longTitle + "' -metadata artist=Ravu -f mp4 '" + folder + "/long.m4b'"), 0);
    ASSERT_EQ(run(ffmpeg + " -f mp4 '" + folder + "/bare.m4a'"), 0);
    ASSERT_EQ(run("cp " + lossless + " '" + folder + "/album artist.m4a'"), 0);
    ASSERT_EQ(run("cp '" + fixtures + "/tone.aiff' '" + folder + "/interchange.aif'"), 0);
    const std::string expected =
        runAndRead("/usr/bin/python3 '" + source + "/tests/playback/mutagen_container_tags.py' '" + folder + "'");
    std::vector<std::string> lines = split(expected, '\n');
    ASSERT_EQ(lines.size(), 5u) << "mutagen read every file";

    platform::setStorageRoot(folder);
    for (const std::string& line : lines) {
        std::vector<std::string> fields = split(line, '\t');
        // The file name, then title, artist, album and genre.
        ASSERT_EQ(fields.size(), 5u) << line;
        SCOPED_TRACE(fields[0]);
        platform::PathText path;
        path.assign(u"\\");
        path.append(platform::utf8ToUtf16(fields[0]));
        TrackTags tags;
        readTagsOfFile(path, tags);
        EXPECT_EQ(platform::utf16ToUtf8(tags.title.view()), fields[1]);
        EXPECT_EQ(platform::utf16ToUtf8(tags.artist.view()), fields[2]);
        EXPECT_EQ(platform::utf16ToUtf8(tags.album.view()), fields[3]);
        EXPECT_EQ(platform::utf16ToUtf8(tags.genre.view()), fields[4]);
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
