// The installation controller seen from its front-end: which questions it asks, what it asks
// the front-end to show and when, and what it leaves to the front-end. The front-end is a
// recording fake whose posted tasks run when the test says; the orchestrator is the real one
// with a downloader that only counts its starts.
#include "ui/install_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "analytics/listening_tracker.h"
#include "download/downloader.h"
#include "install/status_codes.h"
#include "platform/file_system.h"
#include "support/counting_downloader.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "utils/install_record.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

const char* StageText(InstallStage stage) {
    switch (stage) {
        case InstallStage::Removing:
            return "removing";
        case InstallStage::Downloading:
            return "downloading";
        case InstallStage::Installing:
            return "installing";
    }
    return "?";
}

// Notes every call as one line, answers questions from a script.
class RecordingFrontend : public InstallFrontend {
public:
    std::vector<std::string> calls;
    std::vector<Question> questions;
    std::deque<int> answers;  // for the questions that need one; default kAnswerCancel
    int page = 0;
    bool startsProduct = true;
    CustomChoice custom;

    void Reset() {
        calls.clear();
        questions.clear();
        answers.clear();
        page = 0;
        startsProduct = true;
        custom = {};
    }

    std::optional<int> Ask(const Question& q) override {
        questions.push_back(q);
        calls.push_back("ask " + q.layout);
        if (answers.empty()) return kAnswerCancel;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    int CurrentPage() const override { return page; }
    void SelectPage(int p) override {
        page = p;
        calls.push_back("page " + std::to_string(p));
    }
    void ShowProgress(const ProgressReport& p) override {
        calls.push_back(std::string("progress ") + StageText(p.stage) + " " + std::to_string(p.percent));
    }
    void ResetProgress() override { calls.push_back("reset"); }
    void StageBegins(InstallStage stage) override { calls.push_back(std::string("stage ") + StageText(stage)); }
    void SetInstallEnabled(bool enabled) override { calls.push_back(enabled ? "enable" : "disable"); }
    void InstallationBegins() override { calls.push_back("begins"); }
    void ShowInstalled() override { calls.push_back("installed"); }
    void AfterSuccess(unsigned top, unsigned close) override {
        calls.push_back("after " + std::to_string(top) + " " + std::to_string(close));
    }
    bool StartsProduct() const override { return startsProduct; }
    bool BeforeProductStart() override {
        calls.push_back("before start");
        return true;
    }
    CustomChoice CurrentCustomChoice() const override { return custom; }
    void CloseQuestions() override { calls.push_back("close questions"); }
    void Close(int code) override { calls.push_back("close " + std::to_string(code)); }
    void Post(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    // Runs what was posted, also what the tasks post, until nothing is left.
    void RunPending() {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(mutex_);
                if (tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }
    bool HasPending() {
        std::lock_guard lock(mutex_);
        return !tasks_.empty();
    }

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
};

using testsupport::CountingDownloader;

class InstallControllerTest : public ::testing::Test {
protected:
    InstallControllerTest()
        : configHome_("XDG_CONFIG_HOME", state_.path() + "/config"),
          documents_("XDG_DOCUMENTS_DIR", state_.path() + "/docs") {
        services_.isProcessRunning = [this](const std::string& name) { return running_.count(name) != 0; };
        services_.openUrl = [this](const std::string& url) { started_.push_back(url); };
        services_.startProgram = [this](const std::string& program, const std::string&) {
            started_.push_back(program);
        };
        services_.createFolder = [this](const std::string& folder) {
            created_.push_back(folder);
            return folderCreatable_ && Utils::CreateDirectoryPath(folder);
        };
        services_.freeGiB = [this](const std::string&) { return freeGiB_; };
        services_.checkNetwork = [this] { return networkResult_; };
        services_.tickMs = [] { return 5000u; };
        services_.makeOrchestrator = [this](DownloadCallback callback) {
            return std::make_unique<CDownloadInstaller>(
                std::move(callback),
                [this](int, DownloadCallback, const std::string&, const std::string&) -> std::unique_ptr<CDownloader> {
                    return std::make_unique<CountingDownloader>(downloadStarts_);
                });
        };
    }

    void Make() {
        controller_.reset();
        frontend_.Reset();
        controller_ = std::make_unique<InstallController>(frontend_, settings_, services_);
        controller_->Initialise();
    }
    // Starts in the custom page's folder and lets the queued start run.
    bool StartCustom() {
        frontend_.page = 1;
        const bool handed = controller_->StartInstall(folder(), true, false);
        // The network check answers from its own thread.
        if (handed && settings_.isCheckNet) {
            testsupport::WaitUntil([&] { return frontend_.HasPending(); }, std::chrono::seconds(10),
                                   std::chrono::milliseconds(2));
        }
        frontend_.RunPending();
        return handed;
    }
    void Report(int code, double value = 0, const std::string& text = {}) {
        controller_->PostStageReport(code, value, text);
        frontend_.RunPending();
    }
    std::string folder() const { return base_.path() + "/Zentravo"; }

    TempDir state_;
    ScopedEnv configHome_, documents_;
    TempDir base_;
    InstallSettings settings_;
    InstallServices services_;
    RecordingFrontend frontend_;
    std::unique_ptr<InstallController> controller_;
    std::set<std::string> running_;
    std::vector<std::string> started_, created_;
    bool folderCreatable_ = true;
    double freeGiB_ = 10;
    int networkResult_ = 0;
    std::atomic<int> downloadStarts_{0};
};

// Each check asks its question (kind, layout, text, caption) and tells the front-end what follows.
TEST_F(InstallControllerTest, ChecksAskTheirQuestions) {
    struct Case {
        const char* name;
        std::set<std::string> running;
        bool creatable;
        double freeGiB;
        bool checkNet;
        Prompt prompt;
        const char* layout;
        const char* text;
        std::vector<std::string> calls;
    } cases[] = {
        {"uninstaller running",
         {"Zentravo_un_asa.exe"},
         true,
         10,
         false,
         Prompt::ProductRunning,
         "MessageBox1Wnd.xml",
         InstallController::kRunningText,
         {"ask MessageBox1Wnd.xml"}},
        {"product running",
         {"Zentravo.exe"},
         true,
         10,
         false,
         Prompt::ProductRunning,
         "MessageBox1Wnd.xml",
         InstallController::kRunningText,
         {"ask MessageBox1Wnd.xml", "close 0"}},
        {"invalid folder",
         {},
         false,
         10,
         false,
         Prompt::InvalidFolder,
         "MessageBox2Wnd.xml",
         "无效路径",
         {"disable", "ask MessageBox2Wnd.xml", "enable"}},
        {"low disk",
         {},
         true,
         0.5,
         false,
         Prompt::LowDiskSpace,
         "MessageBox2Wnd.xml",
         "当前磁盘剩余空间低于1GB，请修改安装路径",
         {"disable", "ask MessageBox2Wnd.xml", "enable"}},
        {"no network",
         {},
         true,
         10,
         true,
         Prompt::PoorNetwork,
         "MessageBox2Wnd.xml",
         "当前网络环境较差，请在网络通畅时进行安装",
         {"disable", "ask MessageBox2Wnd.xml", "enable"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        running_ = c.running;
        folderCreatable_ = c.creatable;
        freeGiB_ = c.freeGiB;
        settings_.isCheckNet = c.checkNet;
        networkResult_ = c.checkNet ? 1 << 16 : 0;
        downloadStarts_ = 0;
        Make();
        StartCustom();
        ASSERT_EQ(frontend_.questions.size(), 1u);
        EXPECT_EQ(frontend_.questions[0].prompt, c.prompt);
        EXPECT_EQ(frontend_.questions[0].layout, c.layout);
        EXPECT_EQ(frontend_.questions[0].text, std::optional<std::string>(c.text));
        EXPECT_EQ(frontend_.questions[0].caption, std::optional<std::string>("温馨提示"));
        EXPECT_EQ(frontend_.calls, c.calls);
        EXPECT_EQ(downloadStarts_, 0);
    }
}

// A double quote would end the package's quoted folder argument early and a line break would
// split the install record's line: such a folder is invalid, even where it can be made.
TEST_F(InstallControllerTest, AFolderWithAQuoteOrAControlCharacterIsInvalid) {
    for (const char* name : {"x\" y", "a\nb", "tab\there", "del\x7f"}) {
        SCOPED_TRACE(name);
        Make();
        frontend_.page = 1;
        EXPECT_FALSE(controller_->StartInstall(base_ / name, true, false));
        ASSERT_EQ(frontend_.questions.size(), 1u);
        EXPECT_EQ(frontend_.questions[0].prompt, Prompt::InvalidFolder);
        EXPECT_EQ(frontend_.questions[0].text, std::optional<std::string>("无效路径"));
        EXPECT_EQ(downloadStarts_, 0);
    }
}

// What the front-end is told through a whole run, in order; the view of the progress page and
// the product's start belong to the front-end.
TEST_F(InstallControllerTest, AWholeRunAsTheFrontendSeesIt) {
    struct Case {
        bool startsProduct;
        std::vector<std::string> started;
    } cases[] = {{true, {"http://x.example/", "EXE"}}, {false, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startsProduct);
        analytics_test::ListeningTracker tracker;
        Make();
        frontend_.startsProduct = c.startsProduct;
        started_.clear();
        ASSERT_TRUE(StartCustom());
        const std::string exe = folder() + "/Zentravo.exe";
        ASSERT_TRUE(platform::WriteFileAtomically(exe, "#!/bin/sh\n", 0755));
        Report(UNIST_CODE_PROGRESS, 0);
        Report(UNIST_CODE_PROGRESS, 0.5);
        Report(UNIST_CODE_SUCCESS);
        Report(DL_CODE_START, 1);
        Report(DL_CODE_PROGRESS, 0.5);
        Report(DL_CODE_SUCCESS, 0, "LibCurl");
        Report(IST_CODE_START);
        Report(IST_CODE_PROGRESS, 0);
        Report(IST_INFO_EXE_PATH, 0, exe);
        Report(IST_INFO_START_URL, 0, "http://x.example/");
        Report(IST_INFO_STARTUP_STYLE, 1);
        Report(IST_INFO_TOP_SHOW_DETENTION, 250);
        Report(IST_INFO_FINISH_CLOSE_DETENTION, 0);
        Report(IST_CODE_SUCCESS);
        std::vector<std::string> expected = {"disable",
                                             "begins",
                                             "page 2",
                                             "enable",
                                             "stage removing",
                                             "stage downloading",
                                             "progress downloading 35",
                                             "stage installing",
                                             "progress installing 74",
                                             "installed",
                                             "page 3"};
        if (c.startsProduct) expected.push_back("before start");
        expected.push_back("after 250 0");
        EXPECT_EQ(frontend_.calls, expected);
        std::vector<std::string> wanted = c.started;
        for (std::string& s : wanted)
            if (s == "EXE") s = exe;
        EXPECT_EQ(started_, wanted);
        EXPECT_EQ(Utils::ReadInstallRecord().installPath, folder());
        for (const std::string& r : tracker.Built()) {
            EXPECT_EQ(analytics_test::JsonField(r, "event"), "\"MvEventTask\"") << r;
        }
        EXPECT_FALSE(tracker.Built().empty());
        ASSERT_TRUE(Utils::WriteRegString("InstallPath", ""));
    }
}

// "重新安装" after a failed download from the custom page starts again with what that page
// holds now: its folder text and its two choices.
TEST_F(InstallControllerTest, ARestartFromTheCustomPageTakesItsCurrentChoice) {
    Make();
    ASSERT_TRUE(StartCustom());
    frontend_.custom = CustomChoice{base_.path() + "/second", false, true};
    frontend_.answers = {kAnswerOk};
    frontend_.calls.clear();
    Report(DL_CODE_FAIL, 28);
    ASSERT_EQ(frontend_.questions.back().prompt, Prompt::DownloadFailed);
    EXPECT_EQ(frontend_.questions.back().layout, "NetworkTipWnd.xml");
    EXPECT_FALSE(frontend_.questions.back().text.has_value());  // the dialog's own text
    EXPECT_EQ(created_.back(), base_.path() + "/second/Zentravo");
    EXPECT_EQ(controller_->InstallFolder(), base_.path() + "/second/Zentravo");
    EXPECT_EQ(downloadStarts_, 2);
    EXPECT_EQ(frontend_.calls,
              (std::vector<std::string>{"ask NetworkTipWnd.xml", "disable", "page 1", "begins", "page 2", "enable"}));
}

// A download that ends for a reason of its own asks its own question: the proxy's refusal
// keeps the network dialog (the unattended run says what it means), while a package that came
// over plain http unchecked, or could not be stored (a full disk, a folder that cannot be
// written), is not offered again, since trying again gives the same answer.
TEST_F(InstallControllerTest, DownloadFailuresOfTheirOwnKind) {
    struct Case {
        const char* name;
        double value;
        std::string text;
        Prompt prompt;
        std::string layout;
        std::optional<std::string> shown;
    } cases[] = {
        {"the proxy refused", 407, kProxyAuthTextLibCurl, Prompt::ProxyRefused, "NetworkTipWnd.xml", std::nullopt},
        {"plain http unchecked", kUntrustedPackageStatus, kUntrustedPackageText, Prompt::UntrustedPackage,
         "MessageBox2Wnd.xml", std::string(kUntrustedPackageText)},
        {"the disk is full", 23, kDiskFullText, Prompt::DiskFull, "MessageBox2Wnd.xml", std::string(kDiskFullText)},
        {"the folder cannot be written", 23, kFolderNotWritableText, Prompt::FolderNotWritable, "MessageBox2Wnd.xml",
         std::string(kFolderNotWritableText)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make();
        ASSERT_TRUE(StartCustom());
        frontend_.answers = {kAnswerOk};
        frontend_.calls.clear();
        Report(DL_CODE_FAIL, c.value, c.text);
        ASSERT_EQ(frontend_.questions.size(), 1u);
        EXPECT_EQ(frontend_.questions[0].prompt, c.prompt);
        EXPECT_EQ(frontend_.questions[0].layout, c.layout);
        EXPECT_EQ(frontend_.questions[0].text, c.shown);
    }
}

// Failures late in the run: the bar is reset only from 70 %, and the front-end goes back.
TEST_F(InstallControllerTest, InstallAndRemovalFailures) {
    struct Case {
        const char* name;
        std::vector<StageReport> reports;
        Prompt prompt;
        std::string text;
        std::vector<std::string> tail;  // the calls after the question
        bool productRuns = false;       // when the failure comes
    } cases[] = {
        {"package failed late",
         {{DL_CODE_PROGRESS, 1.0, ""}, {IST_CODE_FAIL, 0, "坏了"}},
         Prompt::InstallFailed,
         "坏了",
         {"reset", "page 0"}},
        {"package failed early",
         {{DL_CODE_PROGRESS, 0.99, ""}, {IST_CODE_FAIL, 2, ""}},
         Prompt::InstallFailed,
         "安装失败",
         {"page 0"}},
        // The removal's failure says what the uninstaller said, or that it failed; "running" only
        // when the product does run.
        {"removal failed",
         {{UNIST_CODE_PROGRESS, 0, ""}, {UNIST_CODE_FAIL, 1, ""}},
         Prompt::RemovalFailed,
         kUninstallFailText,
         {"page 1"}},
        {"removal failed with the uninstaller's text",
         {{UNIST_CODE_PROGRESS, 0, ""}, {UNIST_CODE_ERROR, 0, "文件被占用"}},
         Prompt::RemovalFailed,
         "文件被占用",
         {"page 1"}},
        {"removal failed while the product runs",
         {{UNIST_CODE_PROGRESS, 0, ""}, {UNIST_CODE_ERROR, 0, "文件被占用"}},
         Prompt::RemovalFailed,
         InstallController::kRunningText,
         {"page 1"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make();
        ASSERT_TRUE(StartCustom());
        if (c.productRuns) running_.insert(Utils::kProductExecutable);
        for (const StageReport& r : c.reports) Report(r.code, r.value, r.text);
        running_.clear();
        ASSERT_EQ(frontend_.questions.size(), 1u);
        EXPECT_EQ(frontend_.questions[0].prompt, c.prompt);
        EXPECT_EQ(frontend_.questions[0].text, c.text);
        const auto asked =
            std::find(frontend_.calls.begin(), frontend_.calls.end(), "ask " + frontend_.questions[0].layout);
        EXPECT_EQ(std::vector<std::string>(asked + 1, frontend_.calls.end()), c.tail);
    }
}

}  // namespace
