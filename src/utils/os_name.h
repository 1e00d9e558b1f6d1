#pragma once
#include <cstdint>
#include <string>

namespace Utils {

// The short Windows version name for a version number ("XP-", "2K", "XP", "Server 2003",
// "Server 2003 R2", "XP+", "Vista", "7", "8", "8.1", "8.1+", "10", "10+", or
// "major.minor.build" for any other major number). The build keeps its low 16 bits.
std::string WindowsVersionName(uint32_t major, uint32_t minor, uint32_t build, bool serverR2);

// The short name of the running system. On Linux: "Linux" and the distribution's id and
// version (for example "Linux debian 12"); it never names a Windows version.
std::string GetOSName();

}  // namespace Utils
