#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ui/install_controller.h"
#include "ui/skin_frame.h"

class CSequenceLabelUI;

// The window keeps the names it had before the rules moved to the controller.
using MainWndSettings = InstallSettings;
using MainWndServices = InstallServices;

// The installer's main window: four pages (welcome, custom install, progress, finished),
// their controls, dialogs, timers and usage clicks. The run's rules (the checks, the
// orchestrator, the reactions to its reports, the records) are the controller's; the window
// is its front-end. Everything here runs on the window's thread; workers reach it only
// through tasks posted to it.
class CMainWnd : public CSkinFrame, private InstallFrontend {
public:
    // The timers of the root control.
    static constexpr unsigned kBannerTimer = 4396;
    static constexpr unsigned kTopShowTimer = 10;
    static constexpr unsigned kFinishCloseTimer = 11;
    static constexpr unsigned kBannerPeriodMs = 10000;
    // The close code of a run ended by a termination signal.
    static constexpr int kCloseByTermination = InstallController::kCloseByTermination;
    static constexpr double kMinimumFreeGiB = InstallController::kMinimumFreeGiB;

    static constexpr const char* kRunningText = InstallController::kRunningText;
    static constexpr const char* kTipCaption = InstallController::kTipCaption;
    static constexpr const char* kInvalidPathText = InstallController::kInvalidPathText;
    static constexpr const char* kLowDiskText = InstallController::kLowDiskText;
    static constexpr const char* kPoorNetworkText = InstallController::kPoorNetworkText;
    static constexpr const char* kInstallFailedText = InstallController::kInstallFailedText;
    static constexpr const char* kMessageCaption = InstallController::kMessageCaption;
    static constexpr const char* kFolderChooserTitle = "选择一个文件夹";

    // `installDirText`, when not empty, pre-fills the custom page's folder.
    CMainWnd(MainWndSettings settings, MainWndServices services, std::string installDirText = {});
    // Destroys the controller (the orchestrator waits for its workers, then the network check).
    ~CMainWnd() override;

    void InitWindow() override;
    // The start-up work the welcome page's first picture does not need, in its order: the
    // work handed in by RunAfterFirstFrame, the icons, then the earlier installation's
    // question.
    void OnFirstFrame() override;
    // Work of the program's own start that can wait until the window is on the screen; it
    // runs first of all after the first frame.
    void RunAfterFirstFrame(std::function<void()> work) { afterFirstFrame_ = std::move(work); }
    bool HandleMessage(toolkit::Message& message) override;
    void Notify(toolkit::Notification& notification) override;
    void OnClick(toolkit::Notification& notification) override;

    // The orchestrator's callback: copies the report and posts it to the window. Any thread.
    void PostStageReport(int code, double value, const std::string& text) {
        controller_->PostStageReport(code, value, text);
    }
    void OnStageReport(const StageReport& report) { controller_->OnStageReport(report); }

    // Checks, then hands the installation to the orchestrator; true when it was handed over.
    bool StartInstall(const std::string& folder, bool desktopShortcut, bool quickLaunch) {
        return controller_->StartInstall(folder, desktopShortcut, quickLaunch);
    }
    void OnInstallNotify(bool begin) { controller_->OnInstallNotify(begin); }
    void OnCheckNet(int result) { controller_->OnCheckNet(result); }
    void RunProduct() { controller_->RunProduct(); }
    void StepBanner(int direction);

    // A termination signal: dialogs close, a running package or uninstaller is left to
    // finish (its verdict is still handled and recorded), then the window closes. Window
    // thread.
    void RequestEnd();
    bool EndRequested() const { return controller_->EndRequested(); }

    // State, for tests and the entry point.
    int CurrentPage() const override;
    void Close(int code = 0) override { CSkinFrame::Close(code); }
    const std::string& InstallFolder() const { return controller_->InstallFolder(); }
    const std::string& ProductExePath() const { return controller_->ProductExePath(); }
    const std::string& UninstallerPath() const { return controller_->UninstallerPath(); }
    const std::string& StartPageAddress() const { return controller_->StartPageAddress(); }
    int StartupStyle() const { return controller_->StartupStyle(); }
    unsigned TopShowDelayMs() const { return controller_->TopShowDelayMs(); }
    unsigned FinishCloseDelayMs() const { return controller_->FinishCloseDelayMs(); }
    int SavedPage() const { return controller_->SavedPage(); }
    const std::string& AbValue() const { return controller_->AbValue(); }
    const Utils::InstallRecord& Record() const { return controller_->Record(); }
    CDownloadInstaller* Orchestrator() const { return controller_->Orchestrator(); }
    InstallController& Controller() const { return *controller_; }

private:
    // The controller's front-end.
    std::optional<int> Ask(const Question& question) override;
    void SelectPage(int page) override;
    void ShowProgress(const ProgressReport& progress) override;
    void ResetProgress() override;
    void SetInstallEnabled(bool enabled) override;
    void InstallationBegins() override;
    void ShowInstalled() override;
    void AfterSuccess(unsigned topShowDelayMs, unsigned finishCloseDelayMs) override;
    bool BeforeProductStart() override;
    CustomChoice CurrentCustomChoice() const override;
    void CloseQuestions() override;
    void Post(std::function<void()> task) override { PostToWindow(std::move(task)); }

    template <class T>
    T* Bind(T*& slot, const char* name) {
        slot = Find<T>(name);
        return slot;
    }
    void BindControls();
    void OnSelectChanged(toolkit::Control* sender);
    void OnTabSelect();
    void OnTimer(unsigned id);
    void StartBannerTimer();
    void StopBannerTimer();
    void ClickReport(const std::string& buttonText);

    std::string installDirText_;
    std::function<void()> afterFirstFrame_;
    std::unique_ptr<InstallController> controller_;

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

    int bannerCounter_ = 127;
};

namespace ui {
// Keeps the window's loop running for at least 100 ms, so that what is queued for it (a
// repaint, a page change) happens before a slow step. False when the window is gone or
// closed meanwhile.
bool PumpMessages(toolkit::SkinWindowBase* window);
}  // namespace ui
