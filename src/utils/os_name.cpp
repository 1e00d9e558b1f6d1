/*
 * Maps a Windows version number to a short name, and builds the running Linux system's name from
 * the platform's distribution id and version.
 */
#include "utils/os_name.h"

#include "platform/os_version.h"

namespace Utils {

std::string WindowsVersionName(uint32_t major, uint32_t minor, uint32_t build, bool serverR2) {
    // The masked build appears only in the fallback string. For example, major 11, minor 2 and
    // build 0x12345 give "11.2.9029".
    build &= 0xFFFFu;
    if (major <= 4) return "XP-";
    if (major == 5) {
        if (minor == 0) return "2K";
        if (minor == 1) return "XP";
        if (minor == 2) return serverR2 ? "Server 2003 R2" : "Server 2003";
        return "XP+";
    }
    if (major == 6) {
        if (minor == 0) return "Vista";
        if (minor == 1) return "7";
        if (minor == 2) return "8";
        if (minor == 3) return "8.1";
        return "8.1+";
    }
    if (major == 10) return minor == 0 ? "10" : "10+";
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build);
}

std::string GetOSName() {
    const platform::OsDescription os = platform::DescribeOs();
    std::string name = "Linux";
    // An empty id or version is skipped, so a platform that reports neither gives just "Linux".
    if (!os.distributionId.empty()) name += " " + os.distributionId;
    if (!os.distributionVersion.empty()) name += " " + os.distributionVersion;
    // The route rule treats any name containing "XP" as Windows XP; a distribution string
    // must never be mistaken for one.
    for (size_t at = name.find("XP"); at != std::string::npos; at = name.find("XP")) name[at + 1] = 'p';
    return name;
}

}  // namespace Utils
