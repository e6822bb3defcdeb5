// The screen's layout, the two skins, the fonts and the pictures, and the painting of the body.
#pragma once

#include <cstdint>

#include "platform/text.h"
#include "platform/types.h"

namespace platform {
struct Brush;
struct DrawContext;
struct Font;
struct Module;
struct Picture;
}  // namespace platform

constexpr platform::Colour LCD_COLOUR_BACKLIGHT_ON{105, 223, 227};
constexpr platform::Colour LCD_COLOUR_BACKLIGHT_OFF{198, 220, 202};
constexpr platform::Colour BODY_COLOUR_NIGHT{22, 23, 29};
constexpr platform::Colour BODY_COLOUR_CLASSIC{247, 247, 247};

struct SkinResources {
    platform::Colour lcdColour = LCD_COLOUR_BACKLIGHT_OFF;
    platform::Colour bodyColour = BODY_COLOUR_CLASSIC;
    platform::Font* largeFont = nullptr;
    platform::Font* smallFont = nullptr;
    platform::Font* previousFont = nullptr;
    int32_t wheelHeight = 0;
    int32_t wheelWidth = 0;
    platform::DrawContext* measureDc = nullptr;
    platform::PathText fontFile;  // the private font file added at the start, removed at the quit
    platform::Picture* repeatAllBitmap = nullptr;
    platform::Picture* repeatOneBitmap = nullptr;
    platform::Picture* shuffleBitmap = nullptr;
    platform::Picture* batteryBitmap = nullptr;
    platform::Picture* borderBitmap = nullptr;
    platform::Picture* playBitmap = nullptr;
    platform::Picture* pauseBitmap = nullptr;
    platform::Picture* volUpBitmap = nullptr;
    platform::Picture* volDownBitmap = nullptr;
    platform::Picture* wheelBitmap = nullptr;
    platform::Picture* backBitmap = nullptr;
    platform::Picture* menuBitmap = nullptr;
    platform::Picture* forwardBitmap = nullptr;
    platform::Picture* playPauseBitmap = nullptr;
    platform::Brush* lcdBrush = nullptr;
    platform::Brush* bodyBrush = nullptr;
};

// Hit rectangles of the controls, main-window pixels.
struct ControlRegions {
    platform::Rect forward;
    platform::Rect playPause;
    platform::Rect centre;
    platform::Rect menu;
    platform::Rect back;
    platform::Rect wheel;
};

// The LCD panes, main-window pixels.
constexpr platform::Rect STATUS_PANE_RECT{40, 8, 200, 28};
constexpr platform::Rect LIST_PANE_RECT{40, 28, 191, 136};
constexpr platform::Rect SCROLL_PANE_RECT{191, 27, 200, 136};
constexpr platform::Rect TRACK_PANE_RECT{40, 28, 200, 106};
constexpr platform::Rect PLAY_PANE_RECT{40, 106, 200, 136};
constexpr platform::Rect ABOUT_PANE_RECT{40, 28, 200, 136};
constexpr platform::Point BORDER_POSITION{36, 4};

constexpr int LARGE_FONT_HEIGHT = 15;
constexpr int SMALL_FONT_HEIGHT = 12;
constexpr const char16_t* FONT_FILE_NAME = u"Tiko.ttf";
constexpr const char16_t* FONT_FACE_NAME = u"Tiko";

// Loads the pictures of the current shell, sets the regions, both colours and both brushes.
void loadSkin(platform::Module* module);
// Sets the LCD colour and its brush from the stored backlight setting.
void applyBacklight();
// Start-up: the measuring context, the skin, the private font (from fontFile, the shell's full
// path of FONT_FILE_NAME), both fonts, the fixed pictures.
void loadFontsAndBitmaps(platform::Module* module, const platform::PathText& fontFile);
// The ordered quit: every picture, both fonts and the private font file, both brushes and the
// measuring context; each field is left null.
void releaseSkin();
// Deletes every picture the skin holds and leaves its field null.
void releaseSkinPictures(SkinResources& skin);
// Draws the wheel, the buttons and the LCD border; the body colour is the erase handler's.
void paintBody(platform::DrawContext* context);
