// Pen points around the wheel's centre (120, 210) turned into steps.
#include "input/wheel.h"

#include <gtest/gtest.h>

#include "app/app_state.h"

namespace {

// Checks that wheelStep turns a stroke between two pen points into +1, -1 or 0, first with a table
// of strokes and then with wheels of another place or size. Screen y grows downwards, so angles
// grow clockwise: a clockwise stroke expects +1, an anticlockwise one -1, and one short of the
// threshold 0. The wheel's rectangle is not an argument but shared state in appState, so it has to
// be set before each call.
struct WheelCase {
    int anchorX, anchorY, currentX, currentY, threshold;
    int expected;
    const char* why;
};

// Angles are whole degrees, truncated towards zero before they are compared. From (180, 213) to
// (180, 209) the real change is 3.81 degrees, but 2 and 0 differ by only 2, which is below 3.
constexpr WheelCase CASES[] = {
    {180, 210, 180, 220, 3, +1, "0.0 to 9.46"},
    {180, 210, 180, 220, 10, 0, "9 whole degrees are below 10"},
    {170, 210, 170, 213, 3, +1, "3 whole degrees equal the threshold"},
    {170, 210, 170, 219, 10, +1, "0.0 to 10.20"},
    {120, 150, 140, 150, 10, +1, "moving right along the top"},
    {150, 240, 140, 250, 10, +1, "45.0 to 63.43"},
    {60, 215, 60, 205, 3, +1, "upwards across the left side"},
    {60, 210, 60, 200, 3, +1, "from exactly 180 upwards"},
    {60, 205, 60, 215, 3, -1, "downwards across the left side"},
    {180, 215, 180, 205, 3, -1, "upwards across the right side"},
    {180, 215, 180, 205, 10, 0, "truncated 4 and -4 differ by 8"},
    {180, 205, 180, 215, 3, +1, "downwards across the right side"},
    {180, 213, 180, 209, 3, 0, "2.86 and -0.95 truncate to 2 and 0"},
    {180, 212, 180, 208, 3, 0, "1.91 and -1.91 truncate to 1 and -1"},
    {150, 240, 180, 270, 1, 0, "the same ray at another distance"},
    {60, 210, 60, 209, 0, +1, "left of the centre is +180, never -180"},
    {60, 210, 60, 211, 0, -1, "downwards from +180 stays on the positive side"},
    {180, 200, 60, 220, 3, +1, "a large jump still gives one step, its side told by the anchor"},
    {120, 150, 120, 270, 3, -1, "from exactly -90 the crossing counts as the left side"},
};

class WheelStepTest : public testing::Test {
protected:
    // The centre is ((60 + 180) / 2, (150 + 270) / 2) = (120, 210), which the table's angles rely
    // on. Setting it before each test also undoes a rectangle changed by another one.
    void SetUp() override { appState.regions.wheel = platform::Rect{60, 150, 180, 270}; }
};

TEST_F(WheelStepTest, TableOfStrokes) {
    for (const WheelCase& stroke : CASES) {
        EXPECT_EQ(wheelStep(stroke.anchorX, stroke.anchorY, stroke.currentX, stroke.currentY, stroke.threshold),
                  stroke.expected)
            << stroke.why << ": (" << stroke.anchorX << ", " << stroke.anchorY << ") to (" << stroke.currentX << ", "
            << stroke.currentY << ") threshold " << stroke.threshold;
    }
}

TEST_F(WheelStepTest, CentreIsTheMiddleOfTheWheelRectangle) {
    // Along the bottom of the Ravu wheel, leftwards: clockwise around (120, 210).
    EXPECT_EQ(wheelStep(180, 230, 60, 230, 3), +1);
    // The Tiko wheel's middle is (120, 255): the same stroke passes above it.
    appState.regions.wheel = platform::Rect{60, 195, 180, 315};
    // Seen from (120, 255) the stroke runs from about -23 to -157 degrees, which is anticlockwise.
    EXPECT_EQ(wheelStep(180, 230, 60, 230, 3), -1);
    // An odd width truncates its half: the centre stays at x 120, so x 121 is right of it.
    appState.regions.wheel = platform::Rect{60, 150, 181, 271};
    // Were the centre rounded up to x 121, the stroke would run from exactly -90 to 90 and give
    // -1, like the table's last row.
    EXPECT_EQ(wheelStep(121, 150, 121, 270, 3), +1);
}

}  // namespace
