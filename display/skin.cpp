// The skins (the pictures of the wheel and the buttons, the body colour), the LCD colour, the
// fixed pictures, the two fonts, and the painting of the body.
//
// The hit regions follow from the sizes of the pictures placed at fixed corners, so a missing
// picture leaves an empty region that nothing hits.
#include "display/skin.h"

#include <iterator>

#include "app/app_state.h"
#include "app/variant.h"
#include "platform/draw.h"
#include "platform/resources.h"
#include "platform/window.h"

namespace {

// Keeps the pictures, fonts, colours and brushes in appState.skin and the button rectangles in
// appState.regions, and draws the body from both. One table of pictures drives the loading and the
// deleting. Start-up goes through loadFontsAndBitmaps, which calls loadSkin for the pictures that
// follow the shell and then loads the fixed ones; loadSkin alone is enough to change shells later.
// releaseSkin undoes the start-up in an order that frees nothing still in use.
constexpr int WHEEL_LEFT = 60;
constexpr int BACK_LEFT = 22;
constexpr int MENU_LEFT = 74;
constexpr int PLAY_PAUSE_LEFT = 126;
constexpr int FORWARD_LEFT = 178;

// Every picture the skin holds. One whose night name is null is the same in both shells and is
// loaded once at the start; the others follow the shell.
struct SkinPicture {
    // A pointer to member, so the loops below can load or drop any picture of a SkinResources
    // without naming its field.
    platform::Picture* SkinResources::*field;
    // Also the only name of a picture that is the same in both shells.
    const char* classicName;
    const char* nightName;
};
constexpr SkinPicture PICTURES[] = {
    {&SkinResources::wheelBitmap, "IDB_ROTARY", "IDB_ROTARYNGT"},
    {&SkinResources::backBitmap, "IDB_BACK", "IDB_BACKNGT"},
    {&SkinResources::forwardBitmap, "IDB_FORWARD", "IDB_FORWARDNGT"},
    {&SkinResources::playPauseBitmap, "IDB_PLAYPAUSE", "IDB_PLAYPAUSENGT"},
    {&SkinResources::menuBitmap, "IDB_MENU", "IDB_MENUNGT"},
    {&SkinResources::batteryBitmap, "IDB_BATTERY", nullptr},
    {&SkinResources::volDownBitmap, "IDB_VOLDOWN", nullptr},
    {&SkinResources::volUpBitmap, "IDB_VOLUP", nullptr},
    {&SkinResources::pauseBitmap, "IDB_PAUSE", nullptr},
    {&SkinResources::playBitmap, "IDB_PLAY", nullptr},
    {&SkinResources::shuffleBitmap, "IDB_SHUFFLE", nullptr},
    {&SkinResources::repeatOneBitmap, "IDB_RPTONE", nullptr},
    {&SkinResources::repeatAllBitmap, "IDB_RPTALL", nullptr},
    {&SkinResources::borderBitmap, "IDB_BORDER", nullptr},
};

bool followsShell(const SkinPicture& picture) { return picture.nightName != nullptr; }

// Takes the field by reference so that it is cleared with the deletion, and a second drop finds
// null instead of a deleted picture.
void dropPicture(platform::Picture*& picture) {
    platform::deletePicture(picture);
    picture = nullptr;
}

// The size is added to the corner: a picture 40 pixels wide placed at left 22 ends at right 62.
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
    const char16_t* face = FONT_FACE_NAME;
    // Stops one short of the array's end, so a long face name is cut and the last element keeps
    // its initial value.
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
    const bool night = appState.settings.shell == SHELL_NIGHT;
    for (const SkinPicture& picture : PICTURES) {
        // The fixed pictures are skipped, so a change of shell leaves them loaded.
        if (!followsShell(picture)) continue;
        dropPicture(skin.*picture.field);
        skin.*picture.field = platform::loadPicture(module, night ? picture.nightName : picture.classicName);
    }

    ControlRegions& regions = appState.regions;
    // Has to follow the loop above, because the regions are measured from the pictures just
    // loaded.
    regions.wheel = regionAt(WHEEL_LEFT, VARIANT.wheelTop, skin.wheelBitmap);
    skin.wheelWidth = regions.wheel.width();
    skin.wheelHeight = regions.wheel.height();
    regions.back = regionAt(BACK_LEFT, VARIANT.buttonRowTop, skin.backBitmap);
    regions.menu = regionAt(MENU_LEFT, VARIANT.buttonRowTop, skin.menuBitmap);
    regions.playPause = regionAt(PLAY_PAUSE_LEFT, VARIANT.buttonRowTop, skin.playPauseBitmap);
    regions.forward = regionAt(FORWARD_LEFT, VARIANT.buttonRowTop, skin.forwardBitmap);
    // The centre has no picture of its own to measure, so its rectangle comes from the variant.
    regions.centre = VARIANT.centre;

    skin.bodyColour = night ? BODY_COLOUR_NIGHT : BODY_COLOUR_CLASSIC;
    replaceBrush(skin.bodyBrush, skin.bodyColour);
    applyBacklight();
}

void applyBacklight() {
    SkinResources& skin = appState.skin;
    // Only the value 1 means on; any other stored value gives the unlit colour.
    skin.lcdColour = appState.settings.backlight == 1 ? LCD_COLOUR_BACKLIGHT_ON : LCD_COLOUR_BACKLIGHT_OFF;
    replaceBrush(skin.lcdBrush, skin.lcdColour);
}

void loadFontsAndBitmaps(platform::Module* module, const platform::PathText& fontFile) {
    SkinResources& skin = appState.skin;
    skin.measureDc = platform::getScreenContext();
    loadSkin(module);

    // A font file that can't be added is not reported: the face is then substituted.
    skin.fontFile = fontFile;
    // Comes before the fonts are created, so that the face name can be found in the added file.
    platform::addFontFile(skin.fontFile.text());

    skin.largeFont = createTikoFont(LARGE_FONT_HEIGHT);
    skin.smallFont = createTikoFont(SMALL_FONT_HEIGHT);
    // The large font stays selected in the measuring context; the font it displaced is kept for
    // releaseSkin to put back.
    skin.previousFont = platform::selectFont(skin.measureDc, skin.largeFont);

    // Assigns without dropping what a field held, so this function is for a single call at the
    // start.
    for (const SkinPicture& picture : PICTURES) {
        if (!followsShell(picture)) skin.*picture.field = platform::loadPicture(module, picture.classicName);
    }
}

void releaseSkinPictures(SkinResources& skin) {
    for (const SkinPicture& picture : PICTURES) dropPicture(skin.*picture.field);
}

void releaseSkin() {
    SkinResources& skin = appState.skin;
    releaseSkinPictures(skin);

    // The large font is still selected in the measuring context, and a font should be deselected
    // before it is deleted.
    if (skin.previousFont) {
        platform::selectFont(skin.measureDc, skin.previousFont);
        skin.previousFont = nullptr;
    }
    platform::deleteFont(skin.largeFont);
    platform::deleteFont(skin.smallFont);
    skin.largeFont = nullptr;
    skin.smallFont = nullptr;

    // Follows the deletion of both fonts made from the file, and uses the path stored when it was
    // added.
    platform::removeFontFile(skin.fontFile.text());
    platform::announceFontChange();

    platform::deleteBrush(skin.lcdBrush);
    platform::deleteBrush(skin.bodyBrush);
    skin.lcdBrush = nullptr;
    skin.bodyBrush = nullptr;

    // Released after the old font has been selected back, which needs this context.
    platform::releaseContext(skin.measureDc);
    skin.measureDc = nullptr;
}

// Draws each control at the corner of its hit region, so what is seen and what can be hit stay
// together; the border has no region and uses a fixed position.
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
