/*
 * Keeps the installer's record of an installation in the per-user registry store, chooses install
 * folders, and writes set.ini and the analytics settings file. Strings are written with a
 * terminating zero byte and read back up to the first zero. Each function that touches the record
 * or set.ini checks that it runs on the sequence claimed by ClaimInstallRecordForThisThread.
 * ReleaseInstallRecordThread detaches it for the next front-end. ReadInstallRecord gives the
 * record that GetDefaultInstallDir and IsKeepOldVersion compare against, and WriteInstallRecord
 * and WriteInstallIni record a finished installation.
 */
#include "utils/install_record.h"

#include <filesystem>

#include "base/debug_log.h"
#include "base/path_limit.h"
#include "base/sequence_checker.h"
#include "base/string_format.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/places.h"
#include "platform/profile_ini.h"
#include "platform/registry_store.h"
#include "utils/system_places.h"

namespace Utils {
namespace {

// The thread of the front-end that runs the installation (the window's, or the unattended
// run's loop).
base::SequenceChecker& RecordSequence() {
    // One checker shared by every function here, made on first use.
    static base::SequenceChecker checker;
    return checker;
}

std::string Normalised(const std::string& path) {
    // absolute resolves against the current directory and lexically_normal folds "." and ".."
    // without touching the disk. So "/opt/x/../y/" becomes "/opt/y", and a lone "/" keeps its
    // slash.
    std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(path)).lexically_normal();
    std::string s = p.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace

bool ReadRegString(const std::string& valueName, std::string& value) {
    value.clear();
    const std::optional<std::string> bytes = platform::ReadRegistryValue(kInstallRecordKey, valueName);
    if (!bytes) return false;
    // Cut at the first zero byte; with none, find gives npos and the whole value is kept.
    value = bytes->substr(0, bytes->find('\0'));
    return true;
}

bool WriteRegString(const std::string& valueName, const std::string& value) {
    // Appends the zero byte that ReadRegString cuts at.
    return platform::WriteRegistryValue(kInstallRecordKey, valueName, value + std::string(1, '\0'));
}

void ClaimInstallRecordForThisThread() {
    // Detaching before the check lets the calling thread take over from whichever thread held the
    // record.
    RecordSequence().Detach();
    ZENTRAVO_CHECK_SEQUENCE(RecordSequence());
}

void ReleaseInstallRecordThread() { RecordSequence().Detach(); }

InstallRecord ReadInstallRecord() {
    ZENTRAVO_CHECK_SEQUENCE(RecordSequence());
    InstallRecord record;
    ReadRegString("InstallPath", record.installPath);
    ReadRegString("UnInstallEp", record.uninstallerPath);
    // Without UnInstallEp, the uninstaller is taken to be uninst.ep inside the recorded folder.
    if (record.uninstallerPath.empty() && !record.installPath.empty()) {
        record.uninstallerPath = platform::JoinPath(record.installPath, kUninstallerFileName);
    }
    // This only says a path is recorded; that folder may no longer exist.
    record.earlierInstallation = !record.installPath.empty();
    return record;
}

void WriteInstallRecord(const std::string& folder, std::string& uninstallerPath) {
    ZENTRAVO_CHECK_SEQUENCE(RecordSequence());
    // Failed writes are only logged and the function carries on.
    if (!WriteRegString("InstallPath", folder)) MV_LOG("InstallPath not recorded\r\n");
    if (uninstallerPath.empty()) uninstallerPath = platform::JoinPath(folder, kUninstallerFileName);
    // The uninstaller path is recorded only when the file is really there.
    if (platform::FileExists(uninstallerPath) && !WriteRegString("UnInstallEp", uninstallerPath)) {
        MV_LOG("UnInstallEp not recorded\r\n");
    }
}

std::string GetDefaultInstallDir(const InstallRecord& record, RightsFlags& rights) {
    ZENTRAVO_CHECK_SEQUENCE(RecordSequence());
    std::string user;
    // Both flags are refreshed before the early return, so the caller gets them even when the
    // recorded folder is reused.
    rights.consoleUserAdmin = GetConsoleUserName(user) && IsUserAdminAccount(user);
    rights.processAdmin = IsProcessAdmin();
    // The recorded folder is reused only while its uninstaller file still exists.
    if (!record.installPath.empty() && platform::FileExists(record.uninstallerPath)) return record.installPath;
    std::string base;
    if (rights.consoleUserAdmin && rights.processAdmin) {
        const std::string appData = platform::AppDataDirectory();
        // Application data is used only when both the console user and the process are
        // administrators and the path fits the path limit; otherwise Program Files is used.
        if (!appData.empty() && base::FitsPathLimit(appData)) base = platform::JoinPath(appData, "morvik");
    }
    if (base.empty()) base = platform::ProgramFilesDirectory();
    return platform::JoinPath(base, kProductFolderName);
}

std::string GetCustomInstallDir(const std::string& defaultDir, const std::string& text) {
    // The paths are compared after normalising, so "/opt/app/" typed for the default "/opt/app"
    // returns the default without the product folder appended.
    if (IsSameDir(defaultDir, text)) return defaultDir;
    // The typed text, a separator unless it ends with one, and the product folder. An empty
    // text gives the product folder at the root, never one relative to wherever the
    // installer was started.
    std::string folder = text;
    // "/data" and "/data/" both give "/data/" plus the product folder.
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder + kProductFolderName;
}

bool IsSameDir(const std::string& a, const std::string& b) {
    // An empty path never matches, not even another empty one, so a missing record never equals
    // the chosen folder.
    if (a.empty() || b.empty()) return false;
    try {
        return Normalised(a) == Normalised(b);
    } catch (const std::exception&) {
        return false;
    }
}

bool IsKeepOldVersion(const InstallRecord& record, const std::string& folder) {
    ZENTRAVO_CHECK_SEQUENCE(RecordSequence());
    if (!IsSameDir(record.installPath, folder)) return false;
    // A missing file, section or key reads as "true", so only an explicit "false" keeps the old
    // version.
    const std::string value =
        platform::ReadProfileString(platform::JoinPath(folder, kInstallIniName), "Uninstall", "IsOverride", "true", 20);
    return value == "false";
}

std::string GetAnalyticsDataDir() {
    std::string base = platform::AppDataDirectory();
    // The documents folder is used when application data is unknown or too long for the path
    // limit.
    if (base.empty() || !base::FitsPathLimit(base)) base = platform::DocumentsDirectory();
    return platform::JoinPath(platform::JoinPath(base, kAnalyticsDataFolderName), kProductFolderName);
}

void WriteInstallIni(const std::string& folder) {
    ZENTRAVO_CHECK_SEQUENCE(RecordSequence());
    // Paths and values are UTF-8 throughout, so no process locale needs to change for them.
    const std::string ini = platform::JoinPath(folder, kInstallIniName);
    platform::WriteProfileString(ini, "Install", "APPStore", platform::BaseName(platform::ModulePath()));
    platform::WriteProfileString(ini, "Install", "AppName", kProductFolderName);
    // A new device id is written on every call, replacing any earlier one.
    platform::WriteProfileString(ini, "Install", "DeviceID", CreateGuidString());

    const std::string dataDir = GetAnalyticsDataDir();
    // Without the data folder, set.ini gets no MVAnalyticsIni key and no update time is written.
    if (!CreateDirectoryPath(dataDir)) {
        MV_LOG("analytics data folder not created: %s\r\n", dataDir.c_str());
        return;
    }
    const std::string analyticsIni = platform::JoinPath(dataDir, kAnalyticsIniName);
    platform::WriteProfileString(ini, "Install", "MVAnalyticsIni", analyticsIni);

    const platform::LocalTime now = platform::LocalTimeNow();
    // Local time as year, then two-digit month, day, hour, minute and second.
    platform::WriteProfileString(analyticsIni, "Init", "UpdateTime",
                                 base::StringPrintf("%d-%02d-%02d %02d:%02d:%02d", now.year, now.month, now.day,
                                                    now.hour, now.minute, now.second));
}

}  // namespace Utils
