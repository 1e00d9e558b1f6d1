/*
 * Finds, reads and writes the tracker's saved identity, and builds the ids and device strings sent
 * with records. LocateIdentity picks the identity file and creates its folder: either the path
 * named by a settings file beside the module, or a default under the data home. LoadIdentity then
 * fills a TrackerContext from the "Base" section, and mints and saves a new distinct id when none
 * passes validation. SaveIdentity and WriteAppInfo write sections back. NewId formats a GUID and
 * falls back to a pseudo-random id when the GUID source keeps failing.
 */
#include "analytics/identity.h"

#include <cstdio>
#include <mutex>

#include "analytics/core/properties.h"
#include "base/debug_log.h"
#include "platform/file_system.h"
#include "platform/os_version.h"
#include "platform/own_files.h"
#include "platform/places.h"
#include "platform/profile_ini.h"

namespace morvik::usage {
namespace {

// Size passed to ReadProfileString for each stored value; kHintChars does the same for the install
// hint.
constexpr size_t kValueChars = 128;
constexpr size_t kHintChars = 128;

// An id or user name read back from the file; a damaged value (bytes that are not UTF-8
// text, control characters) counts as missing, so a damaged file yields a fresh identity.
std::string Read(const std::string& file, const char* key) {
    // With an empty default, an absent key and an empty stored value look the same to every
    // caller.
    std::string value = platform::ReadProfileString(file, "Base", key, "", kValueChars);
    if (!usage_analytics::IsValidUtf8(value) || value.find_first_of("\t\r\n") != std::string::npos) value.clear();
    return value;
}

// Creates every missing folder of the path from the left, for the owner alone (they hold the
// user's identity); the first failure stops.
void CreateDirectories(const std::string& path) {
    // An existing directory is left alone, and an empty path creates nothing.
    if (path.empty() || platform::DirectoryExists(path)) return;
    std::string full = path;
    // The added slash makes the loop also visit the last component: "/a/b" becomes "/a/b/", which
    // gives the prefixes "/a" and then "/a/b".
    if (full.back() != '/') full += '/';
    // Searching from index 1 skips the root slash of an absolute path, so no prefix is ever empty.
    for (size_t at = full.find('/', 1); at != std::string::npos; at = full.find('/', at + 1)) {
        const std::string prefix = full.substr(0, at);
        // Prefixes that already exist are skipped whatever their mode; only folders created here
        // get kPrivateFolderMode.
        if (platform::PathExists(prefix)) continue;
        if (!platform::CreateOneDirectory(prefix, platform::kPrivateFolderMode)) return;
    }
}

}  // namespace

IdentityLocation LocateIdentity(const std::string& appName, const std::string& modulePath) {
    IdentityLocation where;
    std::string hint;
    // The installer writes "set.ini" into the product folder; the hint is the same file
    // whatever the case of its name.
    const std::string setIni = platform::FindFileIgnoringCase(platform::ParentPath(modulePath), "Set.ini");
    // Another user's file there would choose where the identity is written.
    const std::string distrust = setIni.empty() ? std::string() : platform::SettingsFileDistrust(setIni);
    if (!distrust.empty()) MV_LOG("%s ignored: %s", setIni.c_str(), distrust.c_str());
    // The hint is read only from a file that was found and passed the check; otherwise it stays
    // empty and the default location is used.
    if (!setIni.empty() && distrust.empty()) {
        hint = platform::ReadProfileString(setIni, "Install", "MVAnalyticsIni", "", kHintChars);
        // Backslashes become slashes, so "a\b\id.ini" is handled as "a/b/id.ini".
        for (char& c : hint) {
            if (c == '\\') c = '/';
        }
    }
    // A hint with no slash, such as a bare file name, counts as no hint.
    if (hint.empty() || hint.find('/') == std::string::npos) {
        where.dataDirectory = platform::JoinPath(platform::DataHome(), "MVLocal") + "/" + appName + "/";
        CreateDirectories(where.dataDirectory);
        where.identityFile = where.dataDirectory + appName + "_MVSConfigure.ini";
    } else {
        where.identityFile = hint;
        std::string folder = platform::ParentPath(hint);
        CreateDirectories(folder);
        // Adding the slash keeps the trailing-slash rule of dataDirectory, so callers can append
        // file names directly.
        if (folder.empty() || folder.back() != '/') folder += '/';
        where.dataDirectory = folder;
    }
    return where;
}

void LoadIdentity(TrackerContext& context) {
    // The string fields and the login flag are cleared first, so keys missing from the file come
    // back empty rather than keeping values from an earlier load.
    context.userId.clear();
    context.distinctId.clear();
    context.primaryDistinctId.clear();
    context.loggedIn = false;
    context.storedUrl.clear();
    if (platform::FileExists(context.identityFile)) {
        context.distinctId = Read(context.identityFile, "DistinctId");
        context.primaryDistinctId = Read(context.identityFile, "PrimaryDistinctId");
        // A file without PrimaryDistinctId falls back to the distinct id.
        if (context.primaryDistinctId.empty()) context.primaryDistinctId = context.distinctId;
        context.userId = Read(context.identityFile, "UserId");
        context.vipLevel = platform::ReadProfileInt(context.identityFile, "Base", "UserVipLevel", 0);
        // Only the exact text "OK" counts as logged in; SaveIdentity writes "NG" otherwise.
        context.loggedIn = Read(context.identityFile, "isLogined") == "OK";
        context.storedUrl = Read(context.identityFile, "URL");
    }
    // Handles a missing file and a damaged DistinctId alike. The new id is saved at once, so the
    // next run reads the same one.
    if (context.distinctId.empty()) {
        context.distinctId = NewId();
        SaveIdentity(context);
    }
}

void SaveIdentity(const TrackerContext& context) {
    const std::string& f = context.identityFile;
    // With no located file nothing is written; WriteAppInfo returns early on the same condition.
    if (f.empty()) return;
    // One flushed write for the whole identity, on the start-up path of every run.
    platform::WriteProfileStrings(f, "Base",
                                  {{"DistinctId", context.distinctId},
                                   {"PrimaryDistinctId", context.primaryDistinctId},
                                   {"UserId", context.userId},
                                   {"UserVipLevel", std::to_string(context.vipLevel)},
                                   {"URL", context.storedUrl},
                                   {"isLogined", context.loggedIn ? "OK" : "NG"}});
}

void WriteAppInfo(const TrackerContext& context, const std::string& appStore, const std::string& appName,
                  const std::string& appVersion) {
    const std::string& f = context.identityFile;
    if (f.empty()) return;
    platform::WriteProfileStrings(f, "UninstallInfo",
                                  {{"AppStore", appStore}, {"AppName", appName}, {"AppVersion", appVersion}});
}

std::string FormatId(const platform::Guid& g) {
    // The formatted id is 36 characters, so 40 bytes hold it with its terminator.
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.data1, g.data2, g.data3,
                  g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
    return buffer;
}

std::string NewId(const std::function<std::optional<platform::Guid>()>& source, std::mt19937& fallback) {
    // attempt runs from 0 through 10, so source is called up to eleven times.
    for (int attempt = 0; attempt <= 10; ++attempt) {
        if (const auto guid = source()) return FormatId(*guid);
    }
    // The fallback draws eight values from the caller's generator, each between 0 and 2147483646.
    std::uniform_int_distribution<uint32_t> draw(0, 2147483646);
    uint32_t v[8];
    for (uint32_t& x : v) x = draw(fallback);
    // v[3] keeps its low 12 bits under 0x4000, so it prints as 4000 to 4fff. v[4] lands between
    // 0x8000 and 0xbffe.
    v[3] = (v[3] & 0x0FFF) | 0x4000;
    v[4] = v[4] % 0x3FFF + 0x8000;
    char buffer[128];
    // %x adds no padding, so fallback ids vary in length, unlike the fixed width of FormatId.
    std::snprintf(buffer, sizeof buffer, "%x%x-%x-%x-%x-%x%x%x", v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    return buffer;
}

std::string NewId() {
    // Both statics are shared by every caller. The mutex serialises use of the single generator,
    // which mt19937 does not guard by itself.
    static std::mutex mutex;
    static std::mt19937 fallback;  // default seed 5489, one generator per process
    std::lock_guard lock(mutex);
    return NewId([] { return std::optional<platform::Guid>(platform::NewGuid()); }, fallback);
}

OsNames OsName() {
    const platform::OsDescription d = platform::DescribeOs();
    OsNames names;
    names.os = "Linux";
    // An empty distribution version selects the kernel release.
    names.osVersion = !d.distributionVersion.empty() ? d.distributionVersion : d.kernelRelease;
    return names;
}

// Reports the pointer width of this build, so a 32-bit build reports false on any OS.
bool IsOs64() { return sizeof(void*) == 8; }

std::string UserAgent() {
    const OsNames names = OsName();
    // Rebuilt from OsName and IsOs64 on each call; nothing is cached.
    return "Mozilla/5.0(" + names.os + " " + names.osVersion + "; Linux" + (IsOs64() ? "64;)" : "32;)");
}

}  // namespace morvik::usage
