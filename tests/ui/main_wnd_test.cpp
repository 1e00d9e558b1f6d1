// The main window's rules on the headless host: pages, checks, progress, dialogs and the
// usage records of each step. The system around the window (processes, folders, free
// space, the network, the desktop, the clock) is a fake; the orchestrator is the real one
// with a downloader that only counts its starts, and reports are injected as its workers
// would post them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <set>
#include <thread>

#include "analytics/listening_tracker.h"
#include "download/downloader.h"
#include "install/status_codes.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "support/counting_downloader.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "toolkit/headless_host.h"
#include "ui/install_progress.h"
#include "ui/main_wnd.h"
#include "ui/message_box.h"
#include "ui/product_links.h"
#include "ui/sequence_controls.h"
#include "utils/install_record.h"

namespace {

using analytics_test::JsonField;
using testsupport::ScopedEnv;
using testsupport::TempDir;

// ---------------------------------------------------------------------------------------
// The arithmetic alone

TEST(InstallProgressTest, DownloadFillsItsShareOfTheBar) {
    // Each case pairs a downloaded fraction and the bar's share for the download with the whole
    // percent expected. For example, 0.5 of a 0.7 share gives 35, and 0.999 gives 69 rather than
    // 70, so the product 69.93 is cut off, not rounded.
    struct Case {
        double fraction, scale;
        int percent;
    } cases[] = {{0.5, 0.7, 35}, {1.0, 0.7, 70}, {0.0, 0.7, 0}, {0.999, 0.7, 69}, {0.5, 1.0, 50}};
    for (const Case& c : cases) EXPECT_EQ(ui::DownloadPercent(c.fraction, c.scale), c.percent) << c.fraction;
}

// With no progress reported, each Advance raises the shown percent from 74 in steps of four or
// five until it holds at 98. A second estimate shows that a reported fraction above its own value
// is taken at once.
TEST(InstallProgressTest, InstallEstimateStepsTowardsItsCap) {
    ui::InstallEstimate estimate;
    std::vector<int> shown;
    // Eight advances, each with a report of 0, so the steps come from the estimate alone.
    for (int i = 0; i < 8; ++i) shown.push_back(estimate.Advance(0.0, 0.7));
    EXPECT_EQ(shown, (std::vector<int>{74, 78, 83, 88, 92, 97, 98, 98}));

    ui::InstallEstimate jump;
    EXPECT_EQ(jump.Advance(0.0, 0.7), 74);
    EXPECT_EQ(jump.Advance(0.9, 0.7), 97);  // a report above the estimate shows at once
    // The estimate keeps the reported fraction, not the percent. The 97 shown is 70 plus 0.9 of
    // the remaining 30 points.
    EXPECT_DOUBLE_EQ(jump.Value(), 0.9);
}

TEST(InstallProgressTest, TextWordingAndTheLabelsOwnFormat) {
    struct Case {
        std::string format;
        int percent;
        double seconds;
        std::string text;
    } cases[] = {
        {"", 35, 0.0, "正在安装中:35%，请稍候..."},
        {"", 35, 60.0, "正在安装中:35%，请稍候..."},
        {"", 35, 60.5, "正在安装中:35%，请耐心等待..."},
        {"已完成 %d%%", 7, 100.0, "已完成 7%"},
        // A layout's text is never a printf format: anything but %d and %% stays as written.
        {"%s %n %d", 3, 0.0, "%s %n 3"},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::ProgressText(c.format, c.percent, c.seconds), c.text) << c.format;
    // A 400-character format is cut to kProgressTextLimit, counted in characters rather than
    // bytes.
    EXPECT_EQ(platform::CountChars(ui::ProgressText(std::string(400, 'x'), 1, 0)), ui::kProgressTextLimit);
}

// ---------------------------------------------------------------------------------------
// The window

// Answers every modal window with a click on the next named button, and remembers what
// each showed.
struct DialogScript {
    // What one dialog showed when it opened; the text and the caption are empty where the dialog
    // has no such label.
    struct Shown {
        std::string layout, text, caption;
    };
    std::deque<std::string> answers;  // "okBtn", "cancelBtn", "closebtn" for each question
    std::vector<Shown> shown;
    std::function<void()> whileOpen;  // runs inside the first dialog's loop, then is cleared
};

using testsupport::CountingDownloader;

// The fixture's fake services answer from member fields, so each case sets those fields before
// calling Open.
class MainWndTest : public ::testing::Test {
protected:
    MainWndTest() {
        // Every modal window the host opens goes to AnswerDialog, so no dialog blocks the test.
        host_.SetModalHandler([this](toolkit::SkinWindowBase& w) { AnswerDialog(w); });
        // The orchestrator's downloader is the counting one, so no request is ever sent to this
        // address.
        settings_.downloadUrl = "http://127.0.0.1:9/software/247";
        // A process counts as running only if its exact name is in running_.
        services_.isProcessRunning = [this](const std::string& name) { return running_.count(name) != 0; };
        services_.openUrl = [this](const std::string& url) { opened_.push_back(url); };
        // Each start is noted as "program|folder". A start without a folder therefore reads
        // "exe|", which is what the startup-style test compares.
        services_.startProgram = [this](const std::string& program, const std::string& folder) {
            started_.push_back(program + "|" + folder);
        };
        // Folders below the test's own are really made; others (the default folder) only noted.
        services_.createFolder = [this](const std::string& folder) {
            created_.push_back(folder);
            // rfind with position 0 is a starts-with test, so only paths under installBase_ reach
            // the disk.
            if (folderCreatable_ && folder.rfind(installBase_.path(), 0) == 0)
                return Utils::CreateDirectoryPath(folder);
            return folderCreatable_;
        };
        services_.freeGiB = [this](const std::string&) { return freeGiB_; };
        // Probes are counted so a case can check that the network check ran exactly once, or not
        // at all when it is switched off.
        services_.checkNetwork = [this] {
            ++networkProbes_;
            return networkResult_;
        };
        // The clock is tick_, which tests move by hand, for example adding 61000 to pass the
        // one-minute wording limit.
        services_.tickMs = [this] { return tick_; };
        // The real orchestrator, whose downloader factory returns a CountingDownloader that bumps
        // downloadStarts_ on each start.
        services_.makeOrchestrator = [this](DownloadCallback callback) {
            return std::make_unique<CDownloadInstaller>(
                std::move(callback),
                [this](int, DownloadCallback, const std::string&, const std::string&) -> std::unique_ptr<CDownloader> {
                    return std::make_unique<CountingDownloader>(downloadStarts_);
                });
        };
    }
    // Resetting here runs before any member is destroyed. Otherwise script_ and the fields after
    // window_, which the service lambdas use, would be gone before the window's own teardown.
    ~MainWndTest() override { window_.reset(); }
    // A case that ended in success recorded it; the next case starts without a record.
    void ForgetInstallation() {
        window_.reset();
        // An empty InstallPath clears the record, so the next Open asks no update question.
        ASSERT_TRUE(Utils::WriteRegString("InstallPath", ""));
    }

    // Open replaces any earlier window and pumps the host after Show, so the work queued for the
    // first frame has already run.
    void Open() {
        window_.reset();
        window_ = std::make_unique<CMainWnd>(settings_, services_);
        ASSERT_TRUE(window_->Create(host_, "Zentravo"));
        window_->Show();
        host_.RunPending();
    }
    // As the orchestrator's workers deliver a report.
    void Report(int code, double value = 0.0, const std::string& text = {}) {
        // The report is queued and delivered only by RunPending, as if a worker thread had posted
        // it.
        window_->PostStageReport(code, value, text);
        host_.RunPending();
    }
    void Click(const std::string& name) {
        // Click fails when the control is not on screen, for example the close button on the
        // progress page.
        ASSERT_TRUE(host_.Click(*window_, name)) << name << " is not on screen";
        host_.RunPending();
    }
    template <class T>
    T* Get(const std::string& name) {
        T* control = window_->Find<T>(name);
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    std::string Text(const std::string& name) { return window_->FindControl(name)->GetText(); }
    int Progress() { return Get<toolkit::Progress>("installPrg")->GetValue(); }
    bool Closed() { return window_->IsClosed(); }
    // The custom page with a folder of the test's own.
    void InstallFromCustomPage() {
        // The custom button opens page 1. The folder typed there is the parent; the install goes
        // into CustomFolder below it.
        Click("customeBtn");
        Get<toolkit::Edit>("installDirEdit")->SetText(installBase_.path());
        Click("customeInstallBtn");
    }
    std::string CustomFolder() const { return installBase_.path() + "/Zentravo"; }

    void AnswerDialog(toolkit::SkinWindowBase& w) {
        // The reference dynamic_cast throws std::bad_cast for a modal window that is not a message
        // box, so any other modal window fails the test.
        auto& dialog = dynamic_cast<CMessageBoxWnd&>(w);
        DialogScript::Shown shown{dialog.GetSkinFile(), dialog.TextLabel() ? dialog.TextLabel()->GetText() : "",
                                  dialog.CaptionLabel() ? dialog.CaptionLabel()->GetText() : ""};
        script_.shown.push_back(shown);
        // whileOpen is moved out and cleared before it runs, so a dialog that the action itself
        // opens does not run it again. If the action closed this dialog, no button is clicked.
        if (script_.whileOpen) {
            auto action = std::move(script_.whileOpen);
            script_.whileOpen = nullptr;
            action();
            if (dialog.IsClosed()) return;
        }
        // The message boxes have only their close button; the questions need an answer.
        const bool messageBox = shown.layout == "MessageBox1Wnd.xml" || shown.layout == "MessageBox2Wnd.xml";
        if (messageBox) {
            ASSERT_TRUE(host_.Click(w, "closebtn"));
            return;
        }
        // A question with no scripted answer fails the test instead of being left open.
        ASSERT_FALSE(script_.answers.empty()) << "unexpected dialog " << shown.layout << ": " << shown.text;
        const std::string button = script_.answers.front();
        script_.answers.pop_front();
        ASSERT_TRUE(host_.Click(w, button)) << button;
    }
    std::vector<std::string> ShownLayouts() const {
        std::vector<std::string> layouts;
        for (const auto& s : script_.shown) layouts.push_back(s.layout);
        return layouts;
    }

    // Usage records: (event, name) pairs, and the A/B value of each.
    std::vector<std::string> Events() {
        // The name comes from mv_task_name, or else mv_name. JsonField gives the raw JSON value,
        // so strings keep their quotes, as in "\"MvEventClick\"".
        std::vector<std::string> events;
        for (const auto& r : tracker_.Built()) {
            const std::string event = JsonField(r, "event");
            std::string name = JsonField(r, "mv_task_name");
            if (name.empty()) name = JsonField(r, "mv_name");
            events.push_back(event + " " + name + " " + JsonField(r, "mvc_ab"));
        }
        return events;
    }

    // Members are initialised in declaration order, so configDir_ exists before env_ points the
    // settings, documents and temporary folders into it.
    TempDir configDir_;
    // The settings and documents folders of the test's own, and its own work folder, where
    // the update copies the earlier version's uninstaller and leaves it.
    ScopedEnv env_{{"XDG_CONFIG_HOME", configDir_.path()},
                   {"XDG_DOCUMENTS_DIR", configDir_.path() + "/docs"},
                   {"TMPDIR", configDir_.path()}};
    analytics_test::ListeningTracker tracker_;
    TempDir installBase_;
    toolkit::HeadlessHost host_;
    MainWndSettings settings_;
    MainWndServices services_;
    std::unique_ptr<CMainWnd> window_;
    DialogScript script_;

    std::set<std::string> running_;
    std::vector<std::string> opened_, started_, created_;
    bool folderCreatable_ = true;
    double freeGiB_ = 50.0;
    int networkResult_ = 0;
    std::atomic<int> networkProbes_{0};
    std::atomic<int> downloadStarts_{0};
    // The fake clock starts at 1000 ms. Only differences between readings matter to the elapsed
    // times checked.
    uint32_t tick_ = 1000;
};

TEST_F(MainWndTest, OpensOnTheWelcomePageWithTheDefaultFolderAndItsIcon) {
    Open();
    EXPECT_EQ(window_->CurrentPage(), 0);
    EXPECT_FALSE(Get<toolkit::Edit>("installDirEdit")->GetText().empty());
    // Six icon sizes, from 16 to 256, are set once the window is shown.
    EXPECT_EQ(host_.IconSizes(), (std::vector<int>{16, 32, 48, 64, 128, 256}));
    EXPECT_EQ(window_->StartPageAddress(), ui::kProductHomePage);
    EXPECT_TRUE(script_.shown.empty());
    // The progress page's animation starts by itself, but not while its page is hidden.
    EXPECT_FALSE(Get<CSequenceLabelUI>("progressAnLb")->IsSequenceRunning());
    // No timer is active on opening, so the hidden progress animation does not tick.
    EXPECT_EQ(host_.ActiveTimerCount(), 0u);
}

// The folder of the command line pre-fills the custom page, which installs below it.
TEST_F(MainWndTest, AFolderFromTheCommandLinePrefillsTheCustomPage) {
    // The third constructor argument is the command-line folder.
    window_ = std::make_unique<CMainWnd>(settings_, services_, installBase_.path());
    ASSERT_TRUE(window_->Create(host_, "Zentravo"));
    window_->Show();
    host_.RunPending();
    EXPECT_EQ(Get<toolkit::Edit>("installDirEdit")->GetText(), installBase_.path());
    Click("customeBtn");
    Click("customeInstallBtn");
    // The folder made is the product folder beneath the given one, not the given folder itself.
    EXPECT_EQ(created_, std::vector<std::string>{CustomFolder()});
}

// Each page's looks: background, title page, which title controls show.
TEST_F(MainWndTest, EachPageSetsBackgroundTitleAndButtons) {
    Open();
    struct Case {
        int page;
        const char* background;
        int titlePage;
        bool titleButtons, backButton;
    } cases[] = {
        {1, "res\\mainWnd\\bg2.png", 1, true, true},
        {2, "res\\mainWnd\\bg3.png", 1, false, false},  // the title page stays as it was
        {3, "res\\mainWnd\\bg4.png", 2, true, false},
        {0, "res\\mainWnd\\bg1.png", 1, true, false},
    };
    for (const Case& c : cases) {
        // The tab is selected directly rather than through a button, so only the page-change
        // handling is under test.
        Get<toolkit::TabLayout>("mainTabLt")->SelectItem(c.page);
        host_.RunPending();
        EXPECT_EQ(Get<toolkit::Control>("winCtn")->GetBkImage(), c.background) << c.page;
        EXPECT_EQ(Get<toolkit::TabLayout>("titleTabLt")->GetCurSel(), c.titlePage) << c.page;
        EXPECT_EQ(Get<toolkit::Control>("titleGrpCtn")->IsVisible(), c.titleButtons) << c.page;
        EXPECT_EQ(Get<toolkit::Control>("backBtn")->IsVisible(), c.backButton) << c.page;
        auto* animation = Get<CSequenceLabelUI>("progressAnLb");
        // The animation runs on the progress page and is stopped again on page 3.
        if (c.page == 2) {
            EXPECT_TRUE(animation->IsSequenceRunning());
        }
        if (c.page == 3) {
            EXPECT_FALSE(animation->IsSequenceRunning());
        }
    }
}

TEST_F(MainWndTest, TheAgreementGuardsBothInstallRoutes) {
    Open();
    // The link is also a check box and only mirrors the agreement; clicking it opens the terms
    // without changing its tick.
    auto* treaty = Get<toolkit::CheckBox>("treatyCb");
    auto* link = Get<toolkit::CheckBox>("treatyBtn");
    Click("treatyCb");  // untick
    EXPECT_FALSE(treaty->IsSelected());
    EXPECT_FALSE(link->IsSelected());
    EXPECT_FALSE(Get<toolkit::Button>("customeBtn")->IsEnabled());

    // Without the agreement, the default install shows the tip and makes no folder.
    Click("defaultInstallBtn");
    EXPECT_TRUE(Get<toolkit::Control>("tipLbl")->IsVisible());
    EXPECT_TRUE(created_.empty());
    EXPECT_EQ(window_->CurrentPage(), 0);

    // The link opens the terms and keeps mirroring the agreement.
    Click("treatyBtn");
    EXPECT_EQ(opened_, std::vector<std::string>{ui::kTermsOfUsePage});
    EXPECT_FALSE(link->IsSelected());

    Click("treatyCb");  // tick again
    EXPECT_TRUE(link->IsSelected());
    EXPECT_TRUE(Get<toolkit::Button>("customeBtn")->IsEnabled());
    EXPECT_FALSE(Get<toolkit::Control>("tipLbl")->IsVisible());
}

TEST_F(MainWndTest, DefaultInstallGoesToTheProgressPageAndStartsTheDownload) {
    Open();
    Click("defaultInstallBtn");
    // One folder is noted: the default one. createFolder only records it, since it lies outside
    // installBase_.
    ASSERT_EQ(created_.size(), 1u);
    EXPECT_EQ(window_->CurrentPage(), 2);
    // SavedPage is the page the installation started from; a removal failure or a declined retry
    // goes back to it.
    EXPECT_EQ(window_->SavedPage(), 0);
    EXPECT_EQ(downloadStarts_, 1);
    EXPECT_EQ(networkProbes_, 0);  // the network check is off
    EXPECT_EQ(window_->InstallFolder(), created_[0]);
    // A click event, then the progress page's view event, both carrying the A/B value "IN" while
    // abGroup is unset.
    EXPECT_EQ(Events(),
              (std::vector<std::string>{"\"MvEventClick\" \"立即安装\" \"IN\"", "\"MvEventView\" \"安装中\" \"IN\""}));
}

TEST_F(MainWndTest, CustomPageInstallsIntoAProductFolderBelowTheChosenOne) {
    Open();
    // SetFolderChoice scripts what the folder chooser returns when chDirBtn opens it.
    host_.SetFolderChoice(installBase_.path());
    Click("customeBtn");
    EXPECT_EQ(window_->CurrentPage(), 1);
    EXPECT_TRUE(Get<toolkit::Button>("customeInstallBtn")->IsFocused());
    Click("chDirBtn");
    EXPECT_EQ(host_.FolderChooserTitle(), "选择一个文件夹");
    EXPECT_EQ(Get<toolkit::Edit>("installDirEdit")->GetText(), installBase_.path());
    Click("createDSCb");  // untick the desktop shortcut
    Click("customeInstallBtn");
    EXPECT_EQ(created_, std::vector<std::string>{CustomFolder()});
    EXPECT_EQ(window_->CurrentPage(), 2);
    EXPECT_EQ(window_->SavedPage(), 1);
    // The install button is usable again once the installation has been handed on.
    EXPECT_TRUE(Get<toolkit::Button>("customeInstallBtn")->IsEnabled());
}

// A failed check shows its dialog, leaves the page as it was and the install button usable.
TEST_F(MainWndTest, FailedChecksAnswerWithTheirDialogs) {
    // An empty text means every check passes and the installation begins.
    struct Case {
        const char* name;
        bool creatable;
        double freeGiB;
        bool checkNet;
        int network;
        const char* text;  // empty: no dialog, the installation begins
    } cases[] = {
        {"folder cannot be made", false, 50, false, 0, "无效路径"},
        {"0.99 GiB free", true, 0.99, false, 0, "当前磁盘剩余空间低于1GB，请修改安装路径"},
        {"exactly 1 GiB free", true, 1.0, false, 0, ""},
        {"no internet", true, 50, true, 1 << 16, "当前网络环境较差，请在网络通畅时进行安装"},
        {"portal only", true, 50, true, 2 << 16, "当前网络环境较差，请在网络通畅时进行安装"},
        {"online", true, 50, true, 0x40, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folderCreatable_ = c.creatable;
        freeGiB_ = c.freeGiB;
        settings_.isCheckNet = c.checkNet;
        networkResult_ = c.network;
        networkProbes_ = 0;
        // The fixture is shared by all cases, so the script and counters are reset before each
        // Open.
        script_ = {};
        downloadStarts_ = 0;
        Open();
        InstallFromCustomPage();
        // The network check answers from its own thread with a queued notification.
        if (c.checkNet) {
            // Polls every 2 ms for up to 10 s, pumping the host each time, until a dialog shows or
            // page 2 is reached.
            testsupport::WaitUntil(
                [&] {
                    if (!script_.shown.empty() || window_->CurrentPage() == 2) return true;
                    host_.RunPending();
                    return false;
                },
                std::chrono::seconds(10), std::chrono::milliseconds(2));
        }
        EXPECT_EQ(networkProbes_.load(), c.checkNet ? 1 : 0);
        // !*c.text is true exactly when the text is the empty string.
        const bool installs = !*c.text;
        EXPECT_EQ(window_->CurrentPage(), installs ? 2 : 1);
        EXPECT_EQ(downloadStarts_ > 0, installs);
        EXPECT_TRUE(Get<toolkit::Button>("customeInstallBtn")->IsEnabled());
        if (!installs) {
            ASSERT_EQ(script_.shown.size(), 1u);
            EXPECT_EQ(script_.shown[0].layout, "MessageBox2Wnd.xml");
            EXPECT_EQ(script_.shown[0].text, c.text);
            EXPECT_EQ(script_.shown[0].caption, "温馨提示");
        }
        // Resetting before the next case stops the old window from taking the next case's reports.
        window_.reset();
    }
}

TEST_F(MainWndTest, ARunningProductOrUninstallerStopsTheInstallation) {
    struct Case {
        const char* process;
        bool recorded;
        bool closes;
    } cases[] = {
        {"Zentravo_un_asa.exe", false, false},
        {"Zentravo_un_asa.exe", true, true},
        {"Zentravo.exe", false, true},
    };
    const std::string recorded = installBase_.path() + "/old";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.process) + (c.recorded ? " recorded" : ""));
        // Writes the record for the update route, or clears it so the check is reached by
        // clicking.
        ASSERT_TRUE(Utils::WriteRegString("InstallPath", c.recorded ? recorded : ""));
        running_ = {c.process};
        script_ = {};
        // With a record, the update dialog comes first and "安装最新版本" meets the check.
        script_.answers = c.recorded ? std::deque<std::string>{"okBtn"} : std::deque<std::string>{};
        Open();
        if (!c.recorded) Click("defaultInstallBtn");
        ASSERT_FALSE(script_.shown.empty());
        EXPECT_EQ(script_.shown.back().layout, "MessageBox1Wnd.xml");
        EXPECT_EQ(script_.shown.back().text, CMainWnd::kRunningText);
        EXPECT_EQ(script_.shown.back().caption, "温馨提示");
        // A running product always closes the installer. A running uninstaller closes it only when
        // met through the update question; on a fresh install the window stays open.
        EXPECT_EQ(Closed(), c.closes);
        EXPECT_EQ(downloadStarts_, 0);
        // The running check comes before any folder is made and before any download.
        EXPECT_TRUE(created_.empty());
        window_.reset();
    }
}

TEST_F(MainWndTest, ProgressFollowsTheDownloadThenTheInstallation) {
    Open();
    InstallFromCustomPage();
    Report(DL_CODE_START, 1.0);
    Report(DL_CODE_PROGRESS, 0.5);
    // Half the download, within its 0.7 share, gives 35 %.
    EXPECT_EQ(Text("progressLb"), "正在安装中:35%，请稍候...");
    EXPECT_EQ(Progress(), 35);
    tick_ += 61000;  // more than a minute since the download started
    // 0.6 of 70 gives 42, and since more than a minute has passed the wording turns patient.
    Report(DL_CODE_PROGRESS, 0.6);
    EXPECT_EQ(Text("progressLb"), "正在安装中:42%，请耐心等待...");
    Report(DL_CODE_SUCCESS, 0.0, "LibCurl");
    Report(IST_CODE_START);
    // set.ini is in the product folder by the time the installation starts.
    EXPECT_TRUE(platform::FileExists(CustomFolder() + "/set.ini"));
    Report(IST_CODE_PROGRESS, 0.0);
    // The same estimate steps as in InstallEstimateStepsTowardsItsCap: 74, then 78.
    EXPECT_EQ(Progress(), 74);
    Report(IST_CODE_PROGRESS, 0.0);
    EXPECT_EQ(Progress(), 78);
}

TEST_F(MainWndTest, TheDownloaderStartIsReportedOnceWithTheAbGroupFromThen) {
    settings_.abGroup = "B7";
    Open();
    InstallFromCustomPage();
    // Drops the events from the clicks, so only the download's own records are compared.
    tracker_.Clear();
    Report(DL_CODE_START, 1.0);
    // 2500 ms later, which shows as mv_task_elapsed "2.5" on the finished-download record.
    tick_ += 2500;
    Report(DL_CODE_SUCCESS, 0.0, "LibCurl");
    Report(DL_CODE_START, 1.0);
    EXPECT_EQ(window_->AbValue(), "B7");
    // Two DL_CODE_START reports give one downloader-start record but two download-start records,
    // all carrying B7.
    EXPECT_EQ(Events(), (std::vector<std::string>{
                            "\"MvEventTask\" \"下载器启动\" \"B7\"", "\"MvEventTask\" \"开始下载大包\" \"B7\"",
                            "\"MvEventTask\" \"大包下载完毕\" \"B7\"", "\"MvEventTask\" \"开始下载大包\" \"B7\""}));
    for (const auto& r : tracker_.Built()) {
        if (JsonField(r, "mv_task_name") == "\"大包下载完毕\"") {
            EXPECT_EQ(JsonField(r, "mv_task_elapsed"), "2.5");
        }
    }
}

TEST_F(MainWndTest, AnInstallFailureResetsTheBarOnlyFromSeventyPercent) {
    // The bar's download share is 70. The cases check whether the failure resets it.
    struct Case {
        double downloaded;
        std::string text;
        int barAfter;
        std::string dialogText;
    } cases[] = {
        {0.985, "", 68, "安装失败"},  // 68 %: left as it is
        {0.99, "", 69, "安装失败"},
        {1.0, "磁盘已满", 0, "磁盘已满"},  // 70 %: reset
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.downloaded);
        script_ = {};
        Open();
        InstallFromCustomPage();
        Report(DL_CODE_PROGRESS, c.downloaded);
        const std::string textBefore = Text("progressLb");
        // An empty failure text falls back to "安装失败" in the dialog.
        Report(IST_CODE_FAIL, 0.0, c.text);
        EXPECT_EQ(script_.shown.at(0).layout, "MessageBox2Wnd.xml");
        EXPECT_EQ(script_.shown.at(0).text, c.dialogText);
        EXPECT_EQ(Progress(), c.barAfter);
        // The label is rewritten only when the bar is reset; otherwise it keeps its earlier text.
        EXPECT_EQ(Text("progressLb"), c.barAfter == 0 ? "正在安装中:0%，请稍候..." : textBefore);
        EXPECT_EQ(window_->CurrentPage(), 0);
        window_.reset();
    }
}

// What the package asked for decides what happens at success and at the finish button.
TEST_F(MainWndTest, StartupStylesStartTheProductAtTheirMoment) {
    struct Case {
        int style;
        std::string startUrl;
        size_t startedAtSuccess, startedAtFinish;
        bool urlOpened;
    } cases[] = {
        {0, "http://x.example/", 0, 0, false},
        {1, "http://x.example/", 1, 1, true},
        {2, "http://x.example/", 0, 1, true},
        {2, "abcde", 0, 1, false},  // five characters are no address
        {2, "abcdef", 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        started_.clear();
        opened_.clear();
        Open();
        InstallFromCustomPage();
        const std::string exe = CustomFolder() + "/Zentravo.exe";
        ASSERT_TRUE(platform::WriteFileAtomically(exe, "#!/bin/sh\n", 0755));
        Report(IST_INFO_EXE_PATH, 0, exe);
        Report(IST_INFO_START_URL, 0, c.startUrl);
        // The added 0.7 checks that the style value is cut to a whole number.
        Report(IST_INFO_STARTUP_STYLE, c.style + 0.7);  // truncated
        Report(IST_CODE_SUCCESS);
        EXPECT_EQ(window_->CurrentPage(), 3);
        EXPECT_EQ(started_.size(), c.startedAtSuccess);
        // The finish button closes the window in every case.
        Click("openProduceBtn");
        EXPECT_EQ(started_.size(), c.startedAtFinish);
        if (!started_.empty()) {
            EXPECT_EQ(started_.back(), exe + "|");
        }
        EXPECT_EQ(!opened_.empty(), c.urlOpened);
        EXPECT_TRUE(Closed());
        ForgetInstallation();
    }
}

TEST_F(MainWndTest, SuccessRecordsTheInstallationAndArmsItsTimers) {
    Open();
    InstallFromCustomPage();
    // The package's reported folder replaces the chosen one in the install record.
    const std::string realFolder = installBase_.path() + "/elsewhere";
    ASSERT_TRUE(Utils::CreateDirectoryPath(realFolder));
    ASSERT_TRUE(platform::WriteFileAtomically(realFolder + "/uninst.ep", "x"));
    Report(IST_INFO_INST_PATH, 0, realFolder);
    tracker_.Clear();
    Report(IST_CODE_SUCCESS);
    EXPECT_EQ(Progress(), 100);
    EXPECT_EQ(Events(), std::vector<std::string>{"\"MvEventTask\" \"安装成功\" \"IN\""});
    const Utils::InstallRecord record = Utils::ReadInstallRecord();
    EXPECT_EQ(record.installPath, realFolder);
    // The recorded uninstaller is uninst.ep in the reported folder.
    EXPECT_EQ(record.uninstallerPath, realFolder + "/uninst.ep");
    EXPECT_TRUE(platform::FileExists(realFolder + "/set.ini"));
    auto* root = window_->FindControl("winCtn");
    EXPECT_TRUE(window_->HasTimer(root, CMainWnd::kTopShowTimer));
    EXPECT_TRUE(window_->HasTimer(root, CMainWnd::kFinishCloseTimer));  // practically never fires
    // Within 3000 ms the top-show timer has fired and is not armed again, and the window stays
    // open.
    host_.AdvanceTime(3000);
    EXPECT_FALSE(window_->HasTimer(root, CMainWnd::kTopShowTimer));
    EXPECT_FALSE(Closed());
}

TEST_F(MainWndTest, FinishCloseDelayClosesOrNeverStarts) {
    struct Case {
        double delay;
        bool timer;
    } cases[] = {{0, false}, {500, true}};
    for (const Case& c : cases) {
        Open();
        InstallFromCustomPage();
        // A top-show delay of 0 likewise arms no top-show timer.
        Report(IST_INFO_TOP_SHOW_DETENTION, 0);
        Report(IST_INFO_FINISH_CLOSE_DETENTION, c.delay);
        Report(IST_CODE_SUCCESS);
        auto* root = window_->FindControl("winCtn");
        EXPECT_FALSE(window_->HasTimer(root, CMainWnd::kTopShowTimer));
        EXPECT_EQ(window_->HasTimer(root, CMainWnd::kFinishCloseTimer), c.timer);
        host_.AdvanceTime(500);
        host_.RunPending();
        EXPECT_EQ(Closed(), c.timer) << c.delay;
        ForgetInstallation();
    }
}

TEST_F(MainWndTest, DownloadFailureOffersAnotherTry) {
    struct Case {
        const char* answer;
        int downloadStarts;
        int page;
    } cases[] = {{"okBtn", 2, 2}, {"cancelBtn", 1, 1}, {"closebtn", 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        script_ = {};
        script_.answers = {c.answer};
        downloadStarts_ = 0;
        Open();
        InstallFromCustomPage();
        Report(DL_CODE_FAIL, 28.0);
        EXPECT_EQ(ShownLayouts(), std::vector<std::string>{"NetworkTipWnd.xml"});
        EXPECT_EQ(downloadStarts_, c.downloadStarts);
        EXPECT_EQ(window_->CurrentPage(), c.page);
        EXPECT_FALSE(Closed());  // nothing recorded: "try later" stays
        window_.reset();
    }
}

TEST_F(MainWndTest, RemovalFailureReturnsToTheSavedPage) {
    Open();
    InstallFromCustomPage();
    Report(UNIST_CODE_PROGRESS, 0);
    // The uninstaller's text is shown as it is, since the product is not running.
    Report(UNIST_CODE_ERROR, 0, "x");
    EXPECT_EQ(script_.shown.at(0).text, "x");  // the uninstaller's own words: nothing runs
    EXPECT_EQ(window_->CurrentPage(), 1);
    EXPECT_FALSE(Closed());
}

TEST_F(MainWndTest, APackageMessageShowsWhileTheInstallationGoesOn) {
    Open();
    InstallFromCustomPage();
    // A package message opens a box captioned "消息", and the progress page stays.
    Report(IST_INFO_MESSAGE, 0, "请重启电脑");
    ASSERT_EQ(script_.shown.size(), 1u);
    EXPECT_EQ(script_.shown[0].layout, "MessageBox1Wnd.xml");
    EXPECT_EQ(script_.shown[0].text, "请重启电脑");
    EXPECT_EQ(script_.shown[0].caption, "消息");
    EXPECT_EQ(window_->CurrentPage(), 2);
}

TEST_F(MainWndTest, CloseRulesPerPage) {
    Open();
    // Pages 0 and 1 ask first.
    script_.answers = {"cancelBtn"};
    Click("closebtn");
    EXPECT_EQ(ShownLayouts(), std::vector<std::string>{"ExitTipWnd.xml"});
    EXPECT_FALSE(Closed());
    // Escape never closes; the window manager's close and Alt+F4 are ignored while installing.
    host_.KeyPress(*window_, toolkit::kKeyEscape);
    host_.RunPending();
    EXPECT_FALSE(Closed());
    InstallFromCustomPage();
    ASSERT_EQ(window_->CurrentPage(), 2);
    // The close button is hidden on the progress page, so Click cannot reach it there.
    EXPECT_FALSE(window_->FindControl("closebtn")->IsVisibleOnScreen());
    // The window manager's close and Alt+F4 are both sent before the host is pumped.
    host_.SystemClose(*window_);
    host_.KeyPress(*window_, toolkit::kKeyF4, toolkit::kModAlt);
    host_.RunPending();
    EXPECT_FALSE(Closed());
    // Page 3 closes at once.
    Report(IST_CODE_SUCCESS);
    Click("closebtn");
    EXPECT_TRUE(Closed());
    // Only the first exit question was ever shown; page 3 asks nothing.
    EXPECT_EQ(script_.shown.size(), 1u);
}

TEST_F(MainWndTest, ExitDialogYesCloses) {
    // okBtn answers the exit question with yes.
    script_.answers = {"okBtn"};
    Open();
    Click("closebtn");
    EXPECT_TRUE(Closed());
}

TEST_F(MainWndTest, AnEarlierInstallationIsOfferedAnUpdate) {
    const std::string recorded = installBase_.path() + "/old";
    ASSERT_TRUE(Utils::CreateDirectoryPath(recorded));
    // The recorded folder holds an executable uninstaller, so the update's removal step can really
    // run it.
    ASSERT_TRUE(platform::WriteFileAtomically(recorded + "/uninst.ep", "#!/bin/sh\n", 0755));
    ASSERT_TRUE(Utils::WriteRegString("InstallPath", recorded));
    struct Case {
        const char* answer;
        bool closes;
        int downloads;
        size_t started;
    } cases[] = {{"okBtn", false, 1, 0}, {"cancelBtn", true, 0, 1}, {"closebtn", true, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        script_ = {};
        script_.answers = {c.answer};
        downloadStarts_ = 0;
        started_.clear();
        Open();
        EXPECT_EQ(ShownLayouts(), std::vector<std::string>{"InstalledPathTipWnd.xml"});
        EXPECT_EQ(Closed(), c.closes);
        // The update removes the old version first (its uninstaller, a real child here), then
        // downloads.
        if (c.downloads) testsupport::WaitUntil([&] { return downloadStarts_ != 0; }, std::chrono::seconds(20));
        EXPECT_EQ(downloadStarts_, c.downloads);
        ASSERT_EQ(started_.size(), c.started);
        if (c.started) {
            EXPECT_EQ(started_[0], recorded + "/Zentravo.exe|" + recorded);
        }
        if (c.downloads) {
            // The update installs into the recorded folder rather than the default one.
            EXPECT_EQ(window_->InstallFolder(), recorded);
            EXPECT_EQ(window_->CurrentPage(), 2);
        }
        window_.reset();
    }
    // With the product running, the installer only says so and closes.
    running_ = {"Zentravo.exe"};
    script_ = {};
    Open();
    EXPECT_EQ(ShownLayouts(), std::vector<std::string>{"MessageBox1Wnd.xml"});
    EXPECT_TRUE(Closed());
}

// What the welcome page's first picture does not need waits until it is on the screen: the
// program's own work, the icons, the install record (and the folder it gives), the earlier
// installation's question. Until then a click does nothing; the question still comes first.
TEST_F(MainWndTest, StartUpWorkWaitsForTheFirstFrame) {
    const std::string recorded = installBase_.path() + "/old";
    ASSERT_TRUE(Utils::CreateDirectoryPath(recorded));
    ASSERT_TRUE(platform::WriteFileAtomically(recorded + "/uninst.ep", "#!/bin/sh\n", 0755));
    ASSERT_TRUE(Utils::WriteRegString("InstallPath", recorded));
    // closebtn answers the update question, and that closes the window.
    script_.answers = {"closebtn"};
    std::vector<std::string> order;
    window_ = std::make_unique<CMainWnd>(settings_, services_);
    // Registered before Create, the work notes whether a question had already been shown when it
    // ran.
    window_->RunAfterFirstFrame(
        [&] { order.push_back(script_.shown.empty() ? "own work" : "own work after a question"); });
    ASSERT_TRUE(window_->Create(host_, "Zentravo"));
    // Create and a pump are not a frame: nothing queued for the first frame has run yet.
    host_.RunPending();
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(host_.IconSizes().empty());
    EXPECT_TRUE(script_.shown.empty());
    // The controller is ready before the first frame: a click then is taken.
    EXPECT_FALSE(Get<toolkit::Edit>("installDirEdit")->GetText().empty());
    auto* treaty = Get<toolkit::CheckBox>("treatyCb");
    const bool ticked = treaty->IsSelected();
    // A click before the first frame still toggles the box; the second click restores it for the
    // rest of the test.
    EXPECT_TRUE(host_.Click(*window_, "treatyCb"));
    host_.RunPending();
    EXPECT_NE(treaty->IsSelected(), ticked);
    EXPECT_TRUE(host_.Click(*window_, "treatyCb"));
    host_.RunPending();

    // Show gives the first frame. The registered work runs before the update question, then the
    // icons are set, then the question closes the window.
    window_->Show();
    host_.RunPending();
    EXPECT_EQ(order, std::vector<std::string>{"own work"});
    EXPECT_EQ(host_.IconSizes().size(), 6u);
    EXPECT_EQ(ShownLayouts(), std::vector<std::string>{"InstalledPathTipWnd.xml"});
    EXPECT_TRUE(Closed());
}

TEST_F(MainWndTest, ReportsPostedAfterTheWindowClosedAreDropped) {
    script_.answers = {"okBtn"};  // the exit question
    Open();
    Click("closebtn");
    ASSERT_TRUE(Closed());
    // Freed without being handled (the leak checker of the sanitizer build watches this).
    window_->PostStageReport(IST_INFO_MESSAGE, 0, "late");
    host_.RunPending();
    // Only the exit question was shown; the late message never opened a box.
    EXPECT_EQ(script_.shown.size(), 1u);
}

TEST_F(MainWndTest, TheEndOfTheSessionWaitsForARunningPackageAndRecordsIt) {
    Open();
    InstallFromCustomPage();
    Report(IST_CODE_START);
    // A message dialog is open when the session ends: it closes, and nothing it would start runs.
    script_.whileOpen = [this] {
        window_->RequestEnd();
        host_.RunPending();
    };
    Report(IST_INFO_MESSAGE, 0, "hello");
    // The end is noted, but the window waits because the package still runs.
    EXPECT_TRUE(window_->EndRequested());
    EXPECT_FALSE(Closed());  // the package still runs
    // Style 1 would start the product at success, but after the end request nothing is started.
    Report(IST_INFO_STARTUP_STYLE, 1);
    Report(IST_CODE_SUCCESS);
    EXPECT_TRUE(Closed());
    // The install record is still written when the delayed close happens.
    EXPECT_EQ(Utils::ReadInstallRecord().installPath, CustomFolder());
    EXPECT_TRUE(started_.empty());
}

TEST_F(MainWndTest, TheEndOfTheSessionClosesAtOnceWhileDownloading) {
    Open();
    InstallFromCustomPage();
    Report(DL_CODE_START, 1.0);
    // During the download, an end request closes the window without waiting.
    window_->RequestEnd();
    host_.RunPending();
    EXPECT_TRUE(Closed());
}

}  // namespace
