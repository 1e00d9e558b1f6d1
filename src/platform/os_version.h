#pragma once
#include <string>

namespace platform {

// What the running system says about itself.
struct OsDescription {
    std::string kernelRelease;        // uname's release, e.g. "6.1.0-18-amd64"
    std::string distributionId;       // os-release ID, e.g. "debian"
    std::string distributionName;     // os-release NAME, e.g. "Debian GNU/Linux"
    std::string distributionVersion;  // os-release VERSION_ID, e.g. "12"
};

OsDescription DescribeOs();

// Parses the text of an os-release file (KEY=value lines, values optionally quoted).
OsDescription ParseOsRelease(const std::string& text);

}  // namespace platform
