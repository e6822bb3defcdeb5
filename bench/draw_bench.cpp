// What a frame costs before it is presented: a full-screen fill, a list pane of six text rows,
// the wheel picture, and one step of a slide, on the screen and through window contexts.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/draw.h"
#include "platform/draw_internal.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "platform/window.h"
#include "tests/device.h"

namespace {

using platform::Rect;

constexpr Rect LIST_PANE{40, 28, 191, 136};
constexpr int ROW_HEIGHT = 18;
constexpr platform::Colour LCD{198, 220, 202};
constexpr const char16_t* CLASS_NAME = u"Draw Bench Window";

// The program's main window and its list pane, so that contexts clip as they do in the player.
struct Screen {
    platform::Window* main = nullptr;
    platform::Window* pane = nullptr;
    platform::Font* font = nullptr;
};

Screen& screen() {
    static Screen made = [] {
        device::usePrivateRuntimeFolder();
        Screen result;
        platform::registerWindowClass(platform::WindowClass{CLASS_NAME, platform::defaultHandler, nullptr});
        std::u16string title = u"Draw Bench " + platform::utf8ToUtf16(std::to_string(getpid()));
        result.main = platform::createWindow(CLASS_NAME, title.c_str(), platform::STYLE_VISIBLE, Rect{0, 0, 240, 320}, nullptr, 0);
        result.pane = platform::createWindow(CLASS_NAME, u"", platform::STYLE_VISIBLE, LIST_PANE, result.main, 1);
        // The private font when the build folder has it, else its substitute: both are real use.
        std::string file = std::string(std::getenv("RAVU_BUILD_DIR") ? std::getenv("RAVU_BUILD_DIR") : ".") + "/Tiko.ttf";
        std::u16string path = platform::utf8ToUtf16(file);
        for (char16_t& unit : path) {
            if (unit == u'/') unit = u'\\';
        }
        platform::addFontFile(path.c_str());
        platform::FontDescription description;
        description.height = 15;
        std::u16string face = u"Tiko";
        face.copy(description.faceName, face.size());
        result.font = platform::createFont(description);
        return result;
    }();
    return made;
}

void BM_FillFullScreen(benchmark::State& state) {
    platform::DrawContext* context = platform::getScreenContext();
    platform::Brush* brush = platform::createSolidBrush(LCD);
    for (auto _ : state) {
        platform::fillRect(context, Rect{0, 0, 240, 320}, brush);
        benchmark::ClobberMemory();
    }
    platform::deleteBrush(brush);
    platform::releaseContext(context);
}
BENCHMARK(BM_FillFullScreen);

// The main window's erase: the whole client area less its visible child.
void BM_FillMainWindowAroundPane(benchmark::State& state) {
    platform::DrawContext* context = platform::getWindowContext(screen().main);
    platform::Brush* brush = platform::createSolidBrush(LCD);
    for (auto _ : state) {
        platform::fillRect(context, Rect{0, 0, 240, 320}, brush);
        benchmark::ClobberMemory();
    }
    platform::deleteBrush(brush);
    platform::releaseContext(context);
}
BENCHMARK(BM_FillMainWindowAroundPane);

void BM_DrawSixListRows(benchmark::State& state) {
    const char16_t* rows[] = {u"Music\t>", u"Playlists\t>", u"Shuffle Songs", u"Settings\t>", u"Backlight", u"Sleep"};
    platform::DrawContext* context = platform::getWindowContext(screen().pane);
    platform::selectFont(context, screen().font);
    platform::setTextBackgroundColour(context, LCD);
    platform::Brush* brush = platform::createSolidBrush(LCD);
    for (auto _ : state) {
        platform::fillRect(context, Rect{0, 0, LIST_PANE.width(), LIST_PANE.height()}, brush);
        for (int row = 0; row < 6; ++row) {
            platform::drawTextAt(context, 2, row * ROW_HEIGHT + 1, rows[row], 4 * 30);
        }
        benchmark::ClobberMemory();
    }
    platform::deleteBrush(brush);
    platform::releaseContext(context);
}
BENCHMARK(BM_DrawSixListRows);

void BM_DrawWheelPicture(benchmark::State& state) {
    platform::Picture* wheel = platform::loadPicture(platform::programModule(), "IDB_ROTARY");
    if (wheel == nullptr) {
        state.SkipWithError("IDB_ROTARY is missing");
        return;
    }
    platform::DrawContext* context = platform::getWindowContext(screen().main);
    for (auto _ : state) {
        platform::drawPicture(context, wheel, 60, 150);
        benchmark::ClobberMemory();
    }
    platform::releaseContext(context);
    platform::deletePicture(wheel);
}
BENCHMARK(BM_DrawWheelPicture);

// One step of sliding the list pane to the left: the block that still holds old content.
void BM_SlideStepCopy(benchmark::State& state) {
    platform::DrawContext* context = platform::getWindowContext(screen().pane);
    for (auto _ : state) {
        platform::copyPixels(context, 0, 0, LIST_PANE.width() - 4, LIST_PANE.height(), 4, 0);
        benchmark::ClobberMemory();
    }
    platform::releaseContext(context);
}
BENCHMARK(BM_SlideStepCopy);

}  // namespace

BENCHMARK_MAIN();
