#pragma once
#include <string>
#include <string_view>

namespace platform {

// Number of Unicode characters in UTF-8 text. A byte that does not start a valid sequence
// counts as one character, so binary input is measured without failing.
size_t CountChars(std::string_view utf8);

// The longest prefix of the text holding at most maxChars characters (never splits one).
std::string CutToChars(std::string_view utf8, size_t maxChars);

// Case-insensitive comparison of ASCII letters; other bytes compare exactly.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// Removes blanks, tabs, carriage returns and line feeds at both ends.
std::string_view Trim(std::string_view text);

}  // namespace platform
