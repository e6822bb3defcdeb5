// A storage tree of real MP3 files for the device tests of the browser, the transport and the
// input dispatch: folders with subfolders, mixed-case names, a folder named like a file, a name
// too wide for the list, an empty folder, a text file named .mp3 and a name that isn't UTF-8.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "platform/sound/sound.h"
#include "platform/text.h"
#include "tests/device.h"
#include "tests/playback/id3_bytes.h"
#include "tests/test_media.h"

namespace music_tree {

namespace fs = std::filesystem;

// The build's test media (tests/test_media.h).
inline fs::path fixtures() { return fs::path(test_media::folder()); }

inline std::vector<uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void copyFixture(const std::string& fixture, const fs::path& target) {
    writeBytes(target, readBytes(fixtures() / fixture));
}

// An ID3v2.3 tag with a title (Latin-1) in front of an untagged fixture, so tracks can be told
// apart on the track pane.
inline void copyTitled(const std::string& fixture, const fs::path& target, const std::string& title) {
    std::vector<uint8_t> tag = id3_bytes::makeTag(3, {{"TIT2", id3_bytes::latin(title)}});
    std::vector<uint8_t> audio = readBytes(fixtures() / fixture);
    tag.insert(tag.end(), audio.begin(), audio.end());
    writeBytes(target, tag);
}

constexpr const char* LONG_FOLDER = "A folder whose name is far too wide for the list pane";
constexpr const char* LONG_FILE = "A song whose name is far too wide for the list pane";

// A fresh tree in a private temporary folder; removed by the destructor.
struct Tree {
    fs::path root;

    Tree() {
        std::string pattern = (fs::temp_directory_path() / "ravu-tree.XXXXXX").string();
        root = mkdtemp(pattern.data());
        build();
    }
    ~Tree() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    fs::path operator/(const std::string& relative) const { return root / relative; }

    void build() const {
        // Sorted by text ignoring case: abba, Blues, jazz >, Rock >, x.mp3 >.
        copyFixture("tone_1s.mp3", root / "Mixed/Blues.mp3");
        copyFixture("tone_1s.mp3", root / "Mixed/abba.MP3");
        copyFixture("tone_1s.mp3", root / "Mixed/jazz/take five.mp3");
        fs::create_directories(root / "Mixed/Rock");
        fs::create_directories(root / "Mixed/x.mp3");
        writeBytes(root / "Mixed/notes.txt", {'h', 'i', '\n'});

        copyFixture("tone_1s.mp3", root / "Genres/Rock/a.mp3");
        copyFixture("tone_1s.mp3", root / "Genres/Rock Classics/b.mp3");

        // A folder row between the file rows: 01, 02, 02b >, 03, 04.
        copyTitled("tone_1s.mp3", root / "Album/01 One.mp3", "One");
        copyTitled("tone_1s.mp3", root / "Album/02 Two.mp3", "Two");
        fs::create_directories(root / "Album/02b Extras");
        copyTitled("tone_1s.mp3", root / "Album/03 Three.mp3", "Three");
        copyTitled("tone_1s.mp3", root / "Album/04 Four.mp3", "Four");

        copyFixture("cbr_3s.mp3", root / "Long" / LONG_FOLDER / "inside.mp3");
        copyFixture("cbr_3s.mp3", root / "Long" / (std::string(LONG_FILE) + ".mp3"));

        fs::create_directories(root / "Empty");

        copyTitled("tone_1s.mp3", root / "Broken/a good.mp3", "Good");
        copyFixture("text.mp3", root / "Broken/b text.mp3");
        copyTitled("tone_1s.mp3", root / "Broken/c after.mp3", "After");

        copyTitled("long_180s.mp3", root / "Slow/long.mp3", "Long");
        copyTitled("cbr_3s.mp3", root / "Slow/short.mp3", "Short");

        // "café.mp3" in Latin-1: the byte 0xE9 on its own is not UTF-8.
        copyTitled("tone_1s.mp3", root / "Odd" / std::string("caf\xE9.mp3"), "Cafe");
    }
};

// Driving the player by its controls, wherever the variant puts them.
inline platform::Point middleOf(const platform::Rect& rect) {
    return platform::Point{rect.left + rect.width() / 2, rect.top + rect.height() / 2};
}
inline void tapRegion(const platform::Rect& rect) {
    platform::Point point = middleOf(rect);
    device::tap(point.x, point.y);
}
inline void tapCentre() { tapRegion(appState.regions.centre); }
inline void tapMenu() { tapRegion(appState.regions.menu); }
inline void tapBack() { tapRegion(appState.regions.back); }
inline void tapForward() { tapRegion(appState.regions.forward); }
inline void tapPlayPause() { tapRegion(appState.regions.playPause); }

inline device::Ring ring() {
    device::Ring ring;
    platform::Point centre = middleOf(appState.regions.wheel);
    ring.centreX = centre.x;
    ring.centreY = centre.y;
    return ring;
}

inline std::u16string u16(const std::string& text) { return platform::utf8ToUtf16(text); }

inline int rowIndex(std::u16string_view text) {
    std::vector<std::u16string> rows = device::listRows();
    auto found = std::find(rows.begin(), rows.end(), text);
    return found == rows.end() ? -1 : int(found - rows.begin());
}

inline int rowBeginningWith(std::u16string_view prefix) {
    std::vector<std::u16string> rows = device::listRows();
    for (size_t row = 0; row < rows.size(); ++row) {
        if (rows[row].starts_with(prefix)) return int(row);
    }
    return -1;
}

// Turns the wheel until the row is selected, then presses the centre.
inline void selectRow(int row) {
    // With nothing selected, the first step selects row 0 in either direction.
    if (device::listSelection() < 0) device::turnWheel(1, device::CLOCKWISE, 10, ring());
    int selected = device::listSelection();
    if (row > selected) device::turnWheel(row - selected, device::CLOCKWISE, 10, ring());
    if (row < selected) device::turnWheel(selected - row, device::COUNTER_CLOCKWISE, 10, ring());
}

inline void chooseRow(std::u16string_view text) {
    int row = rowIndex(text);
    ASSERT_GE(row, 0) << "no row " << platform::utf16ToUtf8(text);
    selectRow(row);
    ASSERT_EQ(device::listSelection(), row);
    tapCentre();
}

// From the main menu at start: "Browse", then each named folder row in turn.
inline void browseTo(const std::vector<std::string>& folders) {
    ASSERT_EQ(device::selectedRowText(), u"Browse\t>");
    tapCentre();
    for (const std::string& folder : folders) chooseRow(u16(folder) + u"\t>");
}

// The sound library outlives a test's player: a stream left open would go on playing, and
// its end would reach the next test's player.
inline void closeOpenStream() {
    StreamState& state = appState.streamState;
    if (state.prepared) {
        FSOUND_Stream_Close(state.prepared);
        state.prepared = nullptr;
    }
    if (!state.stream) return;
    FSOUND_Stream_Stop(state.stream);
    FSOUND_Stream_Close(state.stream);
    state.stream = nullptr;
    state.loaded = false;
}

inline device::Options optionsFor(const Tree& tree) {
    device::Options options;
    options.storageFolder = tree.root.string();
    return options;
}

// A player started on a fresh tree, its open stream closed after the test.
class PlayerOnTreeTest : public ::testing::Test {
protected:
    Tree tree;
    void SetUp() override { ASSERT_TRUE(device::start(optionsFor(tree))); }
    void TearDown() override { closeOpenStream(); }
};

}  // namespace music_tree
