/*
 * Builds an OsDescription from an os-release file and from uname. DescribeOs reads
 * /etc/os-release, or /usr/lib/os-release when the first cannot be read, and hands the text to
 * ParseOsRelease; it then adds the kernel release. Any field whose source is missing stays empty.
 */
#include "platform/os_version.h"

#include <sys/utsname.h>

#include "platform/file_system.h"
#include "platform/text.h"

namespace platform {

OsDescription ParseOsRelease(const std::string& text) {
    OsDescription d;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line = Trim(std::string_view(text).substr(start, end - start));
        start = end + 1;
        const size_t eq = line.find('=');
        // Blank lines, comments and lines without '=' are skipped. The key itself is not trimmed,
        // so "ID =x" gives the key "ID " and matches nothing.
        if (line.empty() || line.front() == '#' || eq == std::string_view::npos) continue;
        std::string_view key = line.substr(0, eq);
        std::string_view value = line.substr(eq + 1);
        // Quotes are removed only when both ends carry the same mark: 'bookworm' loses its quotes,
        // while "bookworm' stays as written.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        // A key that appears twice keeps its last value.
        if (key == "ID") d.distributionId = value;
        else if (key == "NAME") d.distributionName = value;
        else if (key == "VERSION_ID") d.distributionVersion = value;
    }
    return d;
}

OsDescription DescribeOs() {
    OsDescription d;
    if (auto text = ReadWholeFile("/etc/os-release")) d = ParseOsRelease(*text);
    else if (auto lib = ReadWholeFile("/usr/lib/os-release")) d = ParseOsRelease(*lib);
    utsname u{};
    if (uname(&u) == 0) d.kernelRelease = u.release;
    return d;
}

}  // namespace platform
