#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/console_progress.h"
#include "ui/install_controller.h"

// Exit codes of an unattended run, besides 0 (installed), -1 (another instance) and 128 + N
// (ended by signal N).
inline constexpr int kExitProductRunning = 10;    // the product or its uninstaller runs
inline constexpr int kExitInvalidFolder = 11;     // the install folder cannot be made
inline constexpr int kExitLowDiskSpace = 12;      // less than 1 GiB free there
inline constexpr int kExitNoNetwork = 13;         // the network check found no internet
inline constexpr int kExitDownloadFailed = 14;    // the download failed (after the downloaders' own retries)
inline constexpr int kExitInstallFailed = 15;     // the package reported failure
inline constexpr int kExitRemovalFailed = 16;     // the earlier version's uninstaller failed
inline constexpr int kExitUntrustedPackage = 17;  // the package came over plain http unchecked

// What an unattended run was told on the command line.
struct SilentOptions {
    std::string installDir;  // as the custom page's folder text; empty: the default folder
    bool desktopShortcut = true;
    bool quickLaunch = true;
};

// The texts of the two dialogs that carry their own (the update offer, the download failure),
// as the skin's layouts show them.
inline constexpr const char* kUpdateOfferText = "检测到计算机中已存在此软件，是否为您更新为最新版本？";
inline constexpr const char* kUpdateOfferAnswer = "安装最新版本";
inline constexpr const char* kDownloadFailedText = "当前网络环境较差，请在网络通畅时进行重试";
// The last line of a run that a termination signal ended: whether the product got installed.
inline constexpr const char* kEndedInstalledText = "安装程序已中断，产品已安装";
inline constexpr const char* kEndedNotInstalledText = "安装程序已中断，产品未安装";

// The exit code a question ends an unattended run with; 0 for the questions it goes on after.
int ExitCodeForPrompt(Prompt prompt);
// The English line printed after a question's own (Chinese) text.
const char* GlossForPrompt(Prompt prompt);
// What the download has written so far: the package file and its part files.
int64_t PackageBytesOnDisk(const std::string& packagePath);

// The installer without a window: the same controller as the window's, driven on a small
// loop of its own on the calling thread. Questions are answered by fixed rules (an earlier
// installation is updated, a failure ends the run with its exit code, a package's message is
// printed), progress goes to standard error, and the product is never started.
class SilentInstall final : public InstallFrontend {
public:
    using Writer = std::function<void(const std::string& text)>;

    // `toLog` receives what the user reads (standard error), `toResult` the installed
    // product's path (standard output); `terminal` chooses the redrawn progress line.
    SilentInstall(InstallSettings settings, InstallServices services, SilentOptions options, bool terminal,
                  Writer toLog, Writer toResult, std::function<double()> clockSeconds = {});
    ~SilentInstall() override;

    // Runs the installation to its end on the calling thread; returns the exit code (for a run
    // ended by a signal, the entry point answers 128 + its number instead).
    int Run();
    // A termination signal: the run ends as the window's does. Any thread.
    void RequestEnd();
    // A line of other text (a diagnostic line) shown without breaking the progress. Any thread.
    void WriteLine(const std::string& line);

    InstallController& Controller() { return *controller_; }
    bool EndedBySignal() const { return endedBySignal_; }

private:
    // InstallFrontend
    std::optional<int> Ask(const Question& question) override;
    int CurrentPage() const override { return page_; }
    void SelectPage(int page) override { page_ = page; }
    void ShowProgress(const ProgressReport& progress) override;
    void StageBegins(InstallStage stage) override;
    void AfterSuccess(unsigned topShowDelayMs, unsigned finishCloseDelayMs) override;
    bool StartsProduct() const override { return false; }
    CustomChoice CurrentCustomChoice() const override;
    void Close(int code) override;
    void Post(std::function<void()> task) override;

    void Begin();
    void Fail(int exitCode);
    // The progress is over: its last line stays; what follows is plain text.
    void EndProgress();
    void Say(const std::string& text);
    void Show(InstallStage stage, int percent, double fraction);

    SilentOptions options_;
    Writer toLog_;
    Writer toResult_;
    std::function<double()> clock_;

    std::mutex outputMutex_;
    console::ProgressPrinter printer_;
    int shownPercent_ = 0;

    std::mutex queueMutex_;
    std::condition_variable queueReady_;
    std::deque<std::function<void()>> tasks_;
    bool closed_ = false;

    int page_ = 0;
    std::optional<int> failure_;
    bool installed_ = false;
    bool endedBySignal_ = false;
    int exitCode_ = kExitInstallFailed;

    // Last: destroyed first, while everything its workers may still post to exists.
    std::unique_ptr<InstallController> controller_;
};
