#include "app/entry_point.h"

#include <curl/curl.h>

#include "analytics/usage_reports.h"
#include "app/command_line.h"
#include "app/debug_log.h"
#include "app/installer_config.h"
#include "platform/crash_handler.h"

void SingleInstanceGuard::Acquire() {
    if (lock_.Acquire() == platform::InstanceLock::Result::kUnavailable) {
        MV_LOG("single-instance guard %s cannot be taken: %s\r\n", lock_.SocketName().c_str(), lock_.Error().c_str());
    }
}

void CrashFilter() {
    // The process ends when this returns: the two reports are sent here and now, and staged
    // for the next run when they cannot be.
    morvik::usage::BeginCrashReport();
    morvik::usage::TrackTaskEvent("崩溃退出", 0.0f, "", {{"AB", "IN"}});
    morvik::usage::TrackCrashEvent();
    morvik::usage::FinishCrashReport();
}

int RunInstaller() {
    InstallerConfig& config = Config();

    // The dynamic loader needs no hardening after start on this platform; children get a
    // cleaned environment instead (see the child-process launcher).
    platform::InstallCrashHandler(&CrashFilter);

    if (curl_global_init(CURL_GLOBAL_ALL) != 0) {
        config.CurlReady = false;
        morvik::usage::TrackTaskEvent("libcurl初始化失败", 0.0f, "", {{"AB", "IN"}});
    }

    SingleInstanceGuard guard;
    guard.Acquire();
    if (!guard.Held()) return -1;

    // Analytics follows the defaults and the INI file only: the command line comes after.
    if (config.IsEnableAppAnalytics) morvik::usage::StartTracker();

    ApplyCommandLine();

    // The stop sends what is still queued, so it comes before libcurl is cleaned up.
    if (config.IsEnableAppAnalytics) morvik::usage::StopTracker();

    curl_global_cleanup();
    guard.Release();
    return 0;
}
