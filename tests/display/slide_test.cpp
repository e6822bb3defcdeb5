// Pane fills and slides on the screen, and the pacing of the slide steps on the virtual clock.
#include "display/slide.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/app_state.h"
#include "platform/draw.h"
#include "platform/host.h"
#include "platform/system.h"
#include "platform/virtual/virtual_host.h"
#include "platform/window.h"
#include "tests/device.h"

namespace {

// Neither colour occurs in the stripes of makePane, which have red from 100 to 149 and no green or
// blue, so old content can't pass for a fill.
constexpr platform::Colour FILL{10, 20, 30};
constexpr platform::Colour MARK{200, 40, 40};
constexpr const char16_t* TEST_PANE_CLASS = u"Test Pane";
constexpr int TEST_PANE_ID = 99;

// Draws nothing itself, so what the tests put into the pane isn't painted over by a handler of its
// own.
intptr_t testPaneHandler(platform::Window* window, uint32_t type, uintptr_t first, intptr_t second) {
    return platform::defaultHandler(window, type, first, second);
}

// A pane of the given width in the body below the LCD, striped so that every column differs
// from the fill colour.
platform::Window* makePane(int width) {
    platform::registerWindowClass(platform::WindowClass{TEST_PANE_CLASS, testPaneHandler, nullptr});
    platform::Window* pane = platform::createWindow(TEST_PANE_CLASS, u"Ravu", platform::STYLE_VISIBLE,
                                                    platform::Rect{10, 140, 10 + width, 150}, appState.mainWindow, TEST_PANE_ID);
    // Lets the new window's pending messages run first; a later background erase could wipe out
    // the stripes.
    device::settle();
    platform::DrawContext* context = platform::getWindowContext(pane);
    for (int x = 0; x < width; ++x) {
        // Red rises by one a column and repeats after 50, so in the 21 pixel pane filmed below no
        // two columns are alike and a shift by a wrong distance shows.
        for (int y = 0; y < 10; ++y) platform::setPixel(context, x, y, platform::Colour{uint8_t(100 + x % 50), 0, 0});
    }
    platform::releaseContext(context);
    return pane;
}

// Every pixel of the rectangle (screen pixels) in the colour.
int pixelsNotIn(const platform::Rect& rect, platform::Colour colour) {
    int wrong = 0;
    for (int y = rect.top; y < rect.bottom; ++y) {
        for (int x = rect.left; x < rect.right; ++x) wrong += device::pixel(x, y) != colour;
    }
    return wrong;
}

// The virtual clock moves during the slide only when the pacing sleeps, so at one millisecond a
// step the ticks passed are the number of steps.
uint32_t slideTime(platform::Window* pane, SlideDirection direction) {
    uint32_t before = platform::tickCount();
    slidePane(pane, direction, FILL);
    return platform::tickCount() - before;
}

TEST(SlidePane, TheListPaneTakes37StepsEitherWayAndEndsFilled) {
    for (SlideDirection direction : {SlideDirection::Left, SlideDirection::Right}) {
        ASSERT_TRUE(device::start());
        // Pixels just outside the pane, read again after each start, to show that the slide
        // doesn't spill over its edges.
        platform::Colour besideLeft = device::pixel(39, 50);
        platform::Colour besideRight = device::pixel(191, 50);
        platform::Colour below = device::pixel(100, 136);
        EXPECT_EQ(slideTime(paneWindow(PANE_LIST), direction), 37u) << "one millisecond a step";
        EXPECT_EQ(pixelsNotIn(LIST_PANE_RECT, FILL), 0);
        EXPECT_EQ(device::pixel(39, 50), besideLeft);
        EXPECT_EQ(device::pixel(191, 50), besideRight);
        EXPECT_EQ(device::pixel(100, 136), below);
    }
}

TEST(SlidePane, StepCountsFollowTheWidth) {
    struct WidthCase {
        int width;
        uint32_t steps;
    };
    // The count is (width - 1) / 4, rounded down: 160 gives 39, 9 gives 2, 8 gives 1. The pairs 9
    // and 8, and 5 and 4, stand on either side of a change.
    const WidthCase cases[] = {{160, 39}, {151, 37}, {9, 2}, {8, 1}, {5, 1}, {4, 0}, {3, 0}, {1, 0}};
    for (const WidthCase& widthCase : cases) {
        for (SlideDirection direction : {SlideDirection::Left, SlideDirection::Right}) {
            ASSERT_TRUE(device::start());
            platform::Window* pane = makePane(widthCase.width);
            EXPECT_EQ(slideTime(pane, direction), widthCase.steps) << widthCase.width << " pixels";
            // Holds for widths of 4 or less too, where no step is taken and the pane must still
            // end filled.
            EXPECT_EQ(pixelsNotIn(platform::Rect{10, 140, 10 + widthCase.width, 150}, FILL), 0) << widthCase.width << " pixels";
            EXPECT_PIXEL(10 + widthCase.width, 145, BODY_COLOUR_CLASSIC);
            EXPECT_PIXEL(9, 145, BODY_COLOUR_CLASSIC);
        }
    }
}

// A film of one row of the pane, a frame at each step: the virtual host mixes audio on every
// move of its clock, and the pacing's sleep after each copy moves it.
struct Film {
    int top = 0;
    int left = 0;
    int width = 0;
    std::vector<std::vector<platform::Colour>> frames;
};
// Shared with filmFrame, which ignores its context argument; it must be set before the audio
// output opens.
Film film;

void filmFrame(void*, int16_t* samples, int frameCount) {
    // Silence for two channels, hence two samples a frame.
    std::fill(samples, samples + 2 * frameCount, int16_t(0));
    std::vector<platform::Colour> row;
    for (int x = 0; x < film.width; ++x) row.push_back(device::pixel(film.left + x, film.top));
    film.frames.push_back(row);
}

TEST(SlidePane, EachStepMovesTheOldContentFourPixelsAndLeavesTheFillBehind) {
    for (SlideDirection direction : {SlideDirection::Left, SlideDirection::Right}) {
        ASSERT_TRUE(device::start());
        const int width = 21;
        platform::Window* pane = makePane(width);
        std::vector<platform::Colour> original;
        for (int x = 0; x < width; ++x) original.push_back(device::pixel(10 + x, 145));

        film = Film{145, 10, width, {}};
        platform::host::AudioFormat obtained;
        ASSERT_TRUE(platform::host::openAudioOutput(platform::host::AudioFormat{48000, 2, 1024}, filmFrame, nullptr, obtained));
        slidePane(pane, direction, FILL);
        // Closed straight after the slide, so later moves of the clock add no frames.
        platform::host::closeAudioOutput();

        const bool left = direction == SlideDirection::Left;
        // A width of 21 gives (21 - 1) / 4 = 5 steps, each with one sleep and so one frame.
        ASSERT_EQ(film.frames.size(), 5u) << (left ? "left" : "right");
        for (int step = 1; step <= 5; ++step) {
            for (int x = 0; x < width; ++x) {
                // The source column of the content now at x; the strip of the fill came in first.
                int source = left ? x + 4 * step : x - 4 * step;
                // The four columns at the incoming edge are filled before the first move, so their
                // old content never shows. Sliding left, step 1 keeps columns 0 to 12, from old
                // columns 4 to 16, and the other eight are fill. At step 4 only column 0 is old,
                // from column 16; at step 5 none is.
                bool old = left ? source < width - 4 : source >= 4;
                platform::Colour expected = old ? original[size_t(source)] : FILL;
                EXPECT_EQ(film.frames[size_t(step - 1)][size_t(x)], expected)
                    << (left ? "left" : "right") << ", step " << step << ", column " << x;
            }
        }
    }
}

TEST(FillPane, FillsTheRectangleOrTheWholePaneAndNothingElse) {
    ASSERT_TRUE(device::start());
    platform::Window* pane = makePane(20);
    // In pane coordinates; with the pane at (10, 140) it covers columns 12 to 16 and rows 143 to
    // 147 of the screen. The four points checked lie one pixel beyond each side.
    platform::Rect inside{2, 3, 7, 8};
    fillPane(pane, MARK, &inside);
    EXPECT_EQ(pixelsNotIn(platform::Rect{12, 143, 17, 148}, MARK), 0);
    EXPECT_NE(device::pixel(11, 145), MARK);
    EXPECT_NE(device::pixel(17, 145), MARK);
    EXPECT_NE(device::pixel(14, 142), MARK);
    EXPECT_NE(device::pixel(14, 148), MARK);

    // Without a rectangle the whole pane is filled, the marked part included.
    fillPane(pane, FILL);
    EXPECT_EQ(pixelsNotIn(platform::Rect{10, 140, 30, 150}, FILL), 0);
    EXPECT_PIXEL(30, 145, BODY_COLOUR_CLASSIC);
    EXPECT_PIXEL(9, 145, BODY_COLOUR_CLASSIC);
}

TEST(PaceFrame, SleepsWhatIsLeftOfTheBudget) {
    ASSERT_TRUE(device::start());
    struct PaceCase {
        uint32_t budget;
        uint32_t stepTakes;
        uint32_t slept;
    };
    // The sleep is the budget less the time the step took. Steps of 20 and 35 against a budget of
    // 20 must give none: an unsigned 20 - 35 would wrap round to a huge sleep.
    const PaceCase cases[] = {{1, 0, 1}, {20, 0, 20}, {20, 5, 15}, {20, 19, 1}, {20, 20, 0}, {20, 35, 0}, {0, 0, 0}};
    for (const PaceCase& paceCase : cases) {
        paceFrame(paceCase.budget, PacePhase::BeginStep);
        platform::virtual_host::advanceClock(paceCase.stepTakes);
        uint32_t before = platform::tickCount();
        paceFrame(999, PacePhase::EndStep);  // the budget counts only when a step begins
        EXPECT_EQ(platform::tickCount() - before, paceCase.slept) << "budget " << paceCase.budget << ", step " << paceCase.stepTakes;
    }
}

TEST(PaceFrame, ATickCounterWrapStillGivesTheElapsedTime) {
    ASSERT_TRUE(device::start());
    // Four ticks from UINT32_MAX - 2 wrap round to 1. The unsigned difference is still 4, which
    // leaves 6 of the budget of 10, and the sleep ends at tick 7.
    platform::virtual_host::setClock(UINT32_MAX - 2);
    paceFrame(10, PacePhase::BeginStep);
    platform::virtual_host::advanceClock(4);
    EXPECT_EQ(platform::tickCount(), 1u);
    paceFrame(10, PacePhase::EndStep);
    EXPECT_EQ(platform::tickCount(), 7u);
}

TEST(PaceFrame, OtherPhasesDoNothing) {
    ASSERT_TRUE(device::start());
    paceFrame(50, PacePhase::BeginStep);
    // A copy, to compare with the pacer afterwards. The calls pass a budget of 5 instead of 50, so
    // storing it would show, and a sleep would move the clock.
    FramePacer begun = appState.pacer;
    uint32_t before = platform::tickCount();
    for (int phase : {-1, 2, 7}) paceFrame(5, PacePhase(phase));
    EXPECT_EQ(platform::tickCount(), before);
    EXPECT_EQ(appState.pacer.budgetMs, begun.budgetMs);
    EXPECT_EQ(appState.pacer.startTick, begun.startTick);
}

}  // namespace
