// The tag readers and the stream lengths against independent readers (mutagen, and ffprobe for
// lengths) over files that the system's taggers wrote (tools/make_tag_corpus.sh): MP3 from
// eyeD3, id3v2, mid3v2 and lame; FLAC, Ogg Vorbis, Ogg FLAC and Opus from flac, metaflac,
// oggenc, vorbiscomment and opusenc; MP4, WAV and AIFF from ffmpeg and AtomicParsley. WAV's
// texts are ffprobe's, as mutagen does not read its INFO list.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/sound/music_kind.h"
#include "platform/sound/sound.h"
#include "platform/text.h"
#include "playback/track_tags.h"
#include "tests/device.h"

namespace {

using platform::sound::MusicKind;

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

// What the independent readers read from one file (tests/playback/mutagen_tags.py).
struct Reference {
    std::string name;
    std::string title, artist, album, genre;
    std::string reader;
    int mutagenMs = -1;
    int estimatedAtBitRate = 0;  // mutagen's length is an estimate from the size at this rate; 0: exact
    int ffprobeMs = -1;
    MusicKind kind = MusicKind::Mp3;
    bool hasVersion1 = false;  // the file ends in an ID3v1 tag
};

platform::PathText pathOf(const std::string& name) {
    platform::PathText path;
    path.assign(u"\\");
    path.append(platform::utf8ToUtf16(name));
    return path;
}

// The file's kind by its first bytes, and whether its last 128 are an ID3v1 tag.
void readKind(const std::string& folder, Reference& reference) {
    std::ifstream file(folder + "/" + reference.name, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    reference.kind = platform::sound::sniffMusicKind(bytes.data(), bytes.size());
    reference.hasVersion1 = bytes.size() >= 128 && std::string(bytes.end() - 128, bytes.end() - 125) == "TAG";
}

// The corpus, made once for the test program (and removed at its exit), with what the other
// readers read from it; the storage root is the corpus folder.
struct Corpus {
    std::string folder;
    std::vector<Reference> files;
    ~Corpus() {
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
};

const Corpus& corpus() {
    static Corpus made = [] {
        Corpus corpus;
        const std::string source = environmentOr("RAVU_SOURCE_DIR", ".");
        corpus.folder = device::makeTemporaryFolder("ravu-tag-corpus");
        EXPECT_EQ(std::system(("sh '" + source + "/tools/make_tag_corpus.sh' '" + corpus.folder + "'").c_str()), 0);
        const std::string lines =
            runAndRead("/usr/bin/python3 '" + source + "/tests/playback/mutagen_tags.py' '" + corpus.folder + "'");
        platform::setStorageRoot(corpus.folder);
        for (const std::string& line : split(lines, '\n')) {
            std::vector<std::string> fields = split(line, '\t');
            EXPECT_EQ(fields.size(), 9u) << line;
            if (fields.size() != 9) continue;
            Reference reference{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5],
                                std::stoi(fields[6]), std::stoi(fields[7]), std::stoi(fields[8])};
            readKind(corpus.folder, reference);
            corpus.files.push_back(reference);
        }
        return corpus;
    }();
    platform::setStorageRoot(made.folder);
    return made;
}

// The kinds whose tags the player reads, compared with the other readers text for text.
const std::set<MusicKind> READ_KINDS = {MusicKind::Mp3,  MusicKind::Flac, MusicKind::OggVorbis, MusicKind::OggFlac,
                                        MusicKind::Opus, MusicKind::Mp4,  MusicKind::Wav,       MusicKind::Aiff};

TEST(TagCorpus, EveryTaggersFileReadsAsMutagenReadsIt) {
    const Corpus& files = corpus();
    std::map<MusicKind, int> compared;
    for (const Reference& reference : files.files) {
        if (!READ_KINDS.count(reference.kind)) continue;
        SCOPED_TRACE(reference.name);
        TrackTags tags;
        readTagsOfFile(pathOf(reference.name), tags);
        EXPECT_EQ(platform::utf16ToUtf8(tags.title.view()), reference.title);
        EXPECT_EQ(platform::utf16ToUtf8(tags.artist.view()), reference.artist);
        EXPECT_EQ(platform::utf16ToUtf8(tags.album.view()), reference.album);
        EXPECT_EQ(platform::utf16ToUtf8(tags.genre.view()), reference.genre);
        ++compared[reference.kind];
    }
    // Every kind was in the corpus, and the script read every file of it.
    for (MusicKind kind : READ_KINDS) EXPECT_GT(compared[kind], 0) << int(kind);
    EXPECT_EQ(int(files.files.size()), int(std::distance(std::filesystem::directory_iterator(files.folder),
                                                         std::filesystem::directory_iterator())));
}

// Every kind read is played.
const std::set<MusicKind> PLAYED_KINDS = READ_KINDS;
constexpr int VERSION1_TAG_BITS = 128 * 8;

// The stream's length is what is heard, to the millisecond. mutagen measures the same, except
// where it estimates an MP3 file's length from its size and bit rate (no header counts the
// frames): it counts an ID3v1 tag at the end as sound; and in MP4 it counts the encoder's
// priming that the edit list cuts. ffprobe's duration is what is heard for FLAC, Vorbis, MP4,
// WAV, AIFF and those MP3 files; where the encoder's delay and padding are known (a LAME header,
// Opus's pre-skip) it counts them too, a few frames more than is heard.
TEST(TagCorpus, LengthsAreWhatIsHeardAsMutagenAndFfprobeMeasureIt) {
    const Corpus& files = corpus();
    device::Options options;
    options.storageFolder = files.folder;
    ASSERT_TRUE(device::start(options));
    std::set<MusicKind> seen;
    for (const Reference& reference : files.files) {
        if (!PLAYED_KINDS.count(reference.kind)) continue;
        SCOPED_TRACE(reference.name);
        SoundStream* stream = FSOUND_Stream_Open(("\\" + reference.name).c_str(), STREAM_OPEN_MODE, 0, 0);
        ASSERT_NE(stream, nullptr);
        const int heardMs = FSOUND_Stream_GetLengthMs(stream);
        FSOUND_Stream_Close(stream);
        const bool estimated = reference.estimatedAtBitRate > 0;
        const int tagMs = estimated && reference.hasVersion1 ? VERSION1_TAG_BITS * 1000 / reference.estimatedAtBitRate : 0;
        // Both readers' milliseconds are cut from fractions, ours from whole samples. An MP4 file's
        // track is longer than what its edit list plays by the AAC encoder's priming: mutagen
        // reads the track's length, ffprobe (as we) what the edit list leaves of it.
        if (reference.kind == MusicKind::Mp4) {
            EXPECT_GT(reference.mutagenMs, heardMs + 1);
            EXPECT_LT(reference.mutagenMs, heardMs + 60);
        } else {
            EXPECT_NEAR(heardMs, reference.mutagenMs - tagMs, 1);
        }
        const bool ffprobeCountsTheDelay = reference.kind == MusicKind::Opus || (reference.kind == MusicKind::Mp3 && !estimated);
        if (ffprobeCountsTheDelay) {
            EXPECT_GT(reference.ffprobeMs, heardMs + 1);
            EXPECT_LT(reference.ffprobeMs, heardMs + 60);
        } else {
            EXPECT_NEAR(heardMs, reference.ffprobeMs - tagMs, 1);
        }
        seen.insert(reference.kind);
    }
    EXPECT_EQ(seen, PLAYED_KINDS);
}

}  // namespace
