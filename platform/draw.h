// Drawing on the display's framebuffer through contexts of a window or of the whole screen.
//
// A window's context draws in its client coordinates, clipped to what of the window is visible:
// its client area within its ancestors, less its visible children. Drawing on a hidden window
// (or one with a hidden ancestor) changes nothing. A fresh context has black text on an opaque
// white background, a black pen, a white stock brush and the platform's default font selected.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/types.h"

namespace platform {

struct Window;
struct DrawContext;
struct Brush;
struct Font;
struct Picture;

constexpr int DISPLAY_WIDTH = 240;
constexpr int DISPLAY_HEIGHT = 320;
constexpr Rect DISPLAY_RECT{0, 0, DISPLAY_WIDTH, DISPLAY_HEIGHT};

Size displaySize();
// The framebuffer, DISPLAY_WIDTH x DISPLAY_HEIGHT pixels of 0x00RRGGBB, row by row.
const uint32_t* framebuffer();
uint32_t framebufferPixel(int x, int y);
// Answers whether anything was drawn since the last call, and clears the flag.
bool takeFramebufferChanged();

DrawContext* getWindowContext(Window* window);  // null when the window isn't one
DrawContext* getScreenContext();
void releaseContext(DrawContext* context);

Brush* createSolidBrush(Colour colour);
void deleteBrush(Brush* brush);
Colour brushColour(const Brush* brush);
// Answers the previously selected brush; null when the context or brush is null.
Brush* selectBrush(DrawContext* context, Brush* brush);
Brush* selectedBrush(DrawContext* context);

// Fills left <= x < right, top <= y < bottom.
void fillRect(DrawContext* context, const Rect& rect, const Brush* brush);
// The selected brush's colour over every pixel of the rectangle; false with none selected.
bool patternFill(DrawContext* context, const Rect& rect);
// Copies width x height pixels from (sourceX, sourceY) to (destX, destY) within the context;
// overlapping blocks copy correctly. Pixels clipped at the source copy what the framebuffer holds.
bool copyPixels(DrawContext* context, int destX, int destY, int width, int height, int sourceX, int sourceY);
// Draws the picture whole with its top-left corner at (x, y), white (255, 255, 255) transparent.
void drawPicture(DrawContext* context, const Picture* picture, int x, int y);
// One-pixel lines through the points in the pen colour, each segment's end point excluded.
void drawPolyline(DrawContext* context, const Point* points, int count);
void setPenColour(DrawContext* context, Colour colour);
void setPixel(DrawContext* context, int x, int y, Colour colour);

// Text.
enum class BackgroundMode { Opaque, Transparent };
void setTextColour(DrawContext* context, Colour colour);
void setTextBackgroundColour(DrawContext* context, Colour colour);
void setTextBackgroundMode(DrawContext* context, BackgroundMode mode);
// Answers the font selected before; null when the context or font is null.
Font* selectFont(DrawContext* context, Font* font);
Font* selectedFont(DrawContext* context);

// Flags of drawText; left and top are the defaults.
constexpr uint32_t TEXT_LEFT = 0;
constexpr uint32_t TEXT_CENTRE = 1u << 0;
constexpr uint32_t TEXT_RIGHT = 1u << 1;
constexpr uint32_t TEXT_TOP = 0;
constexpr uint32_t TEXT_VERTICAL_CENTRE = 1u << 2;  // only with TEXT_SINGLE_LINE; otherwise the line stays at the top
constexpr uint32_t TEXT_BOTTOM = 1u << 3;           // only with TEXT_SINGLE_LINE
constexpr uint32_t TEXT_SINGLE_LINE = 1u << 5;
constexpr uint32_t TEXT_EXPAND_TABS = 1u << 6;      // tabs stop every 8 average character widths
// Draws one line of text placed in the rectangle and clipped to it. The opaque background
// covers only the text's own cell (its extent), never the rest of the rectangle. Answers the
// line height.
int drawText(DrawContext* context, std::u16string_view text, const Rect& rect, uint32_t flags);
// Draws at (x, y), tabs expanded to the given stop in pixels (0: tabs are not expanded).
void drawTextAt(DrawContext* context, int x, int y, std::u16string_view text, int tabStopPixels);
Size textExtent(DrawContext* context, std::u16string_view text);
int averageCharWidth(DrawContext* context);
int fontCellHeight(DrawContext* context);

// Fonts.
struct FontDescription {
    int height = 0;  // positive: the cell height in pixels
    int width = 0;
    int escapement = 0;
    int orientation = 0;
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    int charSet = 1;
    int outputPrecision = 0;
    int clipPrecision = 0;
    int quality = 0;
    int pitchAndFamily = 0;
    char16_t faceName[32] = {};
};
// Font files are named by system paths with "\" as the separator ("\usr\share\ravu\Tiko.ttf").
bool addFontFile(const char16_t* path);
bool removeFontFile(const char16_t* path);
// A face that is in no added file is substituted by a system face: never null for a valid description.
Font* createFont(const FontDescription& description);
void deleteFont(Font* font);
// The face that was actually found for the font ("Tiko", or the substitute's family).
std::u16string_view fontFaceName(const Font* font);

}  // namespace platform
