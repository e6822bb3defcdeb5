// What the drawing services need of the fonts (font.cpp answers).
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

struct Font;

// A rendered glyph, cached by its font. Coverage is 0 (none) to 255 (full), row by row;
// glyphs of bitmap strikes are monochrome (only 0 and 255).
struct Glyph {
    int advance = 0;  // pixels the pen moves
    int left = 0;     // from the pen to the bitmap's first column
    int top = 0;      // from the baseline up to the bitmap's first row
    int width = 0;
    int height = 0;
    bool monochrome = false;
    std::vector<uint8_t> coverage;
};

// The font of a fresh context: the system's substitute face at 13 pixels. Never null; not
// deleted by deleteFont.
Font* defaultFont();
// False for null and for fonts already deleted.
bool isLiveFont(const Font* font);
// Control characters have no ink and no advance. The reference stays valid while the font lives.
const Glyph& glyphOf(Font* font, char32_t codePoint);
int cellHeightOf(const Font* font);  // ascent + descent in pixels
int ascentOf(const Font* font);      // from the cell's top to the baseline
// The average advance of 'a'..'z' and 'A'..'Z', rounded.
int averageWidthOf(Font* font);
// Deletes every font, the default one too, and forgets the added font files.
void resetFonts();

}  // namespace platform
