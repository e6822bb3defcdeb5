// Drawing through window contexts on the virtual host's framebuffer: fills, copies, pictures,
// polylines and text, each checked pixel by pixel against what must and must not change.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/draw.h"
#include "platform/draw_internal.h"
#include "platform/resources.h"
#include "platform/virtual/virtual_host.h"
#include "platform/window.h"
#include "tests/device.h"

namespace {

using platform::Colour;
using platform::Point;
using platform::Rect;

// The backdrop that SetUp paints over the whole display. A pixel still in this colour counts as
// untouched, so no test may draw with it.
constexpr Colour BASE{10, 20, 30};
constexpr Colour RED{255, 0, 0};
// The background set behind text. It differs from BASE and RED, so boxOf can find a text cell by
// this colour alone.
constexpr Colour LCD{198, 220, 202};
// The list pane's place: a child of the full-screen window.
constexpr Rect PANE{40, 28, 191, 136};
constexpr const char16_t* CLASS_NAME = u"Draw Test Window";

// Copies the framebuffer rather than keeping the pointer, because later drawing changes the pixels
// behind it. A test takes the copy first, edits in the changes it expects, and compares
// afterwards.
std::vector<uint32_t> snapshot() {
    const uint32_t* pixels = platform::framebuffer();
    return std::vector<uint32_t>(pixels, pixels + platform::DISPLAY_WIDTH * platform::DISPLAY_HEIGHT);
}

// Rows lie one after another, so display pixel (40, 28) is element 28 * 240 + 40 = 6760. There is
// no range check; callers pass display coordinates, not pane coordinates. Tests that write into a
// snapshot use the literal 240 for the same step, so they rely on DISPLAY_WIDTH being 240.
uint32_t at(const std::vector<uint32_t>& pixels, int x, int y) { return pixels[size_t(y * platform::DISPLAY_WIDTH + x)]; }

// Compares the framebuffer with `expected`, reporting the first few differences.
::testing::AssertionResult framebufferIs(const std::vector<uint32_t>& expected) {
    std::vector<uint32_t> actual = snapshot();
    int differences = 0;
    std::string report;
    for (int y = 0; y < platform::DISPLAY_HEIGHT; ++y) {
        for (int x = 0; x < platform::DISPLAY_WIDTH; ++x) {
            if (at(actual, x, y) == at(expected, x, y)) continue;
            // Every difference is counted but only five are described, which keeps the message
            // short when a whole fill is wrong.
            if (++differences <= 5) {
                char line[96];
                std::snprintf(line, sizeof line, " (%d,%d) is %06X, not %06X;", x, y, at(actual, x, y), at(expected, x, y));
                report += line;
            }
        }
    }
    if (differences == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differences << " pixels differ:" << report;
}

// The box around every pixel of the given colour, in display coordinates; empty when none.
Rect boxOf(uint32_t pixel) {
    // Starts inside out, with left and top at the far edges and right and bottom at 0, so the
    // first match sets all four sides. A single match at (50, 33) gives {50, 33, 51, 34}: right
    // and bottom lie one past the last pixel.
    Rect box{platform::DISPLAY_WIDTH, platform::DISPLAY_HEIGHT, 0, 0};
    for (int y = 0; y < platform::DISPLAY_HEIGHT; ++y) {
        for (int x = 0; x < platform::DISPLAY_WIDTH; ++x) {
            if (platform::framebufferPixel(x, y) != pixel) continue;
            box = Rect{std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1), std::max(box.bottom, y + 1)};
        }
    }
    // Without a match the box is still inside out. It is turned into a plain zero rectangle so
    // that a caller can compare the result with Rect{}.
    return box.isEmpty() ? Rect{} : box;
}

// Gives each test a full-screen window, a child pane inside it, and a context on the pane, over a
// display filled with BASE. Tests draw in pane coordinates and check in display coordinates, so
// expected positions have PANE.left and PANE.top added.
class DrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        device::usePrivateRuntimeFolder();
        // Reset here as well as in TearDown, so that a test does not depend on what ran before it
        // in the same process.
        platform::resetWindows();
        platform::resetDrawing();
        ASSERT_TRUE(platform::registerWindowClass(platform::WindowClass{CLASS_NAME, platform::defaultHandler, nullptr}));
        // The title's last letter comes from the process id: id 1234 gives 1234 % 26 = 12 and so
        // "Draw M". Test processes running side by side thus mostly get different titles, though
        // ids a multiple of 26 apart share one.
        std::u16string title = u"Draw " + std::u16string(1, char16_t(u'A' + getpid() % 26));
        main = platform::createWindow(CLASS_NAME, title.c_str(), platform::STYLE_VISIBLE, Rect{0, 0, 240, 320}, nullptr, 0);
        ASSERT_NE(main, nullptr);
        pane = platform::createWindow(CLASS_NAME, u"", platform::STYLE_VISIBLE, PANE, main, 1);
        ASSERT_NE(pane, nullptr);
        // Comes after both windows exist, so anything their creation painted is covered. It fills
        // the display directly, including the part under the pane, which the parent's own context
        // would leave out.
        platform::fillDisplayRect(Rect{0, 0, 240, 320}, BASE);
        context = platform::getWindowContext(pane);
        ASSERT_NE(context, nullptr);
    }
    void TearDown() override {
        // Must come before the resets below, while the framebuffer still holds what the failed
        // test drew. The picture is named after the test, as in
        // DrawTest.TabsMoveToTheNextStop.png.
        if (HasFailure()) {
            const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
            platform::virtual_host::writeFramebufferPng(std::string(info->test_suite_name()) + "." + info->name() + ".png");
        }
        // The context belongs to the pane, so it is given back before the windows go. gtest runs
        // TearDown even when an ASSERT stopped SetUp, so the context can still be null here.
        platform::releaseContext(context);
        platform::resetWindows();
        platform::resetDrawing();
    }
    // Every display pixel its own colour, so that a copy shows where each pixel came from.
    void paintPattern() {
        platform::DrawContext* screen = platform::getScreenContext();
        for (int y = 0; y < platform::DISPLAY_HEIGHT; ++y) {
            // Red holds x, which stays below 240. Green holds the low byte of y and blue the rest,
            // since y runs to 319: (5, 300) becomes {5, 44, 1} and (5, 44) becomes {5, 44, 0}.
            // Without blue, rows 256 apart would look alike.
            for (int x = 0; x < platform::DISPLAY_WIDTH; ++x) platform::setPixel(screen, x, y, Colour{uint8_t(x), uint8_t(y), uint8_t(y >> 8)});
        }
        platform::releaseContext(screen);
    }
    platform::Window* main = nullptr;
    platform::Window* pane = nullptr;
    platform::DrawContext* context = nullptr;
};

TEST_F(DrawTest, FillInAPaneTouchesNoPixelOutsideIt) {
    platform::Brush* red = platform::createSolidBrush(RED);
    std::vector<uint32_t> expected = snapshot();
    // The rectangle is in pane coordinates with right and bottom left out: 10 by 25 pixels, at
    // columns 50 to 59 and rows 33 to 57 of the display.
    platform::fillRect(context, Rect{10, 5, 20, 30}, red);
    for (int y = PANE.top + 5; y < PANE.top + 30; ++y) {
        for (int x = PANE.left + 10; x < PANE.left + 20; ++x) expected[size_t(y * 240 + x)] = platform::pixelOf(RED);
    }
    EXPECT_TRUE(framebufferIs(expected));

    // A fill far larger than the pane covers exactly the pane.
    platform::fillRect(context, Rect{-100, -100, 1000, 1000}, red);
    // boxOf gives the outer bounds of the red over the whole display, so one red pixel outside the
    // pane would widen the box and fail the comparison.
    EXPECT_EQ(boxOf(platform::pixelOf(RED)), PANE);

    // A painting context draws only on the invalid area it was given.
    platform::fillDisplayRect(Rect{0, 0, 240, 320}, BASE);
    // The clip is in pane coordinates and is itself cut to the pane, which is 151 by 108. From
    // (100, 90) that leaves 51 by 18 pixels, at columns 140 to 190 and rows 118 to 135 of the
    // display.
    platform::DrawContext* painting = platform::getWindowContextClipped(pane, Rect{100, 90, 200, 200});
    platform::fillRect(painting, Rect{0, 0, 1000, 1000}, red);
    EXPECT_EQ(boxOf(platform::pixelOf(RED)), (Rect{PANE.left + 100, PANE.top + 90, PANE.right, PANE.bottom}));
    platform::releaseContext(painting);
    platform::deleteBrush(red);
}

TEST_F(DrawTest, ParentDrawsAroundItsVisibleChildAndHiddenWindowsDrawNothing) {
    platform::Brush* red = platform::createSolidBrush(RED);
    platform::DrawContext* parent = platform::getWindowContext(main);
    platform::fillRect(parent, Rect{0, 0, 240, 320}, red);
    // The pairs of checks sit on either side of the pane's edge: its first and last pixels keep
    // the backdrop, while the neighbours just left and right of it take the parent's fill.
    EXPECT_EQ(platform::framebufferPixel(PANE.left, PANE.top), platform::pixelOf(BASE));
    EXPECT_EQ(platform::framebufferPixel(PANE.right - 1, PANE.bottom - 1), platform::pixelOf(BASE));
    EXPECT_EQ(platform::framebufferPixel(PANE.left - 1, PANE.top), platform::pixelOf(RED));
    EXPECT_EQ(platform::framebufferPixel(PANE.right, PANE.bottom - 1), platform::pixelOf(RED));

    platform::fillDisplayRect(Rect{0, 0, 240, 320}, BASE);
    platform::hideWindow(pane);
    // Filled once more after hiding, so that nothing the hiding itself may paint ends up in the
    // snapshot below.
    platform::fillDisplayRect(Rect{0, 0, 240, 320}, BASE);
    std::vector<uint32_t> before = snapshot();
    platform::Point line[] = {{0, 0}, {50, 50}};
    // The context was obtained while the pane was still visible. Visibility therefore has to count
    // at the time of drawing, not only when a context is handed out.
    platform::fillRect(context, Rect{0, 0, 50, 50}, red);
    platform::drawPolyline(context, line, 2);
    platform::drawText(context, u"hidden", Rect{0, 0, 100, 20}, 0);
    EXPECT_TRUE(framebufferIs(before));
    platform::releaseContext(parent);
    platform::deleteBrush(red);
}

TEST_F(DrawTest, OverlappingCopiesInEveryDirection) {
    struct Shift {
        int dx, dy;
    };
    // Left and right are the slides; up and down check that rows are taken in the right order.
    const Shift shifts[] = {{-4, 0}, {4, 0}, {0, -3}, {0, 3}, {-1, 1}, {5, -2}};
    for (const Shift& shift : shifts) {
        // Painted afresh for each shift; otherwise the copies would add up and a pixel's colour
        // would no longer tell its place.
        paintPattern();
        std::vector<uint32_t> before = snapshot();
        // The block that stays within the pane, moved by the shift.
        int width = PANE.width() - (shift.dx < 0 ? -shift.dx : shift.dx);
        int height = PANE.height() - (shift.dy < 0 ? -shift.dy : shift.dy);
        // A negative shift starts the source that far in, so the destination starts at 0. For dx =
        // -4 the source begins at 4 and is 151 - 4 = 147 wide; for dx = 5 it begins at 0, lands at
        // 5 and is 146 wide. Both blocks stay within the pane, so clipping plays no part here.
        int sourceX = shift.dx < 0 ? -shift.dx : 0;
        int sourceY = shift.dy < 0 ? -shift.dy : 0;
        // The destination comes first, then the size, then the source. Source and destination
        // overlap for all these shifts, so a copy made in the wrong order would read pixels it had
        // already overwritten.
        EXPECT_TRUE(platform::copyPixels(context, sourceX + shift.dx, sourceY + shift.dy, width, height, sourceX, sourceY));
        std::vector<uint32_t> expected = before;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                int fromX = PANE.left + sourceX + x;
                int fromY = PANE.top + sourceY + y;
                // Reads from the untouched snapshot and writes to the other one, so the expected
                // result is free of any overlap effect.
                expected[size_t((fromY + shift.dy) * 240 + fromX + shift.dx)] = at(before, fromX, fromY);
            }
        }
        EXPECT_TRUE(framebufferIs(expected)) << "shift " << shift.dx << "," << shift.dy;
    }
}

TEST_F(DrawTest, CopyAroundAVisibleChildLeavesTheChildAlone) {
    paintPattern();
    std::vector<uint32_t> before = snapshot();
    platform::DrawContext* parent = platform::getWindowContext(main);
    // Move a band crossing the pane down by 10: the parent's own pixels move, the pane's stay.
    EXPECT_TRUE(platform::copyPixels(parent, 0, 30, 240, 120, 0, 20));
    std::vector<uint32_t> expected = before;
    for (int y = 30; y < 150; ++y) {
        for (int x = 0; x < 240; ++x) {
            // Only the destination is tested against the pane. Rows 136 to 145 below the pane take
            // their pixels from rows 126 to 135, which lie inside it, so the pane's pixels do
            // serve as a source.
            if (!PANE.contains(x, y)) expected[size_t(y * 240 + x)] = at(before, x, y - 10);
        }
    }
    EXPECT_TRUE(framebufferIs(expected));
    platform::releaseContext(parent);
}

TEST_F(DrawTest, PicturesAreDrawnWholeWithWhiteTransparentAndClipped) {
    // A 24-bit 2 x 2 picture, bottom-up: top row white, red; bottom row green, white.
    const uint8_t bmp[] = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0,
                           0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                           0, 255, 0, 255, 255, 255, 0, 0,   // bottom row: green, white, padding
                           255, 255, 255, 0, 0, 255, 0, 0};  // top row: white, red, padding
    // In this format a pixel is stored as blue, green, red, so 0, 0, 255 is red. A row of 2 pixels
    // takes 6 bytes and is padded to 8, which makes 54 bytes of headers plus 16 of pixels, the 70
    // given at the front.
    platform::Picture* picture = platform::decodeBmp(bmp, sizeof bmp);
    ASSERT_NE(picture, nullptr);
    std::vector<uint32_t> expected = snapshot();
    // The two white pixels, at (3, 4) and (4, 5), must leave the backdrop showing. Only red at (4,
    // 4) and green at (3, 5) are expected to change.
    platform::drawPicture(context, picture, 3, 4);
    expected[size_t((PANE.top + 4) * 240 + PANE.left + 4)] = 0xFF0000;
    expected[size_t((PANE.top + 5) * 240 + PANE.left + 3)] = 0x00FF00;
    EXPECT_TRUE(framebufferIs(expected));

    // Hanging over the pane's top-left corner: only its bottom-right pixel would show, and it is white.
    std::vector<uint32_t> before = snapshot();
    platform::drawPicture(context, picture, -1, -1);
    EXPECT_TRUE(framebufferIs(before));
    platform::drawPicture(context, picture, -1, 0);  // its red pixel lands on the pane's corner
    before[size_t(PANE.top * 240 + PANE.left)] = 0xFF0000;
    EXPECT_TRUE(framebufferIs(before));
    platform::deletePicture(picture);
}

TEST_F(DrawTest, PolylinesLeaveOutEachSegmentsEndPoint) {
    std::vector<uint32_t> expected = snapshot();
    // Takes pane coordinates and enters the pixel into the expected picture, which is captured by
    // reference so that marks from all the shapes gather in it.
    auto mark = [&](int x, int y, Colour colour) { expected[size_t((PANE.top + y) * 240 + PANE.left + x)] = platform::pixelOf(colour); };

    Point open[] = {{2, 2}, {6, 2}, {6, 5}};  // right, then down; (6, 5) is left out
    platform::drawPolyline(context, open, 3);
    // The first segment covers x = 2 to 5. The corner (6, 2) belongs to the second, which covers y
    // = 2 to 4. No pen was set yet, so black is what a new context draws with.
    for (int x = 2; x < 6; ++x) mark(x, 2, platform::BLACK);
    for (int y = 2; y < 5; ++y) mark(6, y, platform::BLACK);

    // The pen stays red for the rest of the test, so the box and the clipped line below are
    // expected in red too.
    platform::setPenColour(context, RED);
    Point diagonal[] = {{10, 10}, {13, 13}};
    platform::drawPolyline(context, diagonal, 2);
    for (int i = 0; i < 3; ++i) mark(10 + i, 10 + i, RED);

    // A closed box: every corner drawn once by the segment that starts there.
    Point box[] = {{20, 20}, {24, 20}, {24, 23}, {20, 23}, {20, 20}};
    platform::drawPolyline(context, box, 5);
    // These loops include both ends, unlike those for the open line, because the closing point
    // equals the first and leaves no corner out. Marking a corner twice does no harm.
    for (int x = 20; x <= 24; ++x) {
        mark(x, 20, RED);
        mark(x, 23, RED);
    }
    for (int y = 20; y <= 23; ++y) {
        mark(20, y, RED);
        mark(24, y, RED);
    }
    // Reaching out of the pane: clipped, nothing drawn outside.
    Point outward[] = {{-5, 1}, {3, 1}};
    platform::drawPolyline(context, outward, 2);
    // x = -5 to -1 falls to the clip and x = 3 is the end point left out, so three pixels remain.
    for (int x = 0; x < 3; ++x) mark(x, 1, RED);
    // One comparison after all four shapes: a stray pixel from an earlier one is still there to be
    // found.
    EXPECT_TRUE(framebufferIs(expected));
}

TEST_F(DrawTest, OpaqueTextCoversOnlyItsOwnCellWherePlaced) {
    platform::setTextBackgroundColour(context, LCD);
    const Rect rect{10, 10, 140, 50};
    std::u16string text = u"Menu";
    // Measured with the same context that draws, so the expected places follow whatever font is
    // selected instead of fixed numbers.
    platform::Size extent = platform::textExtent(context, text);
    ASSERT_GT(extent.width, 0);
    ASSERT_EQ(extent.height, platform::fontCellHeight(context));
    struct Placement {
        uint32_t flags;
        int left, top;  // of the cell, pane coordinates
    };
    // The rectangle is 130 by 40. A text 30 wide and 13 high would start at x = 10 + (130 - 30) /
    // 2 = 60 when centred and at 140 - 30 = 110 on the right; on a single line its top would be 50
    // - 13 = 37 at the bottom and 10 + (40 - 13) / 2 = 23 in the middle. Without the single-line
    // flag the vertical flags change nothing and the top stays at 10.
    const Placement placements[] = {
        {platform::TEXT_LEFT, rect.left, rect.top},
        {platform::TEXT_CENTRE, rect.left + (rect.width() - extent.width) / 2, rect.top},
        {platform::TEXT_RIGHT, rect.right - extent.width, rect.top},
        {platform::TEXT_RIGHT | platform::TEXT_BOTTOM | platform::TEXT_SINGLE_LINE, rect.right - extent.width, rect.bottom - extent.height},
        {platform::TEXT_CENTRE | platform::TEXT_VERTICAL_CENTRE | platform::TEXT_SINGLE_LINE, rect.left + (rect.width() - extent.width) / 2,
         rect.top + (rect.height() - extent.height) / 2},
        {platform::TEXT_CENTRE | platform::TEXT_VERTICAL_CENTRE, rect.left + (rect.width() - extent.width) / 2, rect.top},
        {platform::TEXT_BOTTOM, rect.left, rect.top},  // bottom only counts on a single line
    };
    for (const Placement& placement : placements) {
        // Wipes the previous placement, since boxOf searches the whole display and would join both
        // cells into one box.
        platform::fillDisplayRect(Rect{0, 0, 240, 320}, BASE);
        // The answer is the height of the text itself, the same for all placements, not the
        // position of its lower edge.
        EXPECT_EQ(platform::drawText(context, text, rect, placement.flags), extent.height);
        Rect cell{PANE.left + placement.left, PANE.top + placement.top, PANE.left + placement.left + extent.width,
                  PANE.top + placement.top + extent.height};
        // The background fills the cell wherever the glyphs leave it, and nothing beyond it.
        Rect background = boxOf(platform::pixelOf(LCD));
        EXPECT_EQ(background, cell) << "flags " << placement.flags;
        bool inked = false;
        for (int y = 0; y < 320; ++y) {
            for (int x = 0; x < 240; ++x) {
                uint32_t pixel = platform::framebufferPixel(x, y);
                if (!cell.contains(x, y)) {
                    // ASSERT rather than EXPECT, so a misplaced text ends the test at its first
                    // stray pixel instead of reporting thousands.
                    ASSERT_EQ(pixel, platform::pixelOf(BASE)) << "flags " << placement.flags << " at " << x << "," << y;
                } else if (pixel != platform::pixelOf(LCD)) {
                    // Whatever is not background inside the cell counts as ink, whichever colour
                    // the glyphs have. This catches a cell that was filled but got no letters.
                    inked = true;
                }
            }
        }
        EXPECT_TRUE(inked) << "flags " << placement.flags;
    }
}

TEST_F(DrawTest, ShorterTextOverALongerOneLeavesTheOldEnds) {
    platform::setTextBackgroundColour(context, LCD);
    const Rect rect{0, 0, 151, 20};
    platform::drawText(context, u"A much longer old title", rect, platform::TEXT_CENTRE);
    // Taken between the two draws, so it holds the long title alone as the reference for what must
    // survive.
    std::vector<uint32_t> old = snapshot();
    platform::Size shortExtent = platform::textExtent(context, u"New");
    platform::drawText(context, u"New", rect, platform::TEXT_CENTRE);
    // Centring works on the new text's own width: if "New" were 21 wide, its cell would start at
    // 40 + (151 - 21) / 2 = 105.
    int newLeft = PANE.left + (rect.width() - shortExtent.width) / 2;
    Rect newCell{newLeft, PANE.top, newLeft + shortExtent.width, PANE.top + shortExtent.height};
    int oldInkLeft = 0;
    for (int y = 0; y < 320; ++y) {
        for (int x = 0; x < 240; ++x) {
            if (newCell.contains(x, y)) continue;
            ASSERT_EQ(platform::framebufferPixel(x, y), at(old, x, y)) << x << "," << y;
            // Counts glyph pixels of the old title to the left of the new cell, leaving out its
            // background and the backdrop. The count shows that there was something to preserve;
            // otherwise the comparison above could pass with nothing left over.
            if (y < PANE.top + shortExtent.height && x < newCell.left && at(old, x, y) != platform::pixelOf(LCD) &&
                at(old, x, y) != platform::pixelOf(BASE)) {
                ++oldInkLeft;
            }
        }
    }
    EXPECT_GT(oldInkLeft, 0) << "the old title's left end should still show";
}

TEST_F(DrawTest, TextIsClippedToItsRectangle) {
    // Without a filled background the only pixels that can change are those of the glyphs, so any
    // change inside the rectangle is ink.
    platform::setTextBackgroundMode(context, platform::BackgroundMode::Transparent);
    const Rect rect{5, 5, 25, 12};  // narrower and lower than the text
    platform::drawText(context, u"Wide text that does not fit", rect, platform::TEXT_LEFT);
    bool inked = false;
    for (int y = 0; y < 320; ++y) {
        for (int x = 0; x < 240; ++x) {
            // The rectangle is 20 by 7 in pane coordinates; moved by the pane's origin it covers
            // columns 45 to 64 and rows 33 to 39 of the display.
            bool inside = platform::offsetRect(rect, PANE.left, PANE.top).contains(x, y);
            uint32_t pixel = platform::framebufferPixel(x, y);
            if (!inside) {
                ASSERT_EQ(pixel, platform::pixelOf(BASE)) << x << "," << y;
            }
            if (inside && pixel != platform::pixelOf(BASE)) inked = true;
        }
    }
    EXPECT_TRUE(inked);
}

TEST_F(DrawTest, TabsMoveToTheNextStop) {
    platform::setTextBackgroundColour(context, LCD);
    int bWidth = platform::textExtent(context, u"b").width;
    int xWidth = platform::textExtent(context, u"xxxxxx").width;
    int height = platform::fontCellHeight(context);
    // drawTextAt: stops every 40 pixels from where the text starts.
    platform::drawTextAt(context, 3, 2, u"a\tb", 40);
    EXPECT_EQ(boxOf(platform::pixelOf(LCD)), (Rect{PANE.left + 3, PANE.top + 2, PANE.left + 43 + bWidth, PANE.top + 2 + height}));
    platform::fillDisplayRect(Rect{0, 0, 240, 320}, BASE);
    platform::drawTextAt(context, 0, 0, u"xxxxxx\tb", 10);  // the tab goes to the stop after the text
    // The first stop strictly beyond the text: a width of 36 gives 40, and a width of exactly 40
    // gives 50, so the tab moves on even when the text ends on a stop.
    int stop = (xWidth / 10 + 1) * 10;
    EXPECT_EQ(boxOf(platform::pixelOf(LCD)), (Rect{PANE.left, PANE.top, PANE.left + stop + bWidth, PANE.top + height}));

    // drawText expands to eight average character widths only when asked.
    platform::fillDisplayRect(Rect{0, 0, 240, 320}, BASE);
    int eight = 8 * platform::averageCharWidth(context);
    platform::drawText(context, u"a\tb", Rect{0, 0, 151, 20}, platform::TEXT_EXPAND_TABS);
    EXPECT_EQ(boxOf(platform::pixelOf(LCD)), (Rect{PANE.left, PANE.top, PANE.left + eight + bWidth, PANE.top + height}));
    // Measuring gives a tab no width, so the extent cannot be used to place text that is drawn
    // with expanded tabs.
    EXPECT_EQ(platform::textExtent(context, u"a\tb").width, platform::textExtent(context, u"ab").width);
}

TEST_F(DrawTest, ContextsOfTheScreenAndFreshDefaults) {
    platform::DrawContext* screen = platform::getScreenContext();
    EXPECT_NE(platform::selectedFont(screen), nullptr);
    // A fresh context answers the brush it held, so a caller can tell the selection worked.
    platform::Brush* red = platform::createSolidBrush(RED);
    platform::Brush* previous = platform::selectBrush(screen, red);
    EXPECT_NE(previous, nullptr);
    // Fills with the selected brush. The rectangle hangs over the display's lower right corner,
    // and only 10 by 20 pixels of it remain.
    EXPECT_TRUE(platform::patternFill(screen, Rect{230, 300, 260, 400}));
    EXPECT_EQ(boxOf(platform::pixelOf(RED)), (Rect{230, 300, 240, 320}));
    // Putting the old brush back answers the red one, which shows it is no longer selected and may
    // be deleted below.
    EXPECT_EQ(platform::selectBrush(screen, previous), red);
    // Selecting null answers null and leaves the selection as it was; the check after the deletion
    // confirms that the old brush is still held.
    EXPECT_EQ(platform::selectBrush(screen, nullptr), nullptr);
    platform::deleteBrush(red);
    EXPECT_EQ(platform::selectedBrush(screen), previous);

    // Asking also clears the mark. This first call uses up the changes made so far, so the next
    // one must answer false.
    platform::takeFramebufferChanged();
    EXPECT_FALSE(platform::takeFramebufferChanged());
    platform::setPixel(screen, 0, 0, RED);
    EXPECT_TRUE(platform::takeFramebufferChanged());
    platform::setPixel(screen, -1, 400, RED);  // off the display: nothing written, nothing changed
    EXPECT_FALSE(platform::takeFramebufferChanged());
    platform::releaseContext(screen);
    EXPECT_EQ(platform::getWindowContext(nullptr), nullptr);
}

}  // namespace
