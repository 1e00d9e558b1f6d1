#pragma once
#include <cairo.h>

#include <cstdint>
#include <optional>
#include <string>

#include "toolkit/types.h"

namespace uitest {

// ARGB of one pixel of an image surface (un-premultiplied).
toolkit::Color PixelAt(cairo_surface_t* surface, int x, int y);

// How far two colours are apart: the largest difference of one channel (alpha included).
int ColourDistance(toolkit::Color a, toolkit::Color b);

// True when the two surfaces hold the same pixels inside the rectangle.
bool SameArea(cairo_surface_t* a, cairo_surface_t* b, const toolkit::Rect& r);

// The bounding box of pixels within `tolerance` of `colour` inside `area` (empty when none).
toolkit::Rect BoundsOfColour(cairo_surface_t* s, const toolkit::Rect& area, toolkit::Color colour, int tolerance);

// In the automation view: the shown window of `layout` (a running modal one when asked) and
// the rectangle of its control `name` ("" for the window itself).
std::optional<toolkit::Rect> FindInDump(const std::string& json, const std::string& layout, const std::string& name,
                                        bool modal);

}  // namespace uitest
