#pragma once
// The rules our frame windows apply to the toolkit's windows: where a window goes when it
// opens, and how a layout's shadow attributes become the window's drop shadow. Kept apart
// from the window classes so that they can be checked without a display.
#include <optional>

#include "toolkit/window.h"

namespace ui {

// The rectangle of a window of `window`'s size centred over `owner` (the reference) inside
// `workArea`. With no owner, or a minimised one, the reference is the work area itself.
// The centre goes on the reference's centre (integer halves); then the window is pushed
// inside the work area: a window starting left of it starts at its left edge, otherwise one
// ending right of it ends at its right edge; the same vertically.
toolkit::Rect CenteredRect(const toolkit::Rect& window, const toolkit::Rect& workArea,
                           const std::optional<toolkit::Rect>& owner);

// The drop shadow a layout asks for. Nothing (a disabled shadow) unless "showshadow" is
// "true" ignoring case; then, over the toolkit's defaults: "shadowimage", "shadowcorner",
// "shadowholeoffset" as given, "shadowsize" (-20..20), "shadowsharpness" (0..20),
// "shadowdarkness" (0..255), "shadowposition" (x,y each -20..20) and "shadowcolor"
// (hexadecimal, optionally after '#'). Values outside their ranges are ignored.
toolkit::ShadowSettings ShadowFromAttributes(const toolkit::WindowAttributes& attributes);

}  // namespace ui
