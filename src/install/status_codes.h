#pragma once
#include <functional>
#include <string>

// Reports of the package runner and of the earlier version's uninstaller runner. They travel
// through the same (code, value, text) callback as the downloaders' reports; the text is
// borrowed for the duration of the call, and every call comes from the runner's worker.
using StatusCallback = std::function<void(int code, double value, const std::string& text)>;

enum InstallCode : int {
    IST_CODE_START = 2001,     // 0.0, empty: the worker has started
    IST_CODE_PROGRESS = 2002,  // fraction of the installation done, empty
    IST_CODE_SUCCESS = 2003,   // 0.0 after the success verdict, 1.0 when the child ended without one
    IST_CODE_FAIL = 2004,      // 2.0 no start, 0.0 failure verdict, 1000.0 after "Error=",
                               // 3.0 ended by a signal without a verdict

    IST_INFO_INST_PATH = 3000,
    IST_INFO_EXE_PATH = 3001,
    IST_INFO_UNINST_EXE = 3002,
    IST_INFO_UNINST_EP = 3003,
    IST_INFO_START_URL = 3004,
    IST_INFO_STARTUP_STYLE = 3005,
    IST_INFO_TOP_SHOW_DETENTION = 3007,
    IST_INFO_FINISH_CLOSE_DETENTION = 3008,
    IST_INFO_MESSAGE = 3009,
};

enum UninstallCode : int {
    UNIST_CODE_PROGRESS = 5002,  // 0.0 when the worker starts, then the reported number
    UNIST_CODE_SUCCESS = 5003,   // 0.0 after the success verdict, 1.0 without a verdict
    UNIST_CODE_FAIL = 5004,      // 1.0 program file missing, 2.0 could not be started
    UNIST_CODE_ERROR = 5005,     // 0.0, the failure text or the "Error=" text
};

// Texts that travel with the codes.
inline constexpr const char* kInstallFailText = "安装包安装失败";
inline constexpr const char* kInstallCrashText = "安装包异常退出";
// The package was ended because the installer was asked to end before the package's verdict.
inline constexpr const char* kInstallStoppedText = "安装已中断";
inline constexpr const char* kUninstallFailText = "安装包卸载失败";
inline constexpr const char* kUninstallerMissingText = "可执行卸载文件不存在";
// A package that cannot be started for a reason of its own (sent with IST_CODE_FAIL 2.0).
inline constexpr const char* kCommandTooLongText = "安装命令过长，无法启动安装包";
inline constexpr const char* kNotAProgramText = "安装包不是本系统可以运行的程序";
// A program is never run from a folder that another user owns or may write.
inline constexpr const char* kUnsafeFolderText = "该目录属于其他用户或其他用户可以修改，为安全起见已停止安装";

// A package that came over plain http is run only when it matched a digest that no plain-http
// answer chose: otherwise the download ends as a failure with this value and text (the value
// is HTTP's "upgrade required": the package must come over https, or its digest must).
inline constexpr int kUntrustedPackageStatus = 426;
// A download that failed because the package could not be stored: the disk is full, or the
// folder cannot be written. They replace the transport's name in the failure's report.
inline constexpr const char* kDiskFullText = "磁盘空间已满，安装包无法保存";
inline constexpr const char* kFolderNotWritableText = "安装目录无法写入，安装包无法保存";
inline constexpr const char* kUntrustedPackageText = "安装包经由未加密的连接下载且无法校验，为安全起见已停止安装";

// Verdicts of the line protocol: none yet, success, failure.
inline constexpr int kVerdictNone = 0;
inline constexpr int kVerdictSuccess = 1;
inline constexpr int kVerdictFailure = 1000;
