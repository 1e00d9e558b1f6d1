#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "platform/guid.h"

// The identity records are sent under (distinct id, primary distinct id, logged-in user),
// kept between runs in a small INI file, and the device description attached to records.
namespace morvik::usage {

struct TrackerContext {
    bool loggedIn = false;
    std::string userId;
    std::string distinctId;
    std::string primaryDistinctId;
    int vipLevel = 0;
    std::string logFilePath;
    std::string locale;
    std::string dataDirectory;  // always ends with "/"
    std::string identityFile;
    std::string storedUrl;
};

struct IdentityLocation {
    std::string dataDirectory;  // ends with "/", so file names are appended directly
    std::string identityFile;
};

// "Set.ini" beside the installer may name the identity file (section "Install", key
// "MVAnalyticsIni"); otherwise it is "<data home>/MVLocal/<app>/<app>_MVSConfigure.ini".
// The data directory is created when missing.
IdentityLocation LocateIdentity(const std::string& appName, const std::string& modulePath);

// Reads the "Base" keys; creates, and saves, a new distinct id when none is stored. A
// missing, unreadable or garbled file yields a fresh identity.
void LoadIdentity(TrackerContext& context);
void SaveIdentity(const TrackerContext& context);
void WriteAppInfo(const TrackerContext& context, const std::string& appStore, const std::string& appName,
                  const std::string& appVersion);

// "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X" of a new GUID.
std::string NewId();
std::string FormatId(const platform::Guid& guid);
// The same with a GUID source that may fail: ten retries after the first failure, then an
// id drawn from the fallback generator.
std::string NewId(const std::function<std::optional<platform::Guid>()>& source, std::mt19937& fallback);

struct OsNames {
    std::string os;         // "Linux"
    std::string osVersion;  // the distribution's version (os-release VERSION_ID), else the kernel release
};
OsNames OsName();
bool IsOs64();
// "Mozilla/5.0(Linux 12; Linux64;)"
std::string UserAgent();

}  // namespace morvik::usage
