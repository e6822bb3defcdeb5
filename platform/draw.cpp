// Drawing on the display's framebuffer.
//
// A context is a window (or the screen) plus drawing state. Where a window's context may draw
// is asked of the window module at every call, so that a context kept across showing, hiding
// and moving windows always draws where the window is now. Every operation works on the
// intersection of its target with those rectangles and with the framebuffer, and nothing else.
#include "platform/draw.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_set>
#include <vector>

#include "platform/draw_internal.h"
#include "platform/font_internal.h"
#include "platform/picture_internal.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "platform/window.h"
#include "platform/window_geometry.h"

namespace platform {

// Draws rectangles, text, pictures, lines and block copies into one in-memory framebuffer shared
// by the contexts. A drawing call has clipOf turn its context into a Clip, the display rectangles
// open to it at that moment, then writes pixels inside them and sets the changed flag, which
// takeFramebufferChanged reads and clears. Contexts and brushes are registered in DrawState when
// created, and calls look a pointer up there before using it, so that a released context draws
// nothing. Callers pass client coordinates, and the Clip's origin converts them to display
// coordinates.
struct Brush {
    Colour colour;
    bool stock = false;
};

// Drawing state only; no clip result is stored here. The brush is what patternFill uses, while
// fillRect takes its own, and a null font stands for the default one.
struct DrawContext {
    Window* window = nullptr;  // null: the whole screen
    bool clipped = false;
    Rect clip;  // client coordinates, when clipped
    Colour textColour = BLACK;
    Colour backgroundColour = WHITE;
    BackgroundMode backgroundMode = BackgroundMode::Opaque;
    Colour penColour = BLACK;
    Brush* brush = nullptr;
    Font* font = nullptr;
};

namespace {

// The most rectangles that clipOf keeps for one operation; a Clip holds them in place, without
// allocating.
constexpr int MAX_CLIP_RECTS = 64;
// 16,777,216: the sum of a few such values stays far below the 2,147,483,647 that an int can hold.
constexpr int MAX_COORDINATE = 1 << 24;
constexpr int TAB_STOP_CHARACTERS = 8;
// A picture pixel with exactly this value is skipped by drawPicture; there are no partly
// transparent ones.
constexpr uint32_t TRANSPARENT_PIXEL = 0x00FFFFFF;

struct DrawState {
    // Row by row from the top: the pixel (x, y) is at y * DISPLAY_WIDTH + x.
    uint32_t pixels[DISPLAY_WIDTH * DISPLAY_HEIGHT] = {};
    bool changed = false;
    std::unordered_set<const DrawContext*> contexts;
    std::unordered_set<const Brush*> brushes;
    // A fresh context holds this white brush, so that selecting a brush into it answers the
    // one it replaced, as callers that check the answer expect.
    Brush stockBrush{WHITE, true};
};

// Created on first use and not destroyed, so it is still there for calls made while the program
// exits.
DrawState& state() {
    static DrawState* drawing = new DrawState;
    return *drawing;
}

// Where a context may draw now, in display coordinates.
struct Clip {
    // Display position of the client area's top-left corner: with origin (40, 20), client point
    // (5, 5) is display point (45, 25). Only the first count entries of rects are meaningful.
    Point origin;
    int count = 0;
    Rect rects[MAX_CLIP_RECTS];
};

// Looks the address up without reading through it, so a pointer to a released context can be asked
// about. An address that a newer context has taken over counts as live.
bool isLiveContext(const DrawContext* context) { return context != nullptr && state().contexts.count(context) != 0; }

bool isLiveBrush(const Brush* brush) {
    return brush != nullptr && (brush == &state().stockBrush || state().brushes.count(brush) != 0);
}

// False when the context draws nothing at all now.
bool clipOf(const DrawContext* context, Clip& clip) {
    clip.count = 0;
    if (!isLiveContext(context)) return false;
    if (context->window == nullptr) {
        clip.origin = Point{0, 0};
        clip.rects[clip.count++] = DISPLAY_RECT;
        return true;
    }
    Window* window = context->window;
    // A window that is hidden or gone makes drawing a silent no-op; the context stays valid and
    // draws again when the window shows.
    if (!isWindow(window) || !windowIsShowing(window)) return false;
    clip.origin = clientOrigin(window);
    Rect visible[MAX_CLIP_RECTS];
    int count = visibleClientRects(window, visible, MAX_CLIP_RECTS);
    // The context's clip is in client coordinates and moves with the window: with origin (40, 20),
    // a clip from (0, 0) to (100, 10) becomes (40, 20) to (140, 30). The display is included in
    // the limit, so the resulting rectangles lie inside the framebuffer, which plot and drawGlyph
    // rely on to index it unchecked.
    Rect limit = context->clipped ? intersect(DISPLAY_RECT, offsetRect(context->clip, clip.origin.x, clip.origin.y)) : DISPLAY_RECT;
    for (int i = 0; i < count && i < MAX_CLIP_RECTS; ++i) {
        Rect part = intersect(visible[i], limit);
        if (!part.isEmpty()) clip.rects[clip.count++] = part;
    }
    return clip.count > 0;
}

void fillDisplay(const Rect& area, uint32_t pixel) {
    Rect target = intersect(area, DISPLAY_RECT);
    if (target.isEmpty()) return;
    DrawState& drawing = state();
    for (int y = target.top; y < target.bottom; ++y) {
        uint32_t* row = drawing.pixels + y * DISPLAY_WIDTH;
        std::fill(row + target.left, row + target.right, pixel);
    }
    drawing.changed = true;
}

// Fills a rectangle of client coordinates, limited further by `bound` (display coordinates).
void fillClipped(const Clip& clip, const Rect& rect, const Rect& bound, uint32_t pixel) {
    Rect target = intersect(offsetRect(rect, clip.origin.x, clip.origin.y), bound);
    for (int i = 0; i < clip.count; ++i) fillDisplay(intersect(target, clip.rects[i]), pixel);
}

// Stops at the first rectangle that holds the point, so a pixel is written once. A point outside
// them all is dropped.
void plot(const Clip& clip, int x, int y, uint32_t pixel) {
    int displayX = x + clip.origin.x;
    int displayY = y + clip.origin.y;
    for (int i = 0; i < clip.count; ++i) {
        if (clip.rects[i].contains(displayX, displayY)) {
            state().pixels[displayY * DISPLAY_WIDTH + displayX] = pixel;
            state().changed = true;
            return;
        }
    }
}

// A context whose font has since been deleted falls back to the default font instead of failing.
Font* fontOf(const DrawContext* context) { return isLiveFont(context->font) ? context->font : defaultFont(); }

// UTF-16 to code points; an unpaired surrogate stands for itself, and the stand-in for a "\"
// in a host name is shown as the backslash it is.
char32_t nextCodePoint(std::u16string_view text, size_t& at) {
    char32_t unit = text[at++];
    if (unit == ESCAPED_BACKSLASH) return U'\\';
    if (unit >= 0xD800 && unit <= 0xDBFF && at < text.size() && text[at] >= 0xDC00 && text[at] <= 0xDFFF) {
        char32_t low = text[at++];
        // Joins a surrogate pair, ten bits from each half: D83D DE00 gives 0x10000 + 0xF400 +
        // 0x200 = 0x1F600.
        return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    return unit;
}

// Moves to the next stop even from a pen already on one: with stops every 40 pixels, 39 goes to 40
// and 40 goes to 80. The tab stop must be above zero, as it is divided by; callers check that.
int nextTabStop(int pen, int tabStop) { return (pen / tabStop + 1) * tabStop; }

// Must advance the pen just as drawLine does, or the opaque background and the alignment in
// drawText no longer fit the drawn text. With a tab stop of 0, a tab is measured as an ordinary
// glyph.
int lineWidth(Font* font, std::u16string_view text, int tabStop) {
    int pen = 0;
    for (size_t at = 0; at < text.size();) {
        char32_t codePoint = nextCodePoint(text, at);
        if (codePoint == U'\t' && tabStop > 0) {
            pen = nextTabStop(pen, tabStop);
        } else {
            pen += glyphOf(font, codePoint).advance;
        }
    }
    return pen;
}

// Weighted mean rounded to the nearest value by the 127: 200 over 100 at coverage 51 gives (10200
// + 20400 + 127) / 255 = 120. Coverage 255 gives exactly the upper value and 0 the lower.
uint8_t blendChannel(uint32_t over, uint32_t under, uint32_t coverage) {
    return uint8_t((over * coverage + under * (255 - coverage) + 127) / 255);
}

uint32_t blend(Colour colour, uint32_t under, uint8_t coverage) {
    Colour below = colourOf(under);
    return pixelOf(Colour{blendChannel(colour.red, below.red, coverage), blendChannel(colour.green, below.green, coverage),
                          blendChannel(colour.blue, below.blue, coverage)});
}

// Here left and top are the glyph box's display position, and the area must already lie within the
// display.
void drawGlyph(const Glyph& glyph, int left, int top, const Rect& area, Colour colour) {
    Rect box{left, top, left + glyph.width, top + glyph.height};
    Rect target = intersect(box, area);
    if (target.isEmpty()) return;
    DrawState& drawing = state();
    uint32_t solid = pixelOf(colour);
    for (int y = target.top; y < target.bottom; ++y) {
        // Shifted back by left so that the display column x indexes the glyph's row directly, as
        // it does the framebuffer's.
        const uint8_t* coverage = glyph.coverage.data() + (y - top) * glyph.width - left;
        uint32_t* row = drawing.pixels + y * DISPLAY_WIDTH;
        for (int x = target.left; x < target.right; ++x) {
            uint8_t amount = coverage[x];
            if (amount == 0) continue;
            row[x] = amount == 255 ? solid : blend(colour, row[x], amount);
        }
    }
    drawing.changed = true;
}

// One line of text with its cell's top-left at (x, y) in client coordinates, limited to
// `bound` (display coordinates) and the context's clip.
void drawLine(const DrawContext* context, const Clip& clip, int x, int y, std::u16string_view text, int tabStop, const Rect& bound) {
    Font* font = fontOf(context);
    // The whole line's background goes down before the first glyph; filling it glyph by glyph
    // would erase the parts that reach into a neighbour's cell.
    if (context->backgroundMode == BackgroundMode::Opaque) {
        Rect cell{x, y, x + lineWidth(font, text, tabStop), y + cellHeightOf(font)};
        fillClipped(clip, cell, bound, pixelOf(context->backgroundColour));
    }
    int originX = x + clip.origin.x;
    int baseline = y + clip.origin.y + ascentOf(font);
    int pen = 0;
    for (size_t at = 0; at < text.size();) {
        char32_t codePoint = nextCodePoint(text, at);
        if (codePoint == U'\t' && tabStop > 0) {
            pen = nextTabStop(pen, tabStop);
            continue;
        }
        const Glyph& glyph = glyphOf(font, codePoint);
        if (glyph.width > 0 && glyph.height > 0) {
            // A glyph is drawn once for each visible rectangle, limited to it. This counts on the
            // rectangles not overlapping: a partly covered edge pixel in two of them would be
            // blended twice and come out too heavy.
            for (int i = 0; i < clip.count; ++i) {
                drawGlyph(glyph, originX + pen + glyph.left, baseline - glyph.top, intersect(clip.rects[i], bound), context->textColour);
            }
        }
        pen += glyph.advance;
    }
}

// The caller owns the context until releaseContext or resetDrawing deletes it. Its font stays
// null, which fontOf reads as the default.
DrawContext* makeContext(Window* window, std::optional<Rect> clip) {
    DrawContext* context = new DrawContext;
    context->window = window;
    context->clipped = clip.has_value();
    context->clip = clip.value_or(Rect{});
    context->brush = &state().stockBrush;
    state().contexts.insert(context);
    return context;
}

}  // namespace

Size displaySize() { return Size{DISPLAY_WIDTH, DISPLAY_HEIGHT}; }

const uint32_t* framebuffer() { return state().pixels; }

uint32_t framebufferPixel(int x, int y) {
    if (!DISPLAY_RECT.contains(x, y)) return 0;
    return state().pixels[y * DISPLAY_WIDTH + x];
}

// Reading clears the flag, so a change is reported to one caller only. The flag says that pixels
// were written, not that their values differ.
bool takeFramebufferChanged() {
    bool changed = state().changed;
    state().changed = false;
    return changed;
}

// A hidden window gets a context too; whether it shows is looked at when drawing.
DrawContext* getWindowContext(Window* window) {
    if (window == nullptr || !isWindow(window)) return nullptr;
    return makeContext(window, std::nullopt);
}

DrawContext* getWindowContextClipped(Window* window, const Rect& clip) {
    if (window == nullptr || !isWindow(window)) return nullptr;
    return makeContext(window, clip);
}

DrawContext* getScreenContext() { return makeContext(nullptr, std::nullopt); }

void releaseContext(DrawContext* context) {
    if (!isLiveContext(context)) return;
    state().contexts.erase(context);
    delete context;
}

// Bypasses contexts and window clipping: it paints over whatever is on the display there.
void fillDisplayRect(const Rect& displayRect, Colour colour) { fillDisplay(displayRect, pixelOf(colour)); }

// Context and brush pointers still held by callers are dead after this, apart from the stock
// brush, which lives inside DrawState. The changed flag is set so that the blank framebuffer is
// noticed.
void resetDrawing() {
    DrawState& drawing = state();
    for (const DrawContext* context : drawing.contexts) delete context;
    for (const Brush* brush : drawing.brushes) delete brush;
    drawing.contexts.clear();
    drawing.brushes.clear();
    resetFonts();
    std::fill(std::begin(drawing.pixels), std::end(drawing.pixels), 0u);
    drawing.changed = true;
}

Brush* createSolidBrush(Colour colour) {
    Brush* brush = new Brush{colour, false};
    state().brushes.insert(brush);
    return brush;
}

void deleteBrush(Brush* brush) {
    if (brush == nullptr || brush->stock || state().brushes.count(brush) == 0) return;
    state().brushes.erase(brush);
    delete brush;
}

Colour brushColour(const Brush* brush) { return isLiveBrush(brush) ? brush->colour : BLACK; }

// Returns the replaced brush so that the caller can put it back; null means that nothing was
// changed.
Brush* selectBrush(DrawContext* context, Brush* brush) {
    if (!isLiveContext(context) || !isLiveBrush(brush)) return nullptr;
    Brush* previous = context->brush;
    context->brush = brush;
    return previous;
}

// Null also when the selected brush has been deleted since, in which case patternFill returns
// false without drawing.
Brush* selectedBrush(DrawContext* context) {
    if (!isLiveContext(context) || !isLiveBrush(context->brush)) return nullptr;
    return context->brush;
}

void fillRect(DrawContext* context, const Rect& rect, const Brush* brush) {
    Clip clip;
    if (!isLiveBrush(brush) || !clipOf(context, clip)) return;
    fillClipped(clip, rect, DISPLAY_RECT, pixelOf(brush->colour));
}

// True means that a usable brush was found, not that pixels changed: the window may be hidden or
// covered.
bool patternFill(DrawContext* context, const Rect& rect) {
    Brush* brush = selectedBrush(context);
    if (brush == nullptr) return false;
    fillRect(context, rect, brush);
    return true;
}

bool copyPixels(DrawContext* context, int destX, int destY, int width, int height, int sourceX, int sourceY) {
    if (!isLiveContext(context)) return false;
    Clip clip;
    // Nothing to copy or nowhere to draw counts as success; false is kept for a dead context and
    // for coordinates out of range.
    if (width <= 0 || height <= 0 || !clipOf(context, clip)) return true;
    // Coordinates this far off are a caller's mistake; refusing them keeps the sums below in range.
    for (int value : {destX, destY, width, height, sourceX, sourceY}) {
        if (value > MAX_COORDINATE || value < -MAX_COORDINATE) return false;
    }
    // Distance from a destination pixel to its source. Origins cancel out, so the same shift holds
    // in display coordinates. Scrolling content up by 20 rows has destination 0 and source 20,
    // hence a shift of 20.
    int shiftX = sourceX - destX;
    int shiftY = sourceY - destY;
    // Only destination pixels whose source lies on the display are copied.
    Rect target = Rect{destX, destY, destX + width, destY + height};
    // A destination pixel p has its source at p + shift, so the display moved back by the shift is
    // the region with valid sources. With a vertical shift of 20, the display's lowest 20 rows
    // drop out and keep their pixels.
    target = intersect(offsetRect(target, clip.origin.x, clip.origin.y), offsetRect(DISPLAY_RECT, -shiftX, -shiftY));
    if (target.isEmpty()) return true;
    uint32_t* pixels = state().pixels;

    if (clip.count == 1) {
        Rect area = intersect(target, clip.rects[0]);
        if (area.isEmpty()) return true;
        size_t rowBytes = size_t(area.width()) * sizeof(uint32_t);
        // Moving down reads rows below before they are overwritten, so go from the bottom.
        bool upward = shiftY < 0;
        // The row order matters because source and destination share the framebuffer. For content
        // moving down by 20, the shift is -20 and working from the top would overwrite rows still
        // to be read.
        for (int step = 0; step < area.height(); ++step) {
            int y = upward ? area.bottom - 1 - step : area.top + step;
            // memmove rather than memcpy, as a purely sideways shift makes the two ranges overlap
            // within the row.
            std::memmove(pixels + y * DISPLAY_WIDTH + area.left, pixels + (y + shiftY) * DISPLAY_WIDTH + area.left + shiftX, rowBytes);
        }
        state().changed = true;
        return true;
    }
    // Several rectangles could overwrite each other's source: take the whole block first.
    std::vector<uint32_t> block(size_t(target.width()) * size_t(target.height()));
    // The block covers the whole target, so its element (0, 0) is the source of the target's
    // top-left pixel.
    for (int y = target.top; y < target.bottom; ++y) {
        const uint32_t* source = pixels + (y + shiftY) * DISPLAY_WIDTH + target.left + shiftX;
        std::copy(source, source + target.width(), block.data() + size_t(y - target.top) * size_t(target.width()));
    }
    for (int i = 0; i < clip.count; ++i) {
        Rect area = intersect(target, clip.rects[i]);
        for (int y = area.top; y < area.bottom; ++y) {
            const uint32_t* source = block.data() + size_t(y - target.top) * size_t(target.width()) + (area.left - target.left);
            std::copy(source, source + area.width(), pixels + y * DISPLAY_WIDTH + area.left);
        }
        if (!area.isEmpty()) state().changed = true;
    }
    return true;
}

// Drawn at its own size, with its top-left at client (x, y) and no scaling.
void drawPicture(DrawContext* context, const Picture* picture, int x, int y) {
    Clip clip;
    const uint32_t* source = picturePixels(picture);
    if (source == nullptr || !clipOf(context, clip)) return;
    Size size = pictureSize(picture);
    Rect box = offsetRect(Rect{x, y, x + size.width, y + size.height}, clip.origin.x, clip.origin.y);
    DrawState& drawing = state();
    for (int i = 0; i < clip.count; ++i) {
        Rect area = intersect(box, clip.rects[i]);
        for (int row = area.top; row < area.bottom; ++row) {
            // Offset by the box's left edge so that the display column indexes the picture's row
            // directly.
            const uint32_t* from = source + size_t(row - box.top) * size_t(size.width) - box.left;
            uint32_t* to = drawing.pixels + row * DISPLAY_WIDTH;
            for (int column = area.left; column < area.right; ++column) {
                if (from[column] != TRANSPARENT_PIXEL) to[column] = from[column];
            }
        }
        if (!area.isEmpty()) drawing.changed = true;
    }
}

// Each segment is drawn without its end point, which the next segment starts from, so the last
// point of the line stays unpainted. A closed outline that returns to its first point has no gap,
// and a segment of zero length draws nothing.
void drawPolyline(DrawContext* context, const Point* points, int count) {
    Clip clip;
    if (points == nullptr || count < 2 || !clipOf(context, clip)) return;
    uint32_t pixel = pixelOf(context->penColour);
    for (int i = 0; i + 1 < count; ++i) {
        int x = points[i].x;
        int y = points[i].y;
        int endX = points[i + 1].x;
        int endY = points[i + 1].y;
        int distanceX = endX > x ? endX - x : x - endX;
        int distanceY = -(endY > y ? endY - y : y - endY);
        int stepX = x < endX ? 1 : -1;
        int stepY = y < endY ? 1 : -1;
        // Integer line stepping, with distanceY kept negative: error tracks how far the pixel is
        // off the ideal line. From (0, 0) to (3, 1) it starts at 3 - 1 = 2, and the pixels are (0,
        // 0), (1, 0) and (2, 1).
        int error = distanceX + distanceY;
        while (x != endX || y != endY) {
            plot(clip, x, y, pixel);
            int doubled = 2 * error;
            if (doubled >= distanceY) {
                error += distanceY;
                x += stepX;
            }
            if (doubled <= distanceX) {
                error += distanceX;
                y += stepY;
            }
        }
    }
}

void setPenColour(DrawContext* context, Colour colour) {
    if (isLiveContext(context)) context->penColour = colour;
}

void setPixel(DrawContext* context, int x, int y, Colour colour) {
    Clip clip;
    if (clipOf(context, clip)) plot(clip, x, y, pixelOf(colour));
}

void setTextColour(DrawContext* context, Colour colour) {
    if (isLiveContext(context)) context->textColour = colour;
}

void setTextBackgroundColour(DrawContext* context, Colour colour) {
    if (isLiveContext(context)) context->backgroundColour = colour;
}

void setTextBackgroundMode(DrawContext* context, BackgroundMode mode) {
    if (isLiveContext(context)) context->backgroundMode = mode;
}

Font* selectFont(DrawContext* context, Font* font) {
    if (!isLiveContext(context) || !isLiveFont(font)) return nullptr;
    // The font in effect, so a context that had none answers the default font, which can be
    // selected back later.
    Font* previous = fontOf(context);
    context->font = font;
    return previous;
}

Font* selectedFont(DrawContext* context) {
    if (!isLiveContext(context)) return nullptr;
    return fontOf(context);
}

// Draws one line, without wrapping, cut off at the rectangle. The result is the cell height even
// when nothing is visible, and 0 only if the context is dead or the font's height is itself 0.
int drawText(DrawContext* context, std::u16string_view text, const Rect& rect, uint32_t flags) {
    if (!isLiveContext(context)) return 0;
    Font* font = fontOf(context);
    int cell = cellHeightOf(font);
    int tabStop = (flags & TEXT_EXPAND_TABS) ? TAB_STOP_CHARACTERS * averageWidthOf(font) : 0;
    int width = lineWidth(font, text, tabStop);
    int x = rect.left;
    if (flags & TEXT_CENTRE) {
        // Centring wins if both flags are set. A width of 30 in a rectangle from 10 to 110 starts
        // at 10 + 70 / 2 = 45; a width of 130 starts at -5 and is cut on both sides.
        x = rect.left + (rect.width() - width) / 2;
    } else if (flags & TEXT_RIGHT) {
        x = rect.right - width;
    }
    int y = rect.top;
    // The vertical flags count only together with this one; otherwise the text stays at the top.
    // Bottom wins over centre.
    if (flags & TEXT_SINGLE_LINE) {
        if (flags & TEXT_BOTTOM) {
            y = rect.bottom - cell;
        } else if (flags & TEXT_VERTICAL_CENTRE) {
            y = rect.top + (rect.height() - cell) / 2;
        }
    }
    Clip clip;
    if (clipOf(context, clip)) drawLine(context, clip, x, y, text, tabStop, offsetRect(rect, clip.origin.x, clip.origin.y));
    return cell;
}

void drawTextAt(DrawContext* context, int x, int y, std::u16string_view text, int tabStopPixels) {
    Clip clip;
    // Limited by the context's clip alone, with no rectangle of its own. A tab stop of zero or
    // less turns tab expansion off.
    if (clipOf(context, clip)) drawLine(context, clip, x, y, text, tabStopPixels > 0 ? tabStopPixels : 0, DISPLAY_RECT);
}

Size textExtent(DrawContext* context, std::u16string_view text) {
    if (!isLiveContext(context)) return Size{};
    Font* font = fontOf(context);
    // Tabs are measured unexpanded here, so the width can differ from what drawText covers with
    // TEXT_EXPAND_TABS.
    return Size{lineWidth(font, text, 0), cellHeightOf(font)};
}

int averageCharWidth(DrawContext* context) {
    if (!isLiveContext(context)) return 0;
    return averageWidthOf(fontOf(context));
}

int fontCellHeight(DrawContext* context) {
    if (!isLiveContext(context)) return 0;
    return cellHeightOf(fontOf(context));
}

}  // namespace platform
