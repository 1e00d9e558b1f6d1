#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "install/download_installer.h"
#include "ui/install_progress.h"
#include "ui/skin_frame.h"
#include "utils/install_record.h"
#include "utils/system_places.h"
#include "utils/thread.h"

class CSequenceLabelUI;

// One report of the orchestrator on its way from a worker thread to the window.
struct StageReport {
    int code = 0;
    double value = 0.0;
    std::string text;
};

// The settings the window works with, copied from the settings record by the entry point.
struct MainWndSettings {
    std::string downloadUrl;
    bool isCheckNet = false;
    double downloadScale = 0.7;
    std::string abGroup = "IN";
};

// What the window asks of the system. The defaults are the real services; tests replace
// the ones that would touch the machine.
struct MainWndServices {
    std::function<bool(const std::string& executableName)> isProcessRunning;
    // Opens a web address (maximised where the desktop can).
    std::function<void(const std::string& url)> openUrl;
    // Starts a program, detached, in a working folder (empty: the installer's own).
    std::function<void(const std::string& program, const std::string& workingFolder)> startProgram;
    // Creates the install folder with every missing parent; false when it cannot.
    std::function<bool(const std::string& folder)> createFolder;
    // GiB available to the user on the volume of a folder; 0 when it cannot be asked.
    std::function<double(const std::string& folder)> freeGiB;
    // The network probe's result (see Utils::CheckNetwork); runs on the network-check thread.
    std::function<int()> checkNetwork;
    // The tick counter the download stopwatch reads.
    std::function<uint32_t()> tickMs;
    // Makes the orchestrator for the window's callback.
    std::function<std::unique_ptr<CDownloadInstaller>(DownloadCallback)> makeOrchestrator;

    // The real services.
    static MainWndServices System();
};

// The installer's main window and the owner of the whole run: four pages (welcome, custom
// install, progress, finished), the checks before an installation, the orchestrator, and
// the reactions to its reports. Everything here runs on the window's thread; workers reach
// it only through posted stage reports and the queued "checknet" notification.
class CMainWnd : public CSkinFrame {
public:
    // The private message that carries a StageReport (lParam) to the window.
    static constexpr unsigned kMsgStageReport = toolkit::kMsgUser + 1000;
    // The timers of the root control.
    static constexpr unsigned kBannerTimer = 4396;
    static constexpr unsigned kTopShowTimer = 10;
    static constexpr unsigned kFinishCloseTimer = 11;
    static constexpr unsigned kBannerPeriodMs = 10000;
    // The close code of a run ended by a termination signal.
    static constexpr int kCloseByTermination = -2;
    static constexpr double kMinimumFreeGiB = 1.0;

    static constexpr const char* kRunningText = "安装程序检测到Zentravo\r\n正在运行，请退出程序后再安装";
    static constexpr const char* kTipCaption = "温馨提示";
    static constexpr const char* kInvalidPathText = "无效路径";
    static constexpr const char* kLowDiskText = "当前磁盘剩余空间低于1GB，请修改安装路径";
    static constexpr const char* kPoorNetworkText = "当前网络环境较差，请在网络通畅时进行安装";
    static constexpr const char* kInstallFailedText = "安装失败";
    static constexpr const char* kMessageCaption = "消息";
    static constexpr const char* kFolderChooserTitle = "选择一个文件夹";

    CMainWnd(MainWndSettings settings, MainWndServices services);
    // Destroys the orchestrator (which waits for its workers), then waits for the
    // network-check thread.
    ~CMainWnd() override;

    void InitWindow() override;
    bool HandleMessage(toolkit::Message& message) override;
    bool HandleCustomMessage(toolkit::Message& message) override;
    void Notify(toolkit::Notification& notification) override;
    void OnClick(toolkit::Notification& notification) override;

    // The orchestrator's callback: copies the report and posts it to the window. Any thread.
    void PostStageReport(int code, double value, const std::string& text);
    void OnStageReport(const StageReport& report);

    // Checks, then hands the installation to the orchestrator; true when it was handed over.
    bool StartInstall(const std::string& folder, bool desktopShortcut, bool quickLaunch);
    void OnInstallNotify(bool begin);
    void OnCheckNet(int result);
    void RunProduct();
    void StepBanner(int direction);

    // A termination signal: dialogs close, a running package or uninstaller is left to
    // finish (its verdict is still handled and recorded), then the window closes. Window
    // thread.
    void RequestEnd();
    bool EndRequested() const { return endRequested_; }

    // State, for tests and the entry point.
    int CurrentPage() const;
    const std::string& InstallFolder() const { return installFolder_; }
    const std::string& ProductExePath() const { return productExePath_; }
    const std::string& UninstallerPath() const { return uninstallerPath_; }
    const std::string& StartPageAddress() const { return startPage_; }
    int StartupStyle() const { return startupStyle_; }
    unsigned TopShowDelayMs() const { return topShowDelayMs_; }
    unsigned FinishCloseDelayMs() const { return finishCloseDelayMs_; }
    int SavedPage() const { return savedPage_; }
    const std::string& AbValue() const { return abValue_; }
    int BannerCounter() const { return bannerCounter_; }
    const Utils::InstallRecord& Record() const { return record_; }
    CDownloadInstaller* Orchestrator() const { return orchestrator_.get(); }

private:
    template <class T>
    T* Bind(T*& slot, const char* name) {
        slot = Find<T>(name);
        return slot;
    }
    void BindControls();
    void CheckEarlierInstallation();
    // Shows a dialog unless the run is ending; nullopt when it was not shown or was closed
    // because the run is ending (the caller then does nothing more).
    std::optional<int> Ask(const std::string& layout, const std::optional<std::string>& text = std::nullopt,
                           const std::optional<std::string>& caption = std::nullopt);
    void OnSelectChanged(toolkit::Control* sender);
    void OnTabSelect();
    void OnTimer(unsigned id);
    void OnDownloadFailure(const StageReport& report);
    void OnInstallSuccess();
    void ShowProgress(int percent);
    void SelectPage(int page);
    void StartBannerTimer();
    void StopBannerTimer();
    void OpenProduct(const std::string& workingFolder);
    void RestartFromSavedPage();
    void Track(const char* what);
    void ClickReport(const std::string& buttonText);
    std::string CustomFolderFromEdit();
    bool ChildRunning() const { return uninstallRunning_ || packageRunning_; }

    MainWndSettings settings_;
    MainWndServices services_;

    // Bound controls; any may be absent.
    toolkit::Control* winCtn_ = nullptr;
    toolkit::TabLayout* mainTabLt_ = nullptr;
    toolkit::TabLayout* titleTabLt_ = nullptr;
    toolkit::Button* defaultInstallBtn_ = nullptr;
    toolkit::Button* customeBtn_ = nullptr;
    toolkit::CheckBox* treatyCb_ = nullptr;
    toolkit::CheckBox* treatyBtn_ = nullptr;
    toolkit::Control* tipLbl_ = nullptr;
    toolkit::Button* backBtn_ = nullptr;
    toolkit::Edit* installDirEdit_ = nullptr;
    toolkit::Button* chDirBtn_ = nullptr;
    toolkit::CheckBox* createDSCb_ = nullptr;
    toolkit::CheckBox* createQSCb_ = nullptr;
    toolkit::Button* customeInstallBtn_ = nullptr;
    CSequenceLabelUI* progressAnLb_ = nullptr;
    toolkit::Control* progressLb_ = nullptr;
    toolkit::Progress* installPrg_ = nullptr;
    toolkit::Button* openProduceBtn_ = nullptr;
    toolkit::Control* titleGrpCtn_ = nullptr;
    toolkit::Button* ableftBtn_ = nullptr;
    toolkit::Button* abrightBtn_ = nullptr;
    toolkit::Control* softNameLbl_ = nullptr;
    toolkit::Control* installLogo_ = nullptr;
    CSequenceLabelUI* finishedLbl_ = nullptr;

    Utils::InstallRecord record_;
    Utils::RightsFlags rights_;
    std::string installFolder_;
    std::string productExePath_;
    std::string uninstallerPath_;
    std::string startPage_;
    int startupStyle_ = 0;
    unsigned topShowDelayMs_ = 3000;
    unsigned finishCloseDelayMs_ = 4294967295u;
    std::unique_ptr<CDownloadInstaller> orchestrator_;
    std::unique_ptr<Utils::Thread> checkNetThread_;
    int savedPage_ = 0;
    Utils::TickTimer downloadStopwatch_;
    ui::InstallEstimate installEstimate_;
    std::string abValue_ = "IN";
    bool downloaderStartReported_ = false;
    int bannerCounter_ = 127;

    bool endRequested_ = false;
    bool uninstallRunning_ = false;
    bool packageRunning_ = false;
};

namespace ui {
// Keeps the window's loop running for at least 100 ms, so that what is queued for it (a
// repaint, a page change) happens before a slow step. False when the window is gone or
// closed meanwhile.
bool PumpMessages(toolkit::SkinWindowBase* window);
}  // namespace ui
