// The window module on the virtual host: take order, peek-remove, capture, painting and
// clipping, hiding and showing, destruction and timers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "platform/draw.h"
#include "platform/draw_internal.h"
#include "platform/host.h"
#include "platform/virtual/virtual_host.h"
#include "platform/window.h"
#include "platform/window_geometry.h"
#include "platform/window_internal.h"
#include "tests/device.h"

using namespace platform;

namespace {

// Drives the window module on the virtual display and clock, mostly through one handler that
// records the events it gets and paints its window in a flat colour. A test puts events in by
// posting, by pointer and key calls or by moving the clock, has them dispatched, and then reads
// the record, the painted areas or the pixels. These logs are globals because the handler is a
// plain function that knows no test object; SetUp empties them and builds a new main window. The
// program can also run as a second copy of itself, which an environment variable selects.
constexpr const char16_t* TEST_CLASS = u"Test Window";
constexpr Colour RED{200, 0, 0};
constexpr Colour BLUE{0, 0, 200};
constexpr Colour GREEN{0, 200, 0};

// One event as the handler got it. The window may be destroyed by the time a test looks, so the
// pointer is only good for comparing.
struct Recorded {
    Window* window;
    uint32_t type;
    uintptr_t first;
    intptr_t second;
};

std::vector<Recorded> recorded;
std::vector<Rect> paintedAreas;
// Holds the answer for the latest paint only. SetUp doesn't reset it, so a test must cause a paint
// before reading it.
bool eraseCameFirst = false;
// This list and the next belong together by index; paintIn adds to both at once.
std::vector<Window*> fillColourWindows;
std::vector<Colour> fillColours;

// Finds the first entry for the window, so a second paintIn for the same window would have no
// effect. White is the answer for a window without an entry, which is the case while createWindow
// is still running.
Colour colourOf(Window* window) {
    for (size_t index = 0; index < fillColourWindows.size(); ++index) {
        if (fillColourWindows[index] == window) return fillColours[index];
    }
    return WHITE;
}

// Records everything; paints by filling the client area with the window's colour; erases by
// answering 1 without drawing.
intptr_t recordingHandler(Window* window, uint32_t type, uintptr_t first, intptr_t second) {
    // Recorded before anything else, because beginPaint calls this handler again for the erase.
    // The log therefore shows the paint first and the erase after it, although the erase is done
    // before any drawing.
    recorded.push_back(Recorded{window, type, first, second});
    if (type == EVENT_ERASE_BACKGROUND) return 1;
    if (type == EVENT_PAINT) {
        // Taken after the paint itself was recorded, so a larger count afterwards means that
        // beginPaint sent something in between.
        size_t before = recorded.size();
        PaintInfo paint;
        DrawContext* context = beginPaint(window, paint);
        eraseCameFirst = recorded.size() > before && recorded.back().type == EVENT_ERASE_BACKGROUND;
        paintedAreas.push_back(paint.area);
        Brush* brush = createSolidBrush(colourOf(window));
        // Fills the whole client area even when only part of it is invalid. The tests rely on
        // this: the clipping alone has to keep the fill off other windows.
        fillRect(context, clientRect(window), brush);
        deleteBrush(brush);
        endPaint(window, paint);
        return 0;
    }
    return defaultHandler(window, type, first, second);
}

std::vector<uint32_t> typesFor(Window* window) {
    std::vector<uint32_t> types;
    for (const Recorded& event : recorded) {
        if (event.window == window) types.push_back(event.type);
    }
    return types;
}

// Gives a test a visible main window that covers the display and has no parent. Its first paint is
// still waiting after SetUp, so most tests call processAll first and then clear the record, to
// count only what they cause themselves.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        device::usePrivateRuntimeFolder();
        resetWindows();
        resetDrawing();
        recorded.clear();
        paintedAreas.clear();
        fillColourWindows.clear();
        fillColours.clear();
        // The class has to be registered before createWindow can use its name, and the earlier
        // reset makes this necessary for each test.
        ASSERT_TRUE(registerWindowClass(WindowClass{TEST_CLASS, recordingHandler, nullptr}));
        main = createWindow(TEST_CLASS, u"Test", STYLE_VISIBLE, Rect{0, 0, DISPLAY_WIDTH, DISPLAY_HEIGHT}, nullptr, 0);
        ASSERT_NE(main, nullptr);
        paintIn(main, RED);
    }

    // Children made later lie above earlier ones, which the tests of overlapping windows depend
    // on. The rectangle is in the parent's client coordinates.
    Window* child(int identifier, const Rect& rect, Colour colour, uint32_t style = STYLE_VISIBLE) {
        Window* window = createWindow(TEST_CLASS, u"Test", style, rect, main, identifier);
        paintIn(window, colour);
        return window;
    }

    void paintIn(Window* window, Colour colour) {
        fillColourWindows.push_back(window);
        fillColours.push_back(colour);
    }

    void processAll() {
        int code = 0;
        // A failed assertion here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(processReadyEvents(code));
    }

    Window* main = nullptr;
};

TEST_F(WindowTest, TakesPostedAndInputInArrivalOrderThenQuitThenPaintThenTimer) {
    processAll();
    // Due after 50 ms and already overdue when the clock has moved by 60. The timer and the
    // invalid area are thus ready before anything is posted, yet must come after it.
    startTimer(main, 5, 50);
    virtual_host::advanceClock(60);
    invalidate(main, nullptr, false);
    setFocus(main);
    postEvent(main, EVENT_PROGRAM_FIRST + 1, 11, 0);
    deliverKey(KEY_UP);
    postEvent(main, EVENT_PROGRAM_FIRST + 2, 22, 0);
    postQuit(7);

    Event event;
    int code = 0;
    std::vector<uint32_t> types;
    for (int taken = 0; taken < 3; ++taken) {
        ASSERT_TRUE(takeEvent(event, code));
        types.push_back(event.type);
    }
    EXPECT_EQ(types, (std::vector<uint32_t>{EVENT_PROGRAM_FIRST + 1, EVENT_KEY_DOWN, EVENT_PROGRAM_FIRST + 2}));
    // A quit is reported by a false answer with its code, and only once: the next call hands out
    // events again.
    EXPECT_FALSE(takeEvent(event, code));
    EXPECT_EQ(code, 7);
    ASSERT_TRUE(takeEvent(event, code));
    EXPECT_EQ(event.type, EVENT_PAINT);
    dispatchEvent(event);
    ASSERT_TRUE(takeEvent(event, code));
    EXPECT_EQ(event.type, EVENT_TIMER);
    EXPECT_EQ(event.first, 5u);
}

TEST_F(WindowTest, TakeEventWaitsOnTheClockForTheNextTimer) {
    processAll();
    uint32_t started = host::now();
    startTimer(main, 1, 1000);
    Event event;
    int code = 0;
    ASSERT_TRUE(takeEvent(event, code));
    EXPECT_EQ(event.type, EVENT_TIMER);
    // Nobody moves the clock here. The wait inside takeEvent passes the virtual time itself, so
    // the test takes no real second.
    EXPECT_EQ(host::now() - started, 1000u);

    // Idle with a 1 s timer: one wait a second, no more.
    int waits = virtual_host::displayState().waitCount;
    int ticks = 0;
    // The tick at 1000 is already taken, so the loop sees those at 2000, 3000 and so on up to
    // 11000, ten in all. Ten waits for them means that the module sleeps until the timer is due
    // and doesn't poll.
    while (host::now() - started < 11000) {
        ASSERT_TRUE(takeEvent(event, code));
        ticks += event.type == EVENT_TIMER ? 1 : 0;
        dispatchEvent(event);
    }
    EXPECT_EQ(ticks, 10);
    EXPECT_EQ(virtual_host::displayState().waitCount - waits, 10);
}

TEST_F(WindowTest, PeekRemoveTakesTheFirstMatchAndLeavesTheRestInOrder) {
    Window* other = child(1, Rect{0, 0, 10, 10}, BLUE);
    processAll();
    postEvent(main, EVENT_PROGRAM_FIRST, 1, 0);
    postEvent(main, EVENT_PEN_MOVE, 2, 0);
    postEvent(other, EVENT_PEN_DOWN, 3, 0);
    postEvent(main, EVENT_PEN_UP, 4, 0);
    postEvent(main, EVENT_PROGRAM_FIRST + 1, 5, 0);

    Event event;
    // The range leaves out event 1 and the window leaves out event 3, so two calls take 2 and 4
    // and the third finds nothing.
    ASSERT_TRUE(peekRemoveEvent(event, main, EVENT_POINTER_FIRST, EVENT_POINTER_LAST));
    EXPECT_EQ(event.first, 2u);
    ASSERT_TRUE(peekRemoveEvent(event, main, EVENT_POINTER_FIRST, EVENT_POINTER_LAST));
    EXPECT_EQ(event.first, 4u);
    EXPECT_FALSE(peekRemoveEvent(event, main, EVENT_POINTER_FIRST, EVENT_POINTER_LAST));
    // A null window matches any window, so the other window's pen event now comes out.
    ASSERT_TRUE(peekRemoveEvent(event, nullptr, EVENT_POINTER_FIRST, EVENT_POINTER_LAST));
    EXPECT_EQ(event.window, other);

    int code = 0;
    // What the peeks skipped is still queued in the order it was posted: 1, then 5.
    ASSERT_TRUE(takeEvent(event, code));
    EXPECT_EQ(event.first, 1u);
    ASSERT_TRUE(takeEvent(event, code));
    EXPECT_EQ(event.first, 5u);
}

TEST_F(WindowTest, PenDownCapturesMovesAndUpInClientCoordinates) {
    Window* pane = child(1, Rect{10, 20, 60, 70}, BLUE, STYLE_VISIBLE | STYLE_THIN_BORDER);
    processAll();
    recorded.clear();
    // The pen goes down inside the pane at (15, 25), which is (4, 4) from its client origin. The
    // move to (100, 100) lies outside but still goes to the pane, as (89, 79), and so does the
    // lift. That ends the capture, so the next press at (100, 100) reaches the main window.
    deliverPointer(EVENT_PEN_DOWN, 15, 25);
    deliverPointer(EVENT_PEN_MOVE, 100, 100);
    deliverPointer(EVENT_PEN_UP, 200, 30);
    deliverPointer(EVENT_PEN_DOWN, 100, 100);
    processAll();

    ASSERT_EQ(recorded.size(), 4u);
    struct Expected {
        Window* window;
        uint32_t type;
        int x, y;
    };
    // The border moves the client origin to (11, 21).
    Expected expected[] = {{pane, EVENT_PEN_DOWN, 4, 4}, {pane, EVENT_PEN_MOVE, 89, 79}, {pane, EVENT_PEN_UP, 189, 9},
                           {main, EVENT_PEN_DOWN, 100, 100}};
    for (size_t index = 0; index < 4; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(recorded[index].window, expected[index].window);
        EXPECT_EQ(recorded[index].type, expected[index].type);
        EXPECT_EQ(positionX(recorded[index].second), expected[index].x);
        EXPECT_EQ(positionY(recorded[index].second), expected[index].y);
    }
}

TEST_F(WindowTest, KeysGoToTheFocusAndTheQuitRequestBecomesTheQuitCommand) {
    Window* pane = child(1, Rect{0, 0, 10, 10}, BLUE);
    processAll();
    recorded.clear();
    setQuitCommand(40004);
    // No focus has been set yet, so the key goes to the main window.
    deliverKey(KEY_DOWN);
    setFocus(pane);
    deliverKey(KEY_SELECT);
    // The pane has the focus now, but the quit request still goes to the main window as a command
    // with the number set above.
    deliverQuitRequest();
    processAll();
    ASSERT_EQ(recorded.size(), 3u);
    EXPECT_EQ(recorded[0].window, main);
    EXPECT_EQ(recorded[0].first, KEY_DOWN);
    EXPECT_EQ(recorded[1].window, pane);
    EXPECT_EQ(recorded[1].first, KEY_SELECT);
    EXPECT_EQ(recorded[2].window, main);
    EXPECT_EQ(recorded[2].type, EVENT_COMMAND);
    EXPECT_EQ(commandIdentifier(recorded[2].first), 40004);
    EXPECT_EQ(notificationCode(recorded[2].first), 0);
}

TEST_F(WindowTest, EraseComesFirstOnlyWhenAskedAndInvalidAreasAccumulate) {
    processAll();
    recorded.clear();
    invalidate(main, nullptr, false);
    processAll();
    EXPECT_EQ(typesFor(main), std::vector<uint32_t>{EVENT_PAINT});

    recorded.clear();
    paintedAreas.clear();
    Rect first{10, 10, 20, 20};
    Rect second{30, 5, 40, 15};
    invalidate(main, &first, false);
    // One request with an erase is enough to erase for the whole paint. The two areas merge into
    // the smallest rectangle around both: 10 to 40 across and 5 to 20 down.
    invalidate(main, &second, true);
    processAll();
    EXPECT_EQ(typesFor(main), (std::vector<uint32_t>{EVENT_PAINT, EVENT_ERASE_BACKGROUND}));
    EXPECT_TRUE(eraseCameFirst);
    ASSERT_EQ(paintedAreas.size(), 1u);
    EXPECT_EQ(paintedAreas[0], (Rect{10, 5, 40, 20}));
}

TEST_F(WindowTest, ParentsAndLowerSiblingsNeverPaintOverVisibleWindowsAbove) {
    child(1, Rect{20, 20, 80, 80}, BLUE);
    // Overlaps the first child from 60 to 80 both ways, so (70, 70) shows which of the two is on
    // top.
    child(2, Rect{60, 60, 120, 120}, GREEN);  // created later: above the first
    processAll();
    EXPECT_PIXEL(10, 10, RED);
    EXPECT_PIXEL(30, 30, BLUE);
    EXPECT_PIXEL(70, 70, GREEN);
    EXPECT_PIXEL(100, 100, GREEN);

    // Only the two lower windows repaint. The green one gets no paint of its own, so a fill that
    // wasn't clipped would leave blue or red at (70, 70).
    invalidate(main, nullptr, true);
    invalidate(findChildWindow(main, 1), nullptr, true);
    processAll();
    EXPECT_PIXEL(30, 30, BLUE);
    EXPECT_PIXEL(70, 70, GREEN);
    EXPECT_PIXEL(150, 150, RED);
}

TEST_F(WindowTest, HidingUncoversTheParentAndDrawingOnAHiddenWindowChangesNothing) {
    Window* pane = child(1, Rect{20, 20, 80, 80}, BLUE);
    processAll();
    ASSERT_PIXEL(30, 30, BLUE);

    recorded.clear();
    paintedAreas.clear();
    showWindow(pane, false);
    processAll();
    EXPECT_EQ(typesFor(main), (std::vector<uint32_t>{EVENT_PAINT, EVENT_ERASE_BACKGROUND}));
    // Only the place the pane covered becomes invalid in the parent, not its whole client area.
    EXPECT_EQ(paintedAreas, std::vector<Rect>{(Rect{20, 20, 80, 80})});
    EXPECT_PIXEL(30, 30, RED);

    DrawContext* context = getWindowContext(pane);
    Brush* brush = createSolidBrush(GREEN);
    // The rectangle would cover (30, 30) if the window were shown; the pixel has to keep the
    // parent's red.
    fillRect(context, Rect{0, 0, 60, 60}, brush);
    deleteBrush(brush);
    releaseContext(context);
    EXPECT_PIXEL(30, 30, RED);

    recorded.clear();
    showWindow(pane, true);
    processAll();
    EXPECT_EQ(typesFor(pane), (std::vector<uint32_t>{EVENT_SHOW, EVENT_PAINT, EVENT_ERASE_BACKGROUND}));
    // Showing the pane again is its own affair: the parent lies beneath it and has nothing to
    // repaint.
    EXPECT_TRUE(typesFor(main).empty());
    EXPECT_PIXEL(30, 30, BLUE);
}

TEST_F(WindowTest, AThinBorderIsDrawnAndRedrawnWhenUncovered) {
    child(1, Rect{20, 20, 80, 80}, BLUE, STYLE_VISIBLE | STYLE_THIN_BORDER);
    Window* cover = child(2, Rect{70, 10, 120, 60}, GREEN);  // above the frame's right side
    processAll();
    EXPECT_PIXEL(20, 50, BLACK);
    // The right edge at 80 is exclusive, so the frame's last column is x = 79 and the client area
    // ends at 78.
    EXPECT_PIXEL(79, 70, BLACK);
    EXPECT_PIXEL(21, 50, BLUE);
    EXPECT_PIXEL(79, 30, GREEN);

    // The cover lay over three things at y = 30: the pane's client area at 78, its frame at 79 and
    // the main window at 100. Each must come back in its own colour.
    showWindow(cover, false);
    processAll();
    EXPECT_PIXEL(79, 30, BLACK);
    EXPECT_PIXEL(78, 30, BLUE);
    EXPECT_PIXEL(100, 30, RED);
}

TEST_F(WindowTest, DestroyTellsChildrenFirstAndDropsTheirEventsAndTimers) {
    Window* pane = child(1, Rect{20, 20, 80, 80}, BLUE);
    Window* inner = createWindow(TEST_CLASS, u"Test", STYLE_VISIBLE, Rect{0, 0, 5, 5}, pane, 3);
    processAll();
    // Both the timer and the posted event are still pending when their windows go, and neither may
    // be delivered afterwards.
    startTimer(inner, 1, 10);
    postEvent(pane, EVENT_PROGRAM_FIRST, 0, 0);
    recorded.clear();

    destroyWindow(pane);
    std::vector<Window*> destroyed;
    for (const Recorded& event : recorded) {
        if (event.type == EVENT_DESTROY) destroyed.push_back(event.window);
    }
    EXPECT_EQ(destroyed, (std::vector<Window*>{inner, pane}));
    EXPECT_FALSE(isWindow(pane));
    EXPECT_FALSE(isWindow(inner));
    EXPECT_EQ(findChildWindow(main, 1), nullptr);
    EXPECT_FALSE(postEvent(pane, EVENT_PROGRAM_FIRST, 0, 0));

    recorded.clear();
    // Moves well past the 10 ms at which the inner window's timer was due.
    virtual_host::advanceClock(50);
    processAll();
    EXPECT_EQ(typesFor(main), (std::vector<uint32_t>{EVENT_PAINT, EVENT_ERASE_BACKGROUND}));  // what the pane left
    // Counts the events of all windows, so a late timer or the posted event would show up here as
    // a third entry.
    EXPECT_EQ(recorded.size(), 2u);
    EXPECT_PIXEL(30, 30, RED);

    // The default handling of a close destroys.
    postEvent(main, EVENT_CLOSE, 0, 0);
    processAll();
    EXPECT_FALSE(isWindow(main));
}

TEST_F(WindowTest, TimersRestartStopAndFireOnceWhenLate) {
    processAll();
    auto ticks = [] {
        int count = 0;
        for (const Recorded& event : recorded) count += event.type == EVENT_TIMER ? 1 : 0;
        return count;
    };
    // Moves in steps of 10 ms and handles events after each, so that a timer fires at its due time
    // and not late.
    auto run = [&](uint32_t milliseconds) {
        for (uint32_t passed = 0; passed < milliseconds; passed += 10) {
            virtual_host::advanceClock(10);
            processAll();
        }
    };
    EXPECT_EQ(startTimer(main, 4, 100), 4);
    run(50);
    startTimer(main, 4, 100);  // restarts: due 100 ms from now
    // The restart at 50 moved the due time from 100 to 150. The clock now reads 110, so a tick
    // here would mean that the first start still counted.
    run(60);
    EXPECT_EQ(ticks(), 0);
    run(40);
    EXPECT_EQ(ticks(), 1);

    // The clock goes from 150 to 500 and passes the due times 250, 350 and 450, but only one tick
    // comes. The next is due a full period after that late one, at 600: nothing yet at 590, then a
    // tick.
    virtual_host::advanceClock(350);  // three and a half periods behind
    processAll();
    EXPECT_EQ(ticks(), 2);
    run(90);
    EXPECT_EQ(ticks(), 2);
    run(10);
    EXPECT_EQ(ticks(), 3);

    EXPECT_TRUE(stopTimer(main, 4));
    // The second stop finds no timer and says so.
    EXPECT_FALSE(stopTimer(main, 4));
    run(500);
    EXPECT_EQ(ticks(), 3);
}

TEST_F(WindowTest, ATopLevelWindowIsTheDisplayWindow) {
    // A reference to the host's live state, so the later checks see the changes without asking
    // again.
    const virtual_host::DisplayState& display = virtual_host::displayState();
    EXPECT_EQ(displayWindow(), main);
    EXPECT_EQ(display.title, "Test");
    EXPECT_TRUE(display.visible);
    // Both the class and the title have to match; the next line shows that the class alone is not
    // enough.
    EXPECT_EQ(findTopLevelWindow(TEST_CLASS, u"Test"), main);
    EXPECT_EQ(findTopLevelWindow(TEST_CLASS, u"Other"), nullptr);

    showWindow(main, false);
    EXPECT_FALSE(display.visible);
    int raises = display.raiseCount;
    postEvent(main, EVENT_REMOTE_RAISE, 0, 0);  // what another copy's raise request becomes
    processAll();
    EXPECT_TRUE(display.visible);
    EXPECT_EQ(display.raiseCount, raises + 1);
}

TEST_F(WindowTest, AnotherCopyRaisesThisWindowAndPostsToIt) {
    processAll();
    showWindow(main, false);
    // Cleared after hiding, because the loop below takes an empty record as a sign that nothing
    // has arrived yet.
    recorded.clear();
    // The variable is set for that one command only, so this process stays the first copy.
    std::string command = "RAVU_WINDOW_TEST_SECOND_COPY=1 " + std::filesystem::read_symlink("/proc/self/exe").string() +
                          " > /dev/null";
    // The second copy's exit status says which of its steps failed (see runAsSecondCopy).
    ASSERT_EQ(std::system(command.c_str()), 0);

    // The requests arrive on the listener's thread.
    const virtual_host::DisplayState& display = virtual_host::displayState();
    // Waits in real time, up to 300 times 10 ms, because the requests come from another thread and
    // moving the virtual clock would not bring them. It ends once an event is recorded and the
    // display is visible.
    for (int wait = 0; wait < 300 && (typesFor(main).empty() || !display.visible); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        processAll();
    }
    EXPECT_TRUE(display.visible);
    EXPECT_TRUE(isWindowVisible(main));
    std::vector<uint32_t> types = typesFor(main);
    EXPECT_NE(std::find(types.begin(), types.end(), EVENT_PRIVATE_CLOSE), types.end());
    // The second copy tried to post this event and the plain close as well; neither may arrive
    // here.
    EXPECT_EQ(std::find(types.begin(), types.end(), EVENT_PROGRAM_FIRST + 5), types.end());
    EXPECT_EQ(std::find(types.begin(), types.end(), EVENT_CLOSE), types.end());
}

// This program started again by the test above, as the second copy: it finds the first copy's
// window through the stand-in, is refused a window of the same class and title, raises the
// first copy's and posts to it: only the private close crosses. Answers 0, or the number of
// the step that failed.
int runAsSecondCopy() {
    Window* running = findTopLevelWindow(TEST_CLASS, u"Test");
    if (!running) return 1;
    if (createWindow(TEST_CLASS, u"Test", STYLE_VISIBLE, Rect{0, 0, 10, 10}, nullptr, 0) != nullptr) return 2;
    bringToFront(running);
    // Success is the failure here: an ordinary event must be refused between copies, and so must
    // the plain close below.
    if (postEvent(running, EVENT_PROGRAM_FIRST + 5, 0, 0)) return 3;
    if (postEvent(running, EVENT_CLOSE, 0, 0)) return 4;
    return postEvent(running, EVENT_PRIVATE_CLOSE, 0, 0) ? 0 : 5;
}

}  // namespace

int main(int argc, char** argv) {
    // Decided before the test framework starts. Otherwise the second copy would run the tests too,
    // and the one that launched it would start yet another copy.
    if (std::getenv("RAVU_WINDOW_TEST_SECOND_COPY")) return runAsSecondCopy();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
