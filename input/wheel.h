// Turning two pen points around the wheel's centre into one step of rotation.
#pragma once

// +1 clockwise on the screen, -1 counter-clockwise, 0 no step (within the threshold in whole
// degrees). Reads ControlRegions.wheel for the centre; keeps no state.
int wheelStep(int anchorX, int anchorY, int currentX, int currentY, int threshold);
