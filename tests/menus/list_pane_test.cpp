// Row texts of the list pane: fitting to the width, the arrow's room, sorted and appended adds.
#include "menus/list_pane.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_state.h"
#include "platform/draw.h"
#include "platform/list_control.h"
#include "platform/window.h"
#include "tests/device.h"

namespace {

// Adds rows to the list pane of a virtual device and checks the texts stored, their order and, for
// the arrows, the pixels drawn. Expected texts are built from measured widths instead of being
// written out, so they follow the font in use. Measuring needs appState.skin.measureDc, so the
// helpers are called only from tests whose fixture has started the device. The last two tests
// check item data words and path endings and need no device.
constexpr int PANE_WIDTH = 151;

int widthOf(std::u16string_view text) { return platform::textExtent(appState.skin.measureDc, text).width; }

// A text of letters as wide as the font allows within `width` pixels.
std::u16string textOfWidth(int width) {
    std::u16string text;
    const std::u16string_view letters = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // Each pass adds the first letter that still fits, so wide letters come first and narrower
    // ones fill the rest.
    while (true) {
        bool grew = false;
        for (char16_t letter : letters) {
            // The whole candidate is measured, not the letter alone, so the result never exceeds
            // the width.
            if (widthOf(text + letter) <= width) {
                text += letter;
                grew = true;
                break;
            }
        }
        // No letter fits any more, so the gap left is smaller than the narrowest letter would
        // need.
        if (!grew) return text;
    }
}

class ListPane : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(device::start());
        pane = device::listPane();
        // Rows left by the start are removed, so the first row a test adds has index 0.
        platform::listRemoveAll(pane);
    }
    std::u16string row(int index) {
        platform::Text256 text;
        // An ASSERT can't stand here, because it returns without a value and this method returns a
        // string.
        EXPECT_TRUE(platform::listGetText(pane, index, text));
        return std::u16string(text.view());
    }
    platform::Window* pane = nullptr;
};

TEST_F(ListPane, ConfiguredForSixRowsOfEighteenPixels) {
    EXPECT_EQ(platform::clientRect(pane).width(), PANE_WIDTH);
    EXPECT_EQ(platform::clientRect(pane).height(), 108);
    EXPECT_EQ(platform::listRowHeight(pane), LIST_ROW_HEIGHT);
}

// The rightmost column of the row's text on the screen, -1 when the row shows nothing.
int rightmostInk(int row) {
    // Pixels are read in screen coordinates, so the pane's place on the screen is needed, not its
    // client rectangle.
    const platform::Rect place = platform::windowRect(device::listPane());
    // Whatever differs from this colour counts as ink, a selection bar included.
    const platform::Colour background = appState.skin.lcdColour;
    int rightmost = -1;
    // Row 1 covers the 18 lines from top + 18 to top + 35, provided that the list isn't scrolled.
    for (int y = place.top + row * LIST_ROW_HEIGHT; y < place.top + (row + 1) * LIST_ROW_HEIGHT; ++y)
        for (int x = place.left; x < place.right; ++x)
            if (device::pixel(x, y) != background && x - place.left > rightmost) rightmost = x - place.left;
    return rightmost;
}

// The arrows of all arrow rows stand in one column inside the pane, whatever the text before them.
TEST_F(ListPane, ArrowsStandInOneColumn) {
    // Twice the pane's width forces a cut in the arrow row and in the plain row alike.
    const std::u16string wide = textOfWidth(2 * PANE_WIDTH);
    addListItem(pane, u"Browse", RowKind::Arrow, RowOrder::Append);
    addListItem(pane, wide, RowKind::Arrow, RowOrder::Append);
    addListItem(pane, u"x", RowKind::Arrow, RowOrder::Append);
    addListItem(pane, wide, RowKind::Plain, RowOrder::Append);
    // A highlighted row would count as ink over its bar and hide where the arrow ends.
    platform::listSetSelection(pane, -1);
    platform::invalidate(pane, nullptr, platform::Erase::Background);
    // The repaint has to reach the screen before any pixel is read.
    device::settle();

    const int arrowColumn = rightmostInk(0);
    // The arrow's ink must lie within the strip that arrow rows keep free at the right edge.
    EXPECT_GT(arrowColumn, PANE_WIDTH - widthOf(u"  >"));
    EXPECT_LT(arrowColumn, PANE_WIDTH);
    EXPECT_EQ(rightmostInk(1), arrowColumn);
    EXPECT_EQ(rightmostInk(2), arrowColumn);
    EXPECT_LT(rightmostInk(3), PANE_WIDTH);
    // The plain row has no arrow, so ink beyond the middle shows that its text was cut no shorter
    // than the pane calls for.
    EXPECT_GT(rightmostInk(3), PANE_WIDTH / 2);
}

TEST_F(ListPane, FitTextToWidth) {
    const int maxWidth = 100;
    const std::u16string exact = textOfWidth(maxWidth);
    // A text much narrower than asked for would make the checks below say little, so at most 12
    // pixels may be missing.
    ASSERT_GE(widthOf(exact), maxWidth - 12);

    platform::Text256 text;
    text.assign(exact);
    // The limit is inclusive: a text exactly as wide as the width stays whole.
    fitTextToWidth(text, widthOf(exact));
    EXPECT_EQ(text.view(), exact) << "a text that fits is never given \"...\"";

    // One pixel too narrow for the text: cut to what fits beside "..." and marked.
    text.assign(exact);
    fitTextToWidth(text, widthOf(exact) - 1);
    ASSERT_TRUE(text.endsWith(u"..."));
    const std::u16string_view kept = text.view().substr(0, size_t(text.length() - 3));
    EXPECT_TRUE(exact.starts_with(kept));
    // With a text of 100 pixels and dots of 9, the kept part would have 100 - 1 - 9 = 90 pixels.
    const int limit = widthOf(exact) - 1 - widthOf(u"...");
    EXPECT_LE(widthOf(kept), limit);
    // One more letter would pass the limit, so the kept part is the longest beginning that fits.
    EXPECT_GT(widthOf(exact.substr(0, kept.size() + 1)), limit) << "cut more than needed";

    text.clear();
    fitTextToWidth(text, maxWidth);
    EXPECT_TRUE(text.isEmpty());

    // Nothing of the text fits: "..." alone stays.
    text.assign(u"Wide");
    fitTextToWidth(text, 2);
    EXPECT_EQ(text.view(), u"...");
}

TEST_F(ListPane, PlainAndArrowRows) {
    const int arrowRoom = PANE_WIDTH - widthOf(u"  >");
    // Fits the pane but not the room an arrow row leaves.
    const std::u16string between = textOfWidth(PANE_WIDTH - 1);
    // Only a text between the two limits can show that the same name stays whole in a plain row
    // and is cut in an arrow row.
    ASSERT_GT(widthOf(between), arrowRoom);

    EXPECT_EQ(addListItem(pane, u"Browse", RowKind::Plain, RowOrder::Append), 0);
    EXPECT_EQ(addListItem(pane, u"Browse", RowKind::Arrow, RowOrder::Append), 1);
    // An empty name still gets its tab and arrow.
    EXPECT_EQ(addListItem(pane, u"", RowKind::Arrow, RowOrder::Append), 2);
    EXPECT_EQ(addListItem(pane, between, RowKind::Plain, RowOrder::Append), 3);
    EXPECT_EQ(addListItem(pane, between, RowKind::Arrow, RowOrder::Append), 4);

    EXPECT_EQ(row(0), u"Browse");
    EXPECT_EQ(row(1), u"Browse\t>");
    EXPECT_EQ(row(2), u"\t>");
    EXPECT_EQ(row(3), between);
    const std::u16string arrow = row(4);
    ASSERT_TRUE(arrow.ends_with(u"...\t>"));
    // The last two units, tab and ">", are taken off first; the name with its dots must fit in
    // what the arrow leaves.
    EXPECT_LE(widthOf(std::u16string_view(arrow).substr(0, arrow.size() - 2)), arrowRoom);
    // Menu rows keep the control's default data word.
    EXPECT_EQ(platform::listGetData(pane, 0), 0u);
}

TEST_F(ListPane, OverlongNamesAreCutBeforeFitting) {
    // 300 units are more than a Text256 is meant to hold, so the name has to be cut before its
    // width matters.
    std::u16string name(300, u'x');
    ASSERT_GE(addListItem(pane, name, RowKind::Arrow, RowOrder::Sorted), 0);
    const std::u16string text = row(0);
    EXPECT_TRUE(text.ends_with(u"...\t>"));
    // The dots, the tab and the arrow count towards the buffer's length too.
    EXPECT_LT(text.size(), 256u);

    // A pair of surrogates is never split by the cut.
    std::u16string emoji;
    // Each note takes two units, so 150 of them make 300, again too long for the buffer.
    for (int i = 0; i < 150; ++i) emoji += u"\U0001F3B5";
    platform::listRemoveAll(pane);
    ASSERT_GE(addListItem(pane, emoji, RowKind::Plain, RowOrder::Append), 0);
    const std::u16string cut = row(0);
    ASSERT_TRUE(cut.ends_with(u"..."));
    const char16_t beforeDots = cut[cut.size() - 4];
    // A high surrogate right before the dots would be the first half of a pair whose second half
    // was cut off.
    EXPECT_FALSE(beforeDots >= 0xD800 && beforeDots <= 0xDBFF);
}

TEST_F(ListPane, SortedByWholeTextIgnoringCaseAppendedInCallOrder) {
    addListItem(pane, u"Rock", RowKind::Arrow, RowOrder::Sorted);
    addListItem(pane, u"Blues", RowKind::Plain, RowOrder::Sorted);
    addListItem(pane, u"jazz", RowKind::Arrow, RowOrder::Sorted);
    addListItem(pane, u"abba", RowKind::Plain, RowOrder::Sorted);
    // Ordering by plain code units would put "Blues" and "Rock" before "abba", since capitals have
    // lower codes.
    EXPECT_EQ(device::listRows(), (std::vector<std::u16string>{u"abba", u"Blues", u"jazz\t>", u"Rock\t>"}));

    // Appended rows go to the end of a sorted pane, whatever their text.
    EXPECT_EQ(addListItem(pane, u"Aardvark", RowKind::Plain, RowOrder::Append), 4);
    EXPECT_EQ(addListItem(pane, u"Abacus", RowKind::Arrow, RowOrder::Append), 5);
    EXPECT_EQ(device::listRows(),
              (std::vector<std::u16string>{u"abba", u"Blues", u"jazz\t>", u"Rock\t>", u"Aardvark", u"Abacus\t>"}));
}

// Folders of more than 65,536 entries must keep every row's own index.
TEST(ItemDataWord, IndexAndFolderFlagRoundTripOverTheWholeRange) {
    // The middle values lie on both sides of the 16-bit limit, and the largest index with the flag
    // set shows that neither runs into the other.
    const ItemData cases[] = {{0, false}, {3, true}, {65535, false}, {65536, true}, {65537, false}, {MAX_ENUM_INDEX, true}};
    for (const ItemData& item : cases) {
        const ItemData back = unpackItemData(packItemData(item));
        EXPECT_EQ(back.enumIndex, item.enumIndex);
        EXPECT_EQ(back.isFolder, item.isFolder) << item.enumIndex;
    }
    // An index kept in 16 bits would turn 65536 into 0 and make these two words equal.
    EXPECT_NE(packItemData({65536, false}), packItemData({0, false}));
}

TEST(LastPathComponent, RootOneAndTwoLevels) {
    struct Case {
        const char16_t* path;
        const char16_t* last;
    };
    const Case cases[] = {{u"\\", u""}, {u"\\Music", u"Music"}, {u"\\Music\\Rock", u"Rock"}};
    for (const Case& test : cases) {
        platform::PathText text;
        text.assign(test.path);
        // The text is changed in place: what follows the last separator stays, so "\Music\Rock"
        // becomes "Rock" and the root becomes empty.
        lastPathComponent(text, u'\\');
        EXPECT_EQ(text.view(), std::u16string_view(test.last));
    }
}

}  // namespace
