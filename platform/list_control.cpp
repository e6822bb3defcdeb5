// The built-in list control: rows of text with a data word, a selection and a top row.
//
// Texts live in one append-only arena and rows in a pool; the visible order is a list of pool
// indices, so a sorted add into a long listing moves only 32-bit words.
// Redrawing is invalidation: every change that shows asks for a paint unless the program
// suspended redrawing, and the paint draws every visible row.
#include <algorithm>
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
constexpr int DEFAULT_TAB_STOP_QUARTERS = 32;  // every eight average characters until one is set
// Reads on both LCD colours: the bar takes the text colour's place, the text the background's.
constexpr Colour HIGHLIGHT_BAR = BLACK;

struct Row {
    uint32_t offset = 0;  // into ListState::texts
    uint32_t length = 0;
    uint32_t data = 0;
};

struct ListState {
    std::vector<char16_t> texts;
    std::vector<Row> pool;
    std::vector<uint32_t> order;  // pool indices from the first row to the last
    int selection = -1;
    int top = 0;
    int rowHeight = DEFAULT_ROW_HEIGHT;
    int tabStopQuarters = 0;
    Font* font = nullptr;
    bool redraw = true;
};

int rowCount(const ListState& state) { return int(state.order.size()); }
Row& rowOf(ListState& state, int row) { return state.pool[state.order[size_t(row)]]; }
std::u16string_view textOf(const ListState& state, uint32_t poolIndex) {
    const Row& row = state.pool[poolIndex];
    return std::u16string_view(state.texts.data() + row.offset, row.length);
}
std::u16string_view textOfRow(const ListState& state, int row) { return textOf(state, state.order[size_t(row)]); }

ListState* stateOf(Window* list) {
    if (!isWindow(list) || list->remote || list->windowClass->handler != listControlHandler) return nullptr;
    return static_cast<ListState*>(list->controlData);
}

int visibleRowCount(Window* list, const ListState& state) {
    return std::max(1, clientRect(list).height() / std::max(1, state.rowHeight));
}

void changed(Window* list, const ListState& state) {
    if (state.redraw) invalidate(list, nullptr, platform::Erase::Background);
}

void scrollIntoView(Window* list, ListState& state, int row) {
    if (row < 0) return;
    int visible = visibleRowCount(list, state);
    if (row < state.top) state.top = row;
    if (row >= state.top + visible) state.top = row - visible + 1;
}

// Whole texts in the user's order without regard to case; texts equal that way fall back to
// their code units, so a listing comes out in the same order whatever order its entries were
// added in.
bool comesBefore(std::u16string_view a, std::u16string_view b) {
    int order = compareTextsForListing(a, b);
    return order != 0 ? order < 0 : a < b;
}

std::u16string_view cut(std::u16string_view text) { return text.substr(0, std::min<size_t>(text.size(), LIST_ROW_CAPACITY - 1)); }

int insertRow(Window* list, ListState& state, size_t index, std::u16string_view text) {
    std::u16string_view stored = cut(text);
    state.pool.push_back(Row{uint32_t(state.texts.size()), uint32_t(stored.size()), 0});
    state.texts.insert(state.texts.end(), stored.begin(), stored.end());
    state.order.insert(state.order.begin() + std::ptrdiff_t(index), uint32_t(state.pool.size() - 1));
    if (state.selection >= int(index)) ++state.selection;
    changed(list, state);
    return int(index);
}

// Whether a user's choice of the row already selected is told to the parent: a tap is, a key or
// a drag onto it is not.
enum class Notify { OnChange, Always };

// A user's change: select, show and tell the parent.
void userSelect(Window* list, ListState& state, int row, Notify notify) {
    bool isChange = row != state.selection;
    state.selection = row;
    scrollIntoView(list, state, row);
    if (isChange) changed(list, state);
    if ((isChange || notify == Notify::Always) && (list->style & STYLE_LIST_NOTIFY) && list->parent) {
        sendEvent(list->parent, EVENT_COMMAND, makeCommand(uint16_t(list->identifier), LIST_SELECTION_CHANGED),
                  reinterpret_cast<intptr_t>(list));
    }
}

int rowAt(Window* list, const ListState& state, intptr_t positionWord) {
    int y = positionY(positionWord);
    if (y < 0 || y >= clientRect(list).height()) return -1;
    int row = state.top + y / std::max(1, state.rowHeight);
    return row < rowCount(state) ? row : -1;
}

int tabStopPixels(Window* list, DrawContext* context, const ListState& state) {
    if (!(list->style & STYLE_LIST_TAB_STOPS)) return 0;
    int quarters = state.tabStopQuarters > 0 ? state.tabStopQuarters : DEFAULT_TAB_STOP_QUARTERS;
    return quarters * averageCharWidth(context) / 4;
}

// A stop reckoned for a narrower face could push what follows the tab (the ">" of an arrow
// row) past the right edge; the stop is then pulled back so that the tail ends inside, which
// keeps the same tails in one column.
int rowTabStop(DrawContext* context, std::u16string_view text, int tabStop, int clientWidth) {
    size_t tab = text.rfind(u'\t');
    if (tabStop <= 0 || tab == std::u16string_view::npos) return tabStop;
    int tailWidth = textExtent(context, text.substr(tab + 1)).width;
    return std::max(1, std::min(tabStop, clientWidth - TEXT_LEFT_MARGIN - tailWidth));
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

    int tabStop = tabStopPixels(list, context, state);
    int textOffset = std::max(0, (state.rowHeight - fontCellHeight(context)) / 2);
    int visible = (client.height() + state.rowHeight - 1) / std::max(1, state.rowHeight);
    int last = std::min(rowCount(state), state.top + visible);
    for (int row = state.top; row < last; ++row) {
        if (row == state.selection) continue;
        int y = (row - state.top) * state.rowHeight;
        std::u16string_view text = textOfRow(state, row);
        drawTextAt(context, TEXT_LEFT_MARGIN, y + textOffset, text, rowTabStop(context, text, tabStop, client.right));
    }
    // Last, because its colours would otherwise have to be put back for the rows after it.
    if (state.selection >= state.top && state.selection < last) {
        int y = (state.selection - state.top) * state.rowHeight;
        Brush* bar = createSolidBrush(HIGHLIGHT_BAR);
        fillRect(context, Rect{0, y, client.right, y + state.rowHeight}, bar);
        deleteBrush(bar);
        setTextColour(context, brushColour(background));
        setTextBackgroundMode(context, BackgroundMode::Transparent);
        std::u16string_view text = textOfRow(state, state.selection);
        drawTextAt(context, TEXT_LEFT_MARGIN, y + textOffset, text, rowTabStop(context, text, tabStop, client.right));
    }
    if (fallback) deleteBrush(fallback);
    endPaint(list, paint);
}

// Rows start+1 to the last, then 0 to start; -1 when none begins with prefix.
int rowBeginningWith(const ListState& state, int start, std::u16string_view prefix) {
    int count = rowCount(state);
    if (start < -1 || start >= count) start = -1;
    for (int step = 1; step <= count; ++step) {
        int row = (start + step) % count;
        if (startsWithIgnoringCase(textOfRow(state, row), prefix)) return row;
    }
    return -1;
}

// The row a movement key leads to from the selection; -1 for a key the list leaves to its parent.
int rowForKey(Window* list, const ListState& state, uintptr_t key) {
    const int last = rowCount(state) - 1;
    const int from = std::max(state.selection, 0);
    const int page = visibleRowCount(list, state);
    switch (key) {
    case KEY_UP: return state.selection < 0 ? 0 : std::max(from - 1, 0);
    case KEY_DOWN: return state.selection < 0 ? 0 : std::min(from + 1, last);
    case KEY_PAGE_UP: return std::max(from - page, 0);
    case KEY_PAGE_DOWN: return std::min(from + page, last);
    case KEY_HOME: return 0;
    case KEY_END: return last;
    default: return -1;
    }
}

bool isMovementKey(uintptr_t key) {
    return key == KEY_UP || key == KEY_DOWN || key == KEY_PAGE_UP || key == KEY_PAGE_DOWN || key == KEY_HOME || key == KEY_END;
}

void keyDown(Window* list, ListState& state, uintptr_t key, intptr_t second) {
    if (!isMovementKey(key)) {
        sendEvent(list->parent, EVENT_KEY_DOWN, key, second);
        return;
    }
    if (rowCount(state) == 0) return;
    int row = rowForKey(list, state, key);
    if (row != state.selection) userSelect(list, state, row, Notify::OnChange);
}

// A typed character selects the next row that begins with it, as a person skims a listing.
void characterTyped(Window* list, ListState& state, char32_t character) {
    std::u16string prefix;
    if (character > 0xFFFF && character <= 0x10FFFF) {
        prefix += highSurrogateOf(character);
        prefix += lowSurrogateOf(character);
    } else {
        prefix += char16_t(character);
    }
    int row = rowBeginningWith(state, state.selection, prefix);
    if (row >= 0 && row != state.selection) userSelect(list, state, row, Notify::OnChange);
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
        if (row >= 0) userSelect(list, *state, row, Notify::Always);
        return 0;
    }
    case EVENT_PEN_MOVE: {
        int row = rowAt(list, *state, second);
        if (row >= 0 && row != state->selection) userSelect(list, *state, row, Notify::OnChange);
        return 0;
    }
    case EVENT_KEY_DOWN:
        keyDown(list, *state, first, second);
        return 0;
    case EVENT_KEY_UP:
        if (!isMovementKey(first)) sendEvent(list->parent, EVENT_KEY_UP, first, second);
        return 0;
    case EVENT_CHARACTER:
        characterTyped(list, *state, char32_t(first));
        return 0;
    default:
        return defaultHandler(list, type, first, second);
    }
}

int listAppend(Window* list, std::u16string_view text) {
    ListState* state = stateOf(list);
    if (!state) return LIST_ERROR;
    return insertRow(list, *state, state->order.size(), text);
}

int listAddSorted(Window* list, std::u16string_view text) {
    ListState* state = stateOf(list);
    if (!state) return LIST_ERROR;
    if (!(list->style & STYLE_LIST_SORT)) return insertRow(list, *state, state->order.size(), text);
    std::u16string_view stored = cut(text);
    // After the rows that sort before or equal to it, so equal texts keep the order they came in.
    auto place = std::upper_bound(state->order.begin(), state->order.end(), stored,
                                  [state](std::u16string_view value, uint32_t poolIndex) { return comesBefore(value, textOf(*state, poolIndex)); });
    return insertRow(list, *state, size_t(place - state->order.begin()), stored);
}

void listRemoveAll(Window* list) {
    ListState* state = stateOf(list);
    if (!state) return;
    state->texts.clear();
    state->pool.clear();
    state->order.clear();
    state->selection = -1;
    state->top = 0;
    changed(list, *state);
}

bool listSetData(Window* list, int row, uint32_t data) {
    ListState* state = stateOf(list);
    if (!state || row < 0 || row >= rowCount(*state)) return false;
    rowOf(*state, row).data = data;
    return true;
}

uint32_t listGetData(Window* list, int row) {
    ListState* state = stateOf(list);
    if (!state || row < 0 || row >= rowCount(*state)) return 0;
    return rowOf(*state, row).data;
}

bool listGetText(Window* list, int row, Text256& text) {
    text.clear();
    ListState* state = stateOf(list);
    if (!state || row < 0 || row >= rowCount(*state)) return false;
    text.assign(textOfRow(*state, row));
    return true;
}

int listCount(Window* list) {
    ListState* state = stateOf(list);
    return state ? rowCount(*state) : 0;
}

int listTopRow(Window* list) {
    ListState* state = stateOf(list);
    return state ? state->top : 0;
}

bool listSetTopRow(Window* list, int row) {
    ListState* state = stateOf(list);
    if (!state || row < 0 || row >= std::max(1, rowCount(*state))) return false;
    if (state->top != row) {
        state->top = row;
        changed(list, *state);
    }
    return true;
}

bool listSetSelection(Window* list, int row) {
    ListState* state = stateOf(list);
    if (!state) return false;
    bool exists = row >= 0 && row < rowCount(*state);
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
    int row = rowBeginningWith(*state, start, prefix);
    if (row >= 0) listSetSelection(list, row);
    return row;
}

void listSetRedraw(Window* list, Redraw redraw) {
    ListState* state = stateOf(list);
    if (state) state->redraw = redraw == Redraw::On;
}

void listSetFont(Window* list, Font* font, Redraw redraw) {
    ListState* state = stateOf(list);
    if (!state) return;
    state->font = font;
    if (redraw == Redraw::On) changed(list, *state);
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
