// Filling the list pane with a large folder listing, and repainting it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "menus/list_pane.h"
#include "platform/list_control.h"
#include "platform/text.h"
#include "platform/window.h"
#include "tests/device.h"

namespace {

// Times the player's own way of filling its list pane, with the player running on the virtual
// device. The fill benchmarks share one routine and differ in row order and in how many names are
// too wide; two more time the fitting of one long name and the repaint of a full pane. The player
// is started by the first benchmark to run and then stays up for the others. The name tables are
// likewise built once and reused.
constexpr int ROWS = 10000;

platform::Window* startedPane() {
    // The static keeps the outcome for the whole process: after a failed start, later calls also
    // return null and their benchmarks are skipped.
    static bool started = device::start();
    return started ? device::listPane() : nullptr;
}

// Names in no particular order, folders among the files; one in ten too wide for the pane,
// or every one of them (a folder of live recordings with long names).
struct Name {
    std::u16string text;
    RowKind kind;
};
// Every longEvery-th name is a long one, starting with index 0: 10 gives 1000 long names among the
// 10000, and 1 makes all of them long. It must not be 0, as it is used as a divisor.
std::vector<Name> makeNames(int longEvery) {
    std::vector<Name> made;
    uint32_t state = 12345;
    for (int index = 0; index < ROWS; ++index) {
        state = state * 1103515245u + 12345u;
        char text[128];
        if (index % longEvery == 0) {
            // Five digits with leading zeros come first, so they settle most comparisons in a
            // sorted add, and the fixed starting state repeats them on every run.
            std::snprintf(text, sizeof text, "%05u A rather long name of a live recording that will not fit",
                          unsigned(state >> 8) % 100000);
        } else {
            std::snprintf(text, sizeof text, "%05u Track %d", unsigned(state >> 8) % 100000, index);
        }
        made.push_back({platform::utf8ToUtf16(text), index % 7 == 0 ? RowKind::Arrow : RowKind::Plain});
    }
    return made;
}
const std::vector<Name>& names() {
    static const std::vector<Name> all = makeNames(10);
    return all;
}
const std::vector<Name>& longNames() {
    static const std::vector<Name> all = makeNames(1);
    return all;
}

// Replaces all rows with redrawing off, so the pane is not repainted for each added row. Clearing
// the old rows is part of the time measured.
void fill(platform::Window* pane, RowOrder order, const std::vector<Name>& rows = names()) {
    platform::listSetRedraw(pane, platform::Redraw::Off);
    platform::listRemoveAll(pane);
    for (const Name& name : rows) addListItem(pane, name.text, name.kind, order);
    platform::listSetRedraw(pane, platform::Redraw::On);
}

void BM_AddListItemSorted10000(benchmark::State& state) {
    platform::Window* pane = startedPane();
    if (!pane) {
        state.SkipWithError("the player did not start");
        return;
    }
    // Builds the table now; otherwise the first timed fill would pay for it through the default
    // argument.
    names();
    for (auto _ : state) fill(pane, RowOrder::Sorted);
    // Counted in rows, so the report also gives rows per second.
    state.SetItemsProcessed(state.iterations() * ROWS);
}
BENCHMARK(BM_AddListItemSorted10000)->Unit(benchmark::kMillisecond);

void BM_AddListItemSortedLongNames10000(benchmark::State& state) {
    platform::Window* pane = startedPane();
    if (!pane) {
        state.SkipWithError("the player did not start");
        return;
    }
    longNames();
    for (auto _ : state) fill(pane, RowOrder::Sorted, longNames());
    state.SetItemsProcessed(state.iterations() * ROWS);
}
BENCHMARK(BM_AddListItemSortedLongNames10000)->Unit(benchmark::kMillisecond);

void BM_AddListItemAppended10000(benchmark::State& state) {
    platform::Window* pane = startedPane();
    if (!pane) {
        state.SkipWithError("the player did not start");
        return;
    }
    names();
    for (auto _ : state) fill(pane, RowOrder::Append);
    state.SetItemsProcessed(state.iterations() * ROWS);
}
BENCHMARK(BM_AddListItemAppended10000)->Unit(benchmark::kMillisecond);

void BM_FitTextToWidthLongName(benchmark::State& state) {
    if (!startedPane()) {
        state.SkipWithError("the player did not start");
        return;
    }
    // 255 wide letters, far more than 151 pixels can hold, so a great deal has to be cut.
    const std::u16string name(255, u'm');
    for (auto _ : state) {
        platform::Text256 text;
        // Assigned afresh on each pass, because the fitting changes the text in place and would
        // otherwise meet a name that already fits.
        text.assign(name);
        fitTextToWidth(text, 151);
        benchmark::DoNotOptimize(text.units);
    }
}
BENCHMARK(BM_FitTextToWidthLongName)->Unit(benchmark::kMicrosecond);

void BM_RepaintListPane(benchmark::State& state) {
    platform::Window* pane = startedPane();
    if (!pane) {
        state.SkipWithError("the player did not start");
        return;
    }
    fill(pane, RowOrder::Sorted);
    // Selects index 5000, in the middle of the listing.
    platform::listSetSelection(pane, ROWS / 2);
    for (auto _ : state) {
        platform::invalidate(pane, nullptr, platform::Erase::Background);
        platform::updateWindow(pane);
    }
}
BENCHMARK(BM_RepaintListPane)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
