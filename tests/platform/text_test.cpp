// Fixed texts, case-insensitive comparison, the code pages and time pictures.
#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"
#include "platform/types.h"

namespace {

using platform::Text256;

// Runs the text functions over tables of cases, and where a conversion has an inverse, checks both
// directions on the same case. Host names are byte strings that need not be valid UTF-8, so a byte
// that can't be decoded becomes the unit 0xDC00 plus its value and turns back into the same byte.
// The path functions add a second rule on top: a backslash inside a host name becomes U+F05C,
// because the backslash itself separates names in a path. The buffers are checked at their exact
// limits.
TEST(FixedText, CopyOf300UnitsIsCutAt255AndNeverOverflows) {
    // The guard lies right behind the text, so a write past its end would change one of the 0xBEEF
    // units checked at the end.
    struct Guarded {
        Text256 text;
        char16_t guard[8];
    } block;
    for (char16_t& unit : block.guard) unit = 0xBEEF;
    std::u16string long300(300, u'x');

    block.text.assign(long300);
    EXPECT_EQ(block.text.length(), 255);
    EXPECT_EQ(block.text.units[255], u'\0');
    // Adding to a full text is dropped without an error; the first 255 units stay as they were.
    block.text.append(u"more");
    block.text.appendUnit(u'y');
    EXPECT_EQ(block.text.length(), 255);
    EXPECT_EQ(block.text.view(), long300.substr(0, 255));

    Text256 other;
    other.assign(u"abc");
    // 3 units are there already, so 252 of the 300 fit.
    other.append(long300);
    EXPECT_EQ(other.length(), 255);
    EXPECT_EQ(other.view().substr(0, 4), u"abcx");
    for (char16_t unit : block.guard) EXPECT_EQ(unit, 0xBEEF);
}

TEST(Text, LengthStopsAtTheTerminatorOrTheLimit) {
    const char16_t text[] = u"abcdef";
    EXPECT_EQ(platform::textLength(text), 6);
    // The limit of 4 ends the count before the terminator at index 6 is reached.
    EXPECT_EQ(platform::textLength(text, 4), 4);
    EXPECT_EQ(platform::textLength(nullptr), 0);
}

TEST(Text, ComparisonFoldsAsciiAndLatin1) {
    struct Case {
        std::u16string a, b;
        int sign;
    };
    // Folding goes down, not up: "a" is 0x61 and lies above "_" at 0x5F, while "A" at 0x41 would
    // lie below it. Digits compare as characters, so "Track 10" comes before "track 9" because "1"
    // is less than "9".
    const Case cases[] = {
        {u"abc", u"ABC", 0},
        {u"Apple", u"banana", -1},
        {u"zebra", u"Apple", 1},
        {u"ab", u"abc", -1},
        {u"", u"", 0},
        {u"\u00C9t\u00C9", u"\u00E9t\u00E9", 0},  // É folds to é
        {u"\u00DEorn", u"\u00FEORN", 0},          // Þ and þ
        {u"\u00D7", u"\u00F7", -1},               // × and ÷ are not a pair
        {u"_x", u"ax", -1},                       // letters fold down, below '_'
        {u"Track 10", u"track 9", -1},
    };
    for (const Case& c : cases) {
        int forward = platform::compareTextsIgnoringCase(c.a, c.b);
        int backward = platform::compareTextsIgnoringCase(c.b, c.a);
        int sign = forward < 0 ? -1 : (forward > 0 ? 1 : 0);
        EXPECT_EQ(sign, c.sign) << std::string(c.a.begin(), c.a.end());
        // Swapping the arguments must flip the sign, or sorting with this comparison would give no
        // consistent order.
        EXPECT_EQ(forward < 0, backward > 0);
        EXPECT_EQ(forward == 0, backward == 0);
    }
}

TEST(Text, PrefixAndSuffixIgnoringCase) {
    EXPECT_TRUE(platform::endsWithIgnoringCase(u"Song.MP3", u".mp3"));
    // A suffix longer than the text can't match, and must not make the comparison start before the
    // text's first unit.
    EXPECT_FALSE(platform::endsWithIgnoringCase(u"mp3", u".mp3"));
    EXPECT_TRUE(platform::startsWithIgnoringCase(u"\u00C9cole", u"\u00E9C"));
    EXPECT_FALSE(platform::startsWithIgnoringCase(u"Ab", u"abc"));
    EXPECT_TRUE(platform::startsWithIgnoringCase(u"Ab", u""));
}

TEST(CodePage, Windows1252ExtrasAndUnassignedBytes) {
    // One entry for each byte from 0x80 to 0x9F. The unassigned bytes 0x81, 0x8D, 0x8F, 0x90 and
    // 0x9D keep their own value, so no two bytes share a character.
    const char16_t expected[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    for (int byte = 0x80; byte <= 0x9F; ++byte) {
        EXPECT_EQ(platform::windows1252ToUtf16(uint8_t(byte)), expected[byte - 0x80]) << std::hex << byte;
    }
    // Outside that range the unit equals the byte, as in Latin-1.
    EXPECT_EQ(platform::windows1252ToUtf16(0x41), u'A');
    EXPECT_EQ(platform::windows1252ToUtf16(0xA0), char16_t(0xA0));
    EXPECT_EQ(platform::windows1252ToUtf16(0xE9), char16_t(0xE9));
    EXPECT_EQ(platform::windows1252ToUtf16(0xFF), char16_t(0xFF));
}

TEST(CodePage, Utf8DecodesAndEveryByteStringRoundTrips) {
    struct Case {
        std::string bytes;
        std::u16string text;
    };
    // Escapes go byte by byte: the cut-short E2 82 gives two units, DCE2 and DC82. Overlong forms
    // and encoded surrogates must be escaped too, because decoding them would encode back to other
    // bytes or to none.
    const Case cases[] = {
        {"caf\xC3\xA9", u"caf\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x8E\xB5", u"\U0001F3B5"},
        {"a\x80z", u"a\xDC80z"},
        {"\xFF", u"\xDCFF"},
        {"\xC0\xAF", u"\xDCC0\xDCAF"},                   // overlong '/'
        {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},         // an encoded surrogate
        {"\xE2\x82", u"\xDCE2\xDC82"},                   // cut short
        {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},  // past U+10FFFF
        {"\xC3\xA9\xE9t\xC3\xA9", u"\u00E9\xDCE9t\u00E9"},  // Latin-1 amid UTF-8
        {"\xF0\x9F\x8E\xB5\xB5", u"\U0001F3B5\xDCB5"},      // a pair followed by an escape
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::utf8ToUtf16(c.bytes), c.text) << c.bytes;
        EXPECT_EQ(platform::utf16ToUtf8(c.text), c.bytes) << c.bytes;
    }
    std::string everyByte;
    // Takes the byte values from 1 to 255 in rising order. No lead byte is followed by a
    // continuation byte here, so 0x80 to 0xFF all take the escape path.
    for (int byte = 1; byte < 256; ++byte) everyByte.push_back(char(byte));
    EXPECT_EQ(platform::utf16ToUtf8(platform::utf8ToUtf16(everyByte)), everyByte);
}

// A "\" in a host name and a U+F05C in one must come out as different names, each opening its
// own file again.
TEST(CodePage, PathNamesTellABackslashFromItsStandIn) {
    // EF 81 9C is the UTF-8 form of U+F05C. Decoded as usual it would look like a replaced
    // backslash, so in a name its three bytes are escaped one by one.
    struct Case {
        std::string host;
        std::u16string name;
    } cases[] = {
        {"AC\\DC", u"AC\uF05CDC"},
        {"x\xEF\x81\x9Cy", u"x\xDCEF\xDC81\xDC9Cy"},
        {"\\\xEF\x81\x9C", u"\uF05C\xDCEF\xDC81\xDC9C"},
        {"\xEF\x81\x9C\\", u"\xDCEF\xDC81\xDC9C\uF05C"},
        {"\\\\", u"\uF05C\uF05C"},
        {"caf\xE9 \xC3\xA9", u"caf\xDCE9 \u00E9"},
        {"", u""},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(platform::pathNameOfHostName(item.host), item.name) << item.host;
        EXPECT_EQ(platform::hostNameOfPathName(item.name), item.host) << item.host;
    }
}

// A whole path maps name by name, so that a "\" inside a name never passes for a separator.
TEST(CodePage, WholePathsMapNameByName) {
    // Only "/" becomes the separator. In "/AC\DC/f" the backslash belongs to the name and turns
    // into U+F05C, so the way back still finds two names. Leading and trailing separators are
    // kept.
    struct Case {
        std::string host;
        std::u16string path;
    } cases[] = {
        {"/work/x/Tiko.ttf", u"\\work\\x\\Tiko.ttf"},
        {"/AC\\DC/f", u"\\AC\uF05CDC\\f"},
        {"/caf\xE9/", u"\\caf\xDCE9\\"},
        {"/", u"\\"},
        {"", u""},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(platform::pathOfHostPath(item.host), item.path) << item.host;
        EXPECT_EQ(platform::hostPathOfPath(item.path), item.host) << item.host;
    }
}

TEST(CodePage, LoneSurrogatesOutsideTheEscapesEncodeAsReplacement) {
    EXPECT_EQ(platform::utf16ToUtf8(u"a\xD800z"), "a\xEF\xBF\xBDz");
    EXPECT_EQ(platform::utf16ToUtf8(u"\xDFFF"), "\xEF\xBF\xBD");
    // 0xDC7F lies just below the first escape, 0xDC80, so it stands for no byte and becomes U+FFFD
    // like the other lone surrogates.
    EXPECT_EQ(platform::utf16ToUtf8(u"\xDC7F"), "\xEF\xBF\xBD");
}

TEST(CodePage, BufferConversionFitsOrLeavesItEmpty) {
    char buffer[8];
    EXPECT_TRUE(platform::utf16ToUtf8Buffer(u"caf\u00E9ab", buffer, 8));  // 7 bytes and the terminator
    EXPECT_STREQ(buffer, "caf\xC3\xA9" "ab");
    // One letter more makes 8 bytes, which leaves no room for the terminator. The result is empty
    // and not cut, so a caller never goes on with part of a name.
    EXPECT_FALSE(platform::utf16ToUtf8Buffer(u"caf\u00E9abc", buffer, 8));
    EXPECT_STREQ(buffer, "");
    EXPECT_FALSE(platform::utf16ToUtf8Buffer(u"x", buffer, 0));
}

TEST(FormatTime, Pictures) {
    // A single letter prints no leading zero and a doubled one pads to two digits. "H" counts 24
    // hours and "h" 12, so 13 gives 1 and 0 gives 12. Quoted text is copied, with two quotes
    // inside it standing for one.
    struct Case {
        int hours, minutes, seconds;
        std::u16string picture;
        std::u16string expected;
    };
    const Case cases[] = {
        {0, 3, 7, u"m':'ss", u"3:07"},
        {0, 2, 53, u"'-'m':'ss", u"-2:53"},
        {0, 0, 0, u"m':'ss", u"0:00"},
        {0, 0, 0, u"'-'m':'ss", u"-0:00"},
        {0, 59, 59, u"m':'ss", u"59:59"},
        {0, 5, 9, u"mm:ss", u"05:09"},
        {13, 4, 0, u"H:mm", u"13:04"},
        {13, 4, 0, u"h:mm tt", u"1:04 PM"},
        {0, 4, 0, u"hh:mm", u"12:04"},
        {0, 1, 2, u"'it''s 'm", u"it's 1"},
        {0, 1, 2, u"'open", u"open"},  // an unclosed quote runs to the end
    };
    for (const Case& c : cases) {
        Text256 out;
        platform::formatTime(c.hours, c.minutes, c.seconds, c.picture, out);
        EXPECT_EQ(out.view(), c.expected) << std::string(c.picture.begin(), c.picture.end());
    }
}

TEST(Rect, IntersectAndOffset) {
    using platform::Rect;
    EXPECT_EQ(platform::intersect(Rect{0, 0, 10, 10}, Rect{5, 5, 20, 20}), (Rect{5, 5, 10, 10}));
    // The right and bottom edges are exclusive, so rectangles that only touch at x = 10 share
    // nothing.
    EXPECT_TRUE(platform::intersect(Rect{0, 0, 10, 10}, Rect{10, 0, 20, 10}).isEmpty());
    EXPECT_EQ(platform::offsetRect(Rect{1, 2, 3, 4}, 10, -2), (Rect{11, 0, 13, 2}));
}

}  // namespace
