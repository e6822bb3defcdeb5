// The player's own resources as the built program carries them: the skin pictures and LCD
// symbols, the click, the icon and the Tiko font, checked for what makes them look right on
// either body and either backlight.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/draw.h"
#include "platform/draw_internal.h"
#include "platform/resources.h"
#include "platform/text.h"

namespace {

using platform::Colour;
using platform::Rect;

// White is the colour key of the skin pictures: a pure white pixel counts as a hole, not as a
// colour.
constexpr uint32_t WHITE_PIXEL = 0xFFFFFF;
constexpr uint32_t BLACK_PIXEL = 0x000000;
// The disc pictures are smoothed into these two body colours, so the art and these values have to
// change together.
constexpr Colour CLASSIC_BODY{247, 247, 247};
constexpr Colour NIGHT_BODY{22, 23, 29};

// Lets a picture be released on every way out of a test, including the early return of a failed
// ASSERT.
struct PictureDeleter {
    void operator()(platform::Picture* picture) const { platform::deletePicture(picture); }
};
using PicturePointer = std::unique_ptr<platform::Picture, PictureDeleter>;

// The result is null when the picture can't be loaded, so the tests assert on it before they read
// a pixel.
PicturePointer load(const char* name) { return PicturePointer(platform::loadPicture(platform::programModule(), name)); }

Colour at(const platform::Picture* picture, int x, int y) { return platform::colourOf(platform::picturePixel(picture, x, y)); }

// The weights add up to 1000, which keeps the result within 0 to 255: white gives 255 and the
// night body, 22, 23, 29, gives 23.
int luminance(Colour colour) { return (299 * colour.red + 587 * colour.green + 114 * colour.blue) / 1000; }

// A pixel's distance from the picture's middle, measured at the pixel's centre.
double distanceFromMiddle(int x, int y, int width, int height) { return std::hypot(x + 0.5 - width / 2.0, y + 0.5 - height / 2.0); }

// The shape decides which tests look at a picture: discs are checked for their transparent
// surround and their edges, symbols for pure black and white. The frame gets only the size and
// depth check from the table and has a test of its own.
enum class Shape { Disc, Frame, Symbol };

struct PictureCase {
    const char* name;
    int width;
    int height;
    int depth;
    Shape shape;
    Colour body;  // the body it is drawn for (discs only)
};

// The depth is compared exactly, so a picture saved again with another palette size fails even
// when it looks the same. Bodies are left empty for everything but discs, as no test reads them
// there.
const PictureCase PICTURES[] = {
    {"IDB_ROTARY", 120, 120, 8, Shape::Disc, CLASSIC_BODY},       {"IDB_ROTARYNGT", 120, 120, 8, Shape::Disc, NIGHT_BODY},
    {"IDB_BACK", 40, 40, 8, Shape::Disc, CLASSIC_BODY},           {"IDB_BACKNGT", 40, 40, 8, Shape::Disc, NIGHT_BODY},
    {"IDB_MENU", 40, 40, 24, Shape::Disc, CLASSIC_BODY},          {"IDB_MENUNGT", 40, 40, 8, Shape::Disc, NIGHT_BODY},
    {"IDB_PLAYPAUSE", 40, 40, 8, Shape::Disc, CLASSIC_BODY},      {"IDB_PLAYPAUSENGT", 40, 40, 8, Shape::Disc, NIGHT_BODY},
    {"IDB_FORWARD", 40, 40, 8, Shape::Disc, CLASSIC_BODY},        {"IDB_FORWARDNGT", 40, 40, 8, Shape::Disc, NIGHT_BODY},
    {"IDB_BORDER", 168, 136, 8, Shape::Frame, {}},                {"IDB_BATTERY", 20, 10, 8, Shape::Symbol, {}},
    {"IDB_PLAY", 9, 9, 8, Shape::Symbol, {}},                     {"IDB_PAUSE", 9, 9, 8, Shape::Symbol, {}},
    {"IDB_SHUFFLE", 11, 7, 8, Shape::Symbol, {}},                 {"IDB_RPTONE", 11, 7, 4, Shape::Symbol, {}},
    {"IDB_RPTALL", 11, 7, 8, Shape::Symbol, {}},                  {"IDB_VOLDOWN", 6, 11, 8, Shape::Symbol, {}},
    {"IDB_VOLUP", 13, 13, 8, Shape::Symbol, {}},
};

TEST(SkinPictures, EachHasItsSizeAndDepthAndIsWhiteOnlyWhereItIsTransparent) {
    for (const PictureCase& expected : PICTURES) {
        SCOPED_TRACE(expected.name);
        PicturePointer picture = load(expected.name);
        ASSERT_NE(picture, nullptr);
        ASSERT_EQ(platform::pictureSize(picture.get()), (platform::Size{expected.width, expected.height}));
        EXPECT_EQ(platform::pictureBitDepth(picture.get()), expected.depth);
        if (expected.shape != Shape::Disc) continue;
        double radius = expected.width / 2.0;
        // Wrong pixels are counted and reported once, as the wheel alone has 14400 of them and a
        // message for each would bury the result.
        int wronglyWhite = 0, wronglyShown = 0;
        for (int y = 0; y < expected.height; ++y) {
            for (int x = 0; x < expected.width; ++x) {
                double distance = distanceFromMiddle(x, y, expected.width, expected.height);
                bool white = platform::picturePixel(picture.get(), x, y) == WHITE_PIXEL;
                // Half a diagonal out, no part of the pixel touches the disc.
                if (distance > radius + 0.71 && !white) ++wronglyShown;
                // The ring between the two limits is left unjudged because smoothing may go either
                // way there: for the wheel, with a radius of 60, that is from 58.5 to 60.71 pixels
                // out.
                if (distance < radius - 1.5 && white) ++wronglyWhite;
            }
        }
        EXPECT_EQ(wronglyShown, 0) << "pixels outside the disc must be the transparent white";
        EXPECT_EQ(wronglyWhite, 0) << "a pixel of the disc that is pure white would show the body through it";
    }
}

// Smoothing against white would leave a light ring on the body: every edge pixel must lie
// between the rim's colour and the body's.
TEST(SkinPictures, EdgesBlendFromTheRimIntoTheirOwnBody) {
    // Allowed deviation for each colour channel. With a rim value of 100 and the classic body's
    // 247, anything from 94 to 253 passes.
    constexpr int TOLERANCE = 6;
    for (const PictureCase& expected : PICTURES) {
        if (expected.shape != Shape::Disc) continue;
        SCOPED_TRACE(expected.name);
        PicturePointer picture = load(expected.name);
        ASSERT_NE(picture, nullptr);
        // The middle of the top row serves as the rim's own colour. On the wheel that is pixel 60,
        // 0, whose centre lies about 59.5 from the middle, just inside the radius of 60.
        Colour rim = at(picture.get(), expected.width / 2, 0);
        auto between = [](int value, int a, int b) { return value >= std::min(a, b) - TOLERANCE && value <= std::max(a, b) + TOLERANCE; };
        int edgePixels = 0;
        for (int y = 0; y < expected.height; ++y) {
            for (int x = 0; x < expected.width; ++x) {
                // Only the outermost pixel of the radius and what lies beyond it is edge; for the
                // wheel that starts 59 pixels out.
                if (distanceFromMiddle(x, y, expected.width, expected.height) < expected.width / 2.0 - 1.0) continue;
                Colour pixel = at(picture.get(), x, y);
                // Pure white is transparent and takes no part in the blend. Near-white is not
                // skipped, so a light ring is still caught.
                if (pixel == platform::WHITE) continue;
                ++edgePixels;
                EXPECT_TRUE(between(pixel.red, rim.red, expected.body.red) && between(pixel.green, rim.green, expected.body.green) &&
                            between(pixel.blue, rim.blue, expected.body.blue))
                    << "edge pixel " << x << ", " << y;
            }
        }
        // Without a minimum, a disc whose edge is all transparent would pass the loop above
        // without a single comparison.
        EXPECT_GT(edgePixels, expected.width) << "the edge is smoothed";
    }
}

TEST(SkinPictures, ClassicIsLightWithBlackSymbolsAndNightIsDarkWithRedOnes) {
    // The wheel's face, between the rim and the centre ring, and the centre button.
    for (auto [name, light] : {std::pair{"IDB_ROTARY", true}, {"IDB_ROTARYNGT", false}}) {
        PicturePointer wheel = load(name);
        ASSERT_NE(wheel, nullptr);
        // The first three points lie about 40 pixels from the middle, on the face between the
        // centre ring and the rim; the last is the centre button.
        for (auto [x, y] : {std::pair{60, 20}, {60, 100}, {20, 60}, {60, 60}}) {
            int value = luminance(at(wheel.get(), x, y));
            if (light) {
                EXPECT_GT(value, 190) << name << " at " << x << ", " << y;
            } else {
                EXPECT_LT(value, 80) << name << " at " << x << ", " << y;
            }
        }
        // The ring around the centre button, some 22 pixels out, stands out from the face.
        int face = luminance(at(wheel.get(), 60, 60 + 30));
        int contrast = 0;
        // Takes the strongest difference along a line going down, 18 to 26 pixels below the
        // middle. The ring may therefore lie a little off its nominal radius, and may be lighter
        // or darker than the face.
        for (int y = 60 + 18; y <= 60 + 26; ++y) contrast = std::max(contrast, std::abs(luminance(at(wheel.get(), 60, y)) - face));
        EXPECT_GT(contrast, 30) << name;
    }
    for (const char* button : {"IDB_BACK", "IDB_MENU", "IDB_PLAYPAUSE", "IDB_FORWARD"}) {
        for (bool night : {false, true}) {
            std::string name = std::string(button) + (night ? "NGT" : "");
            SCOPED_TRACE(name);
            PicturePointer picture = load(name.c_str());
            ASSERT_NE(picture, nullptr);
            // This point lies above the rows searched for the symbol, so it shows the bare face.
            int face = luminance(at(picture.get(), 20, 6));
            int black = 0, red = 0;
            // The search window is 24 by 20 pixels around the middle. Its corners are about 15
            // pixels out, well inside the radius of 20, so a dark rim can't be counted as part of
            // a black symbol.
            for (int y = 10; y < 30; ++y) {
                for (int x = 8; x < 32; ++x) {
                    Colour pixel = at(picture.get(), x, y);
                    // The two limits leave a gap on purpose: a smoothed pixel such as a red of 120
                    // counts as neither, and only the solid core of the symbol is counted.
                    if (pixel.red < 40 && pixel.green < 40 && pixel.blue < 40) ++black;
                    if (pixel.red > 180 && pixel.green < 80 && pixel.blue < 80) ++red;
                }
            }
            if (night) {
                EXPECT_LT(face, 90);
                EXPECT_GT(red, 25) << "a red symbol";
                // This also limits how dark the night face may be: within the window at least one
                // channel of each pixel has to reach 40, or it would count as black.
                EXPECT_EQ(black, 0);
            } else {
                EXPECT_GT(face, 170);
                EXPECT_GT(black, 25) << "a black symbol";
                EXPECT_EQ(red, 0);
            }
        }
    }
}

// They stand on either backlight colour, so any smoothing would show as a fringe on one of them.
TEST(LcdSymbols, AreCrispBlackPixelArtOnTransparentWhite) {
    for (const PictureCase& expected : PICTURES) {
        if (expected.shape != Shape::Symbol) continue;
        SCOPED_TRACE(expected.name);
        PicturePointer picture = load(expected.name);
        ASSERT_NE(picture, nullptr);
        int black = 0, white = 0;
        for (int y = 0; y < expected.height; ++y) {
            for (int x = 0; x < expected.width; ++x) {
                uint32_t pixel = platform::picturePixel(picture.get(), x, y);
                EXPECT_TRUE(pixel == BLACK_PIXEL || pixel == WHITE_PIXEL) << x << ", " << y;
                // The comparison adds 1 or 0. A pixel of some other colour goes into neither count
                // and is reported by the check above.
                black += pixel == BLACK_PIXEL;
                white += pixel == WHITE_PIXEL;
            }
        }
        // A picture of one colour would pass the loop, so both colours have to occur.
        EXPECT_GT(black, 0);
        EXPECT_GT(white, 0);
    }
}

TEST(LcdSymbols, TheBatteryLeavesItsGaugeOpenForTheStatusBar) {
    PicturePointer battery = load("IDB_BATTERY");
    ASSERT_NE(battery, nullptr);
    // The status bar fills x 2..16, y 2..7 itself; a margin of LCD colour shows round it.
    for (int y = 1; y <= 8; ++y) {
        for (int x = 1; x <= 17; ++x) EXPECT_EQ(platform::picturePixel(battery.get(), x, y), WHITE_PIXEL) << x << ", " << y;
    }
    // The battery's body takes columns 0 to 18 of the 20; column 19 belongs to the nub, which is
    // why its topmost pixel must be transparent.
    for (int x = 0; x <= 18; ++x) {
        EXPECT_EQ(platform::picturePixel(battery.get(), x, 0), BLACK_PIXEL) << x;
        EXPECT_EQ(platform::picturePixel(battery.get(), x, 9), BLACK_PIXEL) << x;
    }
    EXPECT_EQ(platform::picturePixel(battery.get(), 19, 5), BLACK_PIXEL) << "the nub on the right";
    EXPECT_EQ(platform::picturePixel(battery.get(), 19, 0), WHITE_PIXEL);
}

TEST(Border, IsTheExactFrameAroundTheFillWithWhiteCorners) {
    PicturePointer border = load("IDB_BORDER");
    ASSERT_NE(border, nullptr);
    // The last valid indices of the 168 by 136 picture that the table of pictures asks for.
    constexpr int LAST_X = 167, LAST_Y = 135;
    std::map<uint32_t, int> seen;
    for (int y = 0; y <= LAST_Y; ++y) {
        for (int x = 0; x <= LAST_X; ++x) {
            // Distances to the nearest side let one set of rules cover all four sides: x = 1 and x
            // = 166 both give 1.
            int edgeX = std::min(x, LAST_X - x), edgeY = std::min(y, LAST_Y - y);
            uint32_t pixel = platform::picturePixel(border.get(), x, y);
            ++seen[pixel];
            // The order of the branches matters. A corner also meets the condition for the outer
            // line, and the inner corner at 1, 1 would otherwise fall to the last branch, which
            // allows just one colour.
            if (edgeX == 0 && edgeY == 0) {
                EXPECT_EQ(pixel, WHITE_PIXEL) << "corner " << x << ", " << y;
            } else if (edgeX == 0 || edgeY == 0) {
                EXPECT_EQ(pixel, 0x040404u) << x << ", " << y;
            } else if (edgeX >= 2 && edgeY >= 2) {
                EXPECT_EQ(pixel, 0xC0DCC0u) << x << ", " << y;
            } else if (edgeX == 1 && edgeY == 1) {
                EXPECT_TRUE(pixel == 0x040404u || pixel == 0x868686u) << x << ", " << y;
            } else {
                EXPECT_EQ(pixel, 0x868686u) << x << ", " << y;
            }
        }
    }
    // A colour that was not seen reads as 0 from the map, so both missing corners and extra holes
    // fail here.
    EXPECT_EQ(seen[WHITE_PIXEL], 4);
}

// The lowest byte comes first: 11 2B 00 00 reads as 11025. The top byte is made unsigned before
// the shift, since a value of 0x80 or more would otherwise reach the sign bit of an int.
uint32_t read32(const uint8_t* bytes) { return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (uint32_t(bytes[3]) << 24); }
uint16_t read16(const uint8_t* bytes) { return uint16_t(bytes[0] | (bytes[1] << 8)); }

// The checks use fixed offsets, which hold for a WAV file with a 16-byte format chunk directly
// followed by the data: 44 bytes of header, then the samples. At 11025 samples a second, 57
// samples last about 5 milliseconds.
TEST(ClickSound, IsAShortSoftTickThatDiesAway) {
    platform::ResourceData data;
    ASSERT_TRUE(platform::findResource(platform::programModule(), "CLICK", data));
    // The size is checked before any header field is read, as the reads themselves know no end.
    ASSERT_GE(data.size, 44u);
    const uint8_t* bytes = data.bytes;
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(bytes), 4), "RIFF");
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(bytes + 8), 8), "WAVEfmt ");
    EXPECT_EQ(read16(bytes + 20), 1) << "PCM";
    EXPECT_EQ(read16(bytes + 22), 1) << "one channel";
    EXPECT_EQ(read32(bytes + 24), 11025u);
    EXPECT_EQ(read16(bytes + 34), 8) << "bits a sample";
    // A further chunk between the format and the data would move the samples, so the test stops if
    // the data is not exactly here.
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(bytes + 36), 4), "data");
    ASSERT_EQ(read32(bytes + 40), 57u);
    // The length in the header is only a claim; the resource must really hold those 101 bytes
    // before the loop reads them.
    ASSERT_GE(data.size, 44u + 57u);

    const uint8_t* samples = bytes + 44;
    int peak = 0;
    double early = 0, late = 0;
    for (int i = 0; i < 57; ++i) {
        // Samples of 8 bits are unsigned with silence at 128, so this gives -128 to 127 around
        // zero.
        int value = samples[i] - 128;
        peak = std::max(peak, std::abs(value));
        // Sums the energy of the first 19 samples and, below, of the last 19. The thirds are
        // equally long, so the two sums compare directly.
        if (i < 19) early += value * value;
        if (i >= 38) late += value * value;
    }
    EXPECT_GT(peak, 30) << "audible";
    EXPECT_LT(peak, 100) << "soft, never clipping";
    // The last third may hold less than a twentieth of the first one's energy, which is about 22
    // percent of its amplitude. As the comparison is strict, a silent click fails too.
    EXPECT_LT(late * 20, early) << "it rings down instead of buzzing on";
    EXPECT_LE(std::abs(samples[56] - 128), 1) << "it ends in silence, so repeats don't crackle";
}

TEST(Icon, IsAMiniatureOnATransparentGround) {
    platform::Icon* icon = platform::loadIcon(platform::programModule(), 101);
    ASSERT_NE(icon, nullptr);
    const platform::Picture* picture = platform::iconPicture(icon);
    platform::Size size = platform::pictureSize(picture);
    EXPECT_TRUE(size.width == 32 || size.width == 64) << size.width;
    EXPECT_EQ(size.width, size.height);
    EXPECT_EQ(platform::pictureBitDepth(picture), 32);
    int last = size.width - 1;
    // The corners are the pixels surest to lie outside the drawing, so they stand for the
    // transparent ground.
    for (auto [x, y] : {std::pair{0, 0}, {last, 0}, {0, last}, {last, last}}) EXPECT_EQ(platform::picturePixel(picture, x, y), WHITE_PIXEL);
    int shown = 0;
    for (int y = 0; y < size.height; ++y) {
        // Each comparison adds 1 or 0, which makes this the number of pixels that are not
        // transparent. At 32 by 32 more than 512 of 1024 are needed.
        for (int x = 0; x < size.width; ++x) shown += platform::picturePixel(picture, x, y) != WHITE_PIXEL;
    }
    EXPECT_GT(shown, size.width * size.height / 2) << "the player fills most of the icon";
}

// The font, through the platform's own text services.

platform::FontDescription tiko(int height) {
    platform::FontDescription description;
    description.height = height;
    const char16_t face[] = u"Tiko";
    // The end of the array lies after its closing zero, so five units are copied and the face name
    // is terminated.
    std::copy(std::begin(face), std::end(face), description.faceName);
    return description;
}

// An unset variable falls back to the current directory; building a string from the null pointer
// would be undefined.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : ".";
}

// The platform's file calls here are given paths with backslashes, while the environment holds the
// host's own form.
std::u16string systemPath(const std::string& hostPath) {
    std::u16string path = platform::utf8ToUtf16(hostPath);
    std::replace(path.begin(), path.end(), u'/', u'\\');
    return path;
}

// The blocks of drawn glyphs of an art file (composed letters and marks are skipped).
std::map<char32_t, std::vector<std::string>> drawnGlyphs(const std::string& file, int cellHeight) {
    // An art file is a list of headings, each drawn one followed by `cellHeight` rows. The loop
    // jumps over the rows together with their heading, so a row is never taken for a heading.
    // Composed letters have a heading only, and nothing is skipped after them.
    std::map<char32_t, std::vector<std::string>> glyphs;
    // A file that can't be opened yields no lines and so an empty map; the caller has to check the
    // number of glyphs.
    std::ifstream input(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(input, line);) lines.push_back(line);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        bool composed = line.find(" = U+") != std::string::npos;
        if (line.rfind("mark ", 0) == 0) {
            // A mark has rows like a glyph, so they must be stepped over even though they are not
            // kept.
            i += size_t(cellHeight);
        } else if (line.rfind("U+", 0) == 0 && !composed) {
            // The code is read as hexadecimal after the "U+" and ends at the first character that
            // is no such digit, so the heading may carry more text.
            char32_t code = char32_t(std::strtoul(line.c_str() + 2, nullptr, 16));
            // Copies the rows right after the heading, and relies on the block being complete.
            glyphs[code].assign(lines.begin() + long(i) + 1, lines.begin() + long(i) + 1 + cellHeight);
            i += size_t(cellHeight);
        }
    }
    return glyphs;
}

class TikoFont : public ::testing::Test {
protected:
    // The font must be registered before a test creates one by its name, and the screen context is
    // fetched after the reset so that it belongs to the fresh state.
    void SetUp() override {
        platform::resetDrawing();
        path = systemPath(environment("RAVU_BUILD_DIR") + "/Tiko.ttf");
        ASSERT_TRUE(platform::addFontFile(path.c_str()));
        screen = platform::getScreenContext();
    }
    // GoogleTest calls this even when SetUp or the test has failed, so the font does not stay
    // registered for the next test.
    void TearDown() override {
        platform::removeFontFile(path.c_str());
        platform::resetDrawing();
    }

    // Draws one text at the top left on paper of `paper` with the cell's background white;
    // answers the rows of the area as '#' for black, '.' for white and '-' for paper.
    std::vector<std::string> draw(std::u16string_view text, int width, int height) {
        constexpr Colour PAPER{90, 140, 200};
        // The whole display is painted again for each text, so nothing left from the previous one
        // gets into the comparison.
        platform::fillDisplayRect(Rect{0, 0, platform::DISPLAY_WIDTH, platform::DISPLAY_HEIGHT}, PAPER);
        platform::setTextColour(screen, platform::BLACK);
        platform::setTextBackgroundColour(screen, platform::WHITE);
        // With an opaque background the text's cell turns white up to its advance and the paper
        // shows beyond it. That makes the width visible in the rows as well as the glyph.
        platform::setTextBackgroundMode(screen, platform::BackgroundMode::Opaque);
        platform::drawTextAt(screen, 0, 0, text, 0);
        std::vector<std::string> rows;
        for (int y = 0; y < height; ++y) {
            std::string row;
            for (int x = 0; x < width; ++x) {
                uint32_t pixel = platform::framebufferPixel(x, y);
                // Any third colour reads as paper too, so a smoothed grey pixel inside a glyph
                // shows up as '-' and fails the comparison with the art.
                row += pixel == BLACK_PIXEL ? '#' : pixel == WHITE_PIXEL ? '.' : '-';
            }
            rows.push_back(row);
        }
        return rows;
    }

    // Kept from SetUp because the font is removed by the same path it was added with.
    std::u16string path;
    platform::DrawContext* screen = nullptr;
};

TEST_F(TikoFont, LoadsAsTikoAtBothCellHeightsAndMeasuresThePlayersTexts) {
    const std::u16string samples[] = {u"Browse\t>", u"Now Playing", u"Shuffle  On", u"3 of 12", u"-2:53", u"0:00",
                                      u"\u00DCn\u00EFc\u00F6d\u00E9 \u2013 \u201Cquoted\u201D \u20AC"};
    for (int height : {15, 12}) {
        SCOPED_TRACE(height);
        platform::Font* font = platform::createFont(tiko(height));
        ASSERT_NE(font, nullptr);
        // Font creation can answer with a substitute face, so the name is checked before the
        // measurements are taken as Tiko's.
        EXPECT_EQ(platform::fontFaceName(font), u"Tiko");
        // The measuring calls take the context, not the font, so the font has to be selected
        // first.
        platform::selectFont(screen, font);
        EXPECT_EQ(platform::fontCellHeight(screen), height);
        for (const std::u16string& sample : samples) {
            platform::Size extent = platform::textExtent(screen, sample);
            EXPECT_GT(extent.width, 0);
            EXPECT_EQ(extent.height, height);
        }
        // Proportional: a narrow letter is narrower than a wide one.
        EXPECT_LT(platform::textExtent(screen, u"iiii").width, platform::textExtent(screen, u"MMMM").width);
        platform::deleteFont(font);
    }
}

// The file must be the art as committed: each drawn glyph pixel for pixel, with its advance.
TEST_F(TikoFont, DrawsEveryGlyphExactlyAsItsArt) {
    for (int height : {15, 12}) {
        SCOPED_TRACE(height);
        auto glyphs = drawnGlyphs(environment("RAVU_SOURCE_DIR") + "/tools/resources/font/tiko" + std::to_string(height) + ".txt", height);
        // An unreadable or mostly unparsed art file would leave the loop below with little or
        // nothing to compare, and the test would pass for no reason.
        ASSERT_GT(glyphs.size(), 150u);
        platform::Font* font = platform::createFont(tiko(height));
        platform::selectFont(screen, font);
        for (const auto& [code, art] : glyphs) {
            std::u16string text(1, char16_t(code));
            // The width of the art is the advance. For a glyph 7 columns wide, 9 columns are drawn
            // and read back, and the last two must still be paper.
            int advance = int(art[0].size());
            EXPECT_EQ(platform::textExtent(screen, text).width, advance) << "U+" << std::hex << uint32_t(code);
            std::vector<std::string> drawn = draw(text, advance + 2, height);
            std::vector<std::string> expected;
            // The two added columns prove that neither the ink nor the white cell reaches past the
            // advance.
            for (const std::string& row : art) expected.push_back(row + "--");
            EXPECT_EQ(drawn, expected) << "U+" << std::hex << uint32_t(code);
        }
        platform::deleteFont(font);
    }
}

// A character the font lacks would show the missing-glyph box instead.
TEST_F(TikoFont, HasAGlyphForEveryPrintableCharacterOfCodePage1252) {
    for (int height : {15, 12}) {
        SCOPED_TRACE(height);
        platform::Font* font = platform::createFont(tiko(height));
        platform::selectFont(screen, font);
        // All characters are drawn into an area of the same size, so that their rows can be
        // compared directly, whatever their advance.
        constexpr int AREA = 16;
        // U+E000 is a private-use character standing for one the font has no glyph for; what it
        // draws is the box to compare with.
        std::vector<std::string> missing = draw(u"\uE000", AREA, height);
        for (int byte = 0x20; byte <= 0xFF; ++byte) {
            if (byte == 0x7F || byte == 0x85) continue;  // delete; the ellipsis is written as three full stops
            char16_t character = platform::windows1252ToUtf16(uint8_t(byte));
            // Unassigned bytes come out as control characters in this range. Assigned ones leave
            // it, as 0x80 does by becoming the euro sign U+20AC, and are tested.
            if (character >= 0x80 && character < 0xA0) continue;  // the unassigned bytes
            // The space passes as well, since a blank cell differs from the box.
            EXPECT_NE(draw(std::u16string(1, character), AREA, height), missing) << "byte 0x" << std::hex << byte;
        }
        // Accented letters differ from their base letters and from each other.
        for (std::u16string_view letters : {u"E\u00C8\u00C9\u00CA\u00CB", u"u\u00F9\u00FA\u00FB\u00FC", u"i\u00EC\u00ED\u00EE\u00EF"}) {
            // Every pair is compared, 10 for five letters, and the base letter comes first in each
            // string. One unit is a whole letter here because the accented forms are single
            // characters.
            for (size_t i = 0; i < letters.size(); ++i) {
                for (size_t j = i + 1; j < letters.size(); ++j) {
                    EXPECT_NE(draw(letters.substr(i, 1), AREA, height), draw(letters.substr(j, 1), AREA, height)) << i << " " << j;
                }
            }
        }
        platform::deleteFont(font);
    }
}

}  // namespace
