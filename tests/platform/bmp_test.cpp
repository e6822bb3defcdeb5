// The BMP decoder: every supported layout decoded right, broken files refused without reading
// past their end, and the program's own pictures as the skin expects them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "platform/resources.h"
#include "platform/sound/sound.h"
#include "platform/virtual/virtual_host.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first, as BMP fields are stored; higher bits of the value are dropped. The bytes must
// already exist, since nothing is appended.
void put16(Bytes& bytes, size_t at, uint32_t value) {
    bytes[at] = uint8_t(value);
    bytes[at + 1] = uint8_t(value >> 8);
}

// Low byte first. Negative numbers are passed as their two's complement: uint32_t(-3) is stored as
// FD FF FF FF.
void put32(Bytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

// A 3 x 2 picture: top row red, green, blue; bottom row white, black, grey (0x808080).
const uint32_t EXPECTED[2][3] = {{0xFF0000, 0x00FF00, 0x0000FF}, {0xFFFFFF, 0x000000, 0x808080}};
// The picture's colours in reading order, so the palette index of a pixel is y * WIDTH + x; the
// grey one at (2, 1) is 5.
const uint32_t PALETTE[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808080};
constexpr int WIDTH = 3;
constexpr int HEIGHT = 2;

// The defaults describe an uncompressed, bottom-up 8-bit file. The masks, in the order red, green,
// blue, count only with bitfields, and the palette only up to 8 bits.
struct Layout {
    int bits = 8;
    bool topDown = false;
    bool bitfields = false;
    uint32_t masks[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
    int paletteCount = 6;
};

// Writes a well-formed BMP of the 3 x 2 picture in the given layout.
Bytes makeBmp(const Layout& layout) {
    int paletteEntries = layout.bits <= 8 ? layout.paletteCount : 0;
    size_t masksSize = layout.bitfields ? 12 : 0;
    // Rows are padded to a multiple of four bytes. Three pixels take 4 bytes at 1, 4 or 8 bits,
    // and 12 at 24 or 32 bits: for 24 bits, (72 + 31) / 32 = 3, times 4.
    size_t stride = ((size_t(WIDTH) * layout.bits + 31) / 32) * 4;
    // File header, info header, masks and palette come first. The default layout has its pixels at
    // 14 + 40 + 24 = 78 and is 86 bytes long; the 32-bit bitfield one has them at 66 and is 90
    // bytes long.
    size_t pixelOffset = 14 + 40 + masksSize + 4 * size_t(paletteEntries);
    Bytes bytes(pixelOffset + stride * HEIGHT, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(bytes, 2, uint32_t(bytes.size()));
    put32(bytes, 10, uint32_t(pixelOffset));
    put32(bytes, 14, 40);
    put32(bytes, 18, WIDTH);
    // A negative height marks a file whose first row is the top one.
    put32(bytes, 22, layout.topDown ? uint32_t(-HEIGHT) : uint32_t(HEIGHT));
    put16(bytes, 26, 1);
    put16(bytes, 28, uint32_t(layout.bits));
    put32(bytes, 30, layout.bitfields ? 3 : 0);
    put32(bytes, 46, layout.bits <= 8 ? uint32_t(layout.paletteCount) : 0);
    // The masks follow the 40-byte info header, which starts at 14, so they begin at 54.
    for (int i = 0; i < 3 && layout.bitfields; ++i) put32(bytes, 54 + 4 * i, layout.masks[i]);
    for (int i = 0; i < paletteEntries; ++i) {
        uint32_t colour = i < 6 ? PALETTE[i] : 0x123456;
        put32(bytes, 14 + 40 + masksSize + 4 * i, colour);  // blue, green, red, reserved
    }
    for (int y = 0; y < HEIGHT; ++y) {
        // In a bottom-up file the top row is stored last: y = 0 goes to file row 1.
        int fileRow = layout.topDown ? y : HEIGHT - 1 - y;
        size_t row = pixelOffset + size_t(fileRow) * stride;
        for (int x = 0; x < WIDTH; ++x) {
            int index = y * WIDTH + x;
            uint32_t colour = EXPECTED[y][x];
            switch (layout.bits) {
            // The leftmost pixel is the highest bit, and only the lowest bit of the index fits.
            // The top row, 0 1 0, becomes 0x40 and the bottom one, 1 0 1, becomes 0xA0.
            case 1: bytes[row + x / 8] |= uint8_t((index & 1) << (7 - x % 8)); break;
            // The left pixel of each pair takes the high half of the byte: the bottom row's 3, 4,
            // 5 become 0x34 0x50.
            case 4: bytes[row + x / 2] |= uint8_t(index << ((x & 1) ? 0 : 4)); break;
            case 8: bytes[row + x] = uint8_t(index); break;
            case 24:
                // Blue comes first, then green and red.
                bytes[row + 3 * x] = uint8_t(colour);
                bytes[row + 3 * x + 1] = uint8_t(colour >> 8);
                bytes[row + 3 * x + 2] = uint8_t(colour >> 16);
                break;
            default: {
                uint32_t value = 0;
                if (layout.bitfields) {
                    // Spread each 8-bit channel over its mask.
                    const uint32_t channels[3] = {colour >> 16, (colour >> 8) & 0xFF, colour & 0xFF};
                    for (int c = 0; c < 3; ++c) {
                        uint32_t mask = layout.masks[c];
                        // The mask needs at least one set bit, or the search for its lowest one
                        // would not end. The empty mask is therefore tested by overwriting a
                        // finished file, not through Layout.
                        int shift = 0;
                        while (!((mask >> shift) & 1)) ++shift;
                        uint32_t maximum = mask >> shift;
                        // Scales 0..255 to the mask's range, rounding to the nearest value. For
                        // 0xF8000000 the shift is 27 and the maximum 31, so 255 gives 31 and 0x80
                        // gives (128 * 31 + 127) / 255 = 16.
                        value |= ((channels[c] * maximum + 127) / 255) << shift;
                    }
                } else {
                    value = colour | 0xAB000000u;  // the unused byte must not leak into the colour
                }
                put32(bytes, row + 4 * x, value);
            }
            }
        }
    }
    return bytes;
}

// Decodes from an allocation of exactly the file's size, so the sanitizer sees any overread.
platform::Picture* decodeExact(const Bytes& bytes) {
    // The copy is freed on return, while callers go on to read the picture, so a picture must hold
    // its own pixels and not point into the file. The caller deletes it.
    std::vector<uint8_t> exact(bytes.begin(), bytes.end());
    exact.shrink_to_fit();
    return platform::decodeBmp(exact.data(), exact.size());
}

uint32_t expectedAt(const Layout& layout, int x, int y) {
    // One bit can only say red or green, so each pixel takes the colour of its index's lowest bit:
    // (0, 1) has index 3 and comes out green, not white.
    if (layout.bits == 1) return PALETTE[(y * WIDTH + x) & 1];
    return EXPECTED[y][x];
}

TEST(Bmp, DecodesEveryDepthBothWaysUp) {
    for (int bits : {1, 4, 8, 24, 32}) {
        for (bool topDown : {false, true}) {
            Layout layout;
            layout.bits = bits;
            layout.topDown = topDown;
            // One bit can address two entries; the default six would be more than the depth
            // allows.
            if (bits == 1) layout.paletteCount = 2;
            platform::Picture* picture = decodeExact(makeBmp(layout));
            ASSERT_NE(picture, nullptr) << bits << " bits, top-down " << topDown;
            EXPECT_EQ(platform::pictureSize(picture), (platform::Size{WIDTH, HEIGHT}));
            EXPECT_EQ(platform::pictureBitDepth(picture), bits);
            for (int y = 0; y < HEIGHT; ++y) {
                for (int x = 0; x < WIDTH; ++x) {
                    EXPECT_EQ(platform::picturePixel(picture, x, y), expectedAt(layout, x, y))
                        << bits << " bits, top-down " << topDown << " at " << x << "," << y;
                }
            }
            platform::deletePicture(picture);
        }
    }
}

TEST(Bmp, DecodesBitfieldsWithTheirMasks) {
    Layout layout;
    layout.bits = 32;
    layout.bitfields = true;
    // The default masks put the channels where a plain 32-bit file has them, so the colours must
    // come out unchanged.
    platform::Picture* plain = decodeExact(makeBmp(layout));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(platform::picturePixel(plain, 0, 0), 0xFF0000u);
    EXPECT_EQ(platform::picturePixel(plain, 2, 1), 0x808080u);
    platform::deletePicture(plain);

    // Red in the low byte, 5-bit blue at the top: the masks, not the byte order, say which is which.
    layout.masks[0] = 0x000000FF;
    layout.masks[1] = 0x0000FF00;
    layout.masks[2] = 0xF8000000;
    platform::Picture* odd = decodeExact(makeBmp(layout));
    ASSERT_NE(odd, nullptr);
    // Only full and empty channels are compared here. They survive five bits exactly, whereas the
    // grey's blue is stored as 16 of 31 and need not come back as 0x80.
    EXPECT_EQ(platform::picturePixel(odd, 0, 0), 0xFF0000u);
    EXPECT_EQ(platform::picturePixel(odd, 1, 0), 0x00FF00u);
    EXPECT_EQ(platform::picturePixel(odd, 2, 0), 0x0000FFu);
    platform::deletePicture(odd);
}

TEST(Bmp, RefusesBrokenFiles) {
    Layout eightBit;
    Bytes good = makeBmp(eightBit);
    Layout bitfieldLayout;
    bitfieldLayout.bits = 32;
    bitfieldLayout.bitfields = true;
    Bytes goodBitfields = makeBmp(bitfieldLayout);
    struct Breakage {
        const char* what;
        std::function<void(Bytes&)> apply;
        // Chooses the file to break: the 32-bit one with masks, or else the 8-bit one.
        bool bitfields = false;
    };
    // Each entry spoils one thing in a good file. In "index outside the palette" the palette of
    // five is itself valid, and only the last pixel's index 5 gives it away. "Pixel rows cut
    // short" takes just a padding byte, as a row is three pixels and one byte of padding. "Masks
    // cut off" leaves 6 of the 12 mask bytes. The most negative height has no positive counterpart
    // in 32 bits.
    const Breakage breakages[] = {
        {"empty", [](Bytes& b) { b.clear(); }},
        {"no magic", [](Bytes& b) { b[0] = 'X'; }},
        {"core header", [](Bytes& b) { put32(b, 14, 12); }},
        {"header past the end", [](Bytes& b) { put32(b, 14, 4000); }},
        {"zero width", [](Bytes& b) { put32(b, 18, 0); }},
        {"negative width", [](Bytes& b) { put32(b, 18, uint32_t(-3)); }},
        {"zero height", [](Bytes& b) { put32(b, 22, 0); }},
        {"most negative height", [](Bytes& b) { put32(b, 22, 0x80000000u); }},
        {"absurd width", [](Bytes& b) { put32(b, 18, 1u << 30); }},
        {"absurd area", [](Bytes& b) { put32(b, 18, 8000); put32(b, 22, 8000); }},
        {"two planes", [](Bytes& b) { put16(b, 26, 2); }},
        {"16 bits", [](Bytes& b) { put16(b, 28, 16); }},
        {"run-length compressed", [](Bytes& b) { put32(b, 30, 1); }},
        {"bitfields on 8 bits", [](Bytes& b) { put32(b, 30, 3); }},
        {"palette larger than the depth", [](Bytes& b) { put32(b, 46, 257); }},
        {"palette past the end", [](Bytes& b) { put32(b, 46, 200); }},
        {"pixels before the palette", [](Bytes& b) { put32(b, 10, 54); }},
        {"pixels past the end", [](Bytes& b) { put32(b, 10, uint32_t(b.size() + 1)); }},
        {"huge pixel offset", [](Bytes& b) { put32(b, 10, 0xFFFFFFF0u); }},
        {"pixel rows cut short", [](Bytes& b) { b.pop_back(); }},
        {"index outside the palette", [](Bytes& b) { put32(b, 46, 5); }},  // pixel 5 is grey
        {"empty red mask", [](Bytes& b) { put32(b, 54, 0); }, true},
        {"scattered green mask", [](Bytes& b) { put32(b, 58, 0x0000F0F0); }, true},
        {"masks cut off", [](Bytes& b) { b.resize(60); }, true},
    };
    for (const Breakage& breakage : breakages) {
        // A new copy each time, so no breakage carries over to the next.
        Bytes bytes = breakage.bitfields ? goodBitfields : good;
        breakage.apply(bytes);
        platform::Picture* picture = decodeExact(bytes);
        EXPECT_EQ(picture, nullptr) << breakage.what;
        // A refused file gives null here, so this relies on deletePicture accepting null.
        platform::deletePicture(picture);
    }
}

TEST(Bmp, RefusesEveryTruncation) {
    for (int bits : {4, 8, 24, 32}) {
        Layout layout;
        layout.bits = bits;
        Bytes bytes = makeBmp(layout);
        // Stops one byte short of the whole file. The longest prefixes lack only padding at the
        // end of the last row at 4, 8 and 24 bits, and they must be refused too.
        for (size_t length = 0; length < bytes.size(); ++length) {
            Bytes prefix(bytes.begin(), bytes.begin() + long(length));
            platform::Picture* picture = decodeExact(prefix);
            EXPECT_EQ(picture, nullptr) << bits << " bits cut to " << length;
            platform::deletePicture(picture);
        }
    }
}

TEST(Resources, PicturesOfTheSkinHaveTheirSizesAndDepths) {
    struct Expected {
        const char* name;
        int width, height, depth;
    };
    // Name, width, height and depth. The depth is the one stored in the file, not a common one
    // after decoding: IDB_MENU has 24 bits and IDB_RPTONE 4.
    const Expected pictures[] = {
        {"IDB_ROTARY", 120, 120, 8},   {"IDB_ROTARYNGT", 120, 120, 8}, {"IDB_BACK", 40, 40, 8},
        {"IDB_BACKNGT", 40, 40, 8},    {"IDB_MENU", 40, 40, 24},       {"IDB_MENUNGT", 40, 40, 8},
        {"IDB_PLAYPAUSE", 40, 40, 8},  {"IDB_PLAYPAUSENGT", 40, 40, 8}, {"IDB_FORWARD", 40, 40, 8},
        {"IDB_FORWARDNGT", 40, 40, 8}, {"IDB_BORDER", 168, 136, 8},    {"IDB_BATTERY", 20, 10, 8},
        {"IDB_PLAY", 9, 9, 8},         {"IDB_PAUSE", 9, 9, 8},         {"IDB_SHUFFLE", 11, 7, 8},
        {"IDB_RPTONE", 11, 7, 4},      {"IDB_RPTALL", 11, 7, 8},       {"IDB_VOLDOWN", 6, 11, 8},
        {"IDB_VOLUP", 13, 13, 8},
    };
    for (const Expected& expected : pictures) {
        platform::Picture* picture = platform::loadPicture(platform::programModule(), expected.name);
        ASSERT_NE(picture, nullptr) << expected.name;
        EXPECT_EQ(platform::pictureSize(picture), (platform::Size{expected.width, expected.height})) << expected.name;
        EXPECT_EQ(platform::pictureBitDepth(picture), expected.depth) << expected.name;
        platform::deletePicture(picture);
    }
    EXPECT_EQ(platform::loadPicture(platform::programModule(), "IDB_NOTHING"), nullptr);
}

TEST(Resources, BorderCornersAreTransparentAndItsMarginIsTheLcdFrameColour) {
    platform::Picture* border = platform::loadPicture(platform::programModule(), "IDB_BORDER");
    ASSERT_NE(border, nullptr);
    // The picture is 168 x 136, so its last column is 167 and its last row 135.
    for (auto [x, y] : {std::pair{0, 0}, {167, 0}, {0, 135}, {167, 135}}) EXPECT_EQ(platform::picturePixel(border, x, y), 0xFFFFFFu);
    // Column 84 is the middle, clear of the corners; the three points go down it from the edge to
    // the centre.
    EXPECT_EQ(platform::picturePixel(border, 84, 0), 0x040404u);  // the outer black line
    EXPECT_EQ(platform::picturePixel(border, 84, 1), 0x868686u);  // the inner grey one
    EXPECT_EQ(platform::picturePixel(border, 84, 68), 0xC0DCC0u);  // the fill, 192, 220, 192
    platform::deletePicture(border);
}

TEST(Resources, IconAndMissingResources) {
    platform::Icon* icon = platform::loadIcon(platform::programModule(), 101);
    ASSERT_NE(icon, nullptr);
    platform::Size size = platform::pictureSize(platform::iconPicture(icon));
    EXPECT_GT(size.width, 0);
    EXPECT_EQ(size.width, size.height);
    EXPECT_EQ(platform::loadIcon(platform::programModule(), 102), nullptr);

    platform::ResourceData data;
    EXPECT_TRUE(platform::findResource(platform::programModule(), "CLICK", data));
    // A plain WAV header alone takes 44 bytes, so a larger size means there are samples behind it.
    EXPECT_GT(data.size, 44u);
    // Resources are found by their bare name; the file extension isn't part of it.
    EXPECT_FALSE(platform::findResource(platform::programModule(), "CLICK.wav", data));
    EXPECT_FALSE(platform::playResourceSound(platform::programModule(), "NO_SUCH_SOUND"));
    // A picture is no sound.
    EXPECT_FALSE(platform::playResourceSound(platform::programModule(), "IDB_PLAY"));
}

TEST(Resources, TheClickIsHeardThroughTheSoundOutput) {
    // Has to come before FSOUND_Init, which opens the output.
    EXPECT_FALSE(platform::playResourceSound(platform::programModule(), "CLICK"));  // no output open yet
    ASSERT_NE(FSOUND_Init(22050, 48, 0), 0);
    // Drops what was captured earlier, so that only the click can be counted.
    platform::virtual_host::clearCapturedAudio();
    ASSERT_TRUE(platform::playResourceSound(platform::programModule(), "CLICK"));
    // The click is mixed into the output as the virtual clock moves, so the samples are read only
    // after this step.
    platform::virtual_host::advanceClock(50);
    int loud = 0;
    for (int16_t sample : platform::virtual_host::capturedAudio()) {
        // About 3 % of the 16-bit range, enough to leave out silence and faint noise. The exact
        // number of loud samples doesn't matter.
        if (sample > 1000 || sample < -1000) ++loud;
    }
    EXPECT_GT(loud, 0);
}

}  // namespace
