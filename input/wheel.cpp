// Turning two pen points around the wheel's centre into one step of rotation.
//
// Angles are measured on the screen, where y grows downwards, so a growing angle is a
// clockwise movement: 0 to the right of the centre, +90 below, +180 to the left, -90 above.
#include "input/wheel.h"

#include <cmath>
#include <cstdlib>

#include "app/app_state.h"

namespace {

constexpr double DEGREES_PER_RADIAN = 57.29577951308232;

double angleAround(int x, int y, int centreX, int centreY) {
    return std::atan2(double(y - centreY), double(x - centreX)) * DEGREES_PER_RADIAN;
}

}  // namespace

int wheelStep(int anchorX, int anchorY, int currentX, int currentY, int threshold) {
    const platform::Rect& wheel = appState.regions.wheel;
    int centreX = wheel.left + (wheel.right - wheel.left) / 2;
    int centreY = wheel.top + (wheel.bottom - wheel.top) / 2;

    double anchorAngle = angleAround(anchorX, anchorY, centreX, centreY);
    double currentAngle = angleAround(currentX, currentY, centreX, centreY);

    // The dead zone is judged on whole degrees, each angle truncated toward zero first.
    if (std::abs(int(anchorAngle) - int(currentAngle)) < threshold) return 0;

    // Crossing the horizontal line jumps between +180 and -180 on the left, or passes 0 on the
    // right; the side is told by the anchor alone.
    if (anchorAngle > 0 && currentAngle < 0) return anchorAngle > 90 ? +1 : -1;
    if (currentAngle > 0 && anchorAngle < 0) return anchorAngle > -90 ? +1 : -1;
    if (anchorAngle > currentAngle) return -1;
    if (anchorAngle < currentAngle) return +1;
    return 0;
}
