// Texts: case-insensitive comparison, the listing order, the code pages and time formatting.
//
// The system code page is UTF-8, but host names are only bytes. A byte that does not start a
// valid UTF-8 sequence becomes a lone low surrogate 0xDC80 + (byte - 0x80), which no valid text
// can produce, so that encoding gives the same byte back and every name round-trips.
#include "platform/text.h"

#include <locale.h>
#include <wchar.h>
#include <wctype.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

constexpr char16_t ESCAPE_BASE = 0xDC00;  // escaped byte b (0x80..0xFF) is ESCAPE_BASE + b
constexpr char32_t REPLACEMENT = 0xFFFD;

// Only this part of the low surrogates stands for bytes; any other lone one is simply invalid
// text.
bool isEscapedByte(char32_t unit) { return unit >= 0xDC80 && unit <= 0xDCFF; }

// ASCII and Latin-1 capitals to small letters; the multiplication sign 0xD7 has no small form.
char16_t foldCase(char16_t unit) {
    if (unit >= u'A' && unit <= u'Z') return char16_t(unit + 0x20);
    // Without the exception, 0xD7 would fold to 0xF7, the division sign, and the two would compare
    // as equal.
    if (unit >= 0xC0 && unit <= 0xDE && unit != 0xD7) return char16_t(unit + 0x20);
    return unit;
}

bool equalIgnoringCase(std::u16string_view a, std::u16string_view b) {
    // Folding turns one unit into one unit, so texts of different lengths can't be equal.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (foldCase(a[i]) != foldCase(b[i])) return false;
    }
    return true;
}

// The UTF-8 sequence at bytes[at]: its length and code point when it is valid, or minus the
// length of its maximal malformed part (a lead byte and the continuation bytes that may still
// follow it, at least 1 byte), which decoders replace as one.
int readSequence(std::string_view bytes, size_t at, char32_t& codePoint) {
    const uint8_t lead = uint8_t(bytes[at]);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    int length = 0;
    // The second byte's range rules out overlong forms, surrogates and values past U+10FFFF.
    uint8_t lowest = 0x80, highest = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        if (lead == 0xE0) lowest = 0xA0;
        if (lead == 0xED) highest = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        if (lead == 0xF0) lowest = 0x90;
        if (lead == 0xF4) highest = 0x8F;
    } else {
        return -1;
    }
    int got = 1;
    while (got < length && at + size_t(got) < bytes.size()) {
        const uint8_t next = uint8_t(bytes[at + size_t(got)]);
        if (next < lowest || next > highest) break;
        codePoint = (codePoint << 6) | (next & 0x3F);
        ++got;
        lowest = 0x80;
        highest = 0xBF;
    }
    return got == length ? length : -got;
}

// Writes any value below 0x110000 as given, surrogates included, so the caller has to sort those
// out first, as utf16ToUtf8 does. U+00E9 becomes C3 A9.
void appendUtf8(std::string& out, char32_t codePoint) {
    if (codePoint < 0x80) {
        out.push_back(char(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(char(0xC0 | (codePoint >> 6)));
        out.push_back(char(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(char(0xE0 | (codePoint >> 12)));
        out.push_back(char(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(char(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (codePoint >> 18)));
        out.push_back(char(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(char(0x80 | (codePoint & 0x3F)));
    }
}

// 0x80 to 0x9F of Windows-1252; the unassigned bytes keep their C1 value.
constexpr char16_t WINDOWS_1252_EXTRAS[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98
};

// Collects the digits from the last to the first, pads with zeros and then writes them backwards:
// 7 with two digits is stored as "70" and comes out as "07". The sign is not counted in
// minimumDigits.
void appendNumber(Text256& out, int value, int minimumDigits) {
    char digits[16];
    int count = 0;
    bool negative = value < 0;
    // Negated as unsigned, because the lowest int has no positive counterpart.
    unsigned magnitude = negative ? 0u - unsigned(value) : unsigned(value);
    do {
        digits[count++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0 && count < 12);
    while (count < minimumDigits) digits[count++] = '0';
    if (negative) out.appendUnit(u'-');
    while (count > 0) out.appendUnit(char16_t(digits[--count]));
}

}  // namespace

// Reads no unit at or past `limit`, so a full buffer without a terminator is fine. Null counts as
// empty.
int textLength(const char16_t* text, int limit) {
    if (text == nullptr) return 0;
    int length = 0;
    while (length < limit && text[length] != u'\0') ++length;
    return length;
}

int compareTextsIgnoringCase(std::u16string_view a, std::u16string_view b) {
    size_t common = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < common; ++i) {
        char16_t left = foldCase(a[i]);
        char16_t right = foldCase(b[i]);
        if (left != right) return left < right ? -1 : 1;
    }
    // One text is the start of the other here, and the shorter goes first: "ab" before "abc".
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

namespace {

// `read` is kept apart from `locale` because no locale is a valid answer too, and one that need
// not be looked up again.
struct Collation {
    bool read = false;
    locale_t locale = locale_t(0);  // none: code points
};

Collation& collation() {
    static Collation state;
    return state;
}

// The name that the environment gives the collation, as the C library looks it up.
const char* collationName() {
    for (const char* variable : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* value = std::getenv(variable);
        // An empty variable counts as unset, and the next one is asked.
        if (value && *value) return value;
    }
    return "C";
}

locale_t listingLocale() {
    Collation& state = collation();
    if (!state.read) {
        // Marked before the attempt, so that a locale which can't be loaded is tried only once;
        // the listing then stays with the plain comparison.
        state.read = true;
        const char* name = collationName();
        // The C locales collate by code point, which the plain comparison does faster.
        const bool plain = std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0 || std::strncmp(name, "C.", 2) == 0;
        // Both categories are needed: LC_CTYPE for towlower_l and LC_COLLATE for wcscoll_l. The
        // empty name makes the library take them from the environment.
        if (!plain) state.locale = newlocale(LC_COLLATE_MASK | LC_CTYPE_MASK, "", locale_t(0));
    }
    return state.locale;
}

constexpr size_t COLLATION_ROOM = 520;  // past any row or path

// Code points in small letters, zero-terminated, cut to the room.
void foldForCollation(std::u16string_view text, wchar_t (&out)[COLLATION_ROOM], locale_t locale) {
    size_t used = 0;
    // One place is kept back for the terminating zero.
    for (size_t at = 0; at < text.size() && used < COLLATION_ROOM - 1;) {
        char32_t unit = text[at++];
        // A pair becomes one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A
        // lone surrogate, such as an escaped byte, goes on as it is.
        if (isHighSurrogate(unit) && at < text.size() && isLowSurrogate(text[at]))
            unit = 0x10000 + ((unit - 0xD800) << 10) + (text[at++] - 0xDC00);
        out[used++] = towlower_l(wint_t(unit), locale);
    }
    out[used] = L'\0';
}

}  // namespace

// Only the sign of the answer has a meaning. Texts that differ just in case can answer 0, so 0
// does not prove them identical.
int compareTextsForListing(std::u16string_view a, std::u16string_view b) {
    locale_t locale = listingLocale();
    if (locale == locale_t(0)) return compareTextsIgnoringCase(a, b);
    wchar_t left[COLLATION_ROOM];
    wchar_t right[COLLATION_ROOM];
    foldForCollation(a, left, locale);
    foldForCollation(b, right, locale);
    return wcscoll_l(left, right, locale);
}

void resetListingCollation() {
    Collation& state = collation();
    if (state.locale != locale_t(0)) freelocale(state.locale);
    // Back to unread, so the next comparison looks at the environment again. The old locale is
    // freed first, as this handle is the only one kept.
    state = Collation{};
}

bool startsWithIgnoringCase(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && equalIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool endsWithIgnoringCase(std::u16string_view text, std::u16string_view suffix) {
    // The size test must come first, or the subtraction would wrap around for a text shorter than
    // the suffix.
    return text.size() >= suffix.size() && equalIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

std::u16string utf8ToUtf16(std::string_view bytes) {
    // Most names are plain ASCII: one unit for each byte, without decoding.
    if (std::all_of(bytes.begin(), bytes.end(), [](char byte) { return uint8_t(byte) < 0x80; }))
        return std::u16string(bytes.begin(), bytes.end());
    std::u16string out;
    out.reserve(bytes.size());
    size_t at = 0;
    while (at < bytes.size()) {
        char32_t codePoint = 0;
        int length = readSequence(bytes, at, codePoint);
        if (length < 0) {
            out.push_back(char16_t(ESCAPE_BASE + uint8_t(bytes[at])));
            ++at;
            continue;
        }
        if (codePoint >= 0x10000) {
            out.push_back(highSurrogateOf(codePoint));
            out.push_back(lowSurrogateOf(codePoint));
        } else {
            out.push_back(char16_t(codePoint));
        }
        at += size_t(length);
    }
    return out;
}

// Turns back what utf8ToUtf16 made. The order of the tests matters: pairs come first, as their
// second half may lie in the range of the escaped bytes, and escaped bytes come before the other
// lone surrogates, which would turn them into the replacement character.
std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t unit = text[i];
        // Text from utf8ToUtf16 has high surrogates only as the first half of a pair, so an
        // escaped byte there is never mistaken for a second half.
        if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            char32_t low = text[++i];
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else if (isEscapedByte(unit)) {
            out.push_back(char(unit - ESCAPE_BASE));
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            // This is the one lossy case: the unit can't be had back from the bytes.
            appendUtf8(out, REPLACEMENT);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

std::u16string pathNameOfHostName(std::string_view hostName) {
    std::u16string name;
    for (char16_t unit : utf8ToUtf16(hostName)) {
        if (unit == PATH_SEPARATOR) {
            name += ESCAPED_BACKSLASH;
        } else if (unit == ESCAPED_BACKSLASH) {
            for (char byte : utf16ToUtf8(std::u16string_view(&unit, 1))) name += char16_t(ESCAPE_BASE + uint8_t(byte));
        } else {
            name += unit;
        }
    }
    return name;
}

std::string hostNameOfPathName(std::u16string_view name) {
    std::string hostName;
    size_t start = 0;
    for (;;) {
        size_t escaped = name.find(ESCAPED_BACKSLASH, start);
        hostName += utf16ToUtf8(name.substr(start, escaped == std::u16string_view::npos ? escaped : escaped - start));
        if (escaped == std::u16string_view::npos) return hostName;
        hostName += '\\';
        start = escaped + 1;
    }
}

// Converts name by name, so that only the slashes of the host path become separators. "/a/b" gives
// "\a\b", a slash at the end stays as a separator, and an empty path stays empty.
std::u16string pathOfHostPath(std::string_view hostPath) {
    std::u16string path;
    for (size_t start = 0; start <= hostPath.size();) {
        size_t slash = std::min(hostPath.find('/', start), hostPath.size());
        if (start > 0) path += PATH_SEPARATOR;
        path += pathNameOfHostName(hostPath.substr(start, slash - start));
        start = slash + 1;
    }
    return path;
}

// The way back from pathOfHostPath, split at the separators before the names are converted, so
// that a backslash restored inside a name isn't turned into a slash.
std::string hostPathOfPath(std::u16string_view path) {
    std::string hostPath;
    for (size_t start = 0; start <= path.size();) {
        size_t separator = std::min(path.find(PATH_SEPARATOR, start), path.size());
        if (start > 0) hostPath += '/';
        hostPath += hostNameOfPathName(path.substr(start, separator - start));
        start = separator + 1;
    }
    return hostPath;
}

bool utf16ToUtf8Buffer(std::u16string_view text, char* buffer, int capacity) {
    if (buffer == nullptr || capacity <= 0) return false;
    std::string bytes = utf16ToUtf8(text);
    // The terminator needs a place too: a capacity of 4 holds "abc" but not "abcd". A text that
    // doesn't fit leaves an empty string and not a cut one, which could end inside a sequence.
    if (bytes.size() + 1 > size_t(capacity)) {
        buffer[0] = '\0';
        return false;
    }
    bytes.copy(buffer, bytes.size());
    buffer[bytes.size()] = '\0';
    return true;
}

void decodeUtf8Text(std::string_view bytes, Text256& text) {
    text.clear();
    const size_t end = std::min(bytes.find('\0'), bytes.size());
    bytes = bytes.substr(0, end);
    for (size_t at = 0; at < bytes.size() && text.length() < Text256::capacity() - 1;) {
        char32_t codePoint = 0;
        const int length = readSequence(bytes, at, codePoint);
        at += size_t(length < 0 ? -length : length);
        if (length < 0) {
            text.appendUnit(char16_t(REPLACEMENT));
        } else if (codePoint < 0x10000) {
            text.appendUnit(char16_t(codePoint));
        } else {
            // A pair that would not fit whole is left out, and so is all after it.
            if (text.length() + 2 > Text256::capacity() - 1) break;
            text.appendUnit(highSurrogateOf(codePoint));
            text.appendUnit(lowSurrogateOf(codePoint));
        }
    }
}

char16_t windows1252ToUtf16(uint8_t byte) {
    // Outside this range Windows-1252 has the same values as Unicode. Byte 0x80 takes entry 0, the
    // euro sign 0x20AC.
    if (byte >= 0x80 && byte <= 0x9F) return WINDOWS_1252_EXTRAS[byte - 0x80];
    return char16_t(byte);
}

// Walks the picture in runs of the same letter and writes the part of the time each one stands
// for. "h:mm tt" at 13:05 gives "1:05 PM". The case matters: "h" is the twelve-hour clock and "H"
// the full one.
void formatTime(int hours, int minutes, int seconds, std::u16string_view picture, Text256& out) {
    out.clear();
    size_t at = 0;
    while (at < picture.size()) {
        char16_t unit = picture[at];
        if (unit == u'\'') {
            // Quoted text is literal; two quotes in a row stand for one quote.
            ++at;
            // A quote that is never closed makes the rest of the picture literal.
            while (at < picture.size()) {
                if (picture[at] == u'\'') {
                    // Tested before the closing quote, since both begin alike: 'o''clock' gives
                    // o'clock. An empty pair outside quoted text opens and closes at once and
                    // writes nothing.
                    if (at + 1 < picture.size() && picture[at + 1] == u'\'') {
                        out.appendUnit(u'\'');
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                out.appendUnit(picture[at++]);
            }
            continue;
        }
        size_t run = 1;
        while (at + run < picture.size() && picture[at + run] == unit) ++run;
        // Longer runs count as two, so "mmm" writes the same as "mm".
        int digits = run >= 2 ? 2 : 1;
        switch (unit) {
        case u'h': {
            int twelveHour = hours % 12;
            // Midnight and noon both leave 0 here and are written as 12.
            appendNumber(out, twelveHour == 0 ? 12 : twelveHour, digits);
            break;
        }
        case u'H': appendNumber(out, hours, digits); break;
        case u'm': appendNumber(out, minutes, digits); break;
        case u's': appendNumber(out, seconds, digits); break;
        case u't':
            // One "t" writes just the first letter, "A" or "P".
            out.appendUnit(hours % 24 < 12 ? u'A' : u'P');
            if (run >= 2) out.appendUnit(u'M');
            break;
        default:
            for (size_t i = 0; i < run; ++i) out.appendUnit(unit);
            break;
        }
        at += run;
    }
}

}  // namespace platform
