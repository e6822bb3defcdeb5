// Fonts: the private font file, substitution of unknown faces, cell heights, average widths and
// how glyphs are put on the framebuffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/draw.h"
#include "platform/draw_internal.h"
#include "platform/text.h"

namespace {

using platform::Colour;
using platform::Rect;

constexpr Colour RED{255, 0, 0};
constexpr const char* MONO_FILE = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

platform::FontDescription describe(const char16_t* face, int height) {
    platform::FontDescription description;
    description.height = height;
    for (int i = 0; face[i] != u'\0' && i < 31; ++i) description.faceName[i] = face[i];
    return description;
}

// "/a/b.ttf" as the program names it: "\a\b.ttf".
std::u16string systemPath(const std::string& hostPath) {
    std::u16string path = platform::utf8ToUtf16(hostPath);
    for (char16_t& unit : path) {
        if (unit == u'/') unit = u'\\';
    }
    return path;
}

struct Ink {
    int pixels = 0;     // pixels that differ from the background
    int partial = 0;    // of those, pixels that are neither the text colour nor the background
    Rect box;
};

Ink inkIn(const Rect& area, uint32_t background, uint32_t text) {
    Ink ink;
    ink.box = Rect{area.right, area.bottom, area.left, area.top};
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            uint32_t pixel = platform::framebufferPixel(x, y);
            if (pixel == background) continue;
            ++ink.pixels;
            if (pixel != text) ++ink.partial;
            ink.box = Rect{std::min(ink.box.left, x), std::min(ink.box.top, y), std::max(ink.box.right, x + 1), std::max(ink.box.bottom, y + 1)};
        }
    }
    return ink;
}

class FontTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::resetDrawing();
        screen = platform::getScreenContext();
        platform::fillDisplayRect(Rect{0, 0, 240, 320}, platform::WHITE);
    }
    void TearDown() override { platform::resetDrawing(); }
    platform::DrawContext* screen = nullptr;
};

TEST_F(FontTest, AnUnknownFaceIsSubstitutedAndDrawsVisibleText) {
    platform::Font* font = platform::createFont(describe(u"No Such Face", 15));
    ASSERT_NE(font, nullptr);
    std::u16string_view face = platform::fontFaceName(font);
    EXPECT_FALSE(face.empty());
    EXPECT_NE(face, u"No Such Face");
    platform::selectFont(screen, font);
    EXPECT_EQ(platform::fontCellHeight(screen), 15);
    platform::drawText(screen, u"Hello", Rect{0, 0, 240, 20}, 0);
    Ink ink = inkIn(Rect{0, 0, 240, 20}, 0xFFFFFF, 0x000000);
    EXPECT_GT(ink.pixels, 20);
    platform::deleteFont(font);
}

TEST_F(FontTest, TheCellIsTheAskedHeightAndHoldsTheInk) {
    for (int height : {9, 12, 13, 15, 24}) {
        platform::Font* font = platform::createFont(describe(u"DejaVu Sans", height));
        platform::selectFont(screen, font);
        EXPECT_EQ(platform::fontCellHeight(screen), height);
        EXPECT_EQ(platform::textExtent(screen, u"Hg").height, height);
        platform::fillDisplayRect(Rect{0, 0, 240, 320}, platform::WHITE);
        platform::setTextBackgroundMode(screen, platform::BackgroundMode::Transparent);
        platform::drawTextAt(screen, 10, 50, u"\u00C9gjpqy|", 0);
        Ink ink = inkIn(Rect{0, 0, 240, 320}, 0xFFFFFF, 0x000000);
        EXPECT_GT(ink.pixels, 0) << height;
        // Accents and descenders stay inside the cell, give or take a pixel of antialiasing.
        EXPECT_GE(ink.box.top, 50 - 1) << height;
        EXPECT_LE(ink.box.bottom, 50 + height + 1) << height;
        platform::deleteFont(font);
    }
}

TEST_F(FontTest, FontFilesAreNamedWithBackslashesAndCounted) {
    std::u16string path = systemPath(MONO_FILE);
    EXPECT_FALSE(platform::removeFontFile(path.c_str()));
    ASSERT_TRUE(platform::addFontFile(path.c_str()));
    ASSERT_TRUE(platform::addFontFile(path.c_str()));
    EXPECT_FALSE(platform::addFontFile(u"\\no\\such\\font.ttf"));

    platform::Font* font = platform::createFont(describe(u"dejavu sans MONO", 13));
    EXPECT_EQ(platform::fontFaceName(font), u"DejaVu Sans Mono");
    // A monospaced face: the average width is every character's width.
    platform::selectFont(screen, font);
    int average = platform::averageCharWidth(screen);
    EXPECT_GT(average, 0);
    EXPECT_EQ(platform::textExtent(screen, u"abcdefWM").width, 8 * average);

    EXPECT_TRUE(platform::removeFontFile(path.c_str()));
    EXPECT_TRUE(platform::removeFontFile(path.c_str()));
    EXPECT_FALSE(platform::removeFontFile(path.c_str()));
    // A font made while the file was listed keeps working.
    platform::drawText(screen, u"still", Rect{0, 0, 100, 20}, 0);
    EXPECT_GT(inkIn(Rect{0, 0, 100, 20}, 0xFFFFFF, 0x000000).pixels, 0);
    platform::deleteFont(font);
}

// A program folder may hold a "\" (or its stand-in) in its name: the font file beside the
// program must still be found by the path the program makes of it.
TEST_F(FontTest, FontFilesInFoldersWhoseNamesHoldABackslashAreFound) {
    char pattern[] = "/tmp/ravu-font-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    for (const std::string folder : {"a\\b", "c\xEF\x81\x9C"}) {
        const std::string host = root + "/" + folder;
        ASSERT_EQ(std::system(("mkdir '" + host + "' && cp " + MONO_FILE + " '" + host + "/Mono.ttf'").c_str()), 0);
        std::u16string path = systemPath(root) + u"\\" + platform::pathNameOfHostName(folder) + u"\\Mono.ttf";
        EXPECT_TRUE(platform::addFontFile(path.c_str())) << folder;
        EXPECT_TRUE(platform::removeFontFile(path.c_str())) << folder;
    }
    std::system(("rm -rf '" + root + "'").c_str());
}

// A name holding a "\" lists with its stand-in, which is drawn as the backslash.
TEST_F(FontTest, TheBackslashStandInIsDrawnAsABackslash) {
    platform::drawTextAt(screen, 0, 0, u"AC\\DC", 0);
    platform::drawTextAt(screen, 0, 40, u"AC\uF05CDC", 0);
    EXPECT_EQ(platform::textExtent(screen, u"AC\uF05CDC").width, platform::textExtent(screen, u"AC\\DC").width);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 100; ++x) {
            ASSERT_EQ(platform::framebufferPixel(x, y + 40), platform::framebufferPixel(x, y)) << x << ", " << y;
        }
    }
    EXPECT_GT(inkIn(Rect{0, 0, 100, 30}, 0xFFFFFF, 0x000000).pixels, 0);
}

TEST_F(FontTest, OutlineGlyphsBlendWithWhatIsBelow) {
    platform::Font* font = platform::createFont(describe(u"DejaVu Sans", 15));
    platform::selectFont(screen, font);
    platform::fillDisplayRect(Rect{0, 0, 240, 40}, RED);
    platform::setTextBackgroundMode(screen, platform::BackgroundMode::Transparent);
    platform::drawTextAt(screen, 2, 2, u"Rounded swirls", 0);
    Ink ink = inkIn(Rect{0, 0, 240, 40}, 0xFF0000, 0x000000);
    EXPECT_GT(ink.partial, 0);
    // Every partial pixel lies between the red below and the black text.
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 240; ++x) {
            Colour colour = platform::colourOf(platform::framebufferPixel(x, y));
            ASSERT_EQ(colour.green, 0);
            ASSERT_EQ(colour.blue, 0);
        }
    }
    platform::deleteFont(font);
}

TEST_F(FontTest, TheDefaultFontAndDeletedFontsAreSafe) {
    platform::Font* initial = platform::selectedFont(screen);
    ASSERT_NE(initial, nullptr);
    EXPECT_EQ(platform::fontCellHeight(screen), 13);
    EXPECT_FALSE(platform::fontFaceName(initial).empty());

    platform::Font* font = platform::createFont(describe(u"DejaVu Sans", 20));
    EXPECT_EQ(platform::selectFont(screen, font), initial);
    platform::deleteFont(font);  // still selected: the context goes back to the default
    EXPECT_EQ(platform::selectedFont(screen), initial);
    EXPECT_EQ(platform::fontCellHeight(screen), 13);
    platform::drawText(screen, u"after", Rect{0, 0, 100, 20}, 0);
    EXPECT_TRUE(platform::fontFaceName(font).empty());
    EXPECT_EQ(platform::selectFont(screen, font), nullptr);

    platform::deleteFont(initial);  // the default font is not the caller's to delete
    EXPECT_FALSE(platform::fontFaceName(initial).empty());
}

TEST_F(FontTest, TikoDrawsPixelExactFromItsStrikes) {
    const char* build = std::getenv("RAVU_BUILD_DIR");
    std::string file = std::string(build != nullptr ? build : ".") + "/Tiko.ttf";
    std::u16string path = systemPath(file);
    ASSERT_TRUE(platform::addFontFile(path.c_str())) << file;
    for (int height : {15, 12}) {
        platform::Font* font = platform::createFont(describe(u"Tiko", height));
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(platform::fontFaceName(font), u"Tiko");
        platform::selectFont(screen, font);
        EXPECT_EQ(platform::fontCellHeight(screen), height);
        platform::fillDisplayRect(Rect{0, 0, 240, 320}, platform::WHITE);
        platform::setTextBackgroundColour(screen, Colour{198, 220, 202});
        const std::u16string text = u"Settings \u00E9t\u00E9 3:07";
        platform::drawText(screen, text, Rect{0, 0, 240, 40}, 0);
        Ink ink = inkIn(Rect{0, 0, platform::textExtent(screen, text).width, height}, 0xC6DCCA, 0x000000);
        EXPECT_GT(ink.pixels, 20) << height;
        EXPECT_EQ(ink.partial, 0) << height << ": a strike draws only whole pixels";
        platform::deleteFont(font);
    }
    EXPECT_TRUE(platform::removeFontFile(path.c_str()));
    // Once the file is gone from the list, the face is substituted like any unknown one.
    platform::Font* after = platform::createFont(describe(u"Tiko", 15));
    EXPECT_NE(platform::fontFaceName(after), u"Tiko");
    EXPECT_FALSE(platform::fontFaceName(after).empty());
    platform::deleteFont(after);
}

// An installed program names its font beside itself (<prefix>/bin/Tiko.ttf) and finds it in
// <prefix>/share/ravu/; only a program folder called bin looks there.
TEST_F(FontTest, APrivateFontNamedBesideAnInstalledProgramComesFromItsDataFolder) {
    const char* build = std::getenv("RAVU_BUILD_DIR");
    const std::string font = std::string(build != nullptr ? build : ".") + "/Tiko.ttf";
    char pattern[] = "/tmp/ravu-prefix-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string prefix = pattern;
    const std::string copy = "mkdir -p '" + prefix + "/bin' '" + prefix + "/lib' '" + prefix + "/share/ravu' && cp '" +
                             font + "' '" + prefix + "/share/ravu/'";
    ASSERT_EQ(std::system(copy.c_str()), 0);
    struct Case {
        const char* programFolder;
        bool found;
    };
    for (const Case& each : {Case{"/bin", true}, Case{"/lib", false}, Case{"/share", false}}) {
        std::u16string path = systemPath(prefix + each.programFolder + "/Tiko.ttf");
        EXPECT_EQ(platform::addFontFile(path.c_str()), each.found) << each.programFolder;
        platform::Font* tiko = platform::createFont(describe(u"Tiko", 15));
        EXPECT_EQ(platform::fontFaceName(tiko) == u"Tiko", each.found) << each.programFolder;
        platform::deleteFont(tiko);
        EXPECT_EQ(platform::removeFontFile(path.c_str()), each.found) << each.programFolder;
    }
    std::system(("rm -rf '" + prefix + "'").c_str());
}

// The ink of one character drawn at (10, top), cut to its own box.
std::vector<uint32_t> inkOf(platform::DrawContext* screen, std::u16string_view text, int top, Rect& box) {
    platform::setTextBackgroundMode(screen, platform::BackgroundMode::Transparent);
    platform::drawTextAt(screen, 10, top, text, 0);
    box = inkIn(Rect{0, top - 5, 240, top + 40}, 0xFFFFFF, 0x000000).box;
    std::vector<uint32_t> pixels;
    for (int y = box.top; y < box.bottom; ++y) {
        for (int x = box.left; x < box.right; ++x) pixels.push_back(platform::framebufferPixel(x, y));
    }
    return pixels;
}

// A character the private font lacks comes from a system face, drawn the way the private font
// draws its own: in whole pixels, and about as tall as the substitute draws it.
TEST_F(FontTest, CharactersThePrivateFontLacksComeFromTheSubstitute) {
    const char* build = std::getenv("RAVU_BUILD_DIR");
    std::u16string path = systemPath(std::string(build != nullptr ? build : ".") + "/Tiko.ttf");
    ASSERT_TRUE(platform::addFontFile(path.c_str()));
    platform::Font* tiko = platform::createFont(describe(u"Tiko", 15));
    platform::Font* substitute = platform::createFont(describe(u"No Such Face", 15));
    const std::u16string lacking = u"\u0416";  // Cyrillic Zhe: in the substitute, not in a Latin font
    const std::u16string nowhere = u"\U0010FFFD";
    Rect tikoBox, substituteBox, nowhereBox;
    platform::selectFont(screen, tiko);
    std::vector<uint32_t> fromTiko = inkOf(screen, lacking, 20, tikoBox);
    const Ink tikoInk = inkIn(tikoBox, 0xFFFFFF, 0x000000);
    std::vector<uint32_t> boxes = inkOf(screen, nowhere, 140, nowhereBox);
    platform::selectFont(screen, substitute);
    inkOf(screen, lacking, 80, substituteBox);
    ASSERT_FALSE(fromTiko.empty());
    EXPECT_NE(fromTiko, boxes);
    EXPECT_EQ(tikoInk.partial, 0) << "no grey beside the private font's whole pixels";
    EXPECT_NEAR(tikoBox.height(), substituteBox.height(), 2);
    EXPECT_NEAR(tikoBox.width(), substituteBox.width(), 3);
    platform::deleteFont(tiko);
    platform::deleteFont(substitute);
    platform::removeFontFile(path.c_str());
}

// Beside the private font, whose strikes draw whole pixels, Japanese comes from an installed
// face's strike of the same size (WenQuanYi Zen Hei Sharp has them), its upright strokes
// widened to the private font's: two pixels at 15, one at 12, where it has one-pixel strokes.
// Every pixel of the strike is kept, every added one lies just right of the strike's ink, and
// no grey is drawn.
TEST_F(FontTest, CharactersThePrivateFontLacksAreDrawnFromAStrikeAtItsWeight) {
    const char* build = std::getenv("RAVU_BUILD_DIR");
    std::u16string path = systemPath(std::string(build != nullptr ? build : ".") + "/Tiko.ttf");
    ASSERT_TRUE(platform::addFontFile(path.c_str()));
    struct Case {
        int height;
        int widenedBy;
    };
    for (const Case& each : {Case{15, 1}, Case{12, 0}}) {
        platform::Font* tiko = platform::createFont(describe(u"Tiko", each.height));
        platform::Font* sharp = platform::createFont(describe(u"WenQuanYi Zen Hei Sharp", each.height));
        ASSERT_EQ(platform::fontFaceName(sharp), u"WenQuanYi Zen Hei Sharp") << "fonts-wqy-zenhei is installed";
        for (const std::u16string text : {u"\u591C", u"\u6B4C", u"\u306E", u"\u30A2"}) {  // 夜 歌 の ア
            platform::fillDisplayRect(Rect{0, 0, 240, 320}, platform::WHITE);
            platform::setTextBackgroundMode(screen, platform::BackgroundMode::Transparent);
            platform::selectFont(screen, tiko);
            platform::drawTextAt(screen, 10, 20, text, 0);
            platform::selectFont(screen, sharp);
            platform::drawTextAt(screen, 10, 80, text, 0);
            const Ink fromTiko = inkIn(Rect{0, 0, 240, 60}, 0xFFFFFF, 0x000000);
            const Ink fromStrike = inkIn(Rect{0, 60, 240, 120}, 0xFFFFFF, 0x000000);
            ASSERT_GT(fromStrike.pixels, 10) << each.height;
            EXPECT_EQ(fromTiko.partial, 0) << each.height;
            EXPECT_EQ(fromStrike.partial, 0) << each.height;
            // The two faces put their baselines apart: the ink is compared from its top-left corner.
            const int dx = fromStrike.box.left - fromTiko.box.left;
            const int dy = fromStrike.box.top - fromTiko.box.top;
            auto inkAt = [](int x, int y) { return platform::framebufferPixel(x, y) != 0xFFFFFF; };
            int kept = 0, added = 0, stray = 0;
            for (int y = 0; y < 60; ++y) {
                for (int x = 0; x < 230; ++x) {
                    const bool strike = inkAt(x + dx, y + dy);
                    if (strike) {
                        kept += inkAt(x, y) ? 1 : 0;
                        continue;
                    }
                    if (!inkAt(x, y)) continue;
                    bool besideStrike = false;
                    for (int left = 1; left <= each.widenedBy; ++left) besideStrike |= inkAt(x - left + dx, y + dy);
                    (besideStrike ? added : stray)++;
                }
            }
            EXPECT_EQ(kept, fromStrike.pixels) << each.height;
            EXPECT_EQ(stray, 0) << each.height;
            if (each.widenedBy > 0)
                EXPECT_GT(added, fromStrike.pixels / 4) << each.height;
            else
                EXPECT_EQ(added, 0) << each.height;
        }
        platform::deleteFont(sharp);
        platform::deleteFont(tiko);
    }
    platform::removeFontFile(path.c_str());
}

// A Latin face lacks Japanese: each character comes from a system face that has it, so two
// different titles look different, unlike the face's own boxes (which a character that no
// face has still shows), and the measured width is the width of what is drawn.
TEST_F(FontTest, CharactersTheFaceLacksComeFromASystemFaceThatHasThem) {
    platform::Font* font = platform::createFont(describe(u"DejaVu Sans", 15));
    platform::selectFont(screen, font);
    const std::u16string dawn = u"\u591C\u660E\u3051\u306E\u6B4C";     // 夜明けの歌
    const std::u16string blossom = u"\u685C\u306E\u82B1\u3073\u3089";  // 桜の花びら
    const std::u16string nowhere = u"\U0010FFFD\U0010FFFD\U0010FFFD\U0010FFFD\U0010FFFD";
    Rect dawnBox, blossomBox, nowhereBox;
    std::vector<uint32_t> dawnInk = inkOf(screen, dawn, 20, dawnBox);
    std::vector<uint32_t> blossomInk = inkOf(screen, blossom, 80, blossomBox);
    std::vector<uint32_t> nowhereInk = inkOf(screen, nowhere, 140, nowhereBox);
    ASSERT_FALSE(dawnInk.empty());
    ASSERT_FALSE(nowhereInk.empty());
    EXPECT_NE(dawnInk, blossomInk);
    EXPECT_NE(dawnInk, nowhereInk);
    EXPECT_NE(blossomInk, nowhereInk);
    // The substitute's ideographs are about a cell wide, wider than the face's boxes.
    EXPECT_GT(dawnBox.width(), nowhereBox.width());

    for (const std::u16string* text : {&dawn, &blossom}) {
        const int measured = platform::textExtent(screen, *text).width;
        platform::fillDisplayRect(Rect{0, 0, 240, 320}, platform::WHITE);
        platform::drawTextAt(screen, 0, 20, *text, 0);
        Ink ink = inkIn(Rect{0, 0, 240, 60}, 0xFFFFFF, 0x000000);
        EXPECT_LE(ink.box.right, measured);
        EXPECT_GT(ink.box.right, measured - 15 / 2);  // the last character's ink ends near it
    }

    // A bold font draws them bold: from a bold face, or made bold where the system has none.
    platform::fillDisplayRect(Rect{0, 0, 240, 320}, platform::WHITE);
    platform::drawTextAt(screen, 10, 20, dawn, 0);
    const int regularInk = inkIn(Rect{0, 0, 240, 60}, 0xFFFFFF, 0x000000).pixels;
    platform::FontDescription boldDescription = describe(u"DejaVu Sans", 15);
    boldDescription.weight = 700;
    platform::Font* bold = platform::createFont(boldDescription);
    platform::selectFont(screen, bold);
    platform::fillDisplayRect(Rect{0, 0, 240, 320}, platform::WHITE);
    Rect boldBox;
    EXPECT_NE(inkOf(screen, dawn, 20, boldBox), nowhereInk);
    EXPECT_GT(boldBox.width(), nowhereBox.width());
    EXPECT_GT(inkIn(Rect{0, 0, 240, 60}, 0xFFFFFF, 0x000000).pixels, regularInk * 11 / 10);
    platform::deleteFont(bold);
    platform::deleteFont(font);
}

}  // namespace
