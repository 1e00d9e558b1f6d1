/*
 * Splits a command line into options and reads typed values from them for the installer settings.
 * ParseCommandLine fills a map once. The Get functions each look up a key and convert its text.
 * ApplyCommandLine uses them to overwrite only the settings whose option is present.
 */
#include "app/command_line.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "app/installer_config.h"
#include "platform/command_line.h"

CommandLineArgs ParseCommandLine(const std::string& commandLine) {
    CommandLineArgs args;
    for (const std::string& argument : platform::SplitCommandLine(commandLine)) {
        std::string key = argument;
        std::string value;
        // Only arguments starting with '-' are split, at the first '=': "-installdir=C:\a=b" gives
        // key "-installdir" and value "C:\a=b". "-silent" or "x=1" keep the whole text as the key,
        // with an empty value.
        if (!argument.empty() && argument.front() == '-') {
            if (const size_t eq = argument.find('='); eq != std::string::npos) {
                key = argument.substr(0, eq);
                value = argument.substr(eq + 1);
            }
        }
        args.emplace(std::move(key), std::move(value));  // keeps the first occurrence
    }
    return args;
}

std::string GetString(const CommandLineArgs& args, const std::string& key) {
    auto it = args.find(key);
    return it == args.end() ? std::string() : it->second;
}

int GetInt(const CommandLineArgs& args, const std::string& key, int outOfRange) {
    auto it = args.find(key);
    if (it == args.end()) return 0;
    const char* begin = it->second.c_str();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    // strtoll reads only a leading number, so "12abc" gives 12 and "abc" gives 0.
    if (end == begin) return 0;
    // strtoll clamps an overflow and sets ERANGE. Both that and a long long outside int return
    // outOfRange; for example "3000000000" does. ApplyCommandLine passes the field's current value
    // here, so the field keeps it.
    if (errno == ERANGE || value < INT_MIN || value > INT_MAX) return outOfRange;
    return static_cast<int>(value);
}

bool GetBool(const CommandLineArgs& args, const std::string& key) {
    auto it = args.find(key);
    return it != args.end() && it->second == "true";
}

double GetDouble(const CommandLineArgs& args, const std::string& key, double fallback) {
    auto it = args.find(key);
    if (it == args.end()) return fallback;
    const char* begin = it->second.c_str();
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(begin, &end);
    // A non-finite result such as "inf" or "nan" also yields fallback.
    if (end == begin || errno == ERANGE || !std::isfinite(value)) return fallback;
    return value;
}

void ApplyCommandLine(InstallerConfig& config, const std::string& commandLine) {
    const CommandLineArgs args = ParseCommandLine(commandLine);
    auto has = [&](const char* key) { return args.count(key) != 0; };
    if (has("-downloadurl")) config.SetDownloadUrl(GetString(args, "-downloadurl"));
    if (has("-downloadtype")) config.DownloadType = GetInt(args, "-downloadtype", config.DownloadType);
    if (has("-downloadscale")) config.DownloadScale = GetDouble(args, "-downloadscale", config.DownloadScale);
    if (has("-ischecknet")) config.IsCheckNet = GetBool(args, "-ischecknet");
    if (has("-isenableappanalytics")) config.IsEnableAppAnalytics = GetBool(args, "-isenableappanalytics");
    if (has("-dlappnamesuffix")) config.DlAppNameSuffix = GetString(args, "-dlappnamesuffix");
    if (has("-dlappversion")) config.DlAppVersion = GetString(args, "-dlappversion");
    if (has("-instcmd")) config.InstCmd = GetString(args, "-instcmd");
    if (has("-silent")) config.Silent = GetBool(args, "-silent");
    if (has("-installdir")) config.InstallDir = GetString(args, "-installdir");
    // Any value other than "false" ticks the choice, including the empty value of a bare
    // "-desktopshortcut".
    if (has("-desktopshortcut")) config.DesktopShortcut = GetString(args, "-desktopshortcut") != "false";
    if (has("-quicklaunch")) config.QuickLaunch = GetString(args, "-quicklaunch") != "false";
}

void ApplyCommandLine() { ApplyCommandLine(Config(), platform::ProcessCommandLine()); }
