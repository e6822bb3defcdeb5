// Fonts: the program's font files, faces found by family name, FreeType rendering.
//
// A font owns its own FreeType face at its own size. Faces of added files win when their family
// matches; anything else is found by fontconfig, so that text always shows. When even that
// fails, a built-in face draws boxes: createFont never answers null. A character that the face
// lacks is drawn from a system face that has it, so every script shows. Beside a face drawn
// from a bitmap strike (the LCD's own), such a character is drawn the same way: in whole
// pixels, from a face's strike of that size where one is installed, with stems as wide as the
// face's own.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_SYNTHESIS_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/draw.h"
#include "platform/font_internal.h"
#include "platform/system.h"
#include "platform/text.h"

namespace platform {

struct Font {
    FT_Face face = nullptr;  // null: the built-in box face
    std::u16string faceName;
    int cellHeight = 0;
    int ascent = 0;
    bool bitmapStrike = false;
    bool stock = false;
    bool bold = false;
    bool italic = false;
    // Faces of the system at the same height and style, each found for a character that this
    // face lacks and kept for the characters after it. A fallback has none of its own.
    std::vector<Font*> fallbacks;
    bool isFallback = false;
    bool embolden = false;  // a regular face standing in for a bold one, made bold by FreeType
    // A fallback of a face drawn in whole pixels: no grey, and its glyphs widened by
    // `extraStem` pixels so that their stems match the face's.
    bool oneBit = false;
    int extraStem = 0;
    std::string path;  // the face's file and index, so a face is opened once per font
    int index = 0;
    // The default font looks up its face when it is first used: a context's font is asked
    // for (and put back) long before anything is drawn in it, if ever.
    bool facePending = false;
    int averageWidth = -1;  // measured on first use
    std::unordered_map<char32_t, Glyph> glyphs;
    const Glyph* latinGlyphs[256] = {};  // the common case without hashing
};

namespace {

constexpr int DEFAULT_CELL_HEIGHT = 13;
constexpr int MAX_CELL_HEIGHT = 1024;  // past any use on a 320-pixel display
constexpr const char* SUBSTITUTE_FAMILY = "sans-serif";
// Used when fontconfig finds nothing: the fonts that the build's packages install.
constexpr const char* FALLBACK_FILES[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
};
constexpr int BOLD_WEIGHT = 600;
// A face's stem is measured on this letter: one upright stroke in every Latin face.
constexpr char32_t STEM_LETTER = U'l';
// Faces that hold a character, tried in fontconfig's order for one with a strike of the size:
// enough to pass over the outline-only faces that rank first.
constexpr int STRIKE_CANDIDATES = 24;

struct FontFace {
    std::u16string family;
    int index = 0;
    bool bold = false;
    bool italic = false;
};

struct FontFile {
    std::string path;
    int references = 0;
    std::vector<FontFace> faces;
};

struct FontState {
    FT_Library library = nullptr;
    bool libraryFailed = false;
    std::vector<FontFile> files;
    std::unordered_set<const Font*> live;
    Font* defaultFont = nullptr;
};

FontState& state() {
    static FontState fonts;
    return fonts;
}

FT_Library library() {
    FontState& fonts = state();
    if (fonts.library == nullptr && !fonts.libraryFailed) {
        if (FT_Init_FreeType(&fonts.library) != 0) {
            fonts.library = nullptr;
            fonts.libraryFailed = true;
        }
    }
    return fonts.library;
}

std::u16string familyOf(FT_Face face) {
    if (face->family_name == nullptr) return std::u16string();
    return utf8ToUtf16(face->family_name);
}

FontFile* findFile(const std::string& path) {
    for (FontFile& file : state().files) {
        if (file.path == path) return &file;
    }
    return nullptr;
}

// The face of an added file with this family, preferring the asked style.
const FontFace* findAddedFace(std::u16string_view family, bool bold, bool italic, std::string& path) {
    const FontFace* found = nullptr;
    for (const FontFile& file : state().files) {
        for (const FontFace& face : file.faces) {
            if (compareTextsIgnoringCase(face.family, family) != 0) continue;
            bool styleMatches = face.bold == bold && face.italic == italic;
            if (found == nullptr || styleMatches) {
                found = &face;
                path = file.path;
                if (styleMatches) return found;
            }
        }
    }
    return found;
}

enum class Faces {
    ScalableOnly,
    AnyKind,  // bitmap-only faces too
};

// What fontconfig is asked for: the family and style, and a character the face must hold (0: none).
FcPattern* facePattern(const std::string& family, bool bold, bool italic, char32_t character, Faces faces) {
    // fontconfig keeps what it parsed until FcFini; freeing it at exit keeps leak checks quiet.
    static bool finishAtExit = std::atexit(FcFini) == 0;
    (void)finishAtExit;
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return nullptr;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    if (character != 0) {
        FcCharSet* characters = FcCharSetCreate();
        if (characters != nullptr) {
            FcCharSetAddChar(characters, FcChar32(character));
            FcPatternAddCharSet(pattern, FC_CHARSET, characters);
            FcCharSetDestroy(characters);
        }
    }
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    if (faces == Faces::ScalableOnly) FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    return pattern;
}

bool fileOf(FcPattern* font, std::string& path, int& index) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || file == nullptr) return false;
    path = reinterpret_cast<const char*>(file);
    if (FcPatternGetInteger(font, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
    return true;
}

// fontconfig's best scalable face for the family and style; with a character, the best of the
// faces whose character set holds it, which fontconfig ranks above the family.
bool findSystemFace(const std::string& family, bool bold, bool italic, std::string& path, int& index,
                    char32_t character = 0, bool* embolden = nullptr) {
    FcPattern* pattern = facePattern(family, bold, italic, character, Faces::ScalableOnly);
    if (pattern == nullptr) return false;
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) return false;
    bool found = fileOf(match, path, index);
    if (found) {
        FcBool synthetic = FcFalse;
        if (embolden) *embolden = FcPatternGetBool(match, FC_EMBOLDEN, 0, &synthetic) == FcResultMatch && synthetic;
    }
    FcPatternDestroy(match);
    return found;
}

FT_Face openFace(const std::string& path, int index) {
    FT_Library freetype = library();
    if (freetype == nullptr) return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(freetype, path.c_str(), index, &face) != 0) return nullptr;
    return face;
}

// A strike of exactly the asked size draws pixel-exact; a bitmap-only face takes its nearest.
int strikeFor(FT_Face face, int cellHeight) {
    int nearest = -1;
    int nearestDistance = 0;
    for (int i = 0; i < face->num_fixed_sizes; ++i) {
        const FT_Bitmap_Size& size = face->available_sizes[i];
        int pixels = int((size.y_ppem + 32) >> 6);
        if (pixels == cellHeight || size.height == cellHeight) return i;
        int distance = pixels > cellHeight ? pixels - cellHeight : cellHeight - pixels;
        if (nearest < 0 || distance < nearestDistance) {
            nearest = i;
            nearestDistance = distance;
        }
    }
    return FT_IS_SCALABLE(face) ? -1 : nearest;
}

bool hasStrikeOf(FT_Face face, int cellHeight) {
    const int strike = strikeFor(face, cellHeight);
    if (strike < 0) return false;
    const FT_Bitmap_Size& size = face->available_sizes[strike];
    return int((size.y_ppem + 32) >> 6) == cellHeight || size.height == cellHeight;
}

// Of the system's faces that hold the character, in fontconfig's order, the first with a
// strike of exactly the cell height; false when none of the first few has one.
bool findStrikeFace(char32_t character, int cellHeight, std::string& path, int& index) {
    FcPattern* pattern = facePattern(SUBSTITUTE_FAMILY, false, false, character, Faces::AnyKind);
    if (pattern == nullptr) return false;
    FcResult result = FcResultNoMatch;
    FcFontSet* sorted = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    if (sorted == nullptr) return false;
    bool found = false;
    int tried = 0;
    for (int i = 0; i < sorted->nfont && !found && tried < STRIKE_CANDIDATES; ++i) {
        FcCharSet* characters = nullptr;
        if (FcPatternGetCharSet(sorted->fonts[i], FC_CHARSET, 0, &characters) != FcResultMatch ||
            !FcCharSetHasChar(characters, FcChar32(character)))
            continue;
        ++tried;
        if (!fileOf(sorted->fonts[i], path, index)) continue;
        FT_Face face = openFace(path, index);
        if (face == nullptr) continue;
        found = hasStrikeOf(face, cellHeight) && FT_Get_Char_Index(face, FT_ULong(character)) != 0;
        FT_Done_Face(face);
    }
    FcFontSetDestroy(sorted);
    return found;
}

bool sizeFace(Font& font, int cellHeight) {
    FT_Face face = font.face;
    font.cellHeight = cellHeight;
    int strike = strikeFor(face, cellHeight);
    if (strike >= 0) {
        if (FT_Select_Size(face, strike) != 0) return false;
        font.bitmapStrike = true;
        font.ascent = int((face->size->metrics.ascender + 32) >> 6);
    } else {
        // The cell (ascender - descender) is the asked height, as the program's font
        // descriptions mean it.
        FT_Size_RequestRec request{};
        request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
        request.height = FT_Long(cellHeight) << 6;
        if (FT_Request_Size(face, &request) != 0) return false;
        int span = face->ascender - face->descender;
        font.ascent = span > 0 ? (cellHeight * face->ascender * 2 + span) / (2 * span) : cellHeight * 4 / 5;
    }
    if (font.ascent <= 0 || font.ascent > font.cellHeight) font.ascent = font.cellHeight * 4 / 5;
    return true;
}

void loadFace(Font& font, const FontDescription& description) {
    int cellHeight = description.height;
    if (cellHeight < 0) cellHeight = -cellHeight;
    if (cellHeight == 0) cellHeight = DEFAULT_CELL_HEIGHT;
    if (cellHeight > MAX_CELL_HEIGHT) cellHeight = MAX_CELL_HEIGHT;
    bool bold = description.weight >= BOLD_WEIGHT;
    std::u16string_view family(description.faceName, size_t(textLength(description.faceName, 32)));

    font.bold = bold;
    font.italic = description.italic;
    std::string path;
    int index = 0;
    const FontFace* added = family.empty() ? nullptr : findAddedFace(family, bold, description.italic, path);
    if (added != nullptr) {
        index = added->index;
        font.face = openFace(path, index);
    }
    if (font.face == nullptr) {
        std::string wanted = family.empty() ? std::string(SUBSTITUTE_FAMILY) : utf16ToUtf8(family);
        if (findSystemFace(wanted, bold, description.italic, path, index)) font.face = openFace(path, index);
    }
    for (const char* fallback : FALLBACK_FILES) {
        if (font.face != nullptr) break;
        path = fallback;
        index = 0;
        font.face = openFace(fallback, 0);
    }
    font.path = path;
    font.index = index;
    if (font.face != nullptr && !sizeFace(font, cellHeight)) {
        FT_Done_Face(font.face);
        font.face = nullptr;
    }
    if (font.face != nullptr) {
        font.faceName = familyOf(font.face);
    } else {
        font.faceName = u"Boxes";
        font.cellHeight = cellHeight;
        font.ascent = cellHeight * 4 / 5;
    }
}

Font& loaded(const Font* font) {
    Font& mutableFont = const_cast<Font&>(*font);
    if (mutableFont.facePending) {
        mutableFont.facePending = false;
        FontDescription description;
        description.height = DEFAULT_CELL_HEIGHT;
        loadFace(mutableFont, description);
    }
    return mutableFont;
}

Font* makeFont(const FontDescription& description) {
    Font* font = new Font;
    loadFace(*font, description);
    state().live.insert(font);
    return font;
}

void freeFont(Font* font) {
    state().live.erase(font);
    for (Font* fallback : font->fallbacks) freeFont(fallback);
    if (font->face != nullptr) FT_Done_Face(font->face);
    delete font;
}

// The built-in face: a hollow box for every visible character.
void boxGlyph(const Font& font, char32_t codePoint, Glyph& glyph) {
    glyph.advance = font.cellHeight / 2 > 1 ? font.cellHeight / 2 : 2;
    if (codePoint == U' ') return;
    glyph.left = 0;
    glyph.width = glyph.advance - 1;
    glyph.height = font.ascent * 3 / 4 > 1 ? font.ascent * 3 / 4 : 2;
    glyph.top = glyph.height;
    glyph.monochrome = true;
    glyph.coverage.assign(size_t(glyph.width * glyph.height), 0);
    for (int y = 0; y < glyph.height; ++y) {
        for (int x = 0; x < glyph.width; ++x) {
            bool edge = x == 0 || y == 0 || x == glyph.width - 1 || y == glyph.height - 1;
            glyph.coverage[size_t(y * glyph.width + x)] = edge ? 255 : 0;
        }
    }
}

bool hasCharacter(const Font& font, char32_t codePoint) {
    return font.face != nullptr && FT_Get_Char_Index(font.face, FT_ULong(codePoint)) != 0;
}

const Glyph& glyphIn(Font* font, char32_t codePoint);
int stemWidthOf(Font& font);

// A face of the system that has the character, at the font's height and, where the system has
// it, its weight and slant: one found for an earlier character, else the one fontconfig finds
// for this character. Null when no face has it. Glyphs are cached, so each character is looked
// for once per font.
Font* fallbackFor(Font& font, char32_t codePoint) {
    for (Font* fallback : font.fallbacks) {
        if (hasCharacter(*fallback, codePoint)) return fallback;
    }
    std::string path;
    int index = 0;
    bool embolden = false;
    const bool oneBit = font.bitmapStrike;
    if (!(oneBit && findStrikeFace(codePoint, font.cellHeight, path, index)) &&
        !findSystemFace(SUBSTITUTE_FAMILY, font.bold, font.italic, path, index, codePoint, &embolden))
        return nullptr;
    if (path == font.path && index == font.index) return nullptr;
    for (Font* fallback : font.fallbacks) {
        if (fallback->path == path && fallback->index == index) return nullptr;
    }
    Font* fallback = new Font;
    fallback->isFallback = true;
    fallback->path = path;
    fallback->index = index;
    fallback->face = openFace(path, index);
    if (fallback->face == nullptr || !sizeFace(*fallback, font.cellHeight) || !hasCharacter(*fallback, codePoint)) {
        freeFont(fallback);
        return nullptr;
    }
    fallback->faceName = familyOf(fallback->face);
    fallback->oneBit = oneBit;
    // Whole pixels carry weight by their stems alone, so those match the face's own.
    fallback->embolden = embolden && !fallback->bitmapStrike && !oneBit;
    if (oneBit) fallback->extraStem = std::max(stemWidthOf(font) - stemWidthOf(*fallback), 0);
    font.fallbacks.push_back(fallback);
    return fallback;
}

// Widens every run of ink by `pixels` to its right, where that leaves the paper between two
// strokes open: strokes get heavier, never merge.
void widenStems(Glyph& glyph, int pixels) {
    for (int pass = 0; pass < pixels; ++pass) {
        const int width = glyph.width + 1;
        std::vector<uint8_t> wider(size_t(width) * size_t(glyph.height), 0);
        for (int y = 0; y < glyph.height; ++y) {
            const uint8_t* row = glyph.coverage.data() + size_t(y) * size_t(glyph.width);
            auto ink = [&](int x) { return x >= 0 && x < glyph.width && row[x] != 0; };
            for (int x = 0; x < width; ++x) {
                const bool widened = ink(x - 1) && !ink(x + 1);
                wider[size_t(y) * size_t(width) + size_t(x)] = ink(x) || widened ? 255 : 0;
            }
        }
        glyph.coverage = std::move(wider);
        glyph.width = width;
        ++glyph.advance;
    }
}

void renderGlyph(Font& font, char32_t codePoint, Glyph& glyph) {
    if (codePoint < 0x20 || codePoint == 0x7F) return;
    if (font.face == nullptr) {
        boxGlyph(font, codePoint, glyph);
        return;
    }
    if (!font.isFallback && !hasCharacter(font, codePoint)) {
        if (Font* fallback = fallbackFor(font, codePoint)) {
            // Both fonts share the baseline, so the glyph's offsets hold as they are.
            glyph = glyphIn(fallback, codePoint);
            return;
        }
    }
    // One bit: the strike where it holds the glyph, else the outline hinted and rendered in one bit.
    FT_Int32 flags = (font.embolden ? 0 : FT_LOAD_RENDER) |
                     (font.bitmapStrike || font.oneBit ? FT_LOAD_TARGET_MONO : (FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL));
    if (FT_Load_Char(font.face, FT_ULong(codePoint), flags) != 0) return;
    FT_GlyphSlot slot = font.face->glyph;
    if (font.embolden) {
        FT_GlyphSlot_Embolden(slot);
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return;
    }
    glyph.advance = int((slot->advance.x + 32) >> 6);
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;

    FT_Bitmap converted;
    FT_Bitmap_Init(&converted);
    const FT_Bitmap* bitmap = &slot->bitmap;
    int levels = 2;
    if (bitmap->pixel_mode == FT_PIXEL_MODE_GRAY) {
        levels = bitmap->num_grays;
    } else if (bitmap->pixel_mode != FT_PIXEL_MODE_MONO) {
        if (FT_Bitmap_Convert(library(), bitmap, &converted, 1) != 0) return;
        bitmap = &converted;
        levels = converted.num_grays;
    }
    glyph.width = int(bitmap->width);
    glyph.height = int(bitmap->rows);
    glyph.monochrome = font.bitmapStrike || font.oneBit || bitmap->pixel_mode == FT_PIXEL_MODE_MONO;
    glyph.coverage.assign(size_t(glyph.width) * size_t(glyph.height), 0);
    int stride = bitmap->pitch < 0 ? -bitmap->pitch : bitmap->pitch;
    for (int y = 0; y < glyph.height; ++y) {
        int sourceRow = bitmap->pitch < 0 ? glyph.height - 1 - y : y;
        const uint8_t* row = bitmap->buffer + size_t(sourceRow) * size_t(stride);
        for (int x = 0; x < glyph.width; ++x) {
            int value = 0;
            if (bitmap->pixel_mode == FT_PIXEL_MODE_MONO) {
                value = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            } else {
                value = levels > 1 ? row[x] * 255 / (levels - 1) : 0;
                if (value > 255) value = 255;
                if (glyph.monochrome) value = value >= 128 ? 255 : 0;
            }
            glyph.coverage[size_t(y * glyph.width + x)] = uint8_t(value);
        }
    }
    FT_Bitmap_Done(library(), &converted);
    if (font.extraStem > 0 && glyph.width > 0) widenStems(glyph, font.extraStem);
}

// The width of the face's upright stroke in its middle row; 1 when the face has no such letter.
int stemWidthOf(Font& font) {
    if (!hasCharacter(font, STEM_LETTER)) return 1;
    const Glyph& glyph = glyphIn(&font, STEM_LETTER);
    if (glyph.height == 0) return 1;
    const uint8_t* row = glyph.coverage.data() + size_t(glyph.height / 2) * size_t(glyph.width);
    int x = 0;
    while (x < glyph.width && row[x] < 128) ++x;
    int stem = 0;
    while (x + stem < glyph.width && row[x + stem] >= 128) ++stem;
    return std::max(stem, 1);
}

}  // namespace

bool addFontFile(const char16_t* path) {
    if (path == nullptr || textLength(path) == 0) return false;
    std::string hostPath = programDataFile(hostPathOfPath(std::u16string_view(path, size_t(textLength(path)))));
    if (FontFile* known = findFile(hostPath)) {
        ++known->references;
        return true;
    }
    FT_Face face = openFace(hostPath, 0);
    if (face == nullptr) return false;
    FontFile file;
    file.path = hostPath;
    file.references = 1;
    long count = face->num_faces;
    for (long index = 0; index < count; ++index) {
        FT_Face each = index == 0 ? face : openFace(hostPath, int(index));
        if (each == nullptr) continue;
        file.faces.push_back(FontFace{familyOf(each), int(index), (each->style_flags & FT_STYLE_FLAG_BOLD) != 0,
                                      (each->style_flags & FT_STYLE_FLAG_ITALIC) != 0});
        FT_Done_Face(each);
    }
    state().files.push_back(std::move(file));
    return true;
}

bool removeFontFile(const char16_t* path) {
    if (path == nullptr) return false;
    std::string hostPath = programDataFile(hostPathOfPath(std::u16string_view(path, size_t(textLength(path)))));
    std::vector<FontFile>& files = state().files;
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].path != hostPath) continue;
        if (--files[i].references == 0) files.erase(files.begin() + long(i));
        return true;
    }
    return false;
}

Font* createFont(const FontDescription& description) { return makeFont(description); }

void deleteFont(Font* font) {
    if (!isLiveFont(font) || font->stock) return;
    freeFont(font);
}

std::u16string_view fontFaceName(const Font* font) {
    if (!isLiveFont(font)) return std::u16string_view();
    return loaded(font).faceName;
}

Font* defaultFont() {
    FontState& fonts = state();
    if (fonts.defaultFont == nullptr) {
        fonts.defaultFont = new Font;
        fonts.defaultFont->stock = true;
        fonts.defaultFont->facePending = true;
        fonts.live.insert(fonts.defaultFont);
    }
    return fonts.defaultFont;
}

bool isLiveFont(const Font* font) { return font != nullptr && state().live.count(font) != 0; }

const Glyph& glyphOf(Font* font, char32_t codePoint) { return glyphIn(&loaded(font), codePoint); }

namespace {

const Glyph& glyphIn(Font* font, char32_t codePoint) {
    if (codePoint < 256 && font->latinGlyphs[codePoint] != nullptr) return *font->latinGlyphs[codePoint];
    auto [entry, inserted] = font->glyphs.try_emplace(codePoint);
    if (inserted) renderGlyph(*font, codePoint, entry->second);
    if (codePoint < 256) font->latinGlyphs[codePoint] = &entry->second;
    return entry->second;
}

}  // namespace

int cellHeightOf(const Font* font) { return loaded(font).cellHeight; }

int ascentOf(const Font* font) { return loaded(font).ascent; }

int averageWidthOf(Font* font) {
    loaded(font);
    if (font->averageWidth < 0) {
        // The alphabet's average, as dialog units and list tab stops are reckoned.
        int total = 0;
        for (char32_t letter = U'a'; letter <= U'z'; ++letter) total += glyphOf(font, letter).advance;
        for (char32_t letter = U'A'; letter <= U'Z'; ++letter) total += glyphOf(font, letter).advance;
        font->averageWidth = (total + 26) / 52;
    }
    return font->averageWidth;
}

void resetFonts() {
    FontState& fonts = state();
    std::vector<const Font*> all(fonts.live.begin(), fonts.live.end());
    for (const Font* font : all) freeFont(const_cast<Font*>(font));
    fonts.defaultFont = nullptr;
    fonts.files.clear();
}

}  // namespace platform
