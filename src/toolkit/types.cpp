/*
 * Rectangle intersection plus the parsers that turn layout attribute text into colours, integer
 * lists, rectangles, sizes, single integers and booleans. ParseRect, ParseSize and ParseInt all
 * read through ParseIntList and take its first four, two or one values, so they share its
 * separator and clamping rules.
 */
#include "toolkit/types.h"

#include <algorithm>
#include <cctype>

#include "platform/text.h"

namespace toolkit {

// Takes the larger near edges and the smaller far edges; disjoint rectangles collapse to zero
// width or height. Example: {0,0,10,10} with {20,0,30,10} gives left 20 and right 10, so right
// becomes 20 and the result is Empty().
Rect Rect::Intersect(const Rect& o) const {
    Rect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

std::optional<Color> ParseColor(std::string_view text) {
    text = platform::Trim(text);
    // A "0x" prefix is only stripped when digits follow it; a bare "0x" keeps its 'x' and is
    // rejected below.
    if (!text.empty() && text[0] == '#') {
        text.remove_prefix(1);
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
    }
    if (text.empty() || text.size() > 8) return std::nullopt;
    uint32_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        value = (value << 4) | static_cast<uint32_t>(digit);
    }
    // Example: "#336699" reads as 0x336699 and becomes 0xFF336699.
    if (text.size() <= 6) value |= 0xFF000000u;  // no alpha given: opaque
    return value;
}

std::vector<int> ParseIntList(std::string_view text) {
    std::vector<int> out;
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    while (i < text.size()) {
        bool negative = false;
        // A sign right after a separator belongs to the number, so "1--2" reads as 1 and -2, and
        // "1-2" as 1 and 2.
        if (text[i] == '-' || text[i] == '+') {
            negative = text[i] == '-';
            ++i;
        }
        if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) break;
        long value = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            // Clamped at every digit, so "99999999" yields kMaxLayoutValue and the accumulator
            // never overflows.
            value = std::min<long>(value * 10 + (text[i] - '0'), kMaxLayoutValue);
            ++i;
        }
        out.push_back(static_cast<int>(negative ? -value : value));
        if (i >= text.size()) break;
        // Any one character counts as a separator. "1,,2" stops after 1, because the second ',' is
        // neither a sign nor a digit.
        ++i;  // one separator character
        while (i < text.size() && text[i] == ' ') ++i;
    }
    return out;
}

std::optional<Rect> ParseRect(std::string_view text) {
    auto v = ParseIntList(text);
    if (v.size() < 4) return std::nullopt;
    return Rect{v[0], v[1], v[2], v[3]};
}

std::optional<Size> ParseSize(std::string_view text) {
    auto v = ParseIntList(text);
    if (v.size() < 2) return std::nullopt;
    return Size{v[0], v[1]};
}

std::optional<int> ParseInt(std::string_view text) {
    auto v = ParseIntList(text);
    if (v.empty()) return std::nullopt;
    return v[0];
}

bool ParseBool(std::string_view text) { return !platform::EqualsIgnoreCase(platform::Trim(text), "false"); }

}  // namespace toolkit
