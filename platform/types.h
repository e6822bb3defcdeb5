// Plain geometric and colour records shared by every service of the platform.
#pragma once

#include <cstdint>

namespace platform {

// Right and bottom lie outside: a point is inside when left <= x < right and top <= y < bottom.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool contains(int x, int y) const { return left <= x && x < right && top <= y && y < bottom; }
    bool isEmpty() const { return right <= left || bottom <= top; }
    bool operator==(const Rect& other) const = default;
};

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point& other) const = default;
};

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size& other) const = default;
};

struct Colour {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    bool operator==(const Colour& other) const = default;
};

constexpr Colour BLACK{0, 0, 0};
constexpr Colour WHITE{255, 255, 255};

// Framebuffer pixels are 0x00RRGGBB.
inline uint32_t pixelOf(Colour colour) { return (uint32_t(colour.red) << 16) | (uint32_t(colour.green) << 8) | colour.blue; }
inline Colour colourOf(uint32_t pixel) { return Colour{uint8_t(pixel >> 16), uint8_t(pixel >> 8), uint8_t(pixel)}; }

Rect intersect(const Rect& a, const Rect& b);
Rect offsetRect(const Rect& rect, int dx, int dy);

}  // namespace platform
