#pragma once
// Where a window goes when it is centred: a pure rule, so that it can be checked without a
// host or a display.
#include <optional>

#include "toolkit/types.h"

namespace toolkit {

// The rectangle of a window of `window`'s size centred over `owner` (the reference) inside
// `workArea`. With no owner, or a minimised one (pass none), the reference is the work area
// itself. The centre goes on the reference's centre (integer halves); then the window is
// pushed inside the work area: a window starting left of it starts at its left edge,
// otherwise one ending right of it ends at its right edge; the same vertically.
Rect CenteredRect(const Rect& window, const Rect& workArea, const std::optional<Rect>& owner);

}  // namespace toolkit
