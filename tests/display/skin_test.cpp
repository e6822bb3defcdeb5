// The body, the LCD frame, the wheel and the buttons as the screen shows them in both skins,
// and the hit regions that the pictures' places give.
#include "display/skin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/app_state.h"
#include "platform/draw.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/window.h"
#include "tests/device.h"
#include "tests/display/picture_on_screen.h"

namespace {

// The frame's three colours are the same for both shells, unlike the body and LCD colours held in
// each case below.
constexpr platform::Colour BORDER_OUTER{4, 4, 4};
constexpr platform::Colour BORDER_INNER{134, 134, 134};
constexpr platform::Colour BORDER_FILL{192, 220, 192};

// Starts with the shell and backlight stored, from a registry of the test's own.
class SkinTest : public testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp puts the name it made in place of the X's.
        char pattern[] = "/tmp/ravu-skin-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        // With an error code, a folder that can't be removed doesn't throw out of the teardown.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // The path is set before the two numbers are written, so they go into the test's own registry,
    // and the device is then started on that same file. A test may call this repeatedly: each call
    // overwrites both numbers and starts the device again.
    void startWith(int32_t shell, int32_t backlight) {
        device::Options options;
        options.registryFile = folder + "/registry.db";
        platform::setRegistryPath(options.registryFile);
        ASSERT_TRUE(device::writeNumber(u"Software\\Ombrelune\\Ravu", u"Shell", shell));
        ASSERT_TRUE(device::writeNumber(u"Software\\Ombrelune\\Ravu", u"BackLight", backlight));
        ASSERT_TRUE(device::start(options));
    }

    std::string folder;
};

// Shell and backlight change together, so two starts cover both bodies, both LCD colours and both
// sets of pictures.
TEST_F(SkinTest, BodyFrameWheelAndButtonsInEachSkin) {
    struct SkinCase {
        int32_t shell;
        int32_t backlight;
        platform::Colour body;
        platform::Colour lcd;
        // In the order of picturePlaces below, since one index picks both the name and the place:
        // wheel, back, menu, play/pause, forward.
        const char* pictures[5];
    };
    const SkinCase cases[] = {
        {SHELL_CLASSIC, 0, BODY_COLOUR_CLASSIC, LCD_COLOUR_BACKLIGHT_OFF,
         {"IDB_ROTARY", "IDB_BACK", "IDB_MENU", "IDB_PLAYPAUSE", "IDB_FORWARD"}},
        {SHELL_NIGHT, 1, BODY_COLOUR_NIGHT, LCD_COLOUR_BACKLIGHT_ON,
         {"IDB_ROTARYNGT", "IDB_BACKNGT", "IDB_MENUNGT", "IDB_PLAYPAUSENGT", "IDB_FORWARDNGT"}},
    };
    // Top left corners on the screen. The buttons start 52 pixels apart (22, 74, 126, 178) and are
    // 40 wide, which leaves 12 pixels of body between them.
    const platform::Point picturePlaces[] = {{60, 150}, {22, 275}, {74, 275}, {126, 275}, {178, 275}};
    for (const SkinCase& skin : cases) {
        SCOPED_TRACE(testing::Message() << "shell " << skin.shell);
        startWith(skin.shell, skin.backlight);
        // Outside the layout and between its parts: the body.
        for (platform::Point point : {platform::Point{0, 0}, platform::Point{239, 319}, platform::Point{10, 150},
                                      platform::Point{230, 100}, platform::Point{120, 145}, platform::Point{20, 300},
                                      platform::Point{36, 4}, platform::Point{203, 139}}) {
            // The last two points are corners of the frame's rectangle, which spans columns 36 to
            // 203 and rows 4 to 139. They show the body, so the outer line leaves those corners
            // out.
            EXPECT_PIXEL(point.x, point.y, skin.body);
        }
        // The frame's outer and inner lines, and its fill as a margin around the panes; the fill
        // doesn't follow the backlight.
        EXPECT_PIXEL(120, 4, BORDER_OUTER);
        // Each side is read from the outside in: on the left, column 36 is the outer line, 37 the
        // inner line, and 38 and 39 the fill.
        EXPECT_PIXEL(36, 70, BORDER_OUTER);
        EXPECT_PIXEL(203, 70, BORDER_OUTER);
        EXPECT_PIXEL(120, 139, BORDER_OUTER);
        EXPECT_PIXEL(120, 5, BORDER_INNER);
        EXPECT_PIXEL(37, 70, BORDER_INNER);
        EXPECT_PIXEL(202, 70, BORDER_INNER);
        EXPECT_PIXEL(120, 138, BORDER_INNER);
        EXPECT_PIXEL(38, 6, BORDER_FILL);
        EXPECT_PIXEL(39, 70, BORDER_FILL);
        EXPECT_PIXEL(201, 137, BORDER_FILL);
        // The list's empty sixth row shows the LCD colour.
        EXPECT_PIXEL(100, 127, skin.lcd);

        for (int index = 0; index < 5; ++index) {
            expectPictureOnScreen(skin.pictures[index], picturePlaces[index].x, picturePlaces[index].y, skin.body);
        }
    }
}

// Each region is a picture's place plus its size: the wheel at (60, 150) with 120 by 120 pixels
// ends at (180, 270), and a 40 pixel button at 22 ends at 62.
TEST_F(SkinTest, RegionsAreTheSameInBothSkins) {
    for (int32_t shell : {SHELL_CLASSIC, SHELL_NIGHT}) {
        startWith(shell, 0);
        const ControlRegions& regions = appState.regions;
        EXPECT_EQ(regions.wheel, (platform::Rect{60, 150, 180, 270})) << "shell " << shell;
        EXPECT_EQ(regions.back, (platform::Rect{22, 275, 62, 315})) << "shell " << shell;
        EXPECT_EQ(regions.menu, (platform::Rect{74, 275, 114, 315})) << "shell " << shell;
        EXPECT_EQ(regions.playPause, (platform::Rect{126, 275, 166, 315})) << "shell " << shell;
        EXPECT_EQ(regions.forward, (platform::Rect{178, 275, 218, 315})) << "shell " << shell;
        EXPECT_EQ(regions.centre, (platform::Rect{105, 190, 135, 220})) << "shell " << shell;
        EXPECT_EQ(appState.skin.wheelWidth, 120);
        EXPECT_EQ(appState.skin.wheelHeight, 120);
    }
    const ControlRegions& regions = appState.regions;
    // Right and bottom edges are exclusive: forward spans columns 178 to 217 and rows 275 to 314,
    // so (217, 314) is its last pixel and column 218 is outside.
    EXPECT_TRUE(regions.forward.contains(217, 314));
    EXPECT_FALSE(regions.forward.contains(218, 300));
    EXPECT_TRUE(regions.wheel.contains(120, 210));
    // The centre lies within the wheel's rectangle, so a point there is in both regions and the
    // wheel's test alone can't tell them apart. Row 222 is below the centre's end at 220 but still
    // on the wheel.
    EXPECT_TRUE(regions.centre.contains(120, 210));
    EXPECT_TRUE(regions.wheel.contains(120, 222));
    EXPECT_FALSE(regions.centre.contains(120, 222));
}

TEST_F(SkinTest, MissingPicturesLeaveEmptyRegionsAndDrawNothing) {
    startWith(SHELL_CLASSIC, 0);
    int notTheProgram = 0;
    // Loads the skin again over the one just started, from an address that isn't the program's
    // module, so that the pictures aren't found.
    loadSkin(reinterpret_cast<platform::Module*>(&notTheProgram));
    const ControlRegions& regions = appState.regions;
    for (const platform::Rect* region : {&regions.wheel, &regions.back, &regions.menu, &regions.playPause, &regions.forward}) {
        EXPECT_TRUE(region->isEmpty());
        // An empty region doesn't contain even its own corner, so a control without a picture
        // can't be hit.
        EXPECT_FALSE(region->contains(region->left, region->top));
    }
    // The corners are still set without pictures; only the sizes come from them. The centre keeps
    // its full rectangle because it depends on no picture.
    EXPECT_EQ(regions.wheel.left, 60);
    EXPECT_EQ(regions.forward.top, 275);
    EXPECT_EQ(regions.centre, (platform::Rect{105, 190, 135, 220}));
    EXPECT_EQ(appState.skin.wheelBitmap, nullptr);

    // The screen still holds the wheel and buttons drawn at the start. Erasing the background
    // while repainting clears them, so the body read below proves that nothing was drawn there
    // again.
    platform::invalidate(appState.mainWindow, nullptr, platform::Erase::Background);
    device::settle();
    EXPECT_PIXEL(120, 200, BODY_COLOUR_CLASSIC);
    EXPECT_PIXEL(40, 295, BODY_COLOUR_CLASSIC);
    EXPECT_PIXEL(120, 4, BORDER_OUTER) << "the frame is a fixed picture";
}

TEST_F(SkinTest, FontsAndFixedPictures) {
    startWith(SHELL_CLASSIC, 0);
    const SkinResources& skin = appState.skin;
    ASSERT_NE(skin.largeFont, nullptr);
    ASSERT_NE(skin.smallFont, nullptr);
    // Text measured through measureDc is measured in the font selected there, so its cell height
    // must be that of the large font.
    EXPECT_EQ(platform::selectedFont(skin.measureDc), skin.largeFont);
    EXPECT_EQ(platform::fontCellHeight(skin.measureDc), LARGE_FONT_HEIGHT);
    EXPECT_EQ(platform::fontFaceName(skin.largeFont), u"Tiko");
    EXPECT_EQ(platform::fontFaceName(skin.smallFont), u"Tiko");

    struct FixedPicture {
        // A pointer to the member lets one loop read each picture from the skin and name its
        // resource on failure.
        platform::Picture* SkinResources::*field;
        const char* name;
    };
    const FixedPicture pictures[] = {
        {&SkinResources::batteryBitmap, "IDB_BATTERY"}, {&SkinResources::volDownBitmap, "IDB_VOLDOWN"},
        {&SkinResources::volUpBitmap, "IDB_VOLUP"},     {&SkinResources::pauseBitmap, "IDB_PAUSE"},
        {&SkinResources::playBitmap, "IDB_PLAY"},       {&SkinResources::shuffleBitmap, "IDB_SHUFFLE"},
        {&SkinResources::repeatOneBitmap, "IDB_RPTONE"}, {&SkinResources::repeatAllBitmap, "IDB_RPTALL"},
        {&SkinResources::borderBitmap, "IDB_BORDER"},
    };
    for (const FixedPicture& fixed : pictures) {
        const platform::Picture* held = skin.*fixed.field;
        // A second copy, loaded and deleted by the test; the held picture stays with the skin.
        platform::Picture* expected = platform::loadPicture(platform::programModule(), fixed.name);
        ASSERT_NE(held, nullptr) << fixed.name;
        // Sizes must agree first, because the loops below read both pictures at the same
        // coordinates.
        ASSERT_EQ(platform::pictureSize(held), platform::pictureSize(expected)) << fixed.name;
        platform::Size size = platform::pictureSize(held);
        int different = 0;
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) different += platform::picturePixel(held, x, y) != platform::picturePixel(expected, x, y);
        }
        EXPECT_EQ(different, 0) << fixed.name;
        platform::deletePicture(expected);
    }
}

}  // namespace
