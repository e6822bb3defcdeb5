// The built-in list control (class LIST_CONTROL_CLASS): rows of text with a 32-bit data word.
//
// Painting asks the parent for its background with EVENT_LIST_COLOUR and draws the rows on the
// brush it answers, in the context's text colour and background mode as the parent left them;
// the selected row is drawn in highlight colours. A tap selects a row. While the list has the
// keyboard focus, Up and Down move the selection by a row, Page Up and Page Down by the rows
// it shows, Home and End to the first and last row, and a typed character to the next row
// that begins with it (ignoring case, wrapping); every other key goes on to the parent.
// A change the user makes notifies a STYLE_LIST_NOTIFY list's parent with EVENT_COMMAND,
// makeCommand(child identifier, LIST_SELECTION_CHANGED); a change made by the program does not.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/text.h"

namespace platform {

struct Window;
struct Font;

constexpr int LIST_ERROR = -1;
constexpr int LIST_ROW_CAPACITY = 256;  // units of a row's text with the terminator; longer texts are cut

int listAppend(Window* list, std::u16string_view text);     // at the end, even in a sorted list
int listAddSorted(Window* list, std::u16string_view text);  // by the whole text in the user's order (compareTextsForListing); at the end without STYLE_LIST_SORT
void listRemoveAll(Window* list);
bool listSetData(Window* list, int row, uint32_t data);
uint32_t listGetData(Window* list, int row);  // 0 for no such row
bool listGetText(Window* list, int row, Text256& text);
int listCount(Window* list);
int listTopRow(Window* list);
bool listSetTopRow(Window* list, int row);
// -1 clears; an index with no row selects nothing (and clears). Scrolls the row into view.
bool listSetSelection(Window* list, int row);
int listGetSelection(Window* list);  // -1 when none
// Searches rows start+1 to the last, then 0 to start, for the first whose text begins with
// prefix (ignoring case), selects it and answers its index; -1 when none matches.
int listSelectFirstBeginningWith(Window* list, int start, std::u16string_view prefix);
void listSetRedraw(Window* list, bool redraw);
void listSetFont(Window* list, Font* font, bool redraw);
void listSetRowHeight(Window* list, int pixels);
int listRowHeight(Window* list);
// One tab stop, in quarters of the font's average character width.
void listSetTabStop(Window* list, int quarterUnits);

}  // namespace platform
