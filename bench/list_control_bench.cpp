// The list control: filling a long folder listing with sorted adds, and repainting the list
// pane (151 x 108, six rows of 18) with a selection.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/draw.h"
#include "platform/draw_internal.h"
#include "platform/list_control.h"
#include "platform/window.h"
#include "tests/device.h"

using namespace platform;

namespace {

// Times the list control on its own, under a bare parent window instead of the player's. Each
// benchmark calls makeList for a fresh parent and list, fills it, and then times either the
// filling or the painting. The parent's handler takes part in every repaint that asks for the
// list's colours, through the brush that makeList leaves in a shared variable. Names are generated
// before the timed loops.
constexpr Rect LIST_RECT{40, 28, 191, 136};

Brush* background = nullptr;

// Answers the list's colour request with the background brush and makes text transparent, so
// letters are drawn over that brush without boxes of their own. It reads the shared brush, which
// therefore has to exist before the first paint.
intptr_t parentHandler(Window* window, uint32_t type, uintptr_t first, intptr_t second) {
    if (type == EVENT_LIST_COLOUR) {
        setTextBackgroundMode(reinterpret_cast<DrawContext*>(first), BackgroundMode::Transparent);
        return reinterpret_cast<intptr_t>(background);
    }
    // Reports the erase as done, so the parent's own background adds nothing to the figures.
    if (type == EVENT_ERASE_BACKGROUND) return 1;
    return defaultHandler(window, type, first, second);
}

// Names like a music folder's: mixed case, folders with their arrow, files with .mp3.
std::vector<std::u16string> makeNames(int count) {
    std::vector<std::u16string> names;
    // A fixed seed gives the same names on every run, which keeps results comparable.
    uint32_t seed = 12345;
    for (int index = 0; index < count; ++index) {
        std::u16string name;
        // From 6 to 25 letters; the first seed, 12345, leaves 5 after division by 20, so the first
        // name has 11 before its ending.
        int length = 6 + int(seed % 20);
        for (int unit = 0; unit < length; ++unit) {
            seed = seed * 1103515245u + 12345u;
            char16_t letter = char16_t(u'a' + (seed >> 16) % 26);
            name.push_back((seed >> 8) & 1 ? char16_t(letter - 0x20) : letter);
        }
        name += (seed & 4) ? u"\t>" : u".mp3";
        names.push_back(name);
    }
    return names;
}

Window* makeList() {
    device::usePrivateRuntimeFolder();
    resetWindows();
    resetDrawing();
    // Made after the drawing reset and before the windows, whose painting can already ask for it.
    background = createSolidBrush(Colour{198, 220, 202});
    registerWindowClass(WindowClass{u"Bench Parent", parentHandler, nullptr});
    Window* parent = createWindow(u"Bench Parent", u"Bench", STYLE_VISIBLE, Rect{0, 0, DISPLAY_WIDTH, DISPLAY_HEIGHT}, nullptr, 0);
    Window* list = createWindow(LIST_CONTROL_CLASS, u"", STYLE_VISIBLE | STYLE_LIST_SORT | STYLE_LIST_TAB_STOPS | STYLE_LIST_NOTIFY,
                                LIST_RECT, parent, 6);
    listSetRowHeight(list, 18);
    listSetTabStop(list, 71);
    int code = 0;
    // Handles what creating the windows left waiting, so that it does not fall into the timed
    // loop.
    processReadyEvents(code);
    return list;
}

void BM_SortedAdd10000(benchmark::State& state) {
    std::vector<std::u16string> names = makeNames(10000);
    Window* list = makeList();
    for (auto _ : state) {
        // Redrawing is off while rows change, so the loop measures clearing and sorted insertion.
        // From the second pass on, clearing removes the 10000 rows of the pass before.
        listSetRedraw(list, false);
        listRemoveAll(list);
        for (const auto& name : names) benchmark::DoNotOptimize(listAddSorted(list, name));
        listSetRedraw(list, true);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(names.size()));
}
BENCHMARK(BM_SortedAdd10000)->Unit(benchmark::kMillisecond);

// Repaints the whole list, its third row selected, for each iteration.
void repaintEachIteration(benchmark::State& state, Window* list) {
    listSetSelection(list, 2);
    int code = 0;
    // The repaint caused by the new selection is dealt with here, outside the timing.
    processReadyEvents(code);
    for (auto _ : state) {
        // Invalidating only marks the area; updateWindow then paints at once instead of leaving it
        // to the event loop.
        invalidate(list, nullptr, true);
        updateWindow(list);
    }
}

void BM_RepaintListPane(benchmark::State& state) {
    // Far more rows than the six that fit, so the list is longer than its view.
    std::vector<std::u16string> names = makeNames(40);
    Window* list = makeList();
    for (const auto& name : names) listAddSorted(list, name);
    repaintEachIteration(state, list);
}
BENCHMARK(BM_RepaintListPane)->Unit(benchmark::kMicrosecond);

// Six rows that fill the pane, in Latin letters (0) or in Japanese (1), whose characters come
// from a system face that the list's own face lacks. Warm: the glyphs are cached.
void BM_RepaintSixRowsOfScript(benchmark::State& state) {
    static const std::u16string latin[] = {u"Return to the Sea", u"Morning Light", u"Cafe Noir", u"Blue Harbour",
                                           u"Stones and Rivers", u"The Long Road"};
    static const std::u16string japanese[] = {u"\u591C\u660E\u3051\u306E\u6B4C", u"\u685C\u306E\u82B1\u3073\u3089",
                                              u"\u6D77\u3078\u5E30\u308B", u"\u671D\u306E\u5149",
                                              u"\u9752\u3044\u6E2F", u"\u77F3\u3068\u5DDD"};
    const std::u16string* rows = state.range(0) == 0 ? latin : japanese;
    Window* list = makeList();
    for (int row = 0; row < 6; ++row) listAppend(list, rows[row]);
    repaintEachIteration(state, list);
    state.SetLabel(state.range(0) == 0 ? "Latin" : "Japanese");
}
BENCHMARK(BM_RepaintSixRowsOfScript)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
