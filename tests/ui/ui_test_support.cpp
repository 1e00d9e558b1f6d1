/*
 * Pixel helpers for UI tests read Cairo image surfaces. PixelAt un-premultiplies one ARGB32 pixel,
 * and SameArea and BoundsOfColour scan rectangles through it, with BoundsOfColour matching colours
 * by ColourDistance. FindInDump searches an automation JSON dump as plain text rather than parsing
 * it, so it depends on the exact key order and the ": " spacing that the dump writes.
 */
#include "ui_test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace uitest {

toolkit::Color PixelAt(cairo_surface_t* surface, int x, int y) {
    // Flush first so that pending drawing reaches the pixel buffer before it is read directly.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // For an ARGB32 surface this native-endian 32-bit word holds alpha in the top byte; callers
    // must keep x and y inside the surface.
    const uint32_t p = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
    const uint32_t a = p >> 24;
    // Every fully transparent pixel reads as 0, whatever its colour bytes hold.
    if (a == 0) return 0;
    // Undoes premultiplication with rounding and clamps at 255: with a = 128 and a stored channel
    // of 64, (64*255 + 64) / 128 = 128.
    auto un = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
    return (a << 24) | (un((p >> 16) & 0xFF) << 16) | (un((p >> 8) & 0xFF) << 8) | un(p & 0xFF);
}

int ColourDistance(toolkit::Color a, toolkit::Color b) {
    int d = 0;
    // Alpha is compared too and only the largest byte difference counts, so 0xFF102030 against
    // 0xFF10202A gives 6.
    for (int shift = 0; shift < 32; shift += 8)
        d = std::max(d, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return d;
}

bool SameArea(cairo_surface_t* a, cairo_surface_t* b, const toolkit::Rect& r) {
    // Returns false at the first differing pixel; an empty or inverted rectangle compares equal.
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (PixelAt(a, x, y) != PixelAt(b, x, y)) return false;
    return true;
}

toolkit::Rect BoundsOfColour(cairo_surface_t* s, const toolkit::Rect& area, toolkit::Color colour, int tolerance) {
    // Starts inverted (left at area.right, top at area.bottom), so the first match sets every edge
    // through min and max.
    toolkit::Rect box{area.right, area.bottom, area.left, area.top};
    bool any = false;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            if (ColourDistance(PixelAt(s, x, y), colour) <= tolerance) {
                any = true;
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                // Right and bottom are exclusive edges, hence x + 1 and y + 1.
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
    // Without any match the inverted box means nothing, so a default Rect is returned.
    return any ? box : toolkit::Rect{};
}

// In the automation view: the shown window of `layout` (a running modal one when asked) and
// the rectangle of its control `name` ("" for the window itself).
std::optional<toolkit::Rect> FindInDump(const std::string& json, const std::string& layout, const std::string& name,
                                        bool modal) {
    const std::string key = "{\"layout\": \"" + layout + "\"";
    // Several windows can share a layout; each occurrence is tried until one has the wanted flags.
    for (size_t at = json.find(key); at != std::string::npos; at = json.find(key, at + 1)) {
        const size_t controls = json.find("\"controls\": [", at);
        const size_t end = json.find("]}", controls);
        // A missing controls list or closing "]}" ends the search, and later windows are not
        // tried.
        if (controls == std::string::npos || end == std::string::npos) return std::nullopt;
        // Only the text between the layout key and its controls list is searched for the flags, so
        // flags inside controls do not count.
        const std::string head = json.substr(at, controls - at);
        if ((modal && head.find("\"modal\": true") == std::string::npos) ||
            head.find("\"shown\": true") == std::string::npos)
            continue;
        size_t rect;
        if (name.empty()) {
            // The window's rect is the first "rect" after the layout key, wherever it lies.
            rect = json.find("\"rect\": [", at);
        } else {
            const size_t c = json.find("{\"name\": \"" + name + "\"", controls);
            // A match past this window's "]}" belongs to a later window, so the control counts as
            // missing.
            if (c == std::string::npos || c > end) return std::nullopt;
            rect = json.find("\"rect\": [", c);
        }
        int x, y, w, h;
        // Anything other than four integers after "rect" gives nullopt.
        if (std::sscanf(json.c_str() + rect, "\"rect\": [%d, %d, %d, %d]", &x, &y, &w, &h) != 4) return std::nullopt;
        return toolkit::Rect::FromXYWH(x, y, w, h);
    }
    return std::nullopt;
}

}  // namespace uitest
