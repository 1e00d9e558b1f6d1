#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/sequence_checker.h"
#include "install/download_installer.h"
#include "ui/install_progress.h"
#include "utils/install_record.h"
#include "utils/system_places.h"
#include "utils/thread.h"

// One report of the orchestrator on its way from a worker thread to the front-end's thread.
struct StageReport {
    int code = 0;
    double value = 0.0;
    std::string text;
};

// The settings an installation works with, copied from the settings record by the entry point.
struct InstallSettings {
    std::string downloadUrl;
    int downloadType = 1;
    std::string packageArguments;  // added to the package installer's command line
    bool curlReady = true;         // false when libcurl could not be initialised
    bool isCheckNet = false;
    double downloadScale = 0.7;
    std::string abGroup = "IN";
};

// What an installation asks of the system. The defaults are the real services; tests replace
// the ones that would touch the machine.
struct InstallServices {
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
    // Makes the orchestrator for the controller's callback.
    std::function<std::unique_ptr<CDownloadInstaller>(DownloadCallback)> makeOrchestrator;

    // The real services.
    static InstallServices System();
};

// The questions of an installation. The window shows each as its dialog; a front-end without
// a window answers them by its own rules. Answers are the dialog results below.
enum class Prompt {
    ProductRunning,     // the product or its uninstaller runs; also a failed removal of the earlier version
    InvalidFolder,      // the install folder cannot be made
    LowDiskSpace,       // less than 1 GiB free
    PoorNetwork,        // the network probe found no internet
    UpdateOffer,        // an earlier installation is recorded: open it, or install the latest version
    DownloadFailed,     // try later, or install again
    ProxyRefused,       // the same dialog, when the proxy refused the credentials (HTTP 407)
    UntrustedPackage,   // the package came over plain http unchecked: it is not run
    DiskFull,           // the download failed because the disk filled up
    FolderNotWritable,  // the download failed because the folder could not be written
    InstallFailed,      // the package reported failure
    RemovalFailed,      // the earlier version's uninstaller failed
    PackageMessage,     // the package asks to show a message; the installation goes on
};

struct Question {
    Prompt prompt;
    std::string layout;                  // the dialog's layout file
    std::optional<std::string> text;     // none: the layout's own texts
    std::optional<std::string> caption;  // none: the layout's own caption
};

// Dialog results: its okBtn, its cancelBtn (or closed by other means), its closebtn.
inline constexpr int kAnswerOk = 0;
inline constexpr int kAnswerCancel = 1;
inline constexpr int kAnswerClose = 2;

// What the progress shows belongs to one stage of the run.
enum class InstallStage { Removing, Downloading, Installing };

struct ProgressReport {
    InstallStage stage = InstallStage::Downloading;
    int percent = 0;               // of the whole bar
    double stageFraction = 0.0;    // the stage's own report (the download's fraction, ...)
    double downloadSeconds = 0.0;  // since the download started (0 before)
};

// The folder and the two choices of the custom page.
struct CustomChoice {
    std::string folderText;
    bool desktopShortcut = true;
    bool quickLaunch = true;
};

// What the controller needs of the front-end that shows the run. Everything is called on the
// front-end's own thread, except Post, which any thread may call.
class InstallFrontend {
public:
    virtual ~InstallFrontend() = default;
    // A question; the answer (kAnswer*), or nullopt when it was closed because the run ends.
    virtual std::optional<int> Ask(const Question& question) = 0;
    // The pages of the window (ui::kPage*): the controller remembers where an installation
    // began and goes back there when it fails.
    virtual int CurrentPage() const = 0;
    virtual void SelectPage(int page) = 0;
    virtual void ShowProgress(const ProgressReport& progress) = 0;
    // The bar and its text back to 0 (after a failure late in the run).
    virtual void ResetProgress() {}
    // A stage began (the removal, the download, the package run).
    virtual void StageBegins(InstallStage) {}
    virtual void SetInstallEnabled(bool) {}
    // The installation was handed to the orchestrator (before the progress page is selected).
    virtual void InstallationBegins() {}
    // The package reported success (before the finished page is selected).
    virtual void ShowInstalled() {}
    // After success is recorded (and the product started when the package asked so).
    virtual void AfterSuccess(unsigned topShowDelayMs, unsigned finishCloseDelayMs) = 0;
    // Whether the installed product or its web page may be started at all.
    virtual bool StartsProduct() const { return true; }
    // Right before the product starts; false when the front-end closed meanwhile.
    virtual bool BeforeProductStart() { return true; }
    // The custom page's folder text and choices, for a restart from that page.
    virtual CustomChoice CurrentCustomChoice() const { return {}; }
    // Closes open questions because the run ends.
    virtual void CloseQuestions() {}
    virtual void Close(int code) = 0;
    // Runs the task later on the front-end's thread, in order; dropped (and destroyed) once the
    // front-end has closed. Any thread.
    virtual void Post(std::function<void()> task) = 0;
};

// The rules of one installer run, whatever shows it: the checks before an installation, the
// orchestrator, the reactions to its reports, the records after success, and the decision to
// start the product. The window and the unattended terminal run drive the same controller.
class InstallController {
public:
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
    static constexpr const char* kResetProgressText = "正在安装中:0%，请稍候...";

    static constexpr const char* kMessageBox1 = "MessageBox1Wnd.xml";
    static constexpr const char* kMessageBox2 = "MessageBox2Wnd.xml";
    static constexpr const char* kInstalledPathTip = "InstalledPathTipWnd.xml";
    static constexpr const char* kNetworkTip = "NetworkTipWnd.xml";

    InstallController(InstallFrontend& frontend, InstallSettings settings, InstallServices services);
    // Destroys the orchestrator (which waits for its workers), then waits for the network check.
    ~InstallController();
    InstallController(const InstallController&) = delete;
    InstallController& operator=(const InstallController&) = delete;

    // Makes the orchestrator and reads the install record. Once, before anything else.
    void Initialise();
    // With an earlier installation recorded: refuses while the product runs, else offers to
    // open it or to install the latest version over it.
    void CheckEarlierInstallation();

    std::string DefaultInstallDir();
    // The folder for what the custom page holds (the default folder, or a product folder below).
    std::string CustomInstallDir(const std::string& text);
    // Checks, then hands the installation to the orchestrator; true when it was handed over.
    bool StartInstall(const std::string& folder, bool desktopShortcut, bool quickLaunch);
    void OnInstallNotify(bool begin);
    void OnCheckNet(int result);

    // The orchestrator's callback: copies the report and posts it to the front-end. Any thread.
    void PostStageReport(int code, double value, const std::string& text);
    void OnStageReport(const StageReport& report);
    void RunProduct();
    void OpenUrl(const std::string& url) { services_.openUrl(url); }

    // A termination signal: questions close, a running package or uninstaller is asked to
    // end (its verdict, its own or the failure of the ended child, is still handled, and an
    // installation it reported recorded), then the front-end closes.
    void RequestEnd();
    bool EndRequested() const { return endRequested_; }
    // Whether this run recorded an installation of the product.
    bool InstallationRecorded() const { return installationRecorded_; }
    bool ChildRunning() const { return uninstallRunning_ || packageRunning_; }

    const std::string& InstallFolder() const { return installFolder_; }
    const std::string& ProductExePath() const { return productExePath_; }
    const std::string& UninstallerPath() const { return uninstallerPath_; }
    const std::string& StartPageAddress() const { return startPage_; }
    int StartupStyle() const { return startupStyle_; }
    unsigned TopShowDelayMs() const { return topShowDelayMs_; }
    unsigned FinishCloseDelayMs() const { return finishCloseDelayMs_; }
    int SavedPage() const { return savedPage_; }
    const std::string& AbValue() const { return abValue_; }
    const Utils::InstallRecord& Record() const { return record_; }
    CDownloadInstaller* Orchestrator() const { return orchestrator_.get(); }
    // The package file the download writes; empty before the first start.
    std::string DownloadedPackagePath() const;

private:
    // Everything but PostStageReport runs on the front-end's thread.
    base::SequenceChecker sequence_;

    std::optional<int> Ask(Prompt prompt, const std::string& layout,
                           const std::optional<std::string>& text = std::nullopt,
                           const std::optional<std::string>& caption = std::nullopt);
    void OnDownloadFailure(const StageReport& report);
    void OnInstallFailure(const StageReport& report);
    void OnInstallSuccess();
    void ShowProgress(InstallStage stage, int percent, double fraction);
    void RestartFromSavedPage();
    void OpenProduct(const std::string& workingFolder);
    void Track(const char* what);

    InstallFrontend& frontend_;
    InstallSettings settings_;
    InstallServices services_;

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
    int shownPercent_ = 0;

    bool endRequested_ = false;
    bool installationRecorded_ = false;
    bool uninstallRunning_ = false;
    bool packageRunning_ = false;
};
