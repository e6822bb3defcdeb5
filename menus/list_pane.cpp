// The list pane: configuring the list control, forming row texts, and fitting texts to a width.
//
// Every text is measured on SkinResources.measureDc, which keeps largeFont selected for the
// whole run, so fitting needs no context of its own.
#include "menus/list_pane.h"

#include <string_view>

#include "app/app_state.h"
#include "app/variant.h"
#include "platform/draw.h"
#include "platform/list_control.h"
#include "platform/window.h"

namespace {

// The room kept free at the right of an arrow row for the tab and its ">".
constexpr std::u16string_view ARROW_ROOM = u"  >";

int measuredWidth(std::u16string_view text) {
    return platform::textExtent(appState.skin.measureDc, text).width;
}

// The ">" of an arrow row must stand in the room that the fitting keeps free, "  >" wide at
// the right of the pane. The usual stop lands there for a face of the usual proportions; for
// another face, the stop is reckoned so that the ">" stands one space in from the right edge,
// with a space between it and the longest fitted text.
int arrowTabStop(platform::Window* pane) {
    const int averageWidth = platform::averageCharWidth(appState.skin.measureDc);
    if (averageWidth <= 0) return LIST_TAB_STOP;
    const int width = platform::clientRect(pane).width();
    const int halfSpace = measuredWidth(u" ") / 2;
    const int lowest = width - measuredWidth(ARROW_ROOM) + halfSpace;
    const int highest = width - measuredWidth(u">") - halfSpace;
    const int usual = LIST_TAB_STOP * averageWidth / 4;
    if (usual >= lowest && usual <= highest) return LIST_TAB_STOP;
    const int target = width - measuredWidth(u" >");
    return (target * 4 + averageWidth / 2) / averageWidth;
}

}  // namespace

void configureListPane(platform::Window* pane) {
    platform::listSetFont(pane, appState.skin.largeFont, platform::Redraw::Off);
    platform::listSetRowHeight(pane, LIST_ROW_HEIGHT);
    platform::listSetTabStop(pane, arrowTabStop(pane));
    platform::listSetSelection(pane, 0);
}

int addListItem(platform::Window* pane, std::u16string_view text, RowKind kind, RowOrder order) {
    int available = platform::clientRect(pane).width();
    if (kind == RowKind::Arrow) available -= measuredWidth(ARROW_ROOM);

    // Names may be longer than a row holds; the buffer keeps what fits, whole characters only.
    platform::Text256 row;
    if (text.size() >= size_t(platform::Text256::capacity()) && platform::isHighSurrogate(text[platform::Text256::capacity() - 2]))
        text = text.substr(0, size_t(platform::Text256::capacity() - 2));
    row.assign(text);
    fitTextToWidth(row, available);
    if (kind == RowKind::Arrow) row.append(ARROW_SUFFIX);

    // The earlier release's list doesn't sort: every row goes to the end.
    if (order == RowOrder::Sorted && VARIANT.sortedListing) return platform::listAddSorted(pane, row.view());
    return platform::listAppend(pane, row.view());
}

void fitTextToWidth(platform::Text256& text, int maxWidth) {
    if (measuredWidth(text.view()) <= maxWidth) return;

    // Keep the longest beginning that fits beside "...". A beginning is never wider than the
    // whole text it starts, so halving the range finds it in a few measurements, where cutting
    // one character at a time measures a long name hundreds of times.
    const int limit = maxWidth - measuredWidth(ELLIPSIS);
    int fits = 0;
    int tooWide = text.length();
    while (tooWide - fits > 1) {
        const int middle = fits + (tooWide - fits) / 2;
        if (measuredWidth(text.view().substr(0, size_t(middle))) <= limit) {
            fits = middle;
        } else {
            tooWide = middle;
        }
    }
    // Half a surrogate pair is not a character.
    if (fits > 0 && platform::isHighSurrogate(text.units[fits - 1])) --fits;
    text.truncate(fits);
    text.append(ELLIPSIS);
}
