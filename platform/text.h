// UTF-16 texts in fixed buffers, and the code pages.
//
// FixedText never overflows: every assignment and append keeps at most Capacity - 1 units and
// the terminator, cutting whatever does not fit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

template <int Capacity>
struct FixedText {
    static_assert(Capacity > 0);
    char16_t units[Capacity] = {};
    int used = 0;  // number of units before the terminator

    static constexpr int capacity() { return Capacity; }
    int length() const { return used; }
    bool isEmpty() const { return used == 0; }
    const char16_t* text() const { return units; }
    std::u16string_view view() const { return std::u16string_view(units, size_t(used)); }
    char16_t last() const { return used > 0 ? units[used - 1] : u'\0'; }

    void clear() { truncate(0); }
    void truncate(int newLength) {
        if (newLength < 0) newLength = 0;
        if (newLength < used) used = newLength;
        units[used] = u'\0';
    }
    void assign(std::u16string_view source) {
        used = 0;
        append(source);
    }
    void append(std::u16string_view source) {
        for (char16_t unit : source) {
            if (used >= Capacity - 1) break;
            units[used++] = unit;
        }
        units[used] = u'\0';
    }
    void appendUnit(char16_t unit) { append(std::u16string_view(&unit, 1)); }
    // Plain 7-bit texts such as "3 of 12" made with snprintf.
    void assignAscii(const char* source) {
        used = 0;
        for (; source && *source && used < Capacity - 1; ++source) units[used++] = char16_t(uint8_t(*source));
        units[used] = u'\0';
    }
    // Takes a zero-terminated text written into units by someone else (a list row, a search entry).
    void recount() {
        used = 0;
        while (used < Capacity - 1 && units[used] != u'\0') ++used;
        units[used] = u'\0';
    }
    bool equals(std::u16string_view other) const { return view() == other; }
    bool endsWith(std::u16string_view suffix) const {
        return view().size() >= suffix.size() && view().substr(view().size() - suffix.size()) == suffix;
    }
    template <int Other>
    void assign(const FixedText<Other>& other) { assign(other.view()); }
    template <int Other>
    void append(const FixedText<Other>& other) { append(other.view()); }
};

using Text256 = FixedText<256>;   // titles, tags, row texts
using PathText = FixedText<260>;  // paths

// Zero-terminated length, bounded by limit.
int textLength(const char16_t* text, int limit = 1 << 20);

// Case-insensitive comparison of UTF-16 texts (ASCII and Latin-1 letters fold), as the list
// control and the entry search use it. Answers <0, 0 or >0.
int compareTextsIgnoringCase(std::u16string_view a, std::u16string_view b);
// The order of sorted listings: the user's collation (the environment's LC_ALL, LC_COLLATE or
// LANG, read at the first comparison), ignoring case, so that "Eleanor" and "Éléonore" stand
// together. In the C locale, or one that isn't installed: compareTextsIgnoringCase.
int compareTextsForListing(std::u16string_view a, std::u16string_view b);
// Forgets the collation read, so that the next comparison reads the environment again.
void resetListingCollation();
// The two halves of a UTF-16 surrogate pair.
constexpr bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
// The pair that stands for a code point past U+FFFF.
constexpr char16_t highSurrogateOf(char32_t codePoint) { return char16_t(0xD800 + ((codePoint - 0x10000) >> 10)); }
constexpr char16_t lowSurrogateOf(char32_t codePoint) { return char16_t(0xDC00 + ((codePoint - 0x10000) & 0x3FF)); }

bool startsWithIgnoringCase(std::u16string_view text, std::u16string_view prefix);
bool endsWithIgnoringCase(std::u16string_view text, std::u16string_view suffix);

// The system code page is UTF-8. Bytes that are not valid UTF-8 decode to one unit each,
// 0xDC80 + (byte - 0x80), and such units encode back to the same byte, so any host name
// round-trips through UTF-16.
std::u16string utf8ToUtf16(std::string_view bytes);
std::string utf16ToUtf8(std::u16string_view text);

// Names in "\"-separated paths (the storage, the program's path). A "\" inside a host name
// stands as ESCAPED_BACKSLASH, and a U+F05C of the host name itself as the escape units of its
// three bytes, so that the two can't be mistaken for each other; the drawing shows
// ESCAPED_BACKSLASH as "\". hostNameOfPathName is the exact inverse of pathNameOfHostName.
constexpr char16_t PATH_SEPARATOR = u'\\';
constexpr char16_t ESCAPED_BACKSLASH = u'\uF05C';
std::u16string pathNameOfHostName(std::string_view hostName);
std::string hostNameOfPathName(std::u16string_view name);
// A whole host path and its "\"-separated form, name by name: "/work/x/Tiko.ttf" is
// "\work\x\Tiko.ttf". Each is the exact inverse of the other.
std::u16string pathOfHostPath(std::string_view hostPath);
std::string hostPathOfPath(std::u16string_view path);

// Converts into a byte buffer of `capacity` bytes with its terminator; false (and an empty
// buffer) when the text does not fit.
bool utf16ToUtf8Buffer(std::u16string_view text, char* buffer, int capacity);

// Text that a file holds in UTF-8 (a tag, a comment), into a field: up to the first zero byte,
// each maximal malformed part (a stray continuation byte, a cut sequence, an overlong form, a
// surrogate, a value past U+10FFFF) one U+FFFD, as the usual decoders replace them; cut at the
// field's room, where a character of two units that would not fit whole is left out.
void decodeUtf8Text(std::string_view bytes, Text256& text);

// Windows-1252: 0x80 to 0x9F are the typographic extras (euro, quotes, dashes...); the five
// unassigned bytes map to the C1 controls of the same value.
char16_t windows1252ToUtf16(uint8_t byte);

// Time formatting with a picture: h, hh, H, HH hours; m, mm minutes; s, ss seconds; text in
// single quotes is literal; other characters are copied. "m':'ss" for 187 s gives "3:07".
void formatTime(int hours, int minutes, int seconds, std::u16string_view picture, Text256& out);

}  // namespace platform
