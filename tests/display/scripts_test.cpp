// Japanese names and titles on the device: in the listing, the status title and the track pane
// each shows its own characters, so two different texts never look alike as boxes would.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "display/skin.h"
#include "menus/list_pane.h"
#include "platform/draw.h"
#include "tests/device.h"
#include "tests/menus/music_tree.h"

using namespace music_tree;

namespace {

// Which pixels of the area differ from its commonest colour: the ink of its text.
std::vector<bool> inkMask(const platform::Rect& area) {
    std::vector<uint32_t> pixels;
    std::map<uint32_t, int> counts;
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            pixels.push_back(platform::framebufferPixel(x, y));
            ++counts[pixels.back()];
        }
    }
    uint32_t background = 0;
    int most = 0;
    for (const auto& [pixel, count] : counts) {
        if (count > most) {
            most = count;
            background = pixel;
        }
    }
    std::vector<bool> mask;
    for (uint32_t pixel : pixels) mask.push_back(pixel != background);
    return mask;
}

bool hasInk(const std::vector<bool>& mask) {
    for (bool ink : mask)
        if (ink) return true;
    return false;
}

// The track pane's second quarter holds the title.
platform::Rect titleLineRect() {
    const int quarter = TRACK_PANE_RECT.height() / 4;
    return platform::Rect{TRACK_PANE_RECT.left, TRACK_PANE_RECT.top + quarter, TRACK_PANE_RECT.right,
                          TRACK_PANE_RECT.top + 2 * quarter};
}

platform::Rect rowRect(int row) {
    const int top = LIST_PANE_RECT.top + row * LIST_ROW_HEIGHT;
    return platform::Rect{LIST_PANE_RECT.left, top, LIST_PANE_RECT.right, top + LIST_ROW_HEIGHT};
}

// A UTF-8 title in an ID3v2.4 tag before a second of tone.
void writeTitled(const fs::path& path, const std::string& title) {
    std::vector<uint8_t> bytes{'I', 'D', '3', 4, 0, 0, 0, 0, 0, uint8_t(10 + 1 + title.size())};
    bytes.insert(bytes.end(), {'T', 'I', 'T', '2', 0, 0, 0, uint8_t(1 + title.size()), 0, 0, 3});
    bytes.insert(bytes.end(), title.begin(), title.end());
    std::vector<uint8_t> audio = readBytes(fixtures() / "tone_1s.mp3");
    bytes.insert(bytes.end(), audio.begin(), audio.end());
    writeBytes(path, bytes);
}

const std::string DAWN = "\xE5\xA4\x9C\xE6\x98\x8E\xE3\x81\x91";    // 夜明け
const std::string BLOSSOM = "\xE6\xA1\x9C\xE3\x81\xAE\xE8\x8A\xB1";  // 桜の花

TEST(Scripts, JapaneseShowsInTheListingTheStatusTitleAndTheTrackPane) {
    const fs::path root = device::makeTemporaryFolder("ravu-scripts");
    writeTitled(root / DAWN / (DAWN + ".mp3"), DAWN + "\xE3\x81\xAE\xE6\xAD\x8C");      // 夜明けの歌
    writeTitled(root / DAWN / (BLOSSOM + ".mp3"), BLOSSOM + "\xE3\x81\xB3\xE3\x82\x89");  // 桜の花びら
    writeTitled(root / BLOSSOM / "x.mp3", "x");
    // First rows, selected on entering, so that the rows compared are drawn alike.
    writeTitled(root / "0 first" / "x.mp3", "x");
    writeTitled(root / DAWN / "0 first.mp3", "x");
    std::string wide;
    for (int index = 0; index < 12; ++index) wide += BLOSSOM;
    writeTitled(root / DAWN / (wide + ".mp3"), "x");
    device::Options options;
    options.storageFolder = root.string();
    ASSERT_TRUE(device::start(options));

    browseTo({});
    const int dawnRow = rowIndex(u16(DAWN) + u"\t>");
    const int blossomRow = rowIndex(u16(BLOSSOM) + u"\t>");
    ASSERT_GE(dawnRow, 0);
    ASSERT_GE(blossomRow, 0);
    const std::vector<bool> dawnListed = inkMask(rowRect(dawnRow));
    const std::vector<bool> blossomListed = inkMask(rowRect(blossomRow));
    EXPECT_TRUE(hasInk(dawnListed));
    EXPECT_NE(dawnListed, blossomListed);

    chooseRow(u16(BLOSSOM) + u"\t>");
    const std::vector<bool> blossomTitle = inkMask(STATUS_PANE_RECT);
    tapMenu();
    chooseRow(u16(DAWN) + u"\t>");
    const std::vector<bool> dawnTitle = inkMask(STATUS_PANE_RECT);
    EXPECT_TRUE(hasInk(dawnTitle));
    EXPECT_NE(dawnTitle, blossomTitle);

    const int firstRow = rowIndex(u16(DAWN));
    const int secondRow = rowIndex(u16(BLOSSOM));
    ASSERT_GE(firstRow, 0);
    ASSERT_GE(secondRow, 0);
    EXPECT_NE(inkMask(rowRect(firstRow)), inkMask(rowRect(secondRow)));

    // A name too wide for its row is cut where the characters drawn leave room for "...".
    const int wideRow = rowBeginningWith(u16(BLOSSOM + BLOSSOM));
    ASSERT_GE(wideRow, 0);
    const std::u16string wideText = device::listRows()[size_t(wideRow)];
    EXPECT_TRUE(wideText.ends_with(u"...")) << platform::utf16ToUtf8(wideText);
    EXPECT_GT(wideText.size(), 6u);
    const std::vector<bool> wideInk = inkMask(rowRect(wideRow));
    int rightmost = -1;
    for (size_t index = 0; index < wideInk.size(); ++index)
        if (wideInk[index]) rightmost = std::max(rightmost, int(index % size_t(LIST_PANE_RECT.width())));
    EXPECT_LT(rightmost, LIST_PANE_RECT.width() - 1) << "the dots reach the pane's edge";
    EXPECT_GT(rightmost, LIST_PANE_RECT.width() * 3 / 4) << "the cut leaves too much room";

    chooseRow(u16(DAWN));
    ASSERT_EQ(appState.screen, SCREEN_PLAYING);
    const std::u16string firstTitle(appState.tags.title.view());
    ASSERT_EQ(firstTitle, u16(DAWN) + u"\u306E\u6B4C");
    const std::vector<bool> firstPane = inkMask(titleLineRect());
    device::advance(1200);
    ASSERT_NE(std::u16string(appState.tags.title.view()), firstTitle) << "the next track plays";
    const std::vector<bool> secondPane = inkMask(titleLineRect());
    EXPECT_TRUE(hasInk(firstPane));
    EXPECT_NE(firstPane, secondPane);
    closeOpenStream();
    fs::remove_all(root);
}

}  // namespace
