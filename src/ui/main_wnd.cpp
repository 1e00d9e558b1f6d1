#include "ui/main_wnd.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "analytics/usage_reports.h"
#include "app/debug_log.h"
#include "install/status_codes.h"
#include "platform/clock.h"
#include "platform/disk_space.h"
#include "platform/file_system.h"
#include "platform/processes.h"
#include "platform/shell.h"
#include "platform/text.h"
#include "ui/message_box.h"
#include "ui/page_looks.h"
#include "ui/product_links.h"
#include "ui/sequence_controls.h"
#include "utils/probes.h"

namespace {

using ui::kPageCustom;
using ui::kPageFinished;
using ui::kPageProgress;
using ui::kPageWelcome;

constexpr const char* kMainLayout = "MainWnd.xml";
constexpr const char* kMessageBox1 = "MessageBox1Wnd.xml";
constexpr const char* kMessageBox2 = "MessageBox2Wnd.xml";
constexpr const char* kInstalledPathTip = "InstalledPathTipWnd.xml";
constexpr const char* kNetworkTip = "NetworkTipWnd.xml";
constexpr const char* kExitTip = "ExitTipWnd.xml";

constexpr const char* kBannerImages[] = {"res\\mainWnd\\ab1.png", "res\\mainWnd\\ab2.png", "res\\mainWnd\\ab3.png",
                                         "res\\mainWnd\\bg3.png"};
constexpr const char* kFinishedFillImage = "res\\mainWnd\\installPrg3.png";
// The product's icon in the sizes a desktop asks for (title, taskbar, switcher).
const std::vector<std::string> kIconImages = {"res\\common\\icon16.png", "res\\common\\icon32.png",
                                              "res\\common\\icon48.png", "res\\common\\icon64.png",
                                              "res\\common\\icon128.png", "res\\common\\icon256.png"};
constexpr const char* kProductName = "Zentravo";
constexpr const char* kUninstallerProcessSuffix = "_un_asa.exe";

// A delay from a package's report: a double turned into milliseconds, kept in range.
unsigned DelayFromReport(double value) {
    if (!(value > 0)) return 0;
    if (value >= static_cast<double>(UINT_MAX)) return UINT_MAX;
    return static_cast<unsigned>(value);
}

}  // namespace

MainWndServices MainWndServices::System() {
    MainWndServices s;
    s.isProcessRunning = [](const std::string& name) { return platform::IsProcessRunning(name); };
    s.openUrl = [](const std::string& url) {
        if (!platform::OpenWithDesktop(url)) MV_LOG("cannot open %s\r\n", url.c_str());
    };
    s.startProgram = [](const std::string& program, const std::string& folder) {
        if (!platform::StartDetached(program, folder)) MV_LOG("cannot start %s\r\n", program.c_str());
    };
    s.createFolder = [](const std::string& folder) { return Utils::CreateDirectoryPath(folder); };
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

CMainWnd::CMainWnd(MainWndSettings settings, MainWndServices services)
    : CSkinFrame(SkinSpec::ForLayout(kMainLayout)),
      settings_(std::move(settings)),
      services_(std::move(services)),
      startPage_(ui::kProductHomePage) {}

CMainWnd::~CMainWnd() {
    orchestrator_.reset();
    if (checkNetThread_) {
        checkNetThread_->Join();
        checkNetThread_.reset();
    }
}

// ---------------------------------------------------------------------------------------
// Initialisation

void CMainWnd::InitWindow() {
    CSkinFrame::InitWindow();
    SetIcons(kIconImages);
    BindControls();

    for (const char* name : {"softNameLbl", "bTitleLbl1", "bTitleLbl2", "bTitleLbl3"}) {
        toolkit::Control* label = FindControl(name);
        if (!label) continue;
        label->SetFixedWidth(MeasureText(kProductName, label->GetFont()).cx);
        label->SetText(kProductName);
    }

    orchestrator_ = services_.makeOrchestrator(
        [this](int code, double value, const std::string& text) { PostStageReport(code, value, text); });

    record_ = Utils::ReadInstallRecord();
    if (installDirEdit_) installDirEdit_->SetText(Utils::GetDefaultInstallDir(record_, rights_));
    CenterOnWorkArea();

    // The earlier installation is dealt with once the loop runs, so that its dialogs have
    // a window to stand over.
    if (record_.earlierInstallation) PostToWindow([this] { CheckEarlierInstallation(); });
}

void CMainWnd::BindControls() {
    winCtn_ = FindControl("winCtn");
    Bind(mainTabLt_, "mainTabLt");
    Bind(titleTabLt_, "titleTabLt");
    Bind(defaultInstallBtn_, "defaultInstallBtn");
    Bind(customeBtn_, "customeBtn");
    Bind(treatyCb_, "treatyCb");
    Bind(treatyBtn_, "treatyBtn");
    tipLbl_ = FindControl("tipLbl");
    Bind(backBtn_, "backBtn");
    Bind(installDirEdit_, "installDirEdit");
    Bind(chDirBtn_, "chDirBtn");
    Bind(createDSCb_, "createDSCb");
    Bind(createQSCb_, "createQSCb");
    Bind(customeInstallBtn_, "customeInstallBtn");
    Bind(progressAnLb_, "progressAnLb");
    progressLb_ = FindControl("progressLb");
    Bind(installPrg_, "installPrg");
    Bind(openProduceBtn_, "openProduceBtn");
    titleGrpCtn_ = FindControl("titleGrpCtn");
    Bind(ableftBtn_, "ableftBtn");
    Bind(abrightBtn_, "abrightBtn");
    softNameLbl_ = FindControl("softNameLbl");
    installLogo_ = FindControl("installLogo");
    Bind(finishedLbl_, "finishedLbl");
}

void CMainWnd::CheckEarlierInstallation() {
    if (services_.isProcessRunning(Utils::kProductExecutable)) {
        Ask(kMessageBox1, std::string(kRunningText), std::string(kTipCaption));
        Close(0);
        return;
    }
    const std::optional<int> result = Ask(kInstalledPathTip);
    if (!result) return;
    if (*result == CMessageBoxWnd::kCancel) {  // "打开软件"
        productExePath_ = platform::JoinPath(record_.installPath, Utils::kProductExecutable);
        OpenProduct(record_.installPath);
        Close(0);
    } else if (*result == CMessageBoxWnd::kOk) {  // "安装最新版本"
        StartInstall(record_.installPath, true, true);
    } else {
        Close(0);
    }
}

// ---------------------------------------------------------------------------------------
// Messages and notifications

bool CMainWnd::HandleMessage(toolkit::Message& message) {
    // Nothing closes the window while it installs, except the end of the session.
    if (message.id == toolkit::kMsgClose && CurrentPage() == kPageProgress && !endRequested_) return true;
    return CSkinFrame::HandleMessage(message);
}

bool CMainWnd::HandleCustomMessage(toolkit::Message& message) {
    if (message.id == kMsgStageReport && message.lParam) {
        OnStageReport(*reinterpret_cast<const StageReport*>(message.lParam));
        return true;
    }
    return CSkinFrame::HandleCustomMessage(message);
}

void CMainWnd::PostStageReport(int code, double value, const std::string& text) {
    // The record belongs to the posted task: it is freed after handling, and also when the
    // window has closed before the task runs.
    auto report = std::make_shared<const StageReport>(StageReport{code, value, text});
    PostToWindow([this, report] {
        toolkit::Message message{kMsgStageReport, 0, reinterpret_cast<intptr_t>(report.get())};
        DispatchMessage(message);
    });
}

void CMainWnd::Notify(toolkit::Notification& n) {
    if (n.type == "click") {
        OnClick(n);
    } else if (n.type == "selectchanged") {
        OnSelectChanged(n.sender);
    } else if (n.type == "tabselect") {
        OnTabSelect();
    } else if (n.type == "timer") {
        if (n.sender && n.sender == winCtn_) OnTimer(static_cast<unsigned>(n.wParam));
    } else if (n.type == "install") {
        OnInstallNotify(n.wParam != 0);
    } else if (n.type == "checknet") {
        OnCheckNet(static_cast<int>(n.wParam));
    } else {
        CSkinFrame::Notify(n);
    }
}

void CMainWnd::OnClick(toolkit::Notification& n) {
    toolkit::Control* sender = n.sender;
    if (!sender) return;
    if (sender == defaultInstallBtn_) {
        ClickReport("立即安装");
        if (treatyCb_ && treatyCb_->IsSelected()) {
            StartInstall(Utils::GetDefaultInstallDir(record_, rights_), true, true);
        } else if (tipLbl_) {
            tipLbl_->SetVisible(true);
        }
    } else if (sender == customeBtn_) {
        ClickReport("自定义安装");
        SelectPage(kPageCustom);
        if (customeInstallBtn_) customeInstallBtn_->SetFocus();
    } else if (sender == treatyBtn_) {
        services_.openUrl(ui::kTermsOfUsePage);
    } else if (sender == backBtn_) {
        SelectPage(kPageWelcome);
    } else if (sender == chDirBtn_) {
        if (std::optional<std::string> folder = ChooseFolder(kFolderChooserTitle); folder && installDirEdit_)
            installDirEdit_->SetText(*folder);
    } else if (sender == customeInstallBtn_) {
        ClickReport("自定义安装_立即安装");
        StartInstall(CustomFolderFromEdit(), createDSCb_ && createDSCb_->IsSelected(),
                     createQSCb_ && createQSCb_->IsSelected());
    } else if (sender == openProduceBtn_) {
        ClickReport("立即体验");
        if (startupStyle_ == 2) RunProduct();
        Close(0);
    } else if (sender == ableftBtn_ || sender == abrightBtn_) {
        StepBanner(sender == ableftBtn_ ? -1 : 1);
        StartBannerTimer();
    } else if (sender->GetName() == "closebtn") {
        if (CurrentPage() == kPageFinished) {
            Close(0);
        } else if (std::optional<int> result = Ask(kExitTip); result && *result == CMessageBoxWnd::kOk) {
            Close(0);
        }
    } else {
        CSkinFrame::OnClick(n);
    }
}

void CMainWnd::OnSelectChanged(toolkit::Control* sender) {
    if (!sender) return;
    if (sender == treatyCb_) {
        const bool accepted = treatyCb_->IsSelected();
        if (treatyBtn_) treatyBtn_->Selected(accepted, true);
        if (customeBtn_) customeBtn_->SetEnabled(accepted);
        if (accepted && tipLbl_) tipLbl_->SetVisible(false);
    } else if (sender == treatyBtn_ && treatyCb_) {
        // The link's tick only mirrors the agreement; a click on it opens the terms.
        treatyBtn_->Selected(treatyCb_->IsSelected(), false);
    }
}

void CMainWnd::OnTabSelect() {
    const int page = CurrentPage();
    const ui::PageLooks looks = ui::LooksOfPage(page);
    if (winCtn_) winCtn_->SetBkImage(looks.background);
    if (titleTabLt_ && looks.titlePage) titleTabLt_->SelectItem(*looks.titlePage);
    if (page == kPageWelcome || page == kPageCustom) StopBannerTimer();
    if (page == kPageProgress && progressAnLb_) progressAnLb_->StartSequence();
    if (page == kPageFinished) {
        if (progressAnLb_) progressAnLb_->StopSequence();
        if (finishedLbl_) finishedLbl_->StartSequence();
    }
    if (titleGrpCtn_) titleGrpCtn_->SetVisible(looks.titleButtons);
    if (installLogo_) installLogo_->SetVisible(looks.installLogo);
    if (backBtn_) backBtn_->SetVisible(looks.backButton);
}

void CMainWnd::OnTimer(unsigned id) {
    switch (id) {
        case kBannerTimer:
            StepBanner(1);
            break;
        case kTopShowTimer:
            BringToFront();
            KillTimer(winCtn_, kTopShowTimer);
            break;
        case kFinishCloseTimer:
            KillTimer(winCtn_, kFinishCloseTimer);
            Close(0);
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------------------------------
// Starting an installation

bool CMainWnd::StartInstall(const std::string& folder, bool desktopShortcut, bool quickLaunch) {
    if (services_.isProcessRunning(std::string(kProductName) + kUninstallerProcessSuffix)) {
        Ask(kMessageBox1, std::string(kRunningText), std::string(kTipCaption));
        if (record_.earlierInstallation) Close(0);
        return false;
    }
    if (services_.isProcessRunning(Utils::kProductExecutable)) {
        Ask(kMessageBox1, std::string(kRunningText), std::string(kTipCaption));
        Close(0);
        return false;
    }
    if (customeInstallBtn_) customeInstallBtn_->SetEnabled(false);

    if (!services_.createFolder(folder)) {
        Ask(kMessageBox2, std::string(kInvalidPathText), std::string(kTipCaption));
        SendNotify(winCtn_, "install", 0);
        return false;
    }
    if (services_.freeGiB(folder) < kMinimumFreeGiB) {
        Ask(kMessageBox2, std::string(kLowDiskText), std::string(kTipCaption));
        SendNotify(winCtn_, "install", 0);
        return false;
    }

    installFolder_ = folder;
    InstallOptions options;
    options.downloadUrl = settings_.downloadUrl;
    options.uninstallerPath = Utils::IsKeepOldVersion(record_, folder) ? std::string() : record_.uninstallerPath;
    options.installFolder = folder;
    options.desktopShortcut = desktopShortcut;
    options.quickLaunchShortcut = quickLaunch;
    options.consoleUserAdmin = rights_.consoleUserAdmin;
    options.processAdmin = rights_.processAdmin;
    orchestrator_->SetInstallParam(options);

    if (settings_.isCheckNet) {
        if (checkNetThread_) {
            checkNetThread_->Join();
            checkNetThread_.reset();
        }
        checkNetThread_ = std::make_unique<Utils::Thread>(nullptr, "ABDEF", [this](void*) {
            const int result = services_.checkNetwork();
            SendNotify(winCtn_, "checknet", static_cast<uintptr_t>(static_cast<unsigned>(result)), 0, true);
        });
        checkNetThread_->Resume();
    } else {
        SendNotify(winCtn_, "install", 1, 0, true);
    }
    return true;
}

void CMainWnd::OnCheckNet(int result) {
    if ((static_cast<unsigned>(result) >> 16) != 0) {
        Ask(kMessageBox2, std::string(kPoorNetworkText), std::string(kTipCaption));
        SendNotify(winCtn_, "install", 0);
    } else {
        SendNotify(winCtn_, "install", 1);
    }
}

void CMainWnd::OnInstallNotify(bool begin) {
    if (begin && !endRequested_) {
        if (ableftBtn_) StartBannerTimer();
        savedPage_ = CurrentPage();
        SelectPage(kPageProgress);
        morvik::usage::TrackViewEvent({{"AB", abValue_}});
        orchestrator_->Start();
    }
    if (customeInstallBtn_) customeInstallBtn_->SetEnabled(true);
}

// ---------------------------------------------------------------------------------------
// Reports of the orchestrator

void CMainWnd::OnStageReport(const StageReport& report) {
    switch (report.code) {
        case DL_CODE_START:
            if (!downloaderStartReported_) {
                abValue_ = settings_.abGroup;
                downloaderStartReported_ = true;
                Track("下载器启动");
            }
            downloadStopwatch_.StartAt(services_.tickMs());
            Track("开始下载大包");
            break;
        case DL_CODE_PROGRESS:
            ShowProgress(ui::DownloadPercent(report.value, settings_.downloadScale));
            break;
        case DL_CODE_SUCCESS:
            morvik::usage::TrackTaskEvent("大包下载完毕", downloadStopwatch_.ElapsedSecondsAt(services_.tickMs()), "",
                                          {{"AB", abValue_}});
            break;
        case DL_CODE_FAIL:
            OnDownloadFailure(report);
            break;
        case DL_CODE_MD5_ERROR:
            Utils::ReportFailReason(report.value, report.text, true, abValue_);
            break;
        case IST_CODE_START:
            packageRunning_ = true;
            Utils::WriteInstallIni(installFolder_);
            break;
        case IST_CODE_PROGRESS:
            ShowProgress(installEstimate_.Advance(report.value, settings_.downloadScale));
            break;
        case IST_CODE_SUCCESS:
            packageRunning_ = false;
            OnInstallSuccess();
            break;
        case IST_CODE_FAIL:
            packageRunning_ = false;
            Utils::ReportFailReason(report.value, report.text, false, abValue_);
            if (endRequested_) {
                Close(kCloseByTermination);
                break;
            }
            Ask(kMessageBox2, report.text.empty() ? std::string(kInstallFailedText) : report.text,
                std::string(kTipCaption));
            if (installPrg_ && installPrg_->GetValue() >= 70) {
                if (progressLb_) progressLb_->SetText("正在安装中:0%，请稍候...");
                installPrg_->SetValue(0);
            }
            SelectPage(kPageWelcome);
            break;
        case IST_INFO_INST_PATH:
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
            startupStyle_ = static_cast<int>(report.value);
            break;
        case IST_INFO_TOP_SHOW_DETENTION:
            topShowDelayMs_ = DelayFromReport(report.value);
            break;
        case IST_INFO_FINISH_CLOSE_DETENTION:
            finishCloseDelayMs_ = DelayFromReport(report.value);
            break;
        case IST_INFO_MESSAGE:
            Ask(kMessageBox1, report.text, std::string(kMessageCaption));
            break;
        case UNIST_CODE_PROGRESS:
            uninstallRunning_ = true;
            break;
        case UNIST_CODE_SUCCESS:
            uninstallRunning_ = false;
            // The orchestrator goes on to the download; a run that is ending stops here.
            if (endRequested_) Close(kCloseByTermination);
            break;
        case UNIST_CODE_FAIL:
        case UNIST_CODE_ERROR:
            uninstallRunning_ = false;
            if (endRequested_) {
                Close(kCloseByTermination);
                break;
            }
            Ask(kMessageBox1, std::string(kRunningText), std::string(kTipCaption));
            SelectPage(savedPage_);
            if (record_.earlierInstallation) Close(0);
            break;
        default:
            break;
    }
}

void CMainWnd::OnDownloadFailure(const StageReport& report) {
    Utils::ReportDownloadFailReason(report.value, report.text,
                                    orchestrator_ ? orchestrator_->DownloadedPackagePath() : std::string(), abValue_);
    const std::optional<int> result = Ask(kNetworkTip);
    if (!result) {
        Close(kCloseByTermination);
        return;
    }
    if (*result == CMessageBoxWnd::kCancel) {  // "稍后再试"
        if (record_.earlierInstallation) Close(0);
    } else if (*result == CMessageBoxWnd::kOk) {  // "重新安装"
        RestartFromSavedPage();
    }
    SelectPage(savedPage_);
}

void CMainWnd::RestartFromSavedPage() {
    if (savedPage_ == kPageWelcome) {
        StartInstall(Utils::GetDefaultInstallDir(record_, rights_), true, true);
    } else if (savedPage_ == kPageCustom) {
        StartInstall(CustomFolderFromEdit(), createDSCb_ && createDSCb_->IsSelected(),
                     createQSCb_ && createQSCb_->IsSelected());
    }
}

void CMainWnd::OnInstallSuccess() {
    Track("安装成功");
    if (installPrg_) {
        installPrg_->SetValue(100);
        if (auto resources = GetResources(); resources && resources->Read(kFinishedFillImage)) {
            installPrg_->SetForeImage(kFinishedFillImage);
            installPrg_->Invalidate();
        }
    }
    StopBannerTimer();
    if (softNameLbl_) {
        softNameLbl_->SetText(kProductName);
        softNameLbl_->SetVisible(true);
    }
    SelectPage(kPageFinished);
    Utils::WriteInstallRecord(installFolder_, uninstallerPath_);
    Utils::WriteInstallIni(installFolder_);
    if (endRequested_) {
        // The installation is recorded; the session is ending, so nothing is started.
        Close(kCloseByTermination);
        return;
    }
    if (startupStyle_ == 1) RunProduct();
    if (topShowDelayMs_ != 0) SetTimer(winCtn_, kTopShowTimer, topShowDelayMs_);
    if (finishCloseDelayMs_ != 0) SetTimer(winCtn_, kFinishCloseTimer, finishCloseDelayMs_);
}

void CMainWnd::RunProduct() {
    if (platform::CountChars(startPage_) > 5) services_.openUrl(startPage_);
    if (platform::FileExists(productExePath_)) {
        ui::PumpMessages(this);
        OpenProduct("");
    }
}

void CMainWnd::OpenProduct(const std::string& workingFolder) { services_.startProgram(productExePath_, workingFolder); }

// ---------------------------------------------------------------------------------------
// The end of the session

void CMainWnd::RequestEnd() {
    if (endRequested_ || IsClosed()) return;
    endRequested_ = true;
    MV_LOG("the session ends; %s\r\n", ChildRunning() ? "waiting for the running step" : "closing");
    CloseModalWindows(toolkit::kCloseBySystem);
    // A package or an uninstaller cut off half-way leaves a broken installation; its
    // verdict closes the window instead (see OnStageReport).
    if (!ChildRunning()) Close(kCloseByTermination);
}

// ---------------------------------------------------------------------------------------
// Helpers

std::optional<int> CMainWnd::Ask(const std::string& layout, const std::optional<std::string>& text,
                                 const std::optional<std::string>& caption) {
    if (endRequested_) return std::nullopt;
    const int result = ShowMessageBox(this, layout, text, caption);
    if (endRequested_) return std::nullopt;
    return result;
}

int CMainWnd::CurrentPage() const { return mainTabLt_ ? mainTabLt_->GetCurSel() : -1; }

void CMainWnd::SelectPage(int page) {
    if (mainTabLt_) mainTabLt_->SelectItem(page);
}

void CMainWnd::ShowProgress(int percent) {
    const std::string format = progressLb_ ? progressLb_->GetUserData() : std::string();
    const double seconds = downloadStopwatch_.ElapsedSecondsAt(services_.tickMs());
    if (progressLb_) progressLb_->SetText(ui::ProgressText(format, percent, seconds));
    if (installPrg_) installPrg_->SetValue(percent);
}

void CMainWnd::StartBannerTimer() {
    if (winCtn_) SetTimer(winCtn_, kBannerTimer, kBannerPeriodMs);
}

void CMainWnd::StopBannerTimer() {
    if (winCtn_) KillTimer(winCtn_, kBannerTimer);
}

void CMainWnd::StepBanner(int direction) {
    bannerCounter_ += direction;
    const int index = ((bannerCounter_ % 4) + 4) % 4;
    if (winCtn_) winCtn_->SetBkImage(kBannerImages[index]);
}

void CMainWnd::Track(const char* what) { morvik::usage::TrackTaskEvent(what, 0.0f, "", {{"AB", abValue_}}); }

void CMainWnd::ClickReport(const std::string& buttonText) {
    morvik::usage::TrackClickEvent(buttonText, {{"AB", abValue_}});
}

std::string CMainWnd::CustomFolderFromEdit() {
    const std::string defaultDir = Utils::GetDefaultInstallDir(record_, rights_);
    return Utils::GetCustomInstallDir(defaultDir, installDirEdit_ ? installDirEdit_->GetText() : std::string());
}

namespace ui {

bool PumpMessages(toolkit::SkinWindowBase* window) {
    if (!window || window->IsClosed()) return false;
    window->PumpMessages(100);
    return !window->IsClosed();
}

}  // namespace ui
