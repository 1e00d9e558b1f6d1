#pragma once
#include <string>

// The two failure-reason usage reports of a run: what went wrong, with what the machine
// looked like at that moment (network, the package folder's write access, free space).
namespace Utils {

// The reason texts of the two failure reports.
std::string FormatDownloadFailReason(double number, const std::string& text, double freeGiB, bool writable,
                                     int network);
std::string FormatFailReason(double number, const std::string& text);

// Probes the network, the package folder's write access and the free space of its volume,
// and reports them with the failed download (task "下载失败原因"). Returns the reason sent.
std::string ReportDownloadFailReason(double number, const std::string& text, const std::string& packagePath,
                                     const std::string& abValue);
// Reports a failure with its code and text (task "下载失败原因" or "安装失败原因").
std::string ReportFailReason(double number, const std::string& text, bool downloadFailure, const std::string& abValue);

}  // namespace Utils
