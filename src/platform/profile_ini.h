#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Private-profile INI files with the semantics that installers on Windows rely on:
// sections and keys are compared ignoring letter case, the first match wins, blanks around
// names and values are removed and one pair of enclosing quotes is dropped, a value is cut
// to the caller's buffer (bufferChars - 1 characters), and a missing or unreadable file
// behaves like a file whose keys are all missing. Lines that are neither a section header
// nor a key=value pair are ignored. Only a regular file of at most kMaxProfileBytes is
// read (anything else at the name counts as unreadable), and a file that starts with a
// UTF-16 byte-order mark is read, and written back, as UTF-16.
inline constexpr long long kMaxProfileBytes = 1024 * 1024;

std::string ReadProfileString(const std::string& path, std::string_view section, std::string_view key,
                              std::string_view defaultValue, size_t bufferChars);

// The value read as a decimal integer (leading sign and digits up to the first non-digit;
// no digits gives 0); the default when the key is missing.
int ReadProfileInt(const std::string& path, std::string_view section, std::string_view key, int defaultValue);

// Sets one key, keeping every other line of the file as it was. A missing section is
// appended; a missing file is created. The file is replaced atomically and is the user's
// alone (mode 0600).
bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value);

// Sets several keys of one section in order, as that many WriteProfileString calls would,
// with one replacement of the file; a file that would not change is left untouched.
bool WriteProfileStrings(const std::string& path, std::string_view section,
                         const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace platform
