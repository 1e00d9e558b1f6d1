// The INI reader and writer, and the installer's settings, on any file content.
#include <unistd.h>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/installer_config.h"
#include "platform/file_system.h"
#include "platform/profile_ini.h"

namespace {

std::string Folder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/zentravo-ini-fuzz-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (!made) std::abort();
        return std::string(made);
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    const std::string ini = Folder() + "/" + InstallerConfig::kIniFileName;
    if (!platform::WriteFileAtomically(ini, content, 0600)) return 0;

    // The settings as the installer loads them beside its program.
    InstallerConfig config(Folder() + "/zentravo-setup");
    (void)config;

    // Names taken from the content itself reach the odd corners of the matching rules.
    const std::string section = content.substr(0, content.find('\n') == std::string::npos ? 0 : content.find('\n'));
    for (const char* key : {"DownloadUrl", "DownloadType", "x", ""}) {
        const std::string value = platform::ReadProfileString(ini, section, key, "default", 16);
        if (value.size() > 16 * 4) std::abort();  // cut to the buffer: 15 characters at most
        (void)platform::ReadProfileInt(ini, "Install", key, -1);
    }
    // What the writer adds comes back from the reader, whatever else the file holds, as long
    // as the file names no section or key like it already.
    std::string lower = content;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("zzfuzz") == std::string::npos &&
        platform::WriteProfileString(ini, "ZzFuzzSection", "ZzFuzzKey", "value")) {
        if (platform::ReadProfileString(ini, "ZzFuzzSection", "ZzFuzzKey", "", 260) != "value") std::abort();
    }
    return 0;
}
