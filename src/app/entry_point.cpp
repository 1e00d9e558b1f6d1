#include "app/entry_point.h"

#include <curl/curl.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "analytics/usage_reports.h"
#include "app/analytics_settings.h"
#include "app/command_line.h"
#include "app/installer_config.h"
#include "app/silent_install.h"
#include "base/debug_log.h"
#include "platform/crash_handler.h"
#include "platform/file_system.h"
#include "platform/places.h"
#include "platform/quiet_write.h"
#include "platform/stderr_relay.h"
#include "platform/termination_signals.h"
#include "platform/trust_store.h"
#include "toolkit/gtk_host.h"
#include "ui/main_wnd.h"
#include "ui/text_font.h"

namespace {

constexpr const char* kWindowTitle = "Zentravo";
// The window class becomes ("zentravo", "Zentravo").
constexpr const char* kProgramName = "zentravo";

InstallSettings SettingsOfRun(const InstallerConfig& config) {
    InstallSettings settings;
    settings.downloadUrl = config.DownloadUrl;
    settings.downloadType = config.DownloadType;
    settings.packageArguments = config.InstCmd;
    settings.curlReady = config.CurlReady;
    settings.isCheckNet = config.IsCheckNet;
    settings.downloadScale = config.DownloadScale;
    settings.abGroup = config.GetAbGroup();
    return settings;
}

// The folder option as typed; a relative one counts from the current folder, as anywhere in a
// terminal.
std::string InstallDirOption(const InstallerConfig& config) {
    const std::string& text = config.InstallDir;
    if (text.empty() || text.front() == '/') return text;
    const std::string cwd = platform::CurrentDirectory();
    if (cwd.empty()) return text;
    return platform::JoinPath(cwd, text);
}

void WriteAll(int fd, const std::string& text) { platform::WriteWithoutBrokenPipeSignal(fd, text.data(), text.size()); }

// The shutdown steps after the window (or the attempt to make one): the tracker sends what
// is queued while libcurl still works, then libcurl goes.
void StopServices() {
    morvik::usage::StopTracker();
    curl_global_cleanup();
}

// The installation without a window, on the same controller as the window's. Returns its exit
// code; `endSignal` holds the signal that ended it, if one did.
int RunUnattended(const InstallerConfig& config, std::atomic<int>& endSignal) {
    SilentOptions options;
    options.installDir = InstallDirOption(config);
    options.desktopShortcut = config.DesktopShortcut;
    options.quickLaunch = config.QuickLaunch;
    const bool terminal = platform::IsTerminal(platform::kStandardError);

    int logFd = platform::kStandardError;
    SilentInstall run(
        SettingsOfRun(config), InstallServices::System(), options, terminal,
        [&logFd](const std::string& text) { WriteAll(logFd, text); },
        [](const std::string& text) { WriteAll(platform::kStandardOutput, text); });
    // On a terminal the diagnostic lines scroll above the redrawn progress line.
    platform::StderrRelay relay;
    if (terminal) {
        const int original = relay.Start([&run](const std::string& line) { run.WriteLine(line); });
        if (original >= 0) logFd = original;
    }
    platform::termination_signals::Watch([&run, &endSignal](int signalNumber) {
        int none = 0;
        endSignal.compare_exchange_strong(none, signalNumber);
        run.RequestEnd();
    });
    const int code = run.Run();
    platform::termination_signals::Stop();
    if (const int signalNumber = endSignal.load()) MV_LOG("ended by signal %d\r\n", signalNumber);
    StopServices();
    relay.Stop();
    logFd = platform::kStandardError;
    return code;
}

}  // namespace

SingleInstanceGuard::SingleInstanceGuard()
    : lock_(platform::JoinPath(platform::CacheHome(), "zentravo"), std::string(kPrefix) + kInstanceName) {}

void SingleInstanceGuard::Acquire() {
    switch (lock_.Acquire()) {
        case platform::InstanceLock::Result::kAcquired:
            break;
        case platform::InstanceLock::Result::kHeldElsewhere:
            MV_LOG("another Zentravo installer of this user is running (it holds %s): this one ends\r\n",
                   lock_.Path().c_str());
            break;
        case platform::InstanceLock::Result::kUnavailable:
            MV_LOG("single-instance guard %s cannot be taken: %s\r\n", lock_.Path().c_str(), lock_.Error().c_str());
            break;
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

    // The dynamic loader needs no hardening after start on this platform; children get an
    // allow-listed environment instead (platform::ChildEnvironment).
    platform::InstallCrashHandler(&CrashFilter);

    if (curl_global_init(CURL_GLOBAL_ALL) != 0) {
        config.CurlReady = false;
        morvik::usage::TrackTaskEvent("libcurl初始化失败", 0.0f, "", {{"AB", "IN"}});
    }

    SingleInstanceGuard guard;
    guard.Acquire();
    if (!guard.Held()) return -1;

    // Looked for once, before any transfer: every download and report of the run uses what
    // is found here, and a run without it says so once rather than on every refused transfer.
    if (!platform::SystemTrustStore().Found()) {
        MV_LOG(
            "no trusted certificates found (SSL_CERT_FILE, SSL_CERT_DIR, the distributions' bundle files and "
            "folders): https transfers are refused\r\n");
    }

    // Analytics follows the defaults and the INI file only: the command line comes after. It
    // starts before the window, so that no click of the window's goes unrecorded.
    if (config.IsEnableAppAnalytics) morvik::usage::StartTracker(TrackerInitRecordOf(config));

    ApplyCommandLine();
    morvik::usage::SetReportsEnabled(config.IsEnableAppAnalytics);
    // The first start-up milestone comes only once the guard is held: a second run says
    // why it ends in one line and nothing else.
    MV_LOG("start-up: services ready\r\n");

    if (config.Silent) {
        // No display is needed or opened: the run stays on the terminal.
        std::atomic<int> endSignal{0};
        const int code = RunUnattended(config, endSignal);
        guard.Release();
        const int signalNumber = endSignal.load();
        return signalNumber ? kExitSignalBase + signalNumber : code;
    }

    std::unique_ptr<toolkit::GtkHost> host = toolkit::GtkHost::Create(kProgramName);
    if (!host) {
        std::fprintf(stderr,
                     "zentravo-setup: no display could be opened; the installer needs a graphical session "
                     "(DISPLAY or WAYLAND_DISPLAY), or run it with -silent=true to install from the terminal\n");
        StopServices();
        guard.Release();
        return kExitNoDisplay;
    }
    MV_LOG("start-up: display opened\r\n");

    // Before the window lays out its first text: a desktop without a Chinese font would show
    // boxes.
    ui::PrepareTextFont();
    MV_LOG("start-up: fonts ready\r\n");

    auto window =
        std::make_unique<CMainWnd>(SettingsOfRun(config), MainWndServices::System(), InstallDirOption(config));
    if (!window->Create(*host, kWindowTitle)) {
        std::fprintf(stderr, "zentravo-setup: the installer window could not be made from its skin\n");
        window.reset();
        StopServices();
        guard.Release();
        return kExitNoWindow;
    }

    // A logout, Ctrl+C or a service manager's stop ends the run through the window, so that
    // a running package is asked to end (and has a few seconds for it) and everything below
    // still happens.
    std::atomic<int> endSignal{0};
    CMainWnd* target = window.get();
    platform::termination_signals::Watch([target, &endSignal](int signalNumber) {
        int none = 0;
        endSignal.compare_exchange_strong(none, signalNumber);
        target->PostToWindow([target] { target->RequestEnd(); });
    });

    window->CenterOnWorkArea();
    MV_LOG("start-up: window built\r\n");
    window->ShowModal();
    platform::termination_signals::Stop();
    if (const int signalNumber = endSignal.load()) MV_LOG("ended by signal %d\r\n", signalNumber);

    StopServices();
    window.reset();  // the orchestrator and the network check go with it
    guard.Release();
    const int signalNumber = endSignal.load();
    return signalNumber ? kExitSignalBase + signalNumber : 0;
}
