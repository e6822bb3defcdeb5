// The list pane: its configuration, its row texts and the data word of folder and file rows.
#pragma once

#include <cstdint>

#include <string_view>

#include "menus/item_data.h"
#include "platform/text.h"

namespace platform {
struct Window;
}

constexpr int LIST_ROW_HEIGHT = 18;
constexpr int LIST_TAB_STOP = 71;  // quarters of the font's average character width

// The end of an arrow row's text, and of a text that fitTextToWidth shortened.
constexpr std::u16string_view ARROW_SUFFIX = u"\t>";
constexpr std::u16string_view ELLIPSIS = u"...";

enum class RowKind { Plain, Arrow };     // an arrow row leads further and ends in "\t>"
enum class RowOrder { Append, Sorted };  // sorted: the list places it by its whole text

// Font, row height, tab stop and row 0, in that order.
void configureListPane(platform::Window* pane);
// Fits the text to the pane, adds the arrow, adds the row; answers its index or a negative error.
int addListItem(platform::Window* pane, std::u16string_view text, RowKind kind, RowOrder order);
// Shortens the text in place to at most maxWidth pixels in largeFont, ending it with "...".
void fitTextToWidth(platform::Text256& text, int maxWidth);

// Cuts the text in place to what follows its last separator.
template <int Capacity>
void lastPathComponent(platform::FixedText<Capacity>& text, char16_t separator) {
    for (int index = text.length() - 1; index >= 0; --index) {
        if (text.units[index] == separator) {
            platform::FixedText<Capacity> rest;
            rest.assign(text.view().substr(size_t(index) + 1));
            text = rest;
            return;
        }
    }
}

