// The built-in list control: rows of text with a data word, a selection and a top row.
//
// Rows are held by pointer so that a sorted add into a long listing moves only pointers.
// Redrawing is invalidation: every change that shows asks for a paint unless the program
// suspended redrawing, and the paint draws every visible row.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/draw.h"
#include "platform/list_control.h"
#include "platform/text.h"
#include "platform/window.h"
#include "platform/window_internal.h"

namespace platform {

namespace {

constexpr int DEFAULT_ROW_HEIGHT = 16;
constexpr int TEXT_LEFT_MARGIN = 2;
// Reads on both LCD colours: the bar takes the text colour's place, the text the background's.
constexpr Colour HIGHLIGHT_BAR = BLACK;

struct Row {
    std::u16string text;
    uint32_t data = 0;
};

struct ListState {
    std::vector<std::unique_ptr<Row>> rows;
    int selection = -1;
    int top = 0;
    int rowHeight = DEFAULT_ROW_HEIGHT;
    int tabStopQuarters = 0;
    Font* font = nullptr;
    bool redraw = true;
};

ListState* stateOf(Window* list) {
    if (!isWindow(list) || list->remote || list->windowClass->handler != listControlHandler) return nullptr;
    return static_cast<ListState*>(list->controlData);
}

int visibleRowCount(Window* list, const ListState& state) {
    return std::max(1, clientRect(list).height() / std::max(1, state.rowHeight));
}

void changed(Window* list, const ListState& state) {
    if (state.redraw) invalidate(list, nullptr, true);
}

void scrollIntoView(Window* list, ListState& state, int row) {
    if (row < 0) return;
    int visible = visibleRowCount(list, state);
    if (row < state.top) state.top = row;
    if (row >= state.top + visible) state.top = row - visible + 1;
}

// Whole texts without regard to case; texts equal that way fall back to their code units, so
// a listing comes out in the same order whatever order its entries were added in.
bool comesBefore(std::u16string_view a, std::u16string_view b) {
    int order = compareTextsIgnoringCase(a, b);
    return order != 0 ? order < 0 : a < b;
}

std::u16string_view cut(std::u16string_view text) { return text.substr(0, std::min<size_t>(text.size(), LIST_ROW_CAPACITY - 1)); }

int insertRow(Window* list, ListState& state, size_t index, std::u16string_view text) {
    auto row = std::make_unique<Row>();
    row->text = cut(text);
    state.rows.insert(state.rows.begin() + std::ptrdiff_t(index), std::move(row));
    if (state.selection >= int(index)) ++state.selection;
    changed(list, state);
    return int(index);
}

// A user's change: select, show and tell the parent.
void userSelect(Window* list, ListState& state, int row, bool notifyUnchanged) {
    bool isChange = row != state.selection;
    state.selection = row;
    scrollIntoView(list, state, row);
    if (isChange) changed(list, state);
    if ((isChange || notifyUnchanged) && (list->style & STYLE_LIST_NOTIFY) && list->parent) {
        sendEvent(list->parent, EVENT_COMMAND, makeCommand(uint16_t(list->identifier), LIST_SELECTION_CHANGED),
                  reinterpret_cast<intptr_t>(list));
    }
}

int rowAt(Window* list, const ListState& state, intptr_t positionWord) {
    int y = positionY(positionWord);
    if (y < 0 || y >= clientRect(list).height()) return -1;
    int row = state.top + y / std::max(1, state.rowHeight);
    return row < int(state.rows.size()) ? row : -1;
}

int tabStopPixels(DrawContext* context, const ListState& state) {
    if (state.tabStopQuarters <= 0) return 0;
    return state.tabStopQuarters * averageCharWidth(context) / 4;
}

void paintList(Window* list, ListState& state) {
    PaintInfo paint;
    DrawContext* context = beginPaint(list, paint);
    if (!context || !state.redraw) {
        endPaint(list, paint);
        return;
    }
    if (state.font) selectFont(context, state.font);
    Brush* background = reinterpret_cast<Brush*>(
        sendEvent(list->parent, EVENT_LIST_COLOUR, reinterpret_cast<uintptr_t>(context), reinterpret_cast<intptr_t>(list)));
    Brush* fallback = nullptr;
    if (!background) background = fallback = createSolidBrush(WHITE);
    Rect client = clientRect(list);
    fillRect(context, client, background);

    int tabStop = tabStopPixels(context, state);
    int textOffset = std::max(0, (state.rowHeight - fontCellHeight(context)) / 2);
    int visible = (client.height() + state.rowHeight - 1) / std::max(1, state.rowHeight);
    int last = std::min(int(state.rows.size()), state.top + visible);
    for (int row = state.top; row < last; ++row) {
        if (row == state.selection) continue;
        int y = (row - state.top) * state.rowHeight;
        drawTextAt(context, TEXT_LEFT_MARGIN, y + textOffset, state.rows[size_t(row)]->text, tabStop);
    }
    // Last, because its colours would otherwise have to be put back for the rows after it.
    if (state.selection >= state.top && state.selection < last) {
        int y = (state.selection - state.top) * state.rowHeight;
        Brush* bar = createSolidBrush(HIGHLIGHT_BAR);
        fillRect(context, Rect{0, y, client.right, y + state.rowHeight}, bar);
        deleteBrush(bar);
        setTextColour(context, brushColour(background));
        setTextBackgroundMode(context, BackgroundMode::Transparent);
        drawTextAt(context, TEXT_LEFT_MARGIN, y + textOffset, state.rows[size_t(state.selection)]->text, tabStop);
    }
    if (fallback) deleteBrush(fallback);
    endPaint(list, paint);
}

void keyDown(Window* list, ListState& state, uintptr_t key, intptr_t second) {
    if (key != KEY_UP && key != KEY_DOWN) {
        sendEvent(list->parent, EVENT_KEY_DOWN, key, second);
        return;
    }
    int count = int(state.rows.size());
    if (count == 0) return;
    int row = state.selection < 0 ? 0 : state.selection + (key == KEY_DOWN ? 1 : -1);
    row = std::clamp(row, 0, count - 1);
    if (row != state.selection) userSelect(list, state, row, false);
}

}  // namespace

intptr_t listControlHandler(Window* list, uint32_t type, uintptr_t first, intptr_t second) {
    if (type == EVENT_CREATE) {
        list->controlData = new ListState;
        return 0;
    }
    ListState* state = static_cast<ListState*>(list->controlData);
    if (!state) return defaultHandler(list, type, first, second);
    switch (type) {
    case EVENT_DESTROY:
        delete state;
        list->controlData = nullptr;
        return 0;
    case EVENT_ERASE_BACKGROUND:
        return 1;  // the paint covers the whole client area
    case EVENT_PAINT:
        paintList(list, *state);
        return 0;
    case EVENT_PEN_DOWN: {
        setFocus(list);
        int row = rowAt(list, *state, second);
        if (row >= 0) userSelect(list, *state, row, true);
        return 0;
    }
    case EVENT_PEN_MOVE: {
        int row = rowAt(list, *state, second);
        if (row >= 0 && row != state->selection) userSelect(list, *state, row, false);
        return 0;
    }
    case EVENT_KEY_DOWN:
        keyDown(list, *state, first, second);
        return 0;
    default:
        return defaultHandler(list, type, first, second);
    }
}

int listAppend(Window* list, std::u16string_view text) {
    ListState* state = stateOf(list);
    if (!state) return LIST_ERROR;
    return insertRow(list, *state, state->rows.size(), text);
}

int listAddSorted(Window* list, std::u16string_view text) {
    ListState* state = stateOf(list);
    if (!state) return LIST_ERROR;
    if (!(list->style & STYLE_LIST_SORT)) return insertRow(list, *state, state->rows.size(), text);
    std::u16string_view stored = cut(text);
    // After the rows that sort before or equal to it, so equal texts keep the order they came in.
    auto place = std::upper_bound(state->rows.begin(), state->rows.end(), stored,
                                  [](std::u16string_view value, const std::unique_ptr<Row>& row) { return comesBefore(value, row->text); });
    return insertRow(list, *state, size_t(place - state->rows.begin()), stored);
}

void listRemoveAll(Window* list) {
    ListState* state = stateOf(list);
    if (!state) return;
    state->rows.clear();
    state->selection = -1;
    state->top = 0;
    changed(list, *state);
}

bool listSetData(Window* list, int row, uint32_t data) {
    ListState* state = stateOf(list);
    if (!state || row < 0 || row >= int(state->rows.size())) return false;
    state->rows[size_t(row)]->data = data;
    return true;
}

uint32_t listGetData(Window* list, int row) {
    ListState* state = stateOf(list);
    if (!state || row < 0 || row >= int(state->rows.size())) return 0;
    return state->rows[size_t(row)]->data;
}

bool listGetText(Window* list, int row, Text256& text) {
    text.clear();
    ListState* state = stateOf(list);
    if (!state || row < 0 || row >= int(state->rows.size())) return false;
    text.assign(state->rows[size_t(row)]->text);
    return true;
}

int listCount(Window* list) {
    ListState* state = stateOf(list);
    return state ? int(state->rows.size()) : 0;
}

int listTopRow(Window* list) {
    ListState* state = stateOf(list);
    return state ? state->top : 0;
}

bool listSetTopRow(Window* list, int row) {
    ListState* state = stateOf(list);
    if (!state || row < 0 || row >= std::max(1, int(state->rows.size()))) return false;
    if (state->top != row) {
        state->top = row;
        changed(list, *state);
    }
    return true;
}

bool listSetSelection(Window* list, int row) {
    ListState* state = stateOf(list);
    if (!state) return false;
    bool exists = row >= 0 && row < int(state->rows.size());
    state->selection = exists ? row : -1;
    scrollIntoView(list, *state, state->selection);
    changed(list, *state);
    return exists || row == -1;
}

int listGetSelection(Window* list) {
    ListState* state = stateOf(list);
    return state ? state->selection : -1;
}

int listSelectFirstBeginningWith(Window* list, int start, std::u16string_view prefix) {
    ListState* state = stateOf(list);
    if (!state) return -1;
    int count = int(state->rows.size());
    if (start < -1 || start >= count) start = -1;
    for (int step = 1; step <= count; ++step) {
        int row = (start + step) % count;
        if (startsWithIgnoringCase(state->rows[size_t(row)]->text, prefix)) {
            listSetSelection(list, row);
            return row;
        }
    }
    return -1;
}

void listSetRedraw(Window* list, bool redraw) {
    ListState* state = stateOf(list);
    if (state) state->redraw = redraw;
}

void listSetFont(Window* list, Font* font, bool redraw) {
    ListState* state = stateOf(list);
    if (!state) return;
    state->font = font;
    if (redraw) changed(list, *state);
}

void listSetRowHeight(Window* list, int pixels) {
    ListState* state = stateOf(list);
    if (!state || pixels <= 0 || pixels > 255) return;
    state->rowHeight = pixels;
    changed(list, *state);
}

int listRowHeight(Window* list) {
    ListState* state = stateOf(list);
    return state ? state->rowHeight : 0;
}

void listSetTabStop(Window* list, int quarterUnits) {
    ListState* state = stateOf(list);
    if (!state) return;
    state->tabStopQuarters = std::max(0, quarterUnits);
    changed(list, *state);
}

}  // namespace platform
