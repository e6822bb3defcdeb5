// The earlier release: listings in search order (folders first) and a play order taken from
// the folder's search, numbered by it on the track pane.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/variant.h"
#include "platform/files.h"
#include "tests/device.h"
#include "tests/menus/music_tree.h"

using namespace music_tree;

namespace {

using Rows = std::vector<std::u16string>;

// Names as the platform's search returns them.
Rows searchOrder(std::u16string_view pattern, bool folders) {
    Rows names;
    platform::FileEntry entry;
    platform::FileSearch* search = platform::findFirstEntry(pattern, entry);
    for (bool more = search != nullptr; more; more = platform::findNextEntry(search, entry)) {
        if (entry.isFolder == folders) names.emplace_back(entry.name.view());
    }
    if (search) platform::endSearch(search);
    return names;
}

std::u16string withoutExtension(const std::u16string& name) { return name.substr(0, name.size() - 4); }

class TikoBrowserTest : public ::testing::Test {
protected:
    Tree tree;
    const std::vector<std::string> five{"e", "b", "d", "a", "c"};

    void SetUp() override {
        ASSERT_FALSE(VARIANT.sortedListing);
        copyTitled("tone_1s.mp3", tree / "T/c.mp3", "c");
        copyTitled("tone_1s.mp3", tree / "T/a.mp3", "a");
        std::filesystem::create_directories(tree / "T/b");
        for (const std::string& name : five) copyTitled("tone_1s.mp3", tree / "Five" / (name + ".mp3"), name);
        // A collation of the user's sorts nothing here either.
        setenv("LC_ALL", "en_US.UTF-8", 1);
        ASSERT_TRUE(device::start(optionsFor(tree)));
    }
    void TearDown() override { closeOpenStream(); }

    // What the track pane counts: the file's number in the search, of all of them.
    static std::string trackNumber() {
        const Playlist& playlist = appState.playlist;
        return std::to_string(playlist.order[playlist.position] + 1) + " of " + std::to_string(playlist.count);
    }
    static std::u16string title() { return std::u16string(appState.tags.title.view()); }
};

TEST_F(TikoBrowserTest, ListsSubfoldersFirstThenFilesInSearchOrder) {
    browseTo({"T"});
    const Rows files = searchOrder(u"\\T\\*.mp3", false);
    ASSERT_EQ(files.size(), 2u);
    Rows expected{u"b\t>"};
    for (const std::u16string& file : files) expected.push_back(withoutExtension(file));
    EXPECT_EQ(device::listRows(), expected);

    // The root too: every folder in search order, nothing sorted.
    tapMenu();
    Rows folders;
    for (const std::u16string& folder : searchOrder(u"\\*.*", true)) folders.push_back(folder + u"\t>");
    EXPECT_EQ(device::listRows(), folders);
}

TEST_F(TikoBrowserTest, ShuffleOffPlaysOnInSearchOrderFromThePickedFile) {
    browseTo({"Five"});
    const Rows files = searchOrder(u"\\Five\\*.mp3", false);
    ASSERT_EQ(files.size(), 5u);
    selectRow(2);
    ASSERT_EQ(device::selectedRowText(), withoutExtension(files[2]));
    tapCentre();
    ASSERT_EQ(appState.playlist.count, 5);
    EXPECT_EQ(appState.playlist.position, 2);
    EXPECT_EQ(trackNumber(), "3 of 5");
    EXPECT_EQ(title(), withoutExtension(files[2]));

    Rows heard{title()};
    for (int track = 3; track < 5; ++track) {
        device::advance(1200);
        heard.push_back(title());
        EXPECT_EQ(trackNumber(), std::to_string(track + 1) + " of 5");
    }
    EXPECT_EQ(heard, (Rows{withoutExtension(files[2]), withoutExtension(files[3]), withoutExtension(files[4])}));
}

TEST_F(TikoBrowserTest, ShuffleOnPlaysThePickedFileFirstAndShowsItsNumberInTheFolder) {
    appState.settings.shuffle = 1;
    browseTo({"Five"});
    const Rows files = searchOrder(u"\\Five\\*.mp3", false);
    selectRow(2);
    tapCentre();
    EXPECT_EQ(appState.playlist.position, 0);
    EXPECT_EQ(appState.playlist.order[0], 2);
    EXPECT_EQ(trackNumber(), "3 of 5");
    EXPECT_EQ(title(), withoutExtension(files[2]));

    std::vector<int32_t> order(appState.playlist.order, appState.playlist.order + 5);
    std::vector<int32_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int32_t>{0, 1, 2, 3, 4}));
    // Every later track shows its own number in the folder.
    for (int track = 1; track < 5; ++track) {
        device::advance(1200);
        EXPECT_EQ(title(), withoutExtension(files[order[track]]));
        EXPECT_EQ(trackNumber(), std::to_string(order[track] + 1) + " of 5");
    }
}

// The play order is counted afresh when a file is opened: with a file gone since the listing,
// the opened row's number may lie beyond the count, and play starts at the first file.
TEST_F(TikoBrowserTest, FileNumberBeyondTheFolderStartsAtTheFirstFile) {
    browseTo({"T"});
    const Rows files = searchOrder(u"\\T\\*.mp3", false);
    ASSERT_EQ(device::listRows().size(), 3u);
    std::filesystem::remove(tree / "T" / platform::utf16ToUtf8(files[0]));
    selectRow(2);  // the second file, number 1 in the search
    tapCentre();
    ASSERT_EQ(appState.playlist.count, 1);
    EXPECT_EQ(appState.playlist.position, 0);
    EXPECT_EQ(title(), withoutExtension(files[1]));
    EXPECT_TRUE(appState.streamState.loaded);
}

}  // namespace
