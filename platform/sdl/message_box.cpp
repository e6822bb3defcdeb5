// The message box as a window of the host's own, not SDL's: SDL's X11 box counts its parent's
// origin twice (it stood far off the window's right edge) and runs a loop of its own that
// never hears SIGINT or SIGTERM, so the player could only be killed while it showed. This one
// is placed on the owner's centre and ends on a signal, which the caller turns into the
// ordered quit.
#include "platform/sdl/message_box.h"

#include <algorithm>
#include <vector>

#include "platform/font_internal.h"
#include "platform/text.h"

namespace platform::host {

namespace {

constexpr int MARGIN = 16;
constexpr int LINE_GAP = 3;
constexpr int TEXT_WIDTH_MOST = 420;
constexpr int BOX_WIDTH_LEAST = 220;
constexpr int BUTTON_WIDTH = 80;
constexpr int BUTTON_HEIGHT = 26;
constexpr uint32_t BACKGROUND = 0xF0F0F0;
constexpr uint32_t INK = 0x000000;
constexpr uint32_t BUTTON_FACE = 0xE1E1E1;
constexpr uint32_t BUTTON_EDGE = 0x6E6E6E;
// The box polls instead of waiting: a wait makes SDL answer the box's own close with a wakeup
// message sent to the box on another connection, and the box destroyed at once can make that
// message a BadWindow error, which ends the process (2 runs in 30 under Xvfb).
constexpr uint32_t POLL_MS = 10;

std::u32string codePointsOf(const std::string& utf8) {
    std::u16string units = utf8ToUtf16(utf8);
    std::u32string points;
    for (size_t index = 0; index < units.size(); ++index) {
        char32_t unit = units[index];
        if (isHighSurrogate(unit) && index + 1 < units.size() && isLowSurrogate(units[index + 1])) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (units[index + 1] - 0xDC00);
            ++index;
        }
        points.push_back(unit);
    }
    return points;
}

int widthOf(Font* font, std::u32string_view text) {
    int width = 0;
    for (char32_t point : text) width += glyphOf(font, point).advance;
    return width;
}

// Lines of at most TEXT_WIDTH_MOST pixels, broken at spaces (a word wider than that stands alone).
std::vector<std::u32string> wrap(Font* font, const std::u32string& text) {
    std::vector<std::u32string> lines;
    std::u32string line;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = std::min(text.find_first_of(U" \n", start), text.size());
        std::u32string word = text.substr(start, end - start);
        std::u32string longer = line.empty() ? word : line + U' ' + word;
        if (!line.empty() && widthOf(font, longer) > TEXT_WIDTH_MOST) {
            lines.push_back(line);
            line = word;
        } else {
            line = longer;
        }
        if (end < text.size() && text[end] == U'\n') {
            lines.push_back(line);
            line.clear();
        }
        start = end + 1;
    }
    lines.push_back(line);
    return lines;
}

uint32_t blend(uint32_t under, uint32_t over, int coverage) {
    uint32_t mixed = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        int a = int((under >> shift) & 0xFF);
        int b = int((over >> shift) & 0xFF);
        mixed |= uint32_t((a * (255 - coverage) + b * coverage + 127) / 255) << shift;
    }
    return mixed;
}

void drawLine(SDL_Surface* canvas, Font* font, int x, int baseline, std::u32string_view text) {
    auto* pixels = static_cast<uint32_t*>(canvas->pixels);
    const int stride = canvas->pitch / 4;
    for (char32_t point : text) {
        const Glyph& glyph = glyphOf(font, point);
        for (int row = 0; row < glyph.height; ++row) {
            int y = baseline - glyph.top + row;
            if (y < 0 || y >= canvas->h) continue;
            for (int column = 0; column < glyph.width; ++column) {
                int pixelX = x + glyph.left + column;
                int coverage = glyph.coverage[size_t(row) * size_t(glyph.width) + size_t(column)];
                if (pixelX < 0 || pixelX >= canvas->w || coverage == 0) continue;
                uint32_t& pixel = pixels[y * stride + pixelX];
                pixel = blend(pixel, INK, coverage);
            }
        }
        x += glyph.advance;
    }
}

struct Layout {
    std::vector<std::u32string> lines;
    int lineHeight = 0;
    int width = 0;
    int height = 0;
    SDL_Rect button{};
};

Layout layOut(Font* font, const std::string& textUtf8) {
    Layout layout;
    layout.lines = wrap(font, codePointsOf(textUtf8));
    layout.lineHeight = cellHeightOf(font) + LINE_GAP;
    int textWidth = 0;
    for (const std::u32string& line : layout.lines) textWidth = std::max(textWidth, widthOf(font, line));
    layout.width = std::max(BOX_WIDTH_LEAST, textWidth + 2 * MARGIN);
    const int textHeight = int(layout.lines.size()) * layout.lineHeight;
    layout.button = SDL_Rect{(layout.width - BUTTON_WIDTH) / 2, MARGIN + textHeight + MARGIN, BUTTON_WIDTH, BUTTON_HEIGHT};
    layout.height = layout.button.y + BUTTON_HEIGHT + MARGIN;
    return layout;
}

void paint(SDL_Window* box, SDL_Surface* canvas, Font* font, const Layout& layout) {
    // An edge of its own: without a window manager there is no frame to tell it from the window.
    SDL_FillRect(canvas, nullptr, BUTTON_EDGE);
    SDL_Rect inner{1, 1, canvas->w - 2, canvas->h - 2};
    SDL_FillRect(canvas, &inner, BACKGROUND);
    int top = MARGIN;
    for (const std::u32string& line : layout.lines) {
        drawLine(canvas, font, MARGIN, top + ascentOf(font), line);
        top += layout.lineHeight;
    }
    SDL_FillRect(canvas, &layout.button, BUTTON_EDGE);
    SDL_Rect face{layout.button.x + 1, layout.button.y + 1, layout.button.w - 2, layout.button.h - 2};
    SDL_FillRect(canvas, &face, BUTTON_FACE);
    const std::u32string label = U"OK";
    drawLine(canvas, font, layout.button.x + (layout.button.w - widthOf(font, label)) / 2,
             layout.button.y + (layout.button.h - cellHeightOf(font)) / 2 + ascentOf(font), label);
    SDL_Surface* surface = SDL_GetWindowSurface(box);
    if (!surface) return;
    SDL_BlitSurface(canvas, nullptr, surface, nullptr);
    SDL_UpdateWindowSurface(box);
}

bool inside(const SDL_Rect& rect, int x, int y) { return x >= rect.x && x < rect.x + rect.w && y >= rect.y && y < rect.y + rect.h; }

// Where the box's top-left corner goes: the owner's centre on its centre.
void placeOn(SDL_Window* owner, const Layout& layout, int& x, int& y) {
    x = SDL_WINDOWPOS_CENTERED;
    y = SDL_WINDOWPOS_CENTERED;
    if (!owner || (SDL_GetWindowFlags(owner) & SDL_WINDOW_SHOWN) == 0) return;
    int ownerX = 0, ownerY = 0, ownerWidth = 0, ownerHeight = 0;
    SDL_GetWindowPosition(owner, &ownerX, &ownerY);
    SDL_GetWindowSize(owner, &ownerWidth, &ownerHeight);
    x = ownerX + (ownerWidth - layout.width) / 2;
    y = ownerY + (ownerHeight - layout.height) / 2;
}

}  // namespace

MessageBoxEnd runMessageBox(SDL_Window* owner, const std::string& captionUtf8, const std::string& textUtf8,
                            void (*ownerExposed)()) {
    Font* font = defaultFont();
    const Layout layout = layOut(font, textUtf8);
    int x = 0, y = 0;
    placeOn(owner, layout, x, y);
    SDL_Window* box = SDL_CreateWindow(captionUtf8.c_str(), x, y, layout.width, layout.height, SDL_WINDOW_HIDDEN);
    SDL_Surface* canvas = box ? SDL_CreateRGBSurfaceWithFormat(0, layout.width, layout.height, 32, SDL_PIXELFORMAT_RGB888) : nullptr;
    if (!canvas) {
        if (box) SDL_DestroyWindow(box);
        return MessageBoxEnd::NotShown;
    }
    if (owner) SDL_SetWindowModalFor(box, owner);
    SDL_ShowWindow(box);
    SDL_RaiseWindow(box);
    paint(box, canvas, font, layout);

    const Uint32 boxId = SDL_GetWindowID(box);
    const Uint32 ownerId = owner ? SDL_GetWindowID(owner) : 0;
    MessageBoxEnd end = MessageBoxEnd::Dismissed;
    bool buttonPressed = false;
    bool open = true;
    while (open) {
        SDL_Event event;
        if (!SDL_PollEvent(&event)) {
            SDL_Delay(POLL_MS);
            continue;
        }
        switch (event.type) {
        case SDL_QUIT:
            end = MessageBoxEnd::QuitAsked;
            open = false;
            break;
        case SDL_WINDOWEVENT:
            if (event.window.windowID == boxId) {
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) open = false;
                if (event.window.event == SDL_WINDOWEVENT_EXPOSED) paint(box, canvas, font, layout);
            } else if (event.window.windowID == ownerId) {
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                    end = MessageBoxEnd::QuitAsked;
                    open = false;
                }
                if (event.window.event == SDL_WINDOWEVENT_EXPOSED && ownerExposed) ownerExposed();
            }
            break;
        case SDL_KEYDOWN:
            if (event.key.windowID != boxId) break;
            switch (event.key.keysym.sym) {
            case SDLK_RETURN:
            case SDLK_KP_ENTER:
            case SDLK_ESCAPE:
            case SDLK_SPACE: open = false; break;
            default: break;
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.windowID == boxId && event.button.button == SDL_BUTTON_LEFT)
                buttonPressed = inside(layout.button, event.button.x, event.button.y);
            break;
        case SDL_MOUSEBUTTONUP:
            if (event.button.windowID == boxId && event.button.button == SDL_BUTTON_LEFT && buttonPressed &&
                inside(layout.button, event.button.x, event.button.y))
                open = false;
            buttonPressed = false;
            break;
        default: break;  // the owner takes no input while the box shows
        }
    }
    SDL_FreeSurface(canvas);
    SDL_DestroyWindow(box);
    return end;
}

}  // namespace platform::host
