/*
 * Computes the centred rectangle with integer arithmetic only, then clamps it into the work area.
 */
#include "toolkit/window_placement.h"

namespace toolkit {

Rect CenteredRect(const Rect& window, const Rect& workArea, const std::optional<Rect>& owner) {
    const Rect reference = owner ? *owner : workArea;
    const int width = window.Width();
    const int height = window.Height();
    int left = (reference.left + reference.right) / 2 - width / 2;
    int top = (reference.top + reference.bottom) / 2 - height / 2;
    // Example: work area 0..1000 and width 400; a reference centre of 100 gives left -100, which
    // becomes 0, while a centre of 950 gives left 750, whose right edge 1150 moves it to 600.
    if (left < workArea.left) left = workArea.left;
    else if (left + width > workArea.right) left = workArea.right - width;
    if (top < workArea.top) top = workArea.top;
    else if (top + height > workArea.bottom) top = workArea.bottom - height;
    return Rect::FromXYWH(left, top, width, height);
}

}  // namespace toolkit
