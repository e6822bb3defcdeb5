// Window classes, the window tree, visibility, focus, geometry and painting. The queue, the
// timers and input delivery are in window_queue.cpp.
//
// Windows live on the program's thread; only the live set (window_queue.cpp) is shared with
// the threads that post.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/draw.h"
#include "platform/draw_internal.h"
#include "platform/host.h"
#include "platform/instance.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "platform/window.h"
#include "platform/window_geometry.h"
#include "platform/window_internal.h"

namespace platform {

namespace {

// Keeps the windows as a tree of raw pointers, with siblings ordered bottom to top, and works out
// from it what shows, what must be repainted and which window lies under a point. Creating,
// showing, hiding, raising and destroying windows mostly just mark areas invalid or frames
// pending. firstWindowToPaint finds a marked window, and paintNow draws its frame and sends
// EVENT_PAINT, whose handler takes over the invalid area through beginPaint. Positions are stored
// relative to the parent's client area and turned into display coordinates by adding up the
// ancestors. Handlers may destroy windows while an event is being sent, so isWindow is asked again
// before a window is touched afterwards.
struct WindowTree {
    // Windows hold plain pointers to these records, so each record has its own allocation and
    // stays put when the vector grows.
    std::vector<std::unique_ptr<WindowClassRecord>> classes;
    // Also the stacking order: windowAtDisplayPoint searches from the end, and bringToFront moves
    // a window there.
    std::vector<Window*> topLevels;  // in creation order
    // The first top-level window created while there was none; destroyWindow hands the role on to
    // the front of topLevels.
    Window* display = nullptr;
    Window* focus = nullptr;
};

WindowTree tree;
Window remoteWindow;

const Rect DISPLAY_RECT{0, 0, DISPLAY_WIDTH, DISPLAY_HEIGHT};
constexpr Colour FRAME_COLOUR = BLACK;

std::u16string_view viewOf(const char16_t* text) {
    return text ? std::u16string_view(text) : std::u16string_view();
}

const WindowClassRecord* findClass(std::u16string_view name) {
    for (const auto& record : tree.classes) {
        if (compareTextsIgnoringCase(record->name, name) == 0) return record.get();
    }
    return nullptr;
}

int borderOf(const Window* window) { return (window->style & STYLE_THIN_BORDER) ? 1 : 0; }

Rect displayClientRect(Window* window) {
    Point origin = clientOrigin(window);
    Rect client = clientRect(window);
    return offsetRect(client, origin.x, origin.y);
}

Rect displayWindowRect(Window* window) {
    if (!window->parent) return window->rect;
    Point origin = clientOrigin(window->parent);
    return offsetRect(window->rect, origin.x, origin.y);
}

// The bounding box of both, which can cover ground that neither does: (0,0,10,10) and
// (20,20,30,30) give (0,0,30,30).
Rect unionOf(const Rect& a, const Rect& b) {
    return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// Replaces each piece by what of it lies outside `hole` (up to four pieces).
void subtract(std::vector<Rect>& pieces, const Rect& hole) {
    if (hole.isEmpty()) return;
    std::vector<Rect> result;
    for (const Rect& piece : pieces) {
        Rect overlap = intersect(piece, hole);
        if (overlap.isEmpty()) {
            result.push_back(piece);
            continue;
        }
        // The strips above and below take the piece's full width, those at the sides only the
        // overlap's height, so no two results overlap. Piece (0,0,100,100) less hole (20,30,60,70)
        // leaves (0,0,100,30), (0,70,100,100), (0,30,20,70) and (60,30,100,70).
        if (piece.top < overlap.top) result.push_back(Rect{piece.left, piece.top, piece.right, overlap.top});
        if (overlap.bottom < piece.bottom) result.push_back(Rect{piece.left, overlap.bottom, piece.right, piece.bottom});
        if (piece.left < overlap.left) result.push_back(Rect{piece.left, overlap.top, overlap.left, overlap.bottom});
        if (overlap.right < piece.right) result.push_back(Rect{overlap.right, overlap.top, piece.right, overlap.bottom});
    }
    pieces.swap(result);
}

// A window counts as containing itself, which the focus checks rely on when the focused window is
// the very one being hidden or destroyed.
bool contains(Window* ancestor, Window* window) {
    for (Window* step = window; step; step = step->parent) {
        if (step == ancestor) return true;
    }
    return false;
}

// Invalidates what of `area` (display coordinates) lies in the window and its visible
// descendants, leaving `except` and its subtree alone.
void invalidateDisplayArea(Window* window, const Rect& area, Window* except) {
    if (window == except || !window->visible) return;
    // Must come before the early return below: an area that touches only the border leaves nothing
    // inside the client area, yet the frame still needs drawing.
    if (borderOf(window) && !intersect(area, displayWindowRect(window)).isEmpty()) window->framePending = true;
    Point origin = clientOrigin(window);
    Rect local = offsetRect(area, -origin.x, -origin.y);
    Rect inside = intersect(local, clientRect(window));
    // Children show only within this client area, so when the area misses it there is nothing to
    // mark further down.
    if (inside.isEmpty()) return;
    invalidate(window, &inside, true);
    for (Window* child : window->children) invalidateDisplayArea(child, area, except);
}

// Looks at the visible flags from this window downward only; whether the ancestors show is for the
// caller to check. A hidden child is skipped with everything below it.
void invalidateSubtree(Window* window) {
    if (!window->visible) return;
    if (borderOf(window)) window->framePending = true;
    invalidate(window, nullptr, true);
    for (Window* child : window->children) invalidateSubtree(child);
}

// What a child leaves behind when it goes: its parent (and the siblings it covered) repaint.
void uncover(Window* window) {
    if (!window->parent || !windowIsShowing(window->parent)) return;
    invalidateDisplayArea(window->parent, displayWindowRect(window), window);
}

void giveDisplayIcon(const Icon* icon) {
    const Picture* picture = iconPicture(icon);
    Size size = pictureSize(picture);
    if (size.width <= 0 || size.height <= 0) return;
    // Each side is widened before multiplying, so the product isn't computed in int.
    std::vector<uint32_t> pixels(size_t(size.width) * size_t(size.height));
    std::vector<uint8_t> alpha(pixels.size());
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            uint32_t pixel = picturePixel(picture, x, y);
            size_t index = size_t(y) * size_t(size.width) + size_t(x);
            pixels[index] = pixel;
            alpha[index] = pixel == 0xFFFFFF ? 0 : 255;  // white is every picture's transparent colour
        }
    }
    host::setDisplayIcon(pixels.data(), alpha.data(), size.width, size.height);
}

// Leaves window->parent as it is, so bringToFront can put the window back into the same list.
void detach(Window* window) {
    std::vector<Window*>& siblings = window->parent ? window->parent->children : tree.topLevels;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
}

void sendDestroyEvents(Window* window) {
    // Set before any handler runs: from here on a nested destroyWindow returns at once,
    // createWindow refuses this window as a parent and invalidate ignores it.
    window->destroying = true;
    // A copy, because a handler may change the child list, for instance by raising a sibling with
    // bringToFront.
    std::vector<Window*> children = window->children;
    for (Window* child : children) sendDestroyEvents(child);
    sendEvent(window, EVENT_DESTROY, 0, 0);
}

// Frees children before their parent and sends no events of its own, apart from the direct call to
// the list control. The caller must already have taken the top window out of its sibling list,
// since only the memory is dealt with here.
void freeSubtree(Window* window) {
    for (Window* child : window->children) freeSubtree(child);
    if (tree.focus == window) tree.focus = nullptr;
    if (window->controlData) listControlHandler(window, EVENT_DESTROY, 0, 0);  // forgotten without its events
    forgetLiveWindow(window);
    // Reads the class record, so the records must outlive the windows.
    if (window->listening) instance::releaseIdentity(window->windowClass->name, window->title);
    delete window;
}

// A non-null `found` ends the search. A parent is found before its children and lower siblings
// before upper ones.
void paintOrder(Window* window, Window*& found) {
    if (found || !window->visible) return;
    if (window->hasInvalid || window->framePending) {
        found = window;
        return;
    }
    for (Window* child : window->children) paintOrder(child, found);
}

Window* deepestAt(Window* window, int x, int y) {
    if (!window->visible || !displayWindowRect(window).contains(x, y)) return nullptr;
    // A point on the border belongs to the window itself, so the children are tried only inside
    // the client area, topmost first.
    if (displayClientRect(window).contains(x, y)) {
        for (auto child = window->children.rbegin(); child != window->children.rend(); ++child) {
            if (Window* hit = deepestAt(*child, x, y)) return hit;
        }
    }
    return window;
}

// Keeps what of the pieces (display coordinates) the display, every ancestor's client area
// and the siblings above the window and above each ancestor leave showing.
void clipToShowing(Window* window, std::vector<Rect>& pieces) {
    for (Rect& piece : pieces) piece = intersect(piece, DISPLAY_RECT);
    for (Window* ancestor = window->parent; ancestor; ancestor = ancestor->parent) {
        Rect client = displayClientRect(ancestor);
        for (Rect& piece : pieces) piece = intersect(piece, client);
    }
    // subtract keeps a piece that doesn't meet the hole, even an empty one, so the empty ones must
    // go here or visibleClientRects would count them.
    pieces.erase(std::remove_if(pieces.begin(), pieces.end(), [](const Rect& piece) { return piece.isEmpty(); }), pieces.end());
    // Siblings created later lie above.
    for (Window* step = window; step->parent; step = step->parent) {
        // The walk ends at the top-level window, so other top-level windows are not subtracted.
        const std::vector<Window*>& siblings = step->parent->children;
        auto above = std::find(siblings.begin(), siblings.end(), step);
        for (++above; above < siblings.end(); ++above) {
            if ((*above)->visible) subtract(pieces, displayWindowRect(*above));
        }
    }
}

// The frame is the platform's to draw, as nothing else draws outside a client area.
void drawFrame(Window* window) {
    Rect outer = displayWindowRect(window);
    Rect inner = displayClientRect(window);
    std::vector<Rect> pieces{outer};
    // What remains is the border as thin strips: outer (10,10,60,40) less inner (11,11,59,39)
    // gives (10,10,60,11), (10,39,60,40), (10,11,11,39) and (59,11,60,39).
    subtract(pieces, inner);
    clipToShowing(window, pieces);
    for (const Rect& piece : pieces) fillDisplayRect(piece, FRAME_COLOUR);
}

}  // namespace

bool registerWindowClass(const WindowClass& windowClass) {
    if (!windowClass.name || !windowClass.name[0] || !windowClass.handler) return false;
    if (findClass(windowClass.name)) return false;
    auto record = std::make_unique<WindowClassRecord>();
    // Copies the text, so the caller's name need not outlive the call; the icon is kept as a
    // pointer.
    record->name = windowClass.name;
    record->handler = windowClass.handler;
    record->icon = windowClass.icon;
    tree.classes.push_back(std::move(record));
    return true;
}

Window* createWindow(const char16_t* className, const char16_t* title, uint32_t style, const Rect& rect,
                     Window* parent, int childIdentifier) {
    std::u16string_view name = viewOf(className);
    const WindowClassRecord* record = findClass(name);
    // The list class is registered on first use, and again after resetWindows has dropped the
    // classes. A class the program registered under that name earlier takes precedence.
    if (!record && compareTextsIgnoringCase(name, LIST_CONTROL_CLASS) == 0) {
        registerWindowClass(WindowClass{LIST_CONTROL_CLASS, listControlHandler, nullptr});
        record = findClass(name);
    }
    if (!record) return nullptr;
    if (parent && (!isWindow(parent) || parent->remote || parent->destroying)) return nullptr;

    std::u16string_view titleText = viewOf(title);
    bool claimed = false;
    if (!parent) {
        instance::Claim claim = instance::claimIdentity(record->name, titleText);
        // The window exists in another process: that one is asked to come forward and nothing is
        // created here. With any other answer creation goes on, but only Ours has to be given back
        // later.
        if (claim == instance::Claim::HeldElsewhere) {
            instance::sendRequest(record->name, titleText, instance::RequestKind::Raise);
            return nullptr;
        }
        claimed = claim == instance::Claim::Ours;
    }

    Window* window = new Window;
    window->windowClass = record;
    window->title = titleText;
    window->parent = parent;
    window->identifier = childIdentifier;
    window->rect = rect;
    window->style = style;
    // The window is linked in before EVENT_CREATE goes out, so its handler can already find it,
    // for example with findChildWindow on the parent.
    window->visible = (style & STYLE_VISIBLE) != 0;
    (parent ? parent->children : tree.topLevels).push_back(window);
    addLiveWindow(window);

    bool isDisplay = !parent && !tree.display;
    if (isDisplay) {
        tree.display = window;
        host::setDisplayTitle(utf16ToUtf8(window->title));
        if (record->icon) giveDisplayIcon(record->icon);
    }

    if (sendEvent(window, EVENT_CREATE, 0, 0) == -1) {
        // The handler may have destroyed the window itself before answering -1. If not, it is
        // freed here without EVENT_DESTROY being sent to it.
        if (isWindow(window)) {
            detach(window);
            if (tree.display == window) tree.display = nullptr;
            freeSubtree(window);
        }
        // freeSubtree releases an identity only for a listening window, and this one never got
        // that far.
        if (claimed) instance::releaseIdentity(record->name, titleText);
        return nullptr;
    }
    if (!isWindow(window)) return nullptr;  // its creation destroyed it

    // Listening starts only once creation has succeeded; from then on freeSubtree is what gives
    // the identity back.
    if (claimed) {
        window->listening = true;
        addRemoteListener(window);
        instance::listen(record->name, titleText, answerRemoteRequest);
    }
    // Reads the flag again rather than the style, since the handler may have called showWindow
    // meanwhile.
    if (window->visible) {
        invalidateSubtree(window);
        if (isDisplay) host::showDisplay(true);
    }
    return window;
}

void destroyWindow(Window* window) {
    if (!isWindow(window) || window->remote || window->destroying) return;
    // Visibility, parent and area are taken now because handlers may change them and the window is
    // freed before they are used.
    bool wasShowing = windowIsShowing(window);
    Window* parent = window->parent;
    Rect uncovered = displayWindowRect(window);
    if (tree.focus && contains(window, tree.focus)) tree.focus = nullptr;

    sendDestroyEvents(window);

    detach(window);
    bool wasDisplay = tree.display == window;
    freeSubtree(window);
    if (wasDisplay) {
        tree.display = tree.topLevels.empty() ? nullptr : tree.topLevels.front();
        if (!tree.display) host::showDisplay(false);
    }
    if (wasShowing && parent && isWindow(parent) && windowIsShowing(parent)) {
        // No exception is needed, as the window has already left the parent's children.
        invalidateDisplayArea(parent, uncovered, nullptr);
    }
}

Window* findTopLevelWindow(const char16_t* className, const char16_t* title) {
    std::u16string_view name = viewOf(className);
    std::u16string_view titleText = viewOf(title);
    for (Window* window : tree.topLevels) {
        // Class names match regardless of case, titles only exactly.
        if (!window->destroying && compareTextsIgnoringCase(window->windowClass->name, name) == 0 &&
            window->title == titleText) {
            return window;
        }
    }
    if (instance::claimIdentity(name, titleText) != instance::Claim::HeldElsewhere) return nullptr;
    remoteWindow.remote = true;
    remoteWindow.remoteClassName = name;
    remoteWindow.title = titleText;
    return &remoteWindow;
}

bool isRemoteStandIn(const Window* window) { return window == &remoteWindow; }

Window* findChildWindow(Window* parent, int childIdentifier) {
    if (!isWindow(parent)) return nullptr;
    // Looks at direct children only. When several share an identifier, the lowest in the stacking
    // order is found, so bringToFront can change the answer.
    for (Window* child : parent->children) {
        if (child->identifier == childIdentifier && !child->destroying) return child;
    }
    return nullptr;
}

Window* parentWindow(Window* window) { return isWindow(window) ? window->parent : nullptr; }
int childIdentifier(Window* window) { return isWindow(window) ? window->identifier : 0; }

void showWindow(Window* window, bool visible) {
    if (!isWindow(window)) return;
    if (window->remote) {
        // Only showing is passed on to the other process; a request to hide its window does
        // nothing.
        if (visible) instance::sendRequest(window->remoteClassName, window->title, instance::RequestKind::Raise);
        return;
    }
    if (window->visible == visible) return;
    // Focus must not stay inside a hidden subtree, so it moves to the parent, or to nothing for a
    // top-level window.
    if (!visible && tree.focus && contains(window, tree.focus)) tree.focus = window->parent;
    window->visible = visible;
    sendEvent(window, EVENT_SHOW, visible ? 1 : 0, 0);
    // The EVENT_SHOW handler may have destroyed the window.
    if (!isWindow(window)) return;
    if (!window->parent) {
        if (window == tree.display) host::showDisplay(visible);
        if (visible) invalidateSubtree(window);
        return;
    }
    if (visible) {
        // Under a hidden ancestor nothing is marked now; showing that ancestor later invalidates
        // this window along with its subtree.
        if (windowIsShowing(window)) invalidateSubtree(window);
    } else {
        uncover(window);
    }
}

bool isWindowVisible(Window* window) { return isWindow(window) && window->visible; }

void bringToFront(Window* window) {
    if (!isWindow(window)) return;
    if (window->remote) {
        instance::sendRequest(window->remoteClassName, window->title, instance::RequestKind::Raise);
        return;
    }
    std::vector<Window*>& siblings = window->parent ? window->parent->children : tree.topLevels;
    // The end of the list is the top, so taking the window out and appending it raises it above
    // its siblings.
    detach(window);
    siblings.push_back(window);
    if (!window->parent) {
        if (window == tree.display) host::raiseDisplay();
    } else if (windowIsShowing(window)) {
        // Parts that siblings covered were never drawn by this window, so it repaints as a whole.
        invalidateSubtree(window);
    }
}

void raiseFromRequest(Window* window) {
    // Shown first, because bringToFront doesn't change the visible flag and would raise a hidden
    // window without showing it.
    showWindow(window, true);
    bringToFront(window);
}

Rect windowRect(Window* window) { return isWindow(window) && !window->remote ? window->rect : Rect{}; }

Rect clientRect(Window* window) {
    if (!isWindow(window) || window->remote) return Rect{};
    int border = borderOf(window);
    // A bordered window of 100 by 50 has a client area of 98 by 48; one narrower than its two
    // border lines gets width 0, not a negative one.
    return Rect{0, 0, std::max(0, window->rect.width() - 2 * border), std::max(0, window->rect.height() - 2 * border)};
}

Point clientToScreen(Window* window, Point point) {
    Point origin = clientOrigin(window);
    return Point{origin.x + point.x, origin.y + point.y};
}

void setFocus(Window* window) { tree.focus = isWindow(window) && !window->remote ? window : nullptr; }
Window* focusedWindow() { return tree.focus; }

void invalidate(Window* window, const Rect* rect, bool erase) {
    if (!isWindow(window) || window->remote || window->destroying) return;
    Rect client = clientRect(window);
    Rect area = rect ? intersect(*rect, client) : client;
    // An area wholly outside the client area leaves no trace, not even its wish to erase.
    if (area.isEmpty()) return;
    window->invalid = window->hasInvalid ? unionOf(window->invalid, area) : area;
    window->hasInvalid = true;
    // Once asked for, erasing stays wanted until the next paint, even if later calls pass false.
    window->eraseWanted = window->eraseWanted || erase;
}

void updateWindow(Window* window) {
    // A window that isn't showing keeps its marks and is painted once it shows.
    if (isWindow(window) && !window->remote && (window->hasInvalid || window->framePending) && windowIsShowing(window)) {
        paintNow(window);
    }
}

intptr_t paintNow(Window* window) {
    if (window->framePending) {
        window->framePending = false;
        drawFrame(window);
    }
    if (!window->hasInvalid) return 0;
    // beginPaint sets this during the event; that is how the check below tells whether the handler
    // painted.
    window->paintBegun = false;
    intptr_t answer = sendEvent(window, EVENT_PAINT, 0, 0);
    // A handler that never began painting would otherwise be asked again forever.
    if (isWindow(window) && !window->paintBegun) {
        window->hasInvalid = false;
        window->eraseWanted = false;
    }
    return answer;
}

DrawContext* beginPaint(Window* window, PaintInfo& paint) {
    paint = PaintInfo{};
    if (!isWindow(window) || window->remote) return nullptr;
    window->paintBegun = true;
    paint.area = window->hasInvalid ? window->invalid : Rect{};
    bool erase = window->eraseWanted;
    // The marks are cleared before the erase event and the drawing, so anything a handler
    // invalidates from here on is kept for another paint instead of being lost.
    window->hasInvalid = false;
    window->eraseWanted = false;
    paint.context = getWindowContextClipped(window, paint.area);
    if (erase && paint.context) {
        paint.erased = sendEvent(window, EVENT_ERASE_BACKGROUND, reinterpret_cast<uintptr_t>(paint.context), 0) != 0;
    }
    return paint.context;
}

void endPaint(Window*, PaintInfo& paint) {
    if (paint.context) releaseContext(paint.context);
    // Cleared so that a second endPaint on the same record releases nothing.
    paint.context = nullptr;
}

Window* firstWindowToPaint() {
    Window* found = nullptr;
    for (Window* window : tree.topLevels) paintOrder(window, found);
    return found;
}

Window* windowAtDisplayPoint(int x, int y) {
    for (auto window = tree.topLevels.rbegin(); window != tree.topLevels.rend(); ++window) {
        if (Window* hit = deepestAt(*window, x, y)) return hit;
    }
    return nullptr;
}

void announceFontChange() {
    // A copy, because a handler may create, raise or destroy top-level windows while the loop
    // runs.
    std::vector<Window*> topLevels = tree.topLevels;
    for (Window* window : topLevels) sendEvent(window, EVENT_FONT_CHANGE, 0, 0);
}

void resetWindows() {
    std::vector<Window*> topLevels = tree.topLevels;
    tree.topLevels.clear();
    // Windows go before the class records, because freeSubtree reads the class name to release an
    // identity.
    for (Window* window : topLevels) freeSubtree(window);
    tree.classes.clear();
    tree.display = nullptr;
    tree.focus = nullptr;
    clearQueueAndTimers();
}

// Geometry for the drawing services.

bool windowIsShowing(Window* window) {
    if (!isWindow(window) || window->remote) return false;
    // Judges by the flags alone: a window wholly covered by others still counts as showing.
    for (Window* step = window; step; step = step->parent) {
        if (!step->visible) return false;
    }
    return true;
}

Point clientOrigin(Window* window) {
    if (!isWindow(window) || window->remote) return Point{};
    Point origin = window->parent ? clientOrigin(window->parent) : Point{};
    int border = borderOf(window);
    // With a bordered parent at (10,20) and an unbordered child at (5,5), the parent's client
    // origin is (11,21) and the child's is (16,26).
    return Point{origin.x + window->rect.left + border, origin.y + window->rect.top + border};
}

int visibleClientRects(Window* window, Rect* rects, int capacity) {
    if (!windowIsShowing(window) || capacity <= 0) return 0;
    std::vector<Rect> pieces{displayClientRect(window)};
    for (Window* child : window->children) {
        if (child->visible) subtract(pieces, displayWindowRect(child));
    }
    clipToShowing(window, pieces);
    int count = 0;
    for (const Rect& piece : pieces) {
        // Pieces beyond the capacity are left out, so an answer equal to it may mean that more of
        // the window shows.
        if (count == capacity) break;
        rects[count++] = piece;
    }
    return count;
}

Window* displayWindow() { return tree.display; }

}  // namespace platform
