/*
 * Formats printf text into an exactly sized std::string; StringPrintf returns an empty string when
 * VFormatInto fails.
 */
#include "base/string_format.h"

#include <cstdio>
#include <new>

namespace base {

// Two passes: count, then format into a buffer of exactly that size.
bool VFormatInto(std::string& out, const char* format, va_list args) {
    va_list counting;
    // The counting pass uses up its va_list, so a copy keeps args usable for the writing pass.
    va_copy(counting, args);
    const int n = std::vsnprintf(nullptr, 0, format, counting);
    va_end(counting);
    if (n < 0) return false;
    std::string text;
    try {
        // Room for the terminating null that vsnprintf writes: n = 5 takes 6 bytes, cut back to 5
        // after writing.
        text.resize(static_cast<size_t>(n) + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(n));
    out = std::move(text);
    return true;
}

std::string StringPrintf(const char* format, ...) {
    std::string text;
    va_list args;
    va_start(args, format);
    VFormatInto(text, format, args);
    va_end(args);
    return text;
}

}  // namespace base
