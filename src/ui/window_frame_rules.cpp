/*
 * Applies the window placement and drop-shadow rules with plain arithmetic and text parsing.
 * CenteredRect centres a window on its reference and then pushes it into the work area.
 * ShadowFromAttributes starts from the toolkit's default shadow. It overwrites one field at a
 * time, and only when that field's attribute parses and is in range, so one bad attribute leaves
 * just that default in place.
 */
#include "ui/window_frame_rules.h"

#include <cstdlib>
#include <vector>

#include "platform/text.h"

namespace ui {

namespace {

// A decimal integer as the C library reads one: leading blanks, sign, digits.
std::optional<int> Int(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    const long v = std::strtol(begin, &end, 10);
    // No digits leaves end at begin. The ±100000 bound also keeps the cast to int exact. "  42px"
    // gives 42, while "px" and "999999" give nothing.
    if (end == begin || v < -100000 || v > 100000) return std::nullopt;
    return static_cast<int>(v);
}

// Integers separated by one character each ("1,2,3,4").
std::vector<int> IntList(const std::string& text) {
    // Numbers are not range-checked here. "1;2 3" gives {1,2,3}, since any single character
    // separates.
    std::vector<int> out;
    const char* p = text.c_str();
    while (*p) {
        char* end = nullptr;
        const long v = std::strtol(p, &end, 10);
        if (end == p) break;
        out.push_back(static_cast<int>(v));
        // Exactly one character is skipped after each number, so "1,,2" stops at the second comma
        // and gives {1}.
        p = end;
        if (!*p) break;
        ++p;
    }
    return out;
}

std::optional<toolkit::Rect> FourInts(const std::string& text) {
    const auto v = IntList(text);
    // Numbers after the fourth are ignored; fewer than four give nothing.
    if (v.size() < 4) return std::nullopt;
    return toolkit::Rect{v[0], v[1], v[2], v[3]};
}

bool InRange(int v, int low, int high) { return v >= low && v <= high; }

}  // namespace

toolkit::Rect CenteredRect(const toolkit::Rect& window, const toolkit::Rect& workArea,
                           const std::optional<toolkit::Rect>& owner) {
    const toolkit::Rect reference = owner ? *owner : workArea;
    const int width = window.Width();
    const int height = window.Height();
    // Integer halves: a work area from 0 to 1000 and a window 301 wide give left = 500 - 150 =
    // 350.
    int left = (reference.left + reference.right) / 2 - width / 2;
    int top = (reference.top + reference.bottom) / 2 - height / 2;
    // Work area 0..1920, centre 1800, width 400: left 1600 ends at 2000, past 1920, so left
    // becomes 1520.
    if (left < workArea.left)
        left = workArea.left;
    else if (left + width > workArea.right)
        left = workArea.right - width;
    if (top < workArea.top)
        top = workArea.top;
    else if (top + height > workArea.bottom)
        top = workArea.bottom - height;
    return toolkit::Rect::FromXYWH(left, top, width, height);
}

toolkit::ShadowSettings ShadowFromAttributes(const toolkit::WindowAttributes& attributes) {
    toolkit::ShadowSettings shadow;
    if (!platform::EqualsIgnoreCase(attributes.Get("showshadow"), "true")) return shadow;
    shadow.enabled = true;

    const std::string image = attributes.Get("shadowimage");
    // Corner and hole are read only with an image; without one they keep their defaults.
    if (!image.empty()) {
        shadow.image = image;
        if (auto corner = FourInts(attributes.Get("shadowcorner"))) shadow.imageCorner = *corner;
        if (auto hole = FourInts(attributes.Get("shadowholeoffset"))) shadow.imageHole = *hole;
    }
    // Ranges are inclusive: a size of -20 is kept and 21 is dropped.
    if (auto v = Int(attributes.Get("shadowsize")); v && InRange(*v, -20, 20)) shadow.size = *v;
    if (auto v = Int(attributes.Get("shadowsharpness")); v && InRange(*v, 0, 20)) shadow.sharpness = *v;
    if (auto v = Int(attributes.Get("shadowdarkness")); v && InRange(*v, 0, 255)) shadow.darkness = *v;
    // Only the first two numbers count, so "3,4,9" gives offset (3,4).
    if (auto v = IntList(attributes.Get("shadowposition"));
        v.size() >= 2 && InRange(v[0], -20, 20) && InRange(v[1], -20, 20))
        shadow.offset = toolkit::Point{v[0], v[1]};

    std::string colour(platform::Trim(attributes.Get("shadowcolor")));
    // Only one prefix is removed. "0x" alone is kept whole and is then rejected because 'x' is not
    // a hex digit.
    if (!colour.empty() && colour[0] == '#')
        colour.erase(0, 1);
    else if (colour.size() > 2 && colour[0] == '0' && (colour[1] == 'x' || colour[1] == 'X'))
        colour.erase(0, 2);
    // One to eight hex digits, so the value fits in 32 bits. "#12345" gives 0x12345, and anything
    // else keeps the default colour.
    if (!colour.empty() && colour.size() <= 8 &&
        colour.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos)
        shadow.color = static_cast<toolkit::Color>(std::strtoul(colour.c_str(), nullptr, 16));
    return shadow;
}

}  // namespace ui
