#include "app/entry_point.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <memory>

#include "analytics/usage_reports.h"
#include "app/command_line.h"
#include "app/debug_log.h"
#include "app/installer_config.h"
#include "platform/crash_handler.h"
#include "platform/termination_signals.h"
#include "toolkit/gtk_host.h"
#include "ui/main_wnd.h"

namespace {

constexpr const char* kWindowTitle = "Zentravo";
// The window class becomes ("zentravo", "Zentravo").
constexpr const char* kProgramName = "zentravo";

MainWndSettings WindowSettings(const InstallerConfig& config) {
    MainWndSettings settings;
    settings.downloadUrl = config.DownloadUrl;
    settings.isCheckNet = config.IsCheckNet;
    settings.downloadScale = config.DownloadScale;
    settings.abGroup = config.GetAbGroup();
    return settings;
}

// The shutdown steps after the window (or the attempt to make one): the tracker sends what
// is queued while libcurl still works, then libcurl goes.
void StopServices(const InstallerConfig& config) {
    if (config.IsEnableAppAnalytics) morvik::usage::StopTracker();
    curl_global_cleanup();
}

}  // namespace

void CrashFilter() {
    morvik::usage::TrackTaskEvent("崩溃退出", 0.0f, "", {{"AB", "IN"}});
    morvik::usage::TrackCrashEvent();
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

    std::unique_ptr<toolkit::GtkHost> host = toolkit::GtkHost::Create(kProgramName);
    if (!host) {
        std::fprintf(stderr,
                     "zentravo-setup: no display could be opened; the installer needs a graphical session "
                     "(DISPLAY or WAYLAND_DISPLAY)\n");
        StopServices(config);
        guard.Release();
        return kExitNoDisplay;
    }

    auto window = std::make_unique<CMainWnd>(WindowSettings(config), MainWndServices::System());
    if (!window->Create(*host, kWindowTitle)) {
        std::fprintf(stderr, "zentravo-setup: the installer window could not be made from its skin\n");
        window.reset();
        StopServices(config);
        guard.Release();
        return kExitNoWindow;
    }

    // A logout, Ctrl+C or a service manager's stop ends the run through the window, so that
    // a running package finishes and everything below still happens.
    std::atomic<int> endSignal{0};
    CMainWnd* target = window.get();
    platform::termination_signals::Watch([target, &endSignal](int signalNumber) {
        int none = 0;
        endSignal.compare_exchange_strong(none, signalNumber);
        target->PostToWindow([target] { target->RequestEnd(); });
    });

    window->CenterOnWorkArea();
    window->ShowModal();
    platform::termination_signals::Stop();
    if (const int signalNumber = endSignal.load()) MV_LOG("ended by signal %d\r\n", signalNumber);

    StopServices(config);
    window.reset();  // the orchestrator and the network check go with it
    guard.Release();
    const int signalNumber = endSignal.load();
    return signalNumber ? kExitSignalBase + signalNumber : 0;
}
