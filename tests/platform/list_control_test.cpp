// The built-in list control: sorted and appended rows, searching, selection and its
// notifications, keys and taps, and painting on the parent's brush.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/draw.h"
#include "platform/draw_internal.h"
#include "platform/host.h"
#include "platform/list_control.h"
#include "platform/window.h"
#include "tests/device.h"

using namespace platform;

namespace {

constexpr const char16_t* PARENT_CLASS = u"List Parent";
constexpr int LIST_ID = 6;
constexpr Rect LIST_RECT{40, 28, 191, 136};  // 151 x 108: six rows of 18
constexpr int ROW_HEIGHT = 18;
constexpr Colour LCD{198, 220, 202};
constexpr Colour TEXT_BLUE{0, 0, 255};

// What the parent window saw. Each command pushes its first argument and its sender together, so
// the same index in commands and commandSenders means the same notification.
struct ParentLog {
    std::vector<uintptr_t> commands;
    std::vector<intptr_t> commandSenders;
    std::vector<uintptr_t> keys;
    int colourRequests = 0;
    Brush* brush = nullptr;
};
// A global because the window class takes the handler as a plain function pointer, which has no
// way to reach the fixture.
ParentLog parentLog;

intptr_t parentHandler(Window* window, uint32_t type, uintptr_t first, intptr_t second) {
    switch (type) {
    case EVENT_COMMAND:
        parentLog.commands.push_back(first);
        parentLog.commandSenders.push_back(second);
        return 0;
    // Keys that the list passes on end up here. An empty keys vector therefore shows that the list
    // used the key itself, even when the key moved nothing.
    case EVENT_KEY_DOWN:
        parentLog.keys.push_back(first);
        return 0;
    // The context arrives in the first argument and the brush goes back as the result. The colour
    // and mode set on the context here are those the list draws unselected text with; transparent
    // mode lets the brush show between the strokes.
    case EVENT_LIST_COLOUR: {
        ++parentLog.colourRequests;
        auto* context = reinterpret_cast<DrawContext*>(first);
        setTextBackgroundMode(context, BackgroundMode::Transparent);
        setTextColour(context, TEXT_BLUE);
        return reinterpret_cast<intptr_t>(parentLog.brush);
    }
    // Handled without drawing, so the default handler is not reached and the parent puts no fill
    // of its own under the list.
    case EVENT_ERASE_BACKGROUND:
        return 1;
    default:
        return defaultHandler(window, type, first, second);
    }
}

class ListControlTest : public ::testing::Test {
protected:
    // The order matters. The log is replaced before the brush is stored, since a fresh ParentLog
    // has a null brush. The brush and windows are made after the resets, and the class is
    // registered before a window of it is created.
    void SetUp() override {
        device::usePrivateRuntimeFolder();
        resetWindows();
        resetDrawing();
        parentLog = ParentLog{};
        parentLog.brush = createSolidBrush(LCD);
        ASSERT_TRUE(registerWindowClass(WindowClass{PARENT_CLASS, parentHandler, nullptr}));
        parent = createWindow(PARENT_CLASS, u"List Test", STYLE_VISIBLE, Rect{0, 0, DISPLAY_WIDTH, DISPLAY_HEIGHT}, nullptr, 0);
        ASSERT_NE(parent, nullptr);
        list = makeList(STYLE_LIST_SORT);
    }

    // All lists share the parent, the id and the rectangle, so a test that wants another style
    // destroys the current list before calling this. The styles are fixed at creation; extraStyle
    // adds to notifications and tab stops.
    Window* makeList(uint32_t extraStyle) {
        Window* made = createWindow(LIST_CONTROL_CLASS, u"", STYLE_VISIBLE | STYLE_LIST_NOTIFY | STYLE_LIST_TAB_STOPS | extraStyle,
                                    LIST_RECT, parent, LIST_ID);
        listSetRowHeight(made, ROW_HEIGHT);
        return made;
    }

    // Reads the rows back through the public calls. Each text is copied into a string because the
    // buffer lasts for one pass of the loop.
    std::vector<std::u16string> rows() {
        std::vector<std::u16string> texts;
        for (int row = 0; row < listCount(list); ++row) {
            Text256 text;
            listGetText(list, row, text);
            texts.emplace_back(text.view());
        }
        return texts;
    }

    void appendAll(const std::vector<std::u16string>& texts) {
        for (const auto& text : texts) listAppend(list, text);
    }

    // Runs the events that are waiting, so input and painting take effect before a test looks at
    // the result. A failed ASSERT here marks the test as failed but leaves just this helper; the
    // caller carries on.
    void settle() {
        int code = 0;
        ASSERT_TRUE(processReadyEvents(code));
    }

    // How many pixels of a row, from the client column fromX on, have (or lack) the colour.
    int pixelsInRow(int row, Colour colour, int fromX = 0, bool matching = true) {
        int count = 0;
        for (int y = LIST_RECT.top + row * ROW_HEIGHT; y < LIST_RECT.top + (row + 1) * ROW_HEIGHT; ++y) {
            for (int x = LIST_RECT.left + fromX; x < LIST_RECT.right; ++x) {
                // With matching true this counts pixels equal to the colour, with false those that
                // differ. Passing LCD and false thus counts everything drawn over the brush. Row
                // 2, for example, covers y from 64 up to but not including 82.
                count += (device::pixel(x, y) == colour) == matching ? 1 : 0;
            }
        }
        return count;
    }

    Window* parent = nullptr;
    Window* list = nullptr;
};

// Tab, space and full stop order the four rock texts: a tab sorts before a space and a space
// before a full stop, so "rock\t>" leads and "ROCK Classics.mp3" precedes "Rock.mp3".
TEST_F(ListControlTest, SortedAddOrdersWholeTextsIgnoringCaseTheSameWayEveryTime) {
    std::vector<std::u16string> names{u"rock\t>",  u"Ambient.mp3", u"beta\t>",  u"Alpha\t>",
                                      u"ROCK Classics.mp3", u"abba.mp3", u"rock.mp3", u"Rock.mp3"};
    std::vector<std::u16string> expected{u"abba.mp3", u"Alpha\t>", u"Ambient.mp3", u"beta\t>",
                                         u"rock\t>",  u"ROCK Classics.mp3", u"Rock.mp3", u"rock.mp3"};
    for (const auto& name : names) {
        int index = listAddSorted(list, name);
        ASSERT_GE(index, 0);
        Text256 stored;
        listGetText(list, index, stored);
        EXPECT_EQ(stored.view(), name);  // the answer is where the row went
    }
    EXPECT_EQ(rows(), expected);

    listRemoveAll(list);
    // "Rock.mp3" and "rock.mp3" are equal when case is ignored. The first round adds the
    // small-letter one first and this round adds it last, so getting the same order shows that the
    // tie is settled by the text and not by arrival.
    std::reverse(names.begin(), names.end());
    for (const auto& name : names) listAddSorted(list, name);
    EXPECT_EQ(rows(), expected);
}

TEST_F(ListControlTest, AppendGoesLastEvenWhenSortingAndSortedAddAppendsWithoutSorting) {
    listAddSorted(list, u"b");
    listAddSorted(list, u"a");
    // By text this row would sort ahead of "a", yet it gets index 2, after both sorted rows.
    EXPECT_EQ(listAppend(list, u"0 first by text"), 2);
    EXPECT_EQ(rows(), (std::vector<std::u16string>{u"a", u"b", u"0 first by text"}));

    destroyWindow(list);
    list = makeList(0);
    listAddSorted(list, u"b");
    // Without the sort style the same call returns 1, the end of the list, although "a" sorts
    // before "b".
    EXPECT_EQ(listAddSorted(list, u"a"), 1);
    EXPECT_EQ(rows(), (std::vector<std::u16string>{u"b", u"a"}));
}

TEST_F(ListControlTest, LongTextsAreCutToTheRowCapacity) {
    std::u16string longText(300, u'x');
    int index = listAppend(list, longText);
    Text256 stored;
    ASSERT_TRUE(listGetText(list, index, stored));
    EXPECT_EQ(stored.length(), LIST_ROW_CAPACITY - 1);
    // Only row 0 exists. A bad index makes listGetText return false, but listGetData answers 0,
    // which is also what a row without data gives, so 0 alone does not tell the two apart.
    EXPECT_FALSE(listGetText(list, 5, stored));
    EXPECT_EQ(listGetData(list, 5), 0u);
}

TEST_F(ListControlTest, SelectFirstBeginningWithSearchesAfterTheStartAndWraps) {
    appendAll({u"Rock", u"Pop", u"Rock Classics", u"rap"});
    // The search begins at the row after start and comes back round to start itself last. From 2,
    // "ROCK" passes row 3 and wraps to 0; from 1, "pop" goes full circle and finds row 1 again. A
    // start of -1 begins at row 0, and 9, past the four rows, still finds row 3.
    struct Case {
        int start;
        const char16_t* prefix;
        int found;
    } cases[] = {
        {-1, u"rock", 0}, {0, u"rock", 2}, {2, u"ROCK", 0}, {2, u"r", 3}, {3, u"r", 0},
        {1, u"pop", 1},   {9, u"rap", 3},  {0, u"x", -1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string("start ") + std::to_string(test.start));
        // Row 1 is selected again for each case, so a search that finds nothing can be seen to
        // leave the selection where it was.
        listSetSelection(list, 1);
        EXPECT_EQ(listSelectFirstBeginningWith(list, test.start, test.prefix), test.found);
        EXPECT_EQ(listGetSelection(list), test.found >= 0 ? test.found : 1);
    }
    EXPECT_TRUE(parentLog.commands.empty());  // the program's changes tell nobody
}

TEST_F(ListControlTest, SelectionClearsOnBadIndexesAndScrollsIntoView) {
    for (int row = 0; row < 10; ++row) listAppend(list, u"row " + std::u16string(1, char16_t(u'0' + row)));
    EXPECT_TRUE(listSetSelection(list, 8));
    // The list scrolls no further than it must: row 8 becomes the last of six visible rows, so the
    // top is 8 - 5 = 3.
    EXPECT_EQ(listTopRow(list), 3);  // six rows of 18 in 108 pixels
    EXPECT_TRUE(listSetSelection(list, 1));
    // Row 1 lies above the top row 3, so this time the selected row itself becomes the top.
    EXPECT_EQ(listTopRow(list), 1);
    // Ten rows end at index 9. Index 10 is refused, but the old selection is cleared all the same.
    // Passing -1 also clears it, and that counts as success.
    EXPECT_FALSE(listSetSelection(list, 10));
    EXPECT_EQ(listGetSelection(list), -1);
    listSetSelection(list, 4);
    EXPECT_TRUE(listSetSelection(list, -1));
    EXPECT_EQ(listGetSelection(list), -1);
    EXPECT_TRUE(parentLog.commands.empty());

    // Select a row first, so that removing the rows has a selection to clear.
    listSetSelection(list, 2);
    listRemoveAll(list);
    EXPECT_EQ(listCount(list), 0);
    EXPECT_EQ(listGetSelection(list), -1);
    EXPECT_EQ(listTopRow(list), 0);
}

TEST_F(ListControlTest, TapSelectsTheRowUnderThePenAndTellsTheParent) {
    appendAll({u"Browse", u"Shuffle", u"Settings", u"About"});
    settle();
    // The y is 28 + 36 + 5 = 69, inside row 2, which covers 64 to 81.
    deliverPointer(EVENT_PEN_DOWN, LIST_RECT.left + 10, LIST_RECT.top + 2 * ROW_HEIGHT + 5);
    deliverPointer(EVENT_PEN_UP, LIST_RECT.left + 10, LIST_RECT.top + 2 * ROW_HEIGHT + 5);
    settle();
    EXPECT_EQ(listGetSelection(list), 2);
    // Pen down and pen up together make a single notification.
    ASSERT_EQ(parentLog.commands.size(), 1u);
    EXPECT_EQ(parentLog.commands[0], makeCommand(LIST_ID, LIST_SELECTION_CHANGED));
    EXPECT_EQ(parentLog.commandSenders[0], reinterpret_cast<intptr_t>(list));
    EXPECT_EQ(focusedWindow(), list);

    // Below the last row: nothing changes.
    deliverPointer(EVENT_PEN_DOWN, LIST_RECT.left + 10, LIST_RECT.top + 5 * ROW_HEIGHT + 5);
    settle();
    // That tap was at y 123, inside the list, which ends at 136, but below its fourth and last
    // row, which ends at 100.
    EXPECT_EQ(listGetSelection(list), 2);
    EXPECT_EQ(parentLog.commands.size(), 1u);
}

TEST_F(ListControlTest, UpAndDownMoveTheFocusedSelectionAndOtherKeysReachTheParent) {
    appendAll({u"one", u"two", u"three"});
    listSetSelection(list, 0);
    setFocus(list);
    // The notifications field is a running total. Up on the first row and Down on the last neither
    // wrap nor notify, so the total stays the same for those steps.
    struct Step {
        uint32_t key;
        int selection;
        size_t notifications;
    } steps[] = {
        {KEY_UP, 0, 0}, {KEY_DOWN, 1, 1}, {KEY_DOWN, 2, 2}, {KEY_DOWN, 2, 2}, {KEY_UP, 1, 3},
    };
    for (const Step& step : steps) {
        deliverKey(step.key);
        settle();
        EXPECT_EQ(listGetSelection(list), step.selection);
        EXPECT_EQ(parentLog.commands.size(), step.notifications);
    }
    // The list also keeps the arrow keys that could not move the selection; the parent gets none
    // of them.
    EXPECT_TRUE(parentLog.keys.empty());
    deliverKey(KEY_SELECT);
    deliverKey(KEY_LEFT);
    settle();
    EXPECT_EQ(parentLog.keys, (std::vector<uintptr_t>{KEY_SELECT, KEY_LEFT}));
    EXPECT_EQ(listGetSelection(list), 1);
}

// Six rows show: a page is six rows. Home and End go to the ends; the desktop's other keys
// (Return, Escape) are the parent's.
TEST_F(ListControlTest, PageHomeAndEndMoveTheFocusedSelectionAndTellTheParent) {
    for (int row = 0; row < 15; ++row) listAppend(list, u"row " + std::u16string(1, char16_t(u'a' + row)));
    listSetSelection(list, 2);
    setFocus(list);
    // A page down from 2 gives 8 with top 3, then 14 with top 9. Going back up to 8 makes that row
    // the top, because it lies just above 9. A page that would pass an end stops there, and a key
    // that leaves the selection unchanged adds no notification.
    struct Step {
        uint32_t key;
        int selection;
        int top;
        size_t notifications;
    } steps[] = {
        {KEY_PAGE_DOWN, 8, 3, 1}, {KEY_PAGE_DOWN, 14, 9, 2}, {KEY_PAGE_DOWN, 14, 9, 2}, {KEY_PAGE_UP, 8, 8, 3},
        {KEY_HOME, 0, 0, 4},      {KEY_HOME, 0, 0, 4},       {KEY_PAGE_UP, 0, 0, 4},    {KEY_END, 14, 9, 5},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.key);
        deliverKey(step.key);
        settle();
        EXPECT_EQ(listGetSelection(list), step.selection);
        EXPECT_EQ(listTopRow(list), step.top);
        EXPECT_EQ(parentLog.commands.size(), step.notifications);
    }
    EXPECT_EQ(parentLog.commands.back(), makeCommand(LIST_ID, LIST_SELECTION_CHANGED));
    EXPECT_TRUE(parentLog.keys.empty());
    deliverKey(KEY_RETURN);
    deliverKey(KEY_ESCAPE);
    settle();
    EXPECT_EQ(parentLog.keys, (std::vector<uintptr_t>{KEY_RETURN, KEY_ESCAPE}));

    // With nothing selected a page down starts from the first row.
    listSetSelection(list, -1);
    deliverKey(KEY_PAGE_DOWN);
    settle();
    // The missing selection counts as row 0, so one page on is row 6, not row 5.
    EXPECT_EQ(listGetSelection(list), 6);
}

// A typed character goes to the next row that begins with it, ignoring case and wrapping; a
// character no row begins with changes nothing.
TEST_F(ListControlTest, TypedCharacterSelectsTheNextRowBeginningWithIt) {
    appendAll({u"Rock", u"pop", u"rap", u"Émile", u"Blues", u"Rock Classics"});
    setFocus(list);
    // Repeating a letter walks through its rows: 0, 2, 5, then back to 0. The second P comes round
    // to row 1 again, which is no change, so the total stays at 5. The last step shows that
    // ignoring case reaches beyond plain ASCII letters.
    struct Step {
        char32_t character;
        int selection;
        size_t notifications;
    } steps[] = {
        {U'r', 0, 1}, {U'R', 2, 2}, {U'r', 5, 3}, {U'r', 0, 4}, {U'x', 0, 4}, {U'P', 1, 5}, {U'p', 1, 5}, {U'é', 3, 6},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(int(step.character));
        deliverCharacter(step.character);
        settle();
        EXPECT_EQ(listGetSelection(list), step.selection);
        EXPECT_EQ(parentLog.commands.size(), step.notifications);
    }
}

TEST_F(ListControlTest, PaintsRowsOnTheParentsBrushWithTheSelectionAsABar) {
    appendAll({u"Browse", u"Playing", u"\t>"});
    listSetSelection(list, 1);
    listSetTabStop(list, 71);
    settle();
    EXPECT_GE(parentLog.colourRequests, 1);
    EXPECT_PIXEL(LIST_RECT.right - 1, LIST_RECT.top + 1, LCD);                   // row 0's empty end
    EXPECT_PIXEL(LIST_RECT.right - 1, LIST_RECT.top + ROW_HEIGHT + 1, BLACK);    // the bar
    EXPECT_PIXEL(LIST_RECT.right - 1, LIST_RECT.top + 4 * ROW_HEIGHT + 1, LCD);  // below the rows
    EXPECT_GT(pixelsInRow(0, TEXT_BLUE), 0);  // the text colour the parent chose
    // The selected row swaps its colours: text in the brush's colour on a black bar. The parent's
    // blue must not appear there.
    EXPECT_GT(pixelsInRow(1, LCD), 0);        // the selected text in the brush's colour
    EXPECT_EQ(pixelsInRow(1, TEXT_BLUE), 0);

    // The ">" of "\t>" stands at the tab stop: 71 quarters of the average character width.
    DrawContext* screen = getScreenContext();
    // The division drops the remainder: an average width of 6 would give 426 / 4 = 106 pixels.
    int stop = 71 * averageCharWidth(screen) / 4;
    releaseContext(screen);
    // Keeps the stop inside the list, so that the count from it below has columns to look at.
    ASSERT_LT(stop + 2, LIST_RECT.width());
    int drawn = pixelsInRow(2, LCD, 0, false);
    EXPECT_GT(drawn, 0);
    // The count from the stop onwards equals the count for the whole row, so nothing is drawn to
    // the left of the stop.
    EXPECT_EQ(pixelsInRow(2, LCD, 2 + stop, false), drawn);
}

TEST_F(ListControlTest, AStopPastTheRightEdgeKeepsTheArrowInside) {
    appendAll({u"\t>", u"Settings\t>"});
    // 400 quarters are 100 average widths, which passes the 151 pixel edge as soon as the average
    // width is 2 or more.
    listSetTabStop(list, 400);
    settle();
    int arrowAlone = pixelsInRow(0, LCD, 0, false);
    EXPECT_GT(arrowAlone, 0);
    // The same column in both rows: the part right of the first row's arrow start matches.
    int firstColumn = 0;
    while (firstColumn < LIST_RECT.width() && pixelsInRow(0, LCD, firstColumn, false) == arrowAlone) ++firstColumn;
    // The loop ends one column after the count first drops, so firstColumn - 1 is where the arrow
    // begins. Row 1 having the same count from there means that its arrow stands in the same place
    // and that "Settings" ends before it.
    EXPECT_EQ(pixelsInRow(1, LCD, firstColumn - 1, false), arrowAlone);
}

TEST_F(ListControlTest, NothingPaintsWhileRedrawingIsSuspended) {
    appendAll({u"Browse"});
    settle();
    ASSERT_GT(pixelsInRow(0, TEXT_BLUE), 0);
    listSetRedraw(list, false);
    listRemoveAll(list);
    invalidate(list, nullptr, true);
    settle();
    // The row is gone and the list was invalidated, but the old text is still on the screen
    // because painting was suspended.
    EXPECT_GT(pixelsInRow(0, TEXT_BLUE), 0);
    listSetRedraw(list, true);
    settle();
    EXPECT_GT(pixelsInRow(0, TEXT_BLUE), 0);  // resuming does not repaint by itself
    // Whoever resumes redrawing has to invalidate the list too; this is what finally removes the
    // old text.
    invalidate(list, nullptr, true);
    settle();
    EXPECT_EQ(pixelsInRow(0, TEXT_BLUE), 0);
}

TEST_F(ListControlTest, DataWordsStayWithTheirRows) {
    listAddSorted(list, u"b");
    listSetData(list, 0, 0x00020001);
    listAddSorted(list, u"a");
    // Adding "a" moved "b" from index 0 to 1, and its data moved along. The new row starts with 0.
    EXPECT_EQ(listGetData(list, 1), 0x00020001u);
    EXPECT_EQ(listGetData(list, 0), 0u);
    EXPECT_FALSE(listSetData(list, 2, 1));
}

}  // namespace
