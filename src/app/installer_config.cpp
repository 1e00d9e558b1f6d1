#include "app/installer_config.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "base/debug_log.h"
#include "platform/file_system.h"
#include "platform/own_files.h"
#include "platform/places.h"
#include "platform/profile_ini.h"
#include "utils/os_name.h"

namespace {

std::optional<double> ParseLeadingDouble(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(begin, &end);
    if (end == begin) return 0.0;
    if (errno == ERANGE || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

double ParseScaleOrKeep(const std::string& text, double current) { return ParseLeadingDouble(text).value_or(current); }

std::string ResolveRoute(const std::string& text, const std::string& osName) {
    const std::string placeholder = InstallerConfig::kRoutePlaceholder;
    if (text.find(placeholder) == std::string::npos) return text;
    const std::string route = osName.find("XP") != std::string::npos ? "download_silent_xp" : "download_silent";
    std::string out = text;
    for (size_t at = out.find(placeholder); at != std::string::npos; at = out.find(placeholder)) {
        out.replace(at, placeholder.size(), route);
    }
    return out;
}

std::string ResolveRoute(const std::string& text) {
    if (text.find(InstallerConfig::kRoutePlaceholder) == std::string::npos) return text;
    return ResolveRoute(text, Utils::GetOSName());
}

InstallerConfig::InstallerConfig() : InstallerConfig(platform::ModulePath()) {}

InstallerConfig::InstallerConfig(const std::string& modulePath) {
    SetDefaults();
    LoadInstallerConfig(modulePath);
}

void InstallerConfig::SetDefaults() { SetDownloadUrl(kDefaultDownloadUrl); }

void InstallerConfig::SetDownloadUrl(const std::string& url) { DownloadUrl = ResolveRoute(url); }

void InstallerConfig::LoadInstallerConfig(const std::string& modulePath) {
    ExeFileName = platform::BaseName(modulePath);
    // Without the program's own absolute path (no /proc, say) there is no folder beside it:
    // a relative path would read whatever INI file the current folder holds.
    const bool besideProgram = !modulePath.empty() && modulePath.front() == '/';
    const std::string ini = platform::JoinPath(platform::ParentPath(modulePath), kIniFileName);
    // Anything at that name counts as the file; one that cannot be read (a folder, a file
    // without read permission, a FIFO, a device, a file too large) gives every key its
    // reader's default.
    // A file that another user placed or may change is not ours to obey: it would choose
    // the program that runs.
    std::string distrust;
    if (besideProgram && platform::PathExists(ini)) distrust = platform::SettingsFileDistrust(ini);
    if (!distrust.empty()) MV_LOG("%s ignored: %s", ini.c_str(), distrust.c_str());
    if (besideProgram && platform::PathExists(ini) && distrust.empty()) {
        auto read = [&](const char* key, const char* fallback) {
            return platform::ReadProfileString(ini, kSection, key, fallback, kValueBufferChars);
        };
        SetDownloadUrl(read("DownloadUrl", kDefaultDownloadUrl));
        DownloadType = platform::ReadProfileInt(ini, kSection, "DownloadType", 1);
        IsCheckNet = read("IsCheckNet", "true") == "true";
        IsEnableAppAnalytics = read("IsEnableAppAnalytics", "true") == "true";
        DlAppNameSuffix = read("DlAppNameSuffix", ".downloader");
        DlAppVersion = read("m_DlAppVersion", "");
        DownloadScale = ParseScaleOrKeep(read("DownloadScale", "0.7"), DownloadScale);
        InstCmd = read("InstCmd", "");
        AnalyticsUrl = read("AnalyticsUrl", "");
    }
    // The product's name and version are fixed, whatever the file says.
    AppName = "Zentravo";
    AppVersion = "1.7.9";
}

InstallerConfig& Config() {
    static InstallerConfig config;
    return config;
}

namespace {
// Load the settings during static initialisation, before the entry point runs.
[[maybe_unused]] const InstallerConfig& g_loadedAtStart = Config();
}  // namespace
