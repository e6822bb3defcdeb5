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

constexpr std::u16string_view ELLIPSIS = u"...";
constexpr std::u16string_view ARROW_SUFFIX = u"\t>";
// The room kept free at the right of an arrow row for the tab and its ">".
constexpr std::u16string_view ARROW_ROOM = u"  >";

int measuredWidth(std::u16string_view text) {
    return platform::textExtent(appState.skin.measureDc, text).width;
}

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// Cutting between the two halves of a surrogate pair would leave half a character.
void dropLastCharacter(platform::Text256& text) {
    int newLength = text.length() - 1;
    if (newLength > 0 && isHighSurrogate(text.units[newLength - 1])) --newLength;
    text.truncate(newLength);
}

}  // namespace

void configureListPane(platform::Window* pane) {
    platform::listSetFont(pane, appState.skin.largeFont, false);
    platform::listSetRowHeight(pane, LIST_ROW_HEIGHT);
    platform::listSetTabStop(pane, LIST_TAB_STOP);
    platform::listSetSelection(pane, 0);
}

int addListItem(platform::Window* pane, std::u16string_view text, RowKind kind, RowOrder order) {
    int available = platform::clientRect(pane).width();
    if (kind == RowKind::Arrow) available -= measuredWidth(ARROW_ROOM);

    // Names may be longer than a row holds; the buffer keeps what fits, whole characters only.
    platform::Text256 row;
    if (text.size() >= size_t(platform::Text256::capacity()) && isHighSurrogate(text[platform::Text256::capacity() - 2]))
        text = text.substr(0, size_t(platform::Text256::capacity() - 2));
    row.assign(text);
    fitTextToWidth(row, available);
    if (kind == RowKind::Arrow) row.append(ARROW_SUFFIX);

    // The earlier release's list doesn't sort: every row goes to the end.
    if (order == RowOrder::Sorted && VARIANT.sortedListing) return platform::listAddSorted(pane, row.view());
    return platform::listAppend(pane, row.view());
}

void fitTextToWidth(platform::Text256& text, int maxWidth) {
    int width = measuredWidth(text.view());
    if (width <= maxWidth) return;

    const int limit = maxWidth - measuredWidth(ELLIPSIS);
    while (width > limit && !text.isEmpty()) {
        dropLastCharacter(text);
        width = measuredWidth(text.view());
    }
    text.append(ELLIPSIS);
}
