#include "utils/install_record.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <vector>

#include "analytics/usage_reports.h"
#include "app/debug_log.h"
#include "platform/disk_space.h"
#include "platform/file_system.h"
#include "platform/places.h"
#include "platform/profile_ini.h"
#include "platform/registry_store.h"
#include "platform/text.h"
#include "utils/probes.h"
#include "utils/system_places.h"

namespace Utils {
namespace {

constexpr size_t kMaxPathChars = 260;
constexpr size_t kMaxReasonChars = 200;

std::string AppendFolder(const std::string& base, const std::string& name) {
    if (!base.empty() && base.back() == '/') return base + name;
    return base + "/" + name;
}

std::string Normalised(const std::string& path) {
    std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(path)).lexically_normal();
    std::string s = p.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

__attribute__((format(printf, 1, 2))) std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) + 1 : 1, '\0');
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    return std::string(buffer.data());
}

long TruncatedNumber(double number) {
    if (!std::isfinite(number)) return 0;
    return static_cast<long>(std::trunc(number));
}

// The package folder accepts a new file: an existing package must be removable, otherwise
// a fresh file must be creatable (and is removed again).
bool PackageFolderWritable(const std::string& packagePath) {
    if (platform::PathExists(packagePath)) return platform::RemoveFile(packagePath);
    const int fd = ::open(packagePath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
    platform::RemoveFile(packagePath);
    return true;
}

}  // namespace

bool ReadRegString(const std::string& valueName, std::string& value) {
    value.clear();
    const std::optional<std::string> bytes = platform::ReadRegistryValue(kInstallRecordKey, valueName);
    if (!bytes) return false;
    value = bytes->substr(0, bytes->find('\0'));
    return true;
}

bool WriteRegString(const std::string& valueName, const std::string& value) {
    return platform::WriteRegistryValue(kInstallRecordKey, valueName, value + std::string(1, '\0'));
}

InstallRecord ReadInstallRecord() {
    InstallRecord record;
    ReadRegString("InstallPath", record.installPath);
    ReadRegString("UnInstallEp", record.uninstallerPath);
    if (record.uninstallerPath.empty() && !record.installPath.empty()) {
        record.uninstallerPath = AppendFolder(record.installPath, kUninstallerFileName);
    }
    record.earlierInstallation = !record.installPath.empty();
    return record;
}

void WriteInstallRecord(const std::string& folder, std::string& uninstallerPath) {
    if (!WriteRegString("InstallPath", folder)) MV_LOG("InstallPath not recorded\r\n");
    if (uninstallerPath.empty()) uninstallerPath = AppendFolder(folder, kUninstallerFileName);
    if (platform::FileExists(uninstallerPath) && !WriteRegString("UnInstallEp", uninstallerPath)) {
        MV_LOG("UnInstallEp not recorded\r\n");
    }
}

std::string GetDefaultInstallDir(const InstallRecord& record, RightsFlags& rights) {
    std::string user;
    rights.consoleUserAdmin = GetConsoleUserName(user) && IsUserAdminAccount(user);
    rights.processAdmin = IsProcessAdmin();
    if (!record.installPath.empty() && platform::FileExists(record.uninstallerPath)) return record.installPath;
    std::string base;
    if (rights.consoleUserAdmin && rights.processAdmin) {
        const std::string appData = platform::AppDataDirectory();
        if (!appData.empty() && platform::CountChars(appData) <= kMaxPathChars) base = AppendFolder(appData, "morvik");
    }
    if (base.empty()) base = platform::ProgramFilesDirectory();
    return AppendFolder(base, kProductFolderName);
}

std::string GetCustomInstallDir(const std::string& defaultDir, const std::string& text) {
    if (IsSameDir(defaultDir, text)) return defaultDir;
    return AppendFolder(text, kProductFolderName);
}

bool IsSameDir(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    try {
        return Normalised(a) == Normalised(b);
    } catch (const std::exception&) {
        return false;
    }
}

bool IsKeepOldVersion(const InstallRecord& record, const std::string& folder) {
    if (!IsSameDir(record.installPath, folder)) return false;
    const std::string value =
        platform::ReadProfileString(AppendFolder(folder, kInstallIniName), "Uninstall", "IsOverride", "true", 20);
    return value == "false";
}

std::string GetAnalyticsDataDir() {
    std::string base = platform::AppDataDirectory();
    if (base.empty() || platform::CountChars(base) > kMaxPathChars) base = platform::DocumentsDirectory();
    return AppendFolder(AppendFolder(base, kAnalyticsDataFolderName), kProductFolderName);
}

void WriteInstallIni(const std::string& folder) {
    // Paths and values are UTF-8 throughout, so no process locale needs to change for them.
    const std::string ini = AppendFolder(folder, kInstallIniName);
    platform::WriteProfileString(ini, "Install", "APPStore", platform::BaseName(platform::ModulePath()));
    platform::WriteProfileString(ini, "Install", "AppName", kProductFolderName);
    platform::WriteProfileString(ini, "Install", "DeviceID", CreateGuidString());

    const std::string dataDir = GetAnalyticsDataDir();
    if (!CreateDirectoryPath(dataDir)) {
        MV_LOG("analytics data folder not created: %s\r\n", dataDir.c_str());
        return;
    }
    const std::string analyticsIni = AppendFolder(dataDir, kAnalyticsIniName);
    platform::WriteProfileString(ini, "Install", "MVAnalyticsIni", analyticsIni);

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    platform::WriteProfileString(analyticsIni, "Init", "UpdateTime", stamp);
}

std::string FormatDownloadFailReason(double number, const std::string& text, double freeGiB, bool writable,
                                     int network) {
    return platform::CutToChars(
        Format("1.code=%ld；2.msg=%s；3.缓存磁盘容量=%.2fG；4.缓存读写权限=%s；5.服务器连接状态code=%d",
               TruncatedNumber(number), text.c_str(), freeGiB, writable ? "可读" : "无权限", network),
        kMaxReasonChars);
}

std::string FormatFailReason(double number, const std::string& text) {
    return platform::CutToChars(Format(":1.code=%ld；2.msg=%s", TruncatedNumber(number), text.c_str()),
                                kMaxReasonChars);
}

std::string ReportDownloadFailReason(double number, const std::string& text, const std::string& packagePath,
                                     const std::string& abValue) {
    const int network = CheckNetwork();
    const bool writable = PackageFolderWritable(packagePath);
    HardDiskManager disk;
    double freeGiB = 0.0;
    if (disk.CheckFreeSpace(platform::MountPointOf(packagePath))) {
        freeGiB = static_cast<double>(disk.FreeBytesAvailable()) / 1073741824.0;
    }
    const std::string reason = FormatDownloadFailReason(number, text, freeGiB, writable, network);
    morvik::usage::TrackTaskEvent("下载失败原因", 0.0f, reason, {{"AB", abValue}});
    return reason;
}

std::string ReportFailReason(double number, const std::string& text, bool downloadFailure,
                             const std::string& abValue) {
    const std::string reason = FormatFailReason(number, text);
    morvik::usage::TrackTaskEvent(downloadFailure ? "下载失败原因" : "安装失败原因", 0.0f, reason, {{"AB", abValue}});
    return reason;
}

}  // namespace Utils
