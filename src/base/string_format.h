#pragma once
#include <cstdarg>
#include <string>

namespace base {

// printf into a string sized to fit. False, with `out` unchanged, when the format cannot be
// applied or the memory for the text cannot be had: callers that only log must not be
// thrown off their path by a line they cannot write.
bool VFormatInto(std::string& out, const char* format, va_list args);

// printf into a new string; an empty string when the format cannot be applied.
std::string StringPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace base
