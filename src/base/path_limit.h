#pragma once
#include <cstddef>
#include <string>

namespace base {

// The longest path, in characters, that the installer's folders, records and package paths
// may take: the product's own uninstaller and package were made for systems with this limit,
// and a longer folder would be refused by them half-way through an installation.
inline constexpr size_t kMaxPathChars = 260;

// True when the path is within the limit (counted in Unicode characters, not bytes).
bool FitsPathLimit(const std::string& path);

// The path cut to the limit, at a character boundary.
std::string CutToPathLimit(const std::string& path);

}  // namespace base
