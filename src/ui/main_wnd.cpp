/*
 * Implements the installer's window as the controller's front-end. Clicks, tab changes, timers and
 * the "install" and "checknet" notifications arrive through Notify; the window handles its own
 * pages, banner and dialogs, and passes the run's decisions to the controller. The controller
 * calls back through the InstallFrontend overrides (questions, progress, pages, the success
 * timers) on this same thread. Controls are looked up by name once in InitWindow, and every use
 * checks for null.
 */
#include "ui/main_wnd.h"

#include <utility>

#include "analytics/usage_reports.h"
#include "ui/message_box.h"
#include "ui/page_looks.h"
#include "ui/product_links.h"
#include "ui/sequence_controls.h"

namespace {

using ui::kPageCustom;
using ui::kPageFinished;
using ui::kPageProgress;
using ui::kPageWelcome;

constexpr const char* kMainLayout = "MainWnd.xml";
constexpr const char* kExitTip = "ExitTipWnd.xml";

// StepBanner picks one of these four by the counter modulo 4.
constexpr const char* kBannerImages[] = {"res\\mainWnd\\ab1.png", "res\\mainWnd\\ab2.png", "res\\mainWnd\\ab3.png",
                                         "res\\mainWnd\\bg3.png"};
constexpr const char* kFinishedFillImage = "res\\mainWnd\\installPrg3.png";
// The product's icon in the sizes a desktop asks for (title, taskbar, switcher).
const std::vector<std::string> kIconImages = {"res\\common\\icon16.png",  "res\\common\\icon32.png",
                                              "res\\common\\icon48.png",  "res\\common\\icon64.png",
                                              "res\\common\\icon128.png", "res\\common\\icon256.png"};
constexpr const char* kProductName = "Zentravo";

// Ask passes the dialog's result to the controller unchanged, so the controller's answer codes
// must equal the dialog's button codes.
static_assert(kAnswerOk == CMessageBoxWnd::kOk && kAnswerCancel == CMessageBoxWnd::kCancel &&
              kAnswerClose == CMessageBoxWnd::kOther);

}  // namespace

// The controller keeps a reference to this window as its front-end, so the window must outlive it.
CMainWnd::CMainWnd(MainWndSettings settings, MainWndServices services, std::string installDirText)
    : CSkinFrame(SkinSpec::ForLayout(kMainLayout)),
      installDirText_(std::move(installDirText)),
      controller_(std::make_unique<InstallController>(static_cast<InstallFrontend&>(*this), std::move(settings),
                                                      std::move(services))) {}

// Destroys the controller first, while the rest of the window still exists, so any front-end call
// made during its teardown reaches a whole window.
CMainWnd::~CMainWnd() { controller_.reset(); }

// ---------------------------------------------------------------------------------------
// Initialisation

void CMainWnd::InitWindow() {
    CSkinFrame::InitWindow();
    BindControls();

    for (const char* name : {"softNameLbl", "bTitleLbl1", "bTitleLbl2", "bTitleLbl3"}) {
        toolkit::Control* label = FindControl(name);
        if (!label) continue;
        // The label's width is fixed to the measured text, so the product name is shown in full.
        label->SetFixedWidth(MeasureText(kProductName, label->GetFont()).cx);
        label->SetText(kProductName);
    }

    // The controller is ready before the window can take a click (input is never held back,
    // since a key held back would be lost to whoever pressed it).
    controller_->Initialise();
    // DefaultInstallDir is asked only after Initialise, which the controller requires before
    // anything else. A folder handed to the constructor takes precedence over the default.
    if (installDirEdit_) {
        const std::string defaultDir = controller_->DefaultInstallDir();
        installDirEdit_->SetText(installDirText_.empty() ? defaultDir : installDirText_);
    }
    CenterOnWorkArea();
}

void CMainWnd::OnFirstFrame() {
    // std::exchange empties the slot before the work runs, so the work runs at most once.
    if (afterFirstFrame_) std::exchange(afterFirstFrame_, nullptr)();
    SetIcons(kIconImages);
    // The window is on the screen: the question's dialog has a window to stand over.
    if (controller_->Record().earlierInstallation) controller_->CheckEarlierInstallation();
}

// A control missing from the layout stays null.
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

// ---------------------------------------------------------------------------------------
// Messages and notifications

bool CMainWnd::HandleMessage(toolkit::Message& message) {
    // Nothing closes the window while it installs, except the end of the session.
    if (message.id == toolkit::kMsgClose && CurrentPage() == kPageProgress && !controller_->EndRequested()) return true;
    return CSkinFrame::HandleMessage(message);
}

void CMainWnd::Notify(toolkit::Notification& n) {
    if (n.type == "click") {
        OnClick(n);
    } else if (n.type == "selectchanged") {
        OnSelectChanged(n.sender);
    } else if (n.type == "tabselect") {
        OnTabSelect();
    } else if (n.type == "timer") {
        // Only timers of the root container count; their ids are the kBannerTimer, kTopShowTimer
        // and kFinishCloseTimer constants.
        if (n.sender && n.sender == winCtn_) OnTimer(static_cast<unsigned>(n.wParam));
    } else if (n.type == "install") {
        // The worker's result arrives in wParam: non-zero for the start of the installation,
        // otherwise the network probe's code.
        controller_->OnInstallNotify(n.wParam != 0);
    } else if (n.type == "checknet") {
        controller_->OnCheckNet(static_cast<int>(n.wParam));
    } else {
        CSkinFrame::Notify(n);
    }
}

void CMainWnd::OnClick(toolkit::Notification& n) {
    toolkit::Control* sender = n.sender;
    if (!sender) return;
    if (sender == defaultInstallBtn_) {
        ClickReport("立即安装");
        // The default install always asks for both shortcuts; without the agreement ticked, it
        // only shows the tip.
        if (treatyCb_ && treatyCb_->IsSelected()) {
            controller_->StartInstall(controller_->DefaultInstallDir(), true, true);
        } else if (tipLbl_) {
            tipLbl_->SetVisible(true);
        }
    } else if (sender == customeBtn_) {
        ClickReport("自定义安装");
        SelectPage(kPageCustom);
        if (customeInstallBtn_) customeInstallBtn_->SetFocus();
    } else if (sender == treatyBtn_) {
        controller_->OpenUrl(ui::kTermsOfUsePage);
    } else if (sender == backBtn_) {
        SelectPage(kPageWelcome);
    } else if (sender == chDirBtn_) {
        // A cancelled chooser leaves the folder text as it was.
        if (std::optional<std::string> folder = ChooseFolder(kFolderChooserTitle); folder && installDirEdit_)
            installDirEdit_->SetText(*folder);
    } else if (sender == customeInstallBtn_) {
        ClickReport("自定义安装_立即安装");
        const CustomChoice choice = CurrentCustomChoice();
        // The custom page's text goes through CustomInstallDir rather than being used as the
        // folder directly.
        controller_->StartInstall(controller_->CustomInstallDir(choice.folderText), choice.desktopShortcut,
                                  choice.quickLaunch);
    } else if (sender == openProduceBtn_) {
        ClickReport("立即体验");
        // Only startup style 2 starts the product from this button; the window closes in every
        // case.
        if (controller_->StartupStyle() == 2) controller_->RunProduct();
        Close(0);
    } else if (sender == ableftBtn_ || sender == abrightBtn_) {
        StepBanner(sender == ableftBtn_ ? -1 : 1);
        // A manual step sets the banner timer running again.
        StartBannerTimer();
    } else if (sender->GetName() == "closebtn") {
        // Past the finish nothing is lost by closing; before it, the user confirms (unless a
        // termination is already ending the run, which closes the window itself).
        const bool confirmed = CurrentPage() == kPageFinished ||
                               (!controller_->EndRequested() && ShowMessageBox(this, kExitTip) == CMessageBoxWnd::kOk &&
                                !controller_->EndRequested());
        if (confirmed) Close(0);
    } else {
        CSkinFrame::OnClick(n);
    }
}

void CMainWnd::OnSelectChanged(toolkit::Control* sender) {
    if (!sender) return;
    if (sender == treatyCb_) {
        const bool accepted = treatyCb_->IsSelected();
        if (treatyBtn_) treatyBtn_->Selected(accepted, true);
        // Only the custom button follows the agreement; the default button stays enabled and
        // checks the tick on each click.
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
    // The banner's timer runs only from InstallationBegins until the finished page or a return to
    // the first two pages.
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
        // The top-show and finish-close timers are one-shot: each is killed on its first tick.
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
// The controller's front-end

std::optional<int> CMainWnd::Ask(const Question& question) {
    // Returns nullopt when CloseQuestions has closed the dialog because the run ends.
    return ShowMessageBox(this, question.layout, question.text, question.caption);
}

// -1 when the layout has no page container.
int CMainWnd::CurrentPage() const { return mainTabLt_ ? mainTabLt_->GetCurSel() : -1; }

void CMainWnd::SelectPage(int page) {
    if (mainTabLt_) mainTabLt_->SelectItem(page);
}

void CMainWnd::ShowProgress(const ProgressReport& progress) {
    // The label's user data holds its own wording; ProgressText substitutes only "%d" and "%%" in
    // it.
    const std::string format = progressLb_ ? progressLb_->GetUserData() : std::string();
    if (progressLb_) progressLb_->SetText(ui::ProgressText(format, progress.percent, progress.downloadSeconds));
    if (installPrg_) installPrg_->SetValue(progress.percent);
}

void CMainWnd::ResetProgress() {
    if (progressLb_) progressLb_->SetText(InstallController::kResetProgressText);
    if (installPrg_) installPrg_->SetValue(0);
}

void CMainWnd::SetInstallEnabled(bool enabled) {
    if (customeInstallBtn_) customeInstallBtn_->SetEnabled(enabled);
}

void CMainWnd::InstallationBegins() {
    // The banner timer starts only when the layout has the banner's arrow buttons.
    if (ableftBtn_) StartBannerTimer();
    morvik::usage::TrackViewEvent({{"AB", controller_->AbValue()}});
}

void CMainWnd::ShowInstalled() {
    if (installPrg_) {
        installPrg_->SetValue(100);
        // The finished fill image is swapped in only when the resources can read it; otherwise the
        // bar keeps its image at 100.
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
}

void CMainWnd::AfterSuccess(unsigned topShowDelayMs, unsigned finishCloseDelayMs) {
    // A delay of 0 sets no timer, so that step does not happen.
    if (topShowDelayMs != 0) SetTimer(winCtn_, kTopShowTimer, topShowDelayMs);
    if (finishCloseDelayMs != 0) SetTimer(winCtn_, kFinishCloseTimer, finishCloseDelayMs);
}

// False once the window has closed during the pump, so the controller does not start the product.
bool CMainWnd::BeforeProductStart() { return ui::PumpMessages(this); }

CustomChoice CMainWnd::CurrentCustomChoice() const {
    // A missing checkbox counts as unticked.
    return CustomChoice{installDirEdit_ ? installDirEdit_->GetText() : std::string(),
                        createDSCb_ && createDSCb_->IsSelected(), createQSCb_ && createQSCb_->IsSelected()};
}

void CMainWnd::CloseQuestions() { CloseModalWindows(toolkit::kCloseBySystem); }

// ---------------------------------------------------------------------------------------
// The end of the session

void CMainWnd::RequestEnd() {
    // A signal that arrives after the window has closed is ignored.
    if (IsClosed()) return;
    controller_->RequestEnd();
}

// ---------------------------------------------------------------------------------------
// Helpers

void CMainWnd::StartBannerTimer() {
    if (winCtn_) SetTimer(winCtn_, kBannerTimer, kBannerPeriodMs);
}

void CMainWnd::StopBannerTimer() {
    if (winCtn_) KillTimer(winCtn_, kBannerTimer);
}

void CMainWnd::StepBanner(int direction) {
    bannerCounter_ += direction;
    // Adding 4 before the second modulo keeps the index in 0..3 when the counter is negative. For
    // example, the counter starts at 127; a step forward gives 128 and index 0 (ab1), and a step
    // back gives 126 and index 2 (ab3).
    const int index = ((bannerCounter_ % 4) + 4) % 4;
    if (winCtn_) winCtn_->SetBkImage(kBannerImages[index]);
}

void CMainWnd::ClickReport(const std::string& buttonText) {
    morvik::usage::TrackClickEvent(buttonText, {{"AB", controller_->AbValue()}});
}

namespace ui {

bool PumpMessages(toolkit::SkinWindowBase* window) {
    if (!window || window->IsClosed()) return false;
    // Pumps for 100 ms, so a pending repaint or page change happens before the slow step that
    // follows.
    window->PumpMessages(100);
    return !window->IsClosed();
}

}  // namespace ui
