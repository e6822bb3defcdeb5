// What the drawing services need of the pictures (resources.cpp answers).
#pragma once

#include <cstdint>

namespace platform {

struct Picture;

// The picture's pixels, 0x00RRGGBB, row by row from the top; null for a null picture.
const uint32_t* picturePixels(const Picture* picture);

}  // namespace platform
