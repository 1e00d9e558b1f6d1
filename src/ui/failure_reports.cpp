/*
 * Builds the failure-reason texts and sends them as usage events. Each text has the failure code
 * and message, and a download failure also has the network probe result, whether the package path
 * accepts a file, and the free space of that volume. Each reason is cut to the collector's
 * character limit before it is sent, so the returned string is exactly what was reported.
 */
#include "ui/failure_reports.h"

#include <cmath>

#include "analytics/usage_reports.h"
#include "base/string_format.h"
#include "platform/disk_space.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "utils/probes.h"

namespace Utils {
namespace {

// The collector keeps a task's reason up to this many characters.
constexpr size_t kMaxReasonChars = 200;

// NaN and infinity become 0, because converting them to long is undefined. Finite codes drop their
// fraction, so -3.7 gives -3.
long TruncatedNumber(double number) {
    if (!std::isfinite(number)) return 0;
    return static_cast<long>(std::trunc(number));
}

// The package folder accepts a new file: an existing package must be removable, otherwise
// a fresh file must be creatable (and is removed again).
bool PackageFolderWritable(const std::string& packagePath) {
    // An existing package at this path is deleted as part of the probe, and the answer is whether
    // that deletion succeeded.
    if (platform::PathExists(packagePath)) return platform::RemoveFile(packagePath);
    if (!platform::CreateEmptyFile(packagePath)) return false;
    platform::RemoveFile(packagePath);
    return true;
}

}  // namespace

std::string FormatDownloadFailReason(double number, const std::string& text, double freeGiB, bool writable,
                                     int network) {
    // The code, message, free GiB (two decimals), access word and network code fill the five
    // numbered fields in that order.
    return platform::CutToChars(
        base::StringPrintf("1.code=%ld；2.msg=%s；3.缓存磁盘容量=%.2fG；4.缓存读写权限=%s；5.服务器连接状态code=%d",
                           TruncatedNumber(number), text.c_str(), freeGiB, writable ? "可读" : "无权限", network),
        kMaxReasonChars);
}

std::string FormatFailReason(double number, const std::string& text) {
    return platform::CutToChars(base::StringPrintf(":1.code=%ld；2.msg=%s", TruncatedNumber(number), text.c_str()),
                                kMaxReasonChars);
}

std::string ReportDownloadFailReason(double number, const std::string& text, const std::string& packagePath,
                                     const std::string& abValue) {
    // The probes run when the report is made, so the reason shows the machine at handling time.
    const int network = CheckNetwork();
    const bool writable = PackageFolderWritable(packagePath);
    HardDiskManager disk;
    double freeGiB = 0.0;
    if (disk.CheckFreeSpace(platform::MountPointOf(packagePath))) {
        // Free bytes divided by 2^30 give GiB. If the free-space query fails, the reason says
        // 0.00G.
        freeGiB = static_cast<double>(disk.FreeBytesAvailable()) / 1073741824.0;
    }
    std::string reason = FormatDownloadFailReason(number, text, freeGiB, writable, network);
    morvik::usage::TrackTaskEvent("下载失败原因", 0.0f, reason, {{"AB", abValue}});
    return reason;
}

std::string ReportFailReason(double number, const std::string& text, bool downloadFailure, const std::string& abValue) {
    std::string reason = FormatFailReason(number, text);
    morvik::usage::TrackTaskEvent(downloadFailure ? "下载失败原因" : "安装失败原因", 0.0f, reason, {{"AB", abValue}});
    return reason;
}

}  // namespace Utils
