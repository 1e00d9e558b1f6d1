/*
 * UTF-8 helpers that step through text by sequence length to count whole characters or cut at
 * them. It also holds ASCII-only case-insensitive comparison and trimming of blanks.
 */
#include "platform/text.h"

namespace platform {
namespace {

// Length of the UTF-8 sequence starting at text[i]; 1 for anything malformed.
size_t SequenceLength(std::string_view text, size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t len = 1;
    // Lead bytes C2–DF, E0–EF and F0–F4 announce sequences of 2, 3 and 4 bytes. Continuation
    // bytes, C0, C1 and F5–FF as leads count as one byte alone.
    if (lead >= 0xC2 && lead <= 0xDF) len = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) len = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) len = 4;
    // A sequence cut off by the end of the text, or with a non-continuation byte inside it, counts
    // as one byte: "é" (C3 A9) is 2, but a lone C3 at the end is 1.
    if (len == 1 || i + len > text.size()) return 1;
    for (size_t k = 1; k < len; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
    }
    return len;
}

}  // namespace

size_t CountChars(std::string_view utf8) {
    size_t count = 0;
    for (size_t i = 0; i < utf8.size(); i += SequenceLength(utf8, i)) ++count;
    return count;
}

std::string CutToChars(std::string_view utf8, size_t maxChars) {
    size_t i = 0;
    // A maxChars of 0 gives an empty string; "aé" cut to 1 stops at byte 1 and gives "a".
    for (size_t count = 0; i < utf8.size() && count < maxChars; ++count) {
        i += SequenceLength(utf8, i);
    }
    return std::string(utf8.substr(0, i));
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string_view Trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(blanks);
    // The result is a view into the caller's text and is valid only while that text lives. An
    // all-blank text gives an empty view.
    return text.substr(first, last - first + 1);
}

}  // namespace platform
