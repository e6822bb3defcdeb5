// Rectangle arithmetic shared by the drawing and window services.
#include "platform/types.h"

#include <algorithm>

namespace platform {

Rect intersect(const Rect& a, const Rect& b) {
    Rect result{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    // One canonical empty rectangle, so that empty results compare equal.
    if (result.isEmpty()) return Rect{};
    return result;
}

Rect offsetRect(const Rect& rect, int dx, int dy) {
    return Rect{rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
}

}  // namespace platform
