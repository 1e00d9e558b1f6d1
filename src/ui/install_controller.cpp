/*
 * Runs one installer session on a single sequence. It refuses to start while the product or its
 * uninstaller runs, checks the folder and free space, hands the options to the orchestrator and
 * starts it, optionally after a network probe on a worker thread. The orchestrator's stage reports
 * are posted to the front-end and handled in OnStageReport, which updates progress, stores what
 * the package reports and turns failures into questions. Every question goes through Ask, which
 * gives no answer once an end is requested. Initialise must run first: StartInstall dereferences
 * the orchestrator it creates.
 */
#include "ui/install_controller.h"
#include "base/sequence_checker.h"

#include <climits>

#include "analytics/usage_reports.h"
#include "base/debug_log.h"
#include "download/downloader.h"
#include "install/status_codes.h"
#include "platform/clock.h"
#include "platform/disk_space.h"
#include "platform/file_system.h"
#include "platform/processes.h"
#include "platform/shell.h"
#include "platform/text.h"
#include "ui/failure_reports.h"
#include "ui/page_looks.h"
#include "ui/product_links.h"
#include "utils/probes.h"

namespace {

constexpr const char* kProductName = "Zentravo";
// Appended to kProductName to form the uninstaller process name that StartInstall checks for.
constexpr const char* kUninstallerProcessSuffix = "_un_asa.exe";

// A delay from a package's report: a double turned into milliseconds, kept in range.
unsigned DelayFromReport(double value) {
    // The negated test also catches NaN, so NaN and non-positive values give 0. Values at or above
    // UINT_MAX saturate, and others drop their fraction, so 1500.9 gives 1500.
    if (!(value > 0)) return 0;
    if (value >= static_cast<double>(UINT_MAX)) return UINT_MAX;
    return static_cast<unsigned>(value);
}

}  // namespace

// Each service is a callable, so a controller can be built with other implementations of the same
// members.
InstallServices InstallServices::System() {
    InstallServices s;
    s.isProcessRunning = [](const std::string& name) { return platform::IsProcessRunning(name); };
    s.openUrl = [](const std::string& url) {
        if (!platform::OpenWithDesktop(url)) MV_LOG("cannot open %s\r\n", url.c_str());
    };
    s.startProgram = [](const std::string& program, const std::string& folder) {
        if (!platform::StartDetached(program, folder)) MV_LOG("cannot start %s\r\n", program.c_str());
    };
    s.createFolder = [](const std::string& folder) { return Utils::CreateDirectoryPath(folder); };
    // Gives 0 GiB when the folder has no mount point or the query fails, so StartInstall treats
    // the folder as short of space.
    s.freeGiB = [](const std::string& folder) {
        Utils::HardDiskManager disk;
        const std::string drive = platform::MountPointOf(folder);
        if (drive.empty() || !disk.CheckFreeSpace(drive)) return 0.0;
        return static_cast<double>(disk.FreeBytesAvailable()) / 1073741824.0;
    };
    s.checkNetwork = [] { return Utils::CheckNetwork(); };
    s.tickMs = [] { return platform::TickCountMs(); };
    s.makeOrchestrator = [](DownloadCallback callback) {
        return std::make_unique<CDownloadInstaller>(std::move(callback));
    };
    return s;
}

InstallController::InstallController(InstallFrontend& frontend, InstallSettings settings, InstallServices services)
    : frontend_(frontend),
      settings_(std::move(settings)),
      services_(std::move(services)),
      startPage_(ui::kProductHomePage) {}

// The worker thread's task captures this and posts back to the controller, so it is joined before
// the controller goes.
InstallController::~InstallController() {
    orchestrator_.reset();
    if (checkNetThread_) {
        checkNetThread_->Join();
        checkNetThread_.reset();
    }
    // Pairs with ClaimInstallRecordForThisThread in Initialise.
    Utils::ReleaseInstallRecordThread();
}

void InstallController::Initialise() {
    ZENTRAVO_CHECK_SEQUENCE(sequence_);
    // The callback only posts the report, so every state change happens later on the controller's
    // sequence.
    orchestrator_ = services_.makeOrchestrator(
        [this](int code, double value, const std::string& text) { PostStageReport(code, value, text); });
    Utils::ClaimInstallRecordForThisThread();
    // Read once; earlierInstallation and the recorded paths come from this copy for the rest of
    // the session.
    record_ = Utils::ReadInstallRecord();
}

void InstallController::CheckEarlierInstallation() {
    ZENTRAVO_CHECK_SEQUENCE(sequence_);
    if (services_.isProcessRunning(Utils::kProductExecutable)) {
        Ask(Prompt::ProductRunning, kMessageBox1, std::string(kRunningText), std::string(kTipCaption));
        frontend_.Close(0);
        return;
    }
    const std::optional<int> result = Ask(Prompt::UpdateOffer, kInstalledPathTip);
    // No answer means the session is ending, so nothing more is done.
    if (!result) return;
    // In this dialog the cancel button offers to open the software, so the recorded installation
    // is started from its own folder.
    if (*result == kAnswerCancel) {  // "打开软件"
        productExePath_ = platform::JoinPath(record_.installPath, Utils::kProductExecutable);
        OpenProduct(record_.installPath);
        frontend_.Close(0);
    } else if (*result == kAnswerOk) {  // "安装最新版本"
        // Reinstalls into the recorded folder with both shortcuts.
        StartInstall(record_.installPath, true, true);
    } else {
        frontend_.Close(0);
    }
}

std::string InstallController::DefaultInstallDir() { return Utils::GetDefaultInstallDir(record_, rights_); }

std::string InstallController::CustomInstallDir(const std::string& text) {
    return Utils::GetCustomInstallDir(DefaultInstallDir(), text);
}

// ---------------------------------------------------------------------------------------
// Starting an installation

bool InstallController::StartInstall(const std::string& folder, bool desktopShortcut, bool quickLaunch) {
    ZENTRAVO_CHECK_SEQUENCE(sequence_);
    // A running uninstaller blocks the install. Only a run that found an earlier installation
    // closes the window; other runs stay on their page.
    if (services_.isProcessRunning(std::string(kProductName) + kUninstallerProcessSuffix)) {
        Ask(Prompt::ProductRunning, kMessageBox1, std::string(kRunningText), std::string(kTipCaption));
        if (record_.earlierInstallation) frontend_.Close(0);
        return false;
    }
    if (services_.isProcessRunning(Utils::kProductExecutable)) {
        Ask(Prompt::ProductRunning, kMessageBox1, std::string(kRunningText), std::string(kTipCaption));
        frontend_.Close(0);
        return false;
    }
    // From here on, every outcome re-enables the install control through OnInstallNotify, either
    // directly or after the posted probe.
    frontend_.SetInstallEnabled(false);

    // Short-circuit evaluation means the folder is created only for an acceptable name.
    if (!Utils::IsAcceptableFolderName(folder) || !services_.createFolder(folder)) {
        Ask(Prompt::InvalidFolder, kMessageBox2, std::string(kInvalidPathText), std::string(kTipCaption));
        OnInstallNotify(false);
        return false;
    }
    if (services_.freeGiB(folder) < kMinimumFreeGiB) {
        Ask(Prompt::LowDiskSpace, kMessageBox2, std::string(kLowDiskText), std::string(kTipCaption));
        OnInstallNotify(false);
        return false;
    }

    // Used for the ini and the install record. The package may replace it with IST_INFO_INST_PATH.
    installFolder_ = folder;
    InstallOptions options;
    options.downloadUrl = settings_.downloadUrl;
    options.downloadType = settings_.downloadType;
    options.packageArguments = settings_.packageArguments;
    options.downloadTuning.curlReady = settings_.curlReady;
    // An empty uninstaller path is passed when IsKeepOldVersion holds for this folder; otherwise
    // the recorded one is passed.
    options.uninstallerPath = Utils::IsKeepOldVersion(record_, folder) ? std::string() : record_.uninstallerPath;
    options.installFolder = folder;
    options.desktopShortcut = desktopShortcut;
    options.quickLaunchShortcut = quickLaunch;
    options.consoleUserAdmin = rights_.consoleUserAdmin;
    options.processAdmin = rights_.processAdmin;
    orchestrator_->SetInstallParam(options);

    if (settings_.isCheckNet) {
        // A probe thread from an earlier attempt is joined before it is replaced. This keeps at
        // most one probe alive, and its captured this stays valid.
        if (checkNetThread_) {
            checkNetThread_->Join();
            checkNetThread_.reset();
        }
        // The probe runs off the controller's sequence and posts its result back, so OnCheckNet
        // runs on the sequence.
        checkNetThread_ = std::make_unique<Utils::Thread>(nullptr, "ABDEF", [this](void*) {
            const int result = services_.checkNetwork();
            frontend_.Post([this, result] { OnCheckNet(result); });
        });
        checkNetThread_->Resume();
    } else {
        // Posted rather than called, so the start happens after StartInstall returns, the same as
        // after a probe.
        frontend_.Post([this] { OnInstallNotify(true); });
    }
    return true;
}

void InstallController::OnCheckNet(int result) {
    ZENTRAVO_CHECK_SEQUENCE(sequence_);
    // Any bit in the upper 16 bits counts as a poor network. For example, 0x00010000 asks the
    // question, while 0x0000FFFF goes ahead.
    if ((static_cast<unsigned>(result) >> 16) != 0) {
        Ask(Prompt::PoorNetwork, kMessageBox2, std::string(kPoorNetworkText), std::string(kTipCaption));
        OnInstallNotify(false);
    } else {
        OnInstallNotify(true);
    }
}

void InstallController::OnInstallNotify(bool begin) {
    ZENTRAVO_CHECK_SEQUENCE(sequence_);
    // An end requested while waiting prevents the start. The install control is re-enabled in
    // either case.
    if (begin && !endRequested_) {
        frontend_.InstallationBegins();
        // Remembered so that failures can return to this page and RestartFromSavedPage knows which
        // options to reuse.
        savedPage_ = frontend_.CurrentPage();
        frontend_.SelectPage(ui::kPageProgress);
        orchestrator_->Start();
    }
    frontend_.SetInstallEnabled(true);
}

// ---------------------------------------------------------------------------------------
// Reports of the orchestrator

void InstallController::PostStageReport(int code, double value, const std::string& text) {
    // The record belongs to the posted task: it is freed after handling, and also when the
    // front-end has closed before the task runs.
    auto report = std::make_shared<const StageReport>(StageReport{code, value, text});
    frontend_.Post([this, report] { OnStageReport(*report); });
}

void InstallController::OnStageReport(const StageReport& report) {
    ZENTRAVO_CHECK_SEQUENCE(sequence_);
    switch (report.code) {
        case DL_CODE_START:
            // The launcher event and AB group are taken once per controller. Each retried download
            // still reports its start and restarts the stopwatch.
            if (!downloaderStartReported_) {
                abValue_ = settings_.abGroup;
                downloaderStartReported_ = true;
                Track("下载器启动");
            }
            downloadStopwatch_.StartAt(services_.tickMs());
            Track("开始下载大包");
            frontend_.StageBegins(InstallStage::Downloading);
            break;
        case DL_CODE_PROGRESS:
            ShowProgress(InstallStage::Downloading, ui::DownloadPercent(report.value, settings_.downloadScale),
                         report.value);
            break;
        case DL_CODE_SUCCESS:
            // The elapsed time is measured from the latest DL_CODE_START.
            morvik::usage::TrackTaskEvent("大包下载完毕", downloadStopwatch_.ElapsedSecondsAt(services_.tickMs()), "",
                                          {{"AB", abValue_}});
            break;
        case DL_CODE_FAIL:
            OnDownloadFailure(report);
            break;
        case DL_CODE_MD5_ERROR:
            // A checksum mismatch is only reported, as a download failure; no question is asked.
            Utils::ReportFailReason(report.value, report.text, true, abValue_);
            break;
        case IST_CODE_START:
            // Set while the package runs and cleared by its success or failure report.
            packageRunning_ = true;
            // The ini is written when the package starts and again after success.
            Utils::WriteInstallIni(installFolder_);
            frontend_.StageBegins(InstallStage::Installing);
            break;
        case IST_CODE_PROGRESS:
            ShowProgress(InstallStage::Installing, installEstimate_.Advance(report.value, settings_.downloadScale),
                         report.value);
            break;
        case IST_CODE_SUCCESS:
            packageRunning_ = false;
            OnInstallSuccess();
            break;
        case IST_CODE_FAIL:
            packageRunning_ = false;
            OnInstallFailure(report);
            break;
        case IST_INFO_INST_PATH:
            // These information reports only store values used later: the folder and uninstaller
            // go into the install record, and the executable and start page are used by
            // RunProduct.
            installFolder_ = report.text;
            break;
        case IST_INFO_EXE_PATH:
            productExePath_ = report.text;
            break;
        case IST_INFO_UNINST_EP:
            uninstallerPath_ = report.text;
            break;
        case IST_INFO_START_URL:
            startPage_ = report.text;
            break;
        case IST_INFO_STARTUP_STYLE:
            // Only style 1 starts the product after success.
            startupStyle_ = static_cast<int>(report.value);
            break;
        case IST_INFO_TOP_SHOW_DETENTION:
            topShowDelayMs_ = DelayFromReport(report.value);
            break;
        case IST_INFO_FINISH_CLOSE_DETENTION:
            finishCloseDelayMs_ = DelayFromReport(report.value);
            break;
        case IST_INFO_MESSAGE:
            Ask(Prompt::PackageMessage, kMessageBox1, report.text, std::string(kMessageCaption));
            break;
        case UNIST_CODE_PROGRESS:
            // Only the first progress report of a removal announces the stage.
            if (!uninstallRunning_) frontend_.StageBegins(InstallStage::Removing);
            uninstallRunning_ = true;
            break;
        case UNIST_CODE_SUCCESS:
            uninstallRunning_ = false;
            // The orchestrator goes on to the download; a run that is ending stops here.
            if (endRequested_) frontend_.Close(kCloseByTermination);
            break;
        case UNIST_CODE_FAIL:
        case UNIST_CODE_ERROR:
            uninstallRunning_ = false;
            if (endRequested_) {
                frontend_.Close(kCloseByTermination);
                break;
            }
            // A running product is the reason a person can act on; otherwise the uninstaller's
            // own words, or that the removal failed.
            Ask(Prompt::RemovalFailed, kMessageBox1,
                services_.isProcessRunning(Utils::kProductExecutable) ? std::string(kRunningText)
                : report.text.empty()                                 ? std::string(kUninstallFailText)
                                                                      : report.text,
                std::string(kTipCaption));
            // Returns to the page the install started from; a run that found an earlier
            // installation then closes.
            frontend_.SelectPage(savedPage_);
            if (record_.earlierInstallation) frontend_.Close(0);
            break;
        default:
            break;
    }
}

void InstallController::OnDownloadFailure(const StageReport& report) {
    // Sent before any question, so it is sent even when the session is ending.
    Utils::ReportDownloadFailReason(report.value, report.text, DownloadedPackagePath(), abValue_);
    // Both the status and the exact text must match for the untrusted-package dialog.
    if (static_cast<int>(report.value) == kUntrustedPackageStatus && report.text == kUntrustedPackageText) {
        // Trying again over the same path gives the same answer: say why and go back.
        if (!Ask(Prompt::UntrustedPackage, kMessageBox2, report.text, std::string(kTipCaption))) {
            frontend_.Close(kCloseByTermination);
            return;
        }
        frontend_.SelectPage(savedPage_);
        return;
    }
    // Trying again changes nothing until the person frees space or picks another folder.
    if (report.text == kDiskFullText || report.text == kFolderNotWritableText) {
        const Prompt prompt = report.text == kDiskFullText ? Prompt::DiskFull : Prompt::FolderNotWritable;
        // No answer means an end was requested.
        if (!Ask(prompt, kMessageBox2, report.text, std::string(kTipCaption))) {
            frontend_.Close(kCloseByTermination);
            return;
        }
        frontend_.SelectPage(savedPage_);
        return;
    }
    // The window has one dialog for both; an unattended run says which it was.
    const Prompt prompt =
        static_cast<int>(report.value) == kProxyAuthenticationStatus ? Prompt::ProxyRefused : Prompt::DownloadFailed;
    const std::optional<int> result = Ask(prompt, kNetworkTip);
    if (!result) {
        frontend_.Close(kCloseByTermination);
        return;
    }
    if (*result == kAnswerCancel) {  // "稍后再试"
        if (record_.earlierInstallation) frontend_.Close(0);
    } else if (*result == kAnswerOk) {  // "重新安装"
        // RestartFromSavedPage may post a start. The saved page is selected first below, and the
        // posted OnInstallNotify then moves to the progress page.
        RestartFromSavedPage();
    }
    frontend_.SelectPage(savedPage_);
}

void InstallController::OnInstallFailure(const StageReport& report) {
    // The failure is reported before the end check, so it is sent even for a session that is
    // ending.
    Utils::ReportFailReason(report.value, report.text, false, abValue_);
    if (endRequested_) {
        frontend_.Close(kCloseByTermination);
        return;
    }
    Ask(Prompt::InstallFailed, kMessageBox2, report.text.empty() ? std::string(kInstallFailedText) : report.text,
        std::string(kTipCaption));
    // A bar at 70 percent or more is cleared. A lower bar is left to be overwritten by the next
    // attempt.
    if (shownPercent_ >= 70) {
        shownPercent_ = 0;
        frontend_.ResetProgress();
    }
    // Unlike a download failure, an install failure always returns to the welcome page.
    frontend_.SelectPage(ui::kPageWelcome);
}

void InstallController::RestartFromSavedPage() {
    // Only the welcome and custom pages can restart; any other saved page does nothing.
    if (savedPage_ == ui::kPageWelcome) {
        StartInstall(DefaultInstallDir(), true, true);
    } else if (savedPage_ == ui::kPageCustom) {
        // The custom page's current entries are reread, so edits made since the failure are used.
        const CustomChoice choice = frontend_.CurrentCustomChoice();
        StartInstall(CustomInstallDir(choice.folderText), choice.desktopShortcut, choice.quickLaunch);
    }
}

void InstallController::OnInstallSuccess() {
    Track("安装成功");
    shownPercent_ = 100;
    frontend_.ShowInstalled();
    frontend_.SelectPage(ui::kPageFinished);
    // Recorded before the end check, so a session that is ending still keeps the installation on
    // record.
    Utils::WriteInstallRecord(installFolder_, uninstallerPath_);
    Utils::WriteInstallIni(installFolder_);
    installationRecorded_ = true;
    if (endRequested_) {
        // The installation is recorded; the session is ending, so nothing is started.
        frontend_.Close(kCloseByTermination);
        return;
    }
    if (startupStyle_ == 1) RunProduct();
    frontend_.AfterSuccess(topShowDelayMs_, finishCloseDelayMs_);
}

void InstallController::RunProduct() {
    ZENTRAVO_CHECK_SEQUENCE(sequence_);
    // Nothing starts if the front-end declines.
    if (!frontend_.StartsProduct()) return;
    // A start page of five characters or fewer, including an empty one, is not opened.
    if (platform::CountChars(startPage_) > 5) services_.openUrl(startPage_);
    if (platform::FileExists(productExePath_)) {
        frontend_.BeforeProductStart();
        // Starts with an empty working folder, unlike the update offer, which passes the install
        // folder.
        OpenProduct("");
    }
}

void InstallController::OpenProduct(const std::string& workingFolder) {
    services_.startProgram(productExePath_, workingFolder);
}

// ---------------------------------------------------------------------------------------
// The end of the session

void InstallController::RequestEnd() {
    ZENTRAVO_CHECK_SEQUENCE(sequence_);
    // A second request does nothing.
    if (endRequested_) return;
    endRequested_ = true;
    MV_LOG("the session ends; %s\r\n", ChildRunning() ? "waiting for the running step" : "closing");
    frontend_.CloseQuestions();
    // A download under way stops as the front-end closes; what it has is kept for the next
    // run. A running package or uninstaller (or one about to start) is asked to end and has a
    // few seconds for it: the session (a logout, a service manager) will not wait longer.
    if (orchestrator_) {
        orchestrator_->KeepPartialDownload();
        orchestrator_->StopChildren();
    }
    // The verdict of a running child, its own or the failure of one that was ended, closes
    // the front-end instead (see OnStageReport), after an installation it reported is recorded.
    if (!ChildRunning()) frontend_.Close(kCloseByTermination);
}

// ---------------------------------------------------------------------------------------
// Helpers

std::string InstallController::DownloadedPackagePath() const {
    // Empty when there is no orchestrator, for example before Initialise.
    return orchestrator_ ? orchestrator_->DownloadedPackagePath() : std::string();
}

std::optional<int> InstallController::Ask(Prompt prompt, const std::string& layout,
                                          const std::optional<std::string>& text,
                                          const std::optional<std::string>& caption) {
    // Checked on both sides of the question. Once an end is requested, no question is shown and
    // any answer is dropped, so callers treat no answer as the session ending.
    if (endRequested_) return std::nullopt;
    const std::optional<int> result = frontend_.Ask(Question{prompt, layout, text, caption});
    if (endRequested_) return std::nullopt;
    return result;
}

void InstallController::ShowProgress(InstallStage stage, int percent, double fraction) {
    // Kept so that OnInstallFailure can decide whether to reset the bar.
    shownPercent_ = percent;
    frontend_.ShowProgress(
        ProgressReport{stage, percent, fraction, downloadStopwatch_.ElapsedSecondsAt(services_.tickMs())});
}

// Every event carries the AB group, which is empty until the first DL_CODE_START.
void InstallController::Track(const char* what) { morvik::usage::TrackTaskEvent(what, 0.0f, "", {{"AB", abValue_}}); }
