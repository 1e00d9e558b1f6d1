#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    int cx = 0;
    int cy = 0;
    bool operator==(const Size&) const = default;
};

// A rectangle by its edges; right and bottom are exclusive.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    static Rect FromXYWH(int x, int y, int w, int h) { return {x, y, x + w, y + h}; }
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Empty() const { return right <= left || bottom <= top; }
    bool Contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    Rect Offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    // Shrinks by the margins of m (its four fields are the left/top/right/bottom widths).
    Rect Deflate(const Rect& m) const { return {left + m.left, top + m.top, right - m.right, bottom - m.bottom}; }
    Rect Intersect(const Rect& o) const;
    bool Intersects(const Rect& o) const { return !Intersect(o).Empty(); }
    bool operator==(const Rect&) const = default;
};

// 0xAARRGGBB.
using Color = uint32_t;

// "#AARRGGBB", "0xAARRGGBB", "#RRGGBB" (opaque) or bare hexadecimal digits.
std::optional<Color> ParseColor(std::string_view text);

// Integers separated by any single non-digit character ("1,2,3,4"); a leading '-' belongs
// to the number. Stops at the first thing that is not a number.
std::vector<int> ParseIntList(std::string_view text);
std::optional<Rect> ParseRect(std::string_view text);
std::optional<Size> ParseSize(std::string_view text);
std::optional<int> ParseInt(std::string_view text);
// Anything but "false" (ignoring case) is true.
bool ParseBool(std::string_view text);

}  // namespace toolkit
