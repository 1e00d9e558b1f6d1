#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {

// Numbers read from a layout are kept within ±kMaxLayoutValue, and coordinates computed from
// them within ±kMaxCoordinate: sums of a few hundred such numbers then fit an int, and the
// arithmetic that could exceed that is done in 64 bits and clamped back.
inline constexpr int kMaxLayoutValue = 1 << 20;
inline constexpr int kMaxCoordinate = 1 << 29;
constexpr int ClampCoordinate(int64_t v) {
    return static_cast<int>(v < -kMaxCoordinate ? -kMaxCoordinate : v > kMaxCoordinate ? kMaxCoordinate : v);
}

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

    static Rect FromXYWH(int64_t x, int64_t y, int64_t w, int64_t h) {
        return {ClampCoordinate(x), ClampCoordinate(y), ClampCoordinate(x + w), ClampCoordinate(y + h)};
    }
    int Width() const { return ClampCoordinate(int64_t{right} - left); }
    int Height() const { return ClampCoordinate(int64_t{bottom} - top); }
    bool Empty() const { return right <= left || bottom <= top; }
    bool Contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    Rect Offset(int dx, int dy) const {
        return {ClampCoordinate(int64_t{left} + dx), ClampCoordinate(int64_t{top} + dy),
                ClampCoordinate(int64_t{right} + dx), ClampCoordinate(int64_t{bottom} + dy)};
    }
    // Shrinks by the margins of m (its four fields are the left/top/right/bottom widths).
    Rect Deflate(const Rect& m) const {
        return {ClampCoordinate(int64_t{left} + m.left), ClampCoordinate(int64_t{top} + m.top),
                ClampCoordinate(int64_t{right} - m.right), ClampCoordinate(int64_t{bottom} - m.bottom)};
    }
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
