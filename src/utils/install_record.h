#pragma once
#include <string>

// What the installer keeps about an installation of the product: the per-user registry
// record, the default and custom install folders, the product's own "keep me" switch in
// its set.ini and the set.ini the installer writes.
// Everything here runs on the installer window's thread and never shows a message.
namespace Utils {

inline constexpr const char* kProductFolderName = "Zentravo";
inline constexpr const char* kProductExecutable = "Zentravo.exe";
inline constexpr const char* kUninstallerProcessName = "Zentravo_un_asa.exe";
inline constexpr const char* kUninstallerFileName = "uninst.ep";
inline constexpr const char* kInstallIniName = "set.ini";
inline constexpr const char* kAnalyticsDataFolderName = "MorvikData";
inline constexpr const char* kAnalyticsIniName = "MVAnalytics.ini";
inline constexpr const char* kInstallRecordKey = "Software\\MorvikSoft\\Zentravo";

struct InstallRecord {
    std::string installPath;      // registry value InstallPath; empty when none is recorded
    std::string uninstallerPath;  // registry value UnInstallEp, or the folder's uninst.ep
    bool earlierInstallation = false;
};

struct RightsFlags {
    bool consoleUserAdmin = false;  // the user at the console may administer the machine
    bool processAdmin = false;      // the installer runs with administrator rights
};

// One string value of the install record's key. A missing key or value reads as failure and
// an empty string; a value stored without a terminating zero reads back whole.
bool ReadRegString(const std::string& valueName, std::string& value);
bool WriteRegString(const std::string& valueName, const std::string& value);

InstallRecord ReadInstallRecord();

// The record, the folders and set.ini belong to the thread of the front-end that runs an
// installation (checked in debug and sanitizer builds): a front-end claims them for its
// thread as it starts and releases them as it ends, for the next one on whatever thread.
void ClaimInstallRecordForThisThread();
void ReleaseInstallRecordThread();

// Records a successful installation. An empty `uninstallerPath` becomes the folder's
// uninst.ep (the caller keeps that value); the path is recorded only when a file is there.
void WriteInstallRecord(const std::string& folder, std::string& uninstallerPath);

// The folder an installation goes to by default; refreshes `rights`.
std::string GetDefaultInstallDir(const InstallRecord& record, RightsFlags& rights);

// The folder for what the user typed: the default folder when it names that folder,
// otherwise the typed folder with the product folder appended.
std::string GetCustomInstallDir(const std::string& defaultDir, const std::string& text);

// True when the two paths name the same folder (compared as absolute, normalised paths).
bool IsSameDir(const std::string& a, const std::string& b);

// True when the chosen folder is the recorded one and its set.ini says
// [Uninstall] IsOverride=false: the installed version is then kept, not removed first.
bool IsKeepOldVersion(const InstallRecord& record, const std::string& folder);

// Writes the installer's keys into the folder's set.ini, and the analytics settings file's
// update time when its folder exists or can be made.
void WriteInstallIni(const std::string& folder);

// The per-user analytics data folder ("MorvikData/Zentravo" in the application data folder).
std::string GetAnalyticsDataDir();

}  // namespace Utils
