// Checks that a picture of the program's resources stands whole on the screen.
#pragma once

#include <gtest/gtest.h>

#include "platform/draw.h"
#include "platform/resources.h"
#include "platform/types.h"

// Every pixel of the picture at (left, top): its own colour, or the body where it is white.
inline void expectPictureOnScreen(const char* name, int left, int top, platform::Colour body) {
    platform::Picture* picture = platform::loadPicture(platform::programModule(), name);
    ASSERT_NE(picture, nullptr) << name;
    platform::Size size = platform::pictureSize(picture);
    int wrong = 0;
    int drawn = 0;
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            uint32_t own = platform::picturePixel(picture, x, y);
            bool transparent = own == platform::pixelOf(platform::WHITE);
            uint32_t expected = transparent ? platform::pixelOf(body) : own;
            drawn += transparent ? 0 : 1;
            if (platform::framebufferPixel(left + x, top + y) != expected && wrong++ == 0) {
                ADD_FAILURE() << name << " pixel (" << x << ", " << y << ") at (" << left + x << ", " << top + y << ")";
            }
        }
    }
    EXPECT_EQ(wrong, 0) << name;
    EXPECT_GT(drawn, size.width * size.height / 4) << name << " is mostly drawn, not mostly white";
    platform::deletePicture(picture);
}
