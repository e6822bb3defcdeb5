// The skins (the pictures of the wheel and the buttons, the body colour), the LCD colour, the
// fixed pictures, the two fonts, and the painting of the body.
//
// The hit regions follow from the sizes of the pictures placed at fixed corners, so a missing
// picture leaves an empty region that nothing hits.
#include "display/skin.h"

#include <iterator>

#include "app/app_state.h"
#include "app/shell.h"
#include "app/variant.h"
#include "platform/draw.h"
#include "platform/resources.h"

namespace {

constexpr int WHEEL_LEFT = 60;
constexpr int BACK_LEFT = 22;
constexpr int MENU_LEFT = 74;
constexpr int PLAY_PAUSE_LEFT = 126;
constexpr int FORWARD_LEFT = 178;

constexpr int FONT_WEIGHT_NORMAL = 400;
constexpr int FONT_DEFAULT_CHARSET = 1;

struct ShellPictures {
    const char* wheel;
    const char* back;
    const char* forward;
    const char* playPause;
    const char* menu;
};
constexpr ShellPictures CLASSIC_PICTURES{"IDB_ROTARY", "IDB_BACK", "IDB_FORWARD", "IDB_PLAYPAUSE", "IDB_MENU"};
constexpr ShellPictures NIGHT_PICTURES{"IDB_ROTARYNGT", "IDB_BACKNGT", "IDB_FORWARDNGT", "IDB_PLAYPAUSENGT", "IDB_MENUNGT"};

void dropPicture(platform::Picture*& picture) {
    platform::deletePicture(picture);
    picture = nullptr;
}

platform::Rect regionAt(int left, int top, const platform::Picture* picture) {
    platform::Size size = platform::pictureSize(picture);
    return platform::Rect{left, top, left + size.width, top + size.height};
}

void replaceBrush(platform::Brush*& brush, platform::Colour colour) {
    platform::deleteBrush(brush);
    brush = platform::createSolidBrush(colour);
}

platform::Font* createTikoFont(int height) {
    platform::FontDescription description;
    description.height = height;
    description.width = 0;
    description.escapement = 0;
    description.orientation = 0;
    description.weight = FONT_WEIGHT_NORMAL;
    description.italic = false;
    description.underline = false;
    description.strikeOut = false;
    description.charSet = FONT_DEFAULT_CHARSET;
    description.outputPrecision = 0;
    description.clipPrecision = 0;
    description.quality = 0;
    description.pitchAndFamily = 0;
    const char16_t* face = FONT_FACE_NAME;
    for (int index = 0; face[index] && index + 1 < int(std::size(description.faceName)); ++index) {
        description.faceName[index] = face[index];
    }
    return platform::createFont(description);
}

void drawAtRegion(platform::DrawContext* context, const platform::Picture* picture, const platform::Rect& region) {
    platform::drawPicture(context, picture, region.left, region.top);
}

}  // namespace

void loadSkin(platform::Module* module) {
    SkinResources& skin = appState.skin;
    dropPicture(skin.wheelBitmap);
    dropPicture(skin.backBitmap);
    dropPicture(skin.forwardBitmap);
    dropPicture(skin.playPauseBitmap);
    dropPicture(skin.menuBitmap);

    const bool night = appState.settings.shell == SHELL_NIGHT;
    const ShellPictures& names = night ? NIGHT_PICTURES : CLASSIC_PICTURES;
    skin.wheelBitmap = platform::loadPicture(module, names.wheel);
    skin.backBitmap = platform::loadPicture(module, names.back);
    skin.forwardBitmap = platform::loadPicture(module, names.forward);
    skin.playPauseBitmap = platform::loadPicture(module, names.playPause);
    skin.menuBitmap = platform::loadPicture(module, names.menu);

    ControlRegions& regions = appState.regions;
    regions.wheel = regionAt(WHEEL_LEFT, VARIANT.wheelTop, skin.wheelBitmap);
    skin.wheelWidth = regions.wheel.width();
    skin.wheelHeight = regions.wheel.height();
    regions.back = regionAt(BACK_LEFT, VARIANT.buttonRowTop, skin.backBitmap);
    regions.menu = regionAt(MENU_LEFT, VARIANT.buttonRowTop, skin.menuBitmap);
    regions.playPause = regionAt(PLAY_PAUSE_LEFT, VARIANT.buttonRowTop, skin.playPauseBitmap);
    regions.forward = regionAt(FORWARD_LEFT, VARIANT.buttonRowTop, skin.forwardBitmap);
    regions.centre = VARIANT.centre;

    skin.bodyColour = night ? BODY_COLOUR_NIGHT : BODY_COLOUR_CLASSIC;
    skin.lcdColour = appState.settings.backlight == 1 ? LCD_COLOUR_BACKLIGHT_ON : LCD_COLOUR_BACKLIGHT_OFF;
    replaceBrush(skin.bodyBrush, skin.bodyColour);
    replaceBrush(skin.lcdBrush, skin.lcdColour);
}

void loadFontsAndBitmaps(platform::Module* module) {
    SkinResources& skin = appState.skin;
    skin.measureDc = platform::getScreenContext();
    loadSkin(module);

    // A font file that can't be added is not reported: the face is then substituted.
    platform::PathText fontPath;
    fontPath.assign(FONT_FILE_NAME);
    programFolderPath(fontPath);
    platform::addFontFile(fontPath.text());

    skin.largeFont = createTikoFont(LARGE_FONT_HEIGHT);
    skin.smallFont = createTikoFont(SMALL_FONT_HEIGHT);
    skin.previousFont = platform::selectFont(skin.measureDc, skin.largeFont);

    skin.batteryBitmap = platform::loadPicture(module, "IDB_BATTERY");
    skin.volDownBitmap = platform::loadPicture(module, "IDB_VOLDOWN");
    skin.volUpBitmap = platform::loadPicture(module, "IDB_VOLUP");
    skin.pauseBitmap = platform::loadPicture(module, "IDB_PAUSE");
    skin.playBitmap = platform::loadPicture(module, "IDB_PLAY");
    skin.shuffleBitmap = platform::loadPicture(module, "IDB_SHUFFLE");
    skin.repeatOneBitmap = platform::loadPicture(module, "IDB_RPTONE");
    skin.repeatAllBitmap = platform::loadPicture(module, "IDB_RPTALL");
    skin.borderBitmap = platform::loadPicture(module, "IDB_BORDER");
}

void paintBody(platform::DrawContext* context) {
    const SkinResources& skin = appState.skin;
    const ControlRegions& regions = appState.regions;
    drawAtRegion(context, skin.wheelBitmap, regions.wheel);
    drawAtRegion(context, skin.backBitmap, regions.back);
    drawAtRegion(context, skin.menuBitmap, regions.menu);
    drawAtRegion(context, skin.playPauseBitmap, regions.playPause);
    drawAtRegion(context, skin.forwardBitmap, regions.forward);
    platform::drawPicture(context, skin.borderBitmap, BORDER_POSITION.x, BORDER_POSITION.y);
}
