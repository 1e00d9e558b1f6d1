// The unattended run: its progress text in both forms, and whole runs of SilentInstall on the
// real controller and orchestrator, with a downloader that only counts its starts and the
// system around it faked, each ending with its exit code and its printed texts.
#include "app/silent_install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include "analytics/listening_tracker.h"
#include "download/downloader.h"
#include "install/status_codes.h"
#include "platform/file_system.h"
#include "platform/profile_ini.h"
#include "platform/stderr_relay.h"
#include "support/counting_downloader.h"
#include "support/temp_dir.h"
#include "utils/install_record.h"

namespace {

using console::ProgressPrinter;
using console::ProgressSample;
using testsupport::ScopedEnv;
using testsupport::TempDir;

// This builds a progress sample. bytes defaults to -1, the value PackageBytesOnDisk gives when
// nothing is on disk.
ProgressSample Sample(InstallStage stage, int percent, double fraction, double seconds, int64_t bytes = -1) {
    ProgressSample s;
    s.stage = stage;
    s.percent = percent;
    s.stageFraction = fraction;
    s.seconds = seconds;
    s.bytesOnDisk = bytes;
    return s;
}

// ---------------------------------------------------------------------------------------
// Progress text

TEST(ConsoleProgressTest, RatesAndDurations) {
    // Rates under 1024 B/s print as whole bytes. Larger ones use KiB, MiB or GiB with three
    // significant digits, such as 1.50, 12.3 and 512, and a negative rate prints as 0 B/s.
    struct Case {
        double rate;
        const char* text;
    } rates[] = {{0, "0 B/s"},
                 {1023, "1023 B/s"},
                 {1536, "1.50 KiB/s"},
                 {12.34 * 1048576, "12.3 MiB/s"},
                 {512.0 * 1048576, "512 MiB/s"},
                 {1.5 * 1073741824, "1.50 GiB/s"},
                 {-5, "0 B/s"}};
    for (const Case& c : rates) EXPECT_EQ(console::FormatRate(c.rate), c.text) << c.rate;
    struct Span {
        double seconds;
        const char* text;
    } spans[] = {{0, "0:00"}, {6.2, "0:07"}, {754, "12:34"}, {3723, "1:02:03"}, {-1, "0:00"}};
    for (const Span& c : spans) EXPECT_EQ(console::FormatDuration(c.seconds), c.text) << c.seconds;
}

// Not on a terminal: a line per stage and per tenth of the bar, never a carriage return.
TEST(ConsoleProgressTest, PlainLinesPerStageAndPerTenPercent) {
    // false selects plain output, for when standard output is not a terminal.
    ProgressPrinter printer(false, "p: ");
    std::vector<std::string> lines;
    auto feed = [&](const ProgressSample& s) {
        const std::string text = printer.Update(s);
        if (!text.empty()) lines.push_back(text);
    };
    feed(Sample(InstallStage::Removing, 0, 0, 0));
    feed(Sample(InstallStage::Downloading, 0, 0, 1));
    // Seventy download samples feed in, but only a change of stage or a new tenth gets a line. The
    // bar has 24 cells, rounded down: 10% gives 2 cells (2.4), 30% gives 7 (7.2) and 70% gives 16
    // (16.8).
    for (int i = 1; i <= 70; ++i) feed(Sample(InstallStage::Downloading, i, i / 70.0, 1 + i * 0.1));
    feed(Sample(InstallStage::Installing, 70, 0, 9));
    // While installing, 74 and 78 stay in the 70s and print nothing. 83 enters the 80s and prints
    // its actual percent, 92 enters the 90s, and 97 and 98 print nothing. 100 ends the bar.
    for (int p : {74, 78, 83, 88, 92, 97, 98, 98, 100}) feed(Sample(InstallStage::Installing, p, 0, 10));

    std::vector<std::string> heads;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find('\r'), std::string::npos) << line;
        ASSERT_EQ(line.back(), '\n');
        // Each line is cut after '%', since the rate and remaining time after it vary.
        heads.push_back(line.substr(0, line.find('%') + 1));
    }
    EXPECT_EQ(heads, (std::vector<std::string>{
                         "p: removing the earlier version [------------------------]   0%",
                         "p: downloading [------------------------]   0%",
                         "p: downloading [##----------------------]  10%",
                         "p: downloading [####--------------------]  20%",
                         "p: downloading [#######-----------------]  30%",
                         "p: downloading [#########---------------]  40%",
                         "p: downloading [############------------]  50%",
                         "p: downloading [##############----------]  60%",
                         "p: downloading [################--------]  70%",
                         "p: installing [################--------]  70%",
                         "p: installing [###################-----]  83%",
                         "p: installing [######################--]  92%",
                         "p: installing [########################] 100%",
                     }));
    // In plain mode no line is left open, so there is nothing to break.
    EXPECT_EQ(printer.BreakLine(), "");
}

// On a terminal: one line rewritten in place; other text breaks it and it comes back.
TEST(ConsoleProgressTest, TerminalLineIsRedrawnInPlace) {
    // true selects terminal mode: one line redrawn with a carriage return and an ANSI
    // erase-to-end-of-line.
    ProgressPrinter printer(true, "p: ");
    // 1 MiB/s and 1 % a second over the recent past: 60 % left take a minute.
    // The first report comes before the download's file exists.
    std::string text = printer.Update(Sample(InstallStage::Downloading, 0, 0.29, 99));
    // Each second from 100 s to 110 s adds 1 MiB on disk and 0.01 to the stage fraction. The
    // fraction, not the shown percent, drives the time left: 0.6 of the stage at 0.01 per second
    // is 60 s.
    for (int i = 0; i <= 10; ++i) {
        text = printer.Update(
            Sample(InstallStage::Downloading, i * 7 / 10, 0.3 + i * 0.01, 100 + i, (30 + i) * int64_t{1048576}));
    }
    // The shown percent comes from the sample: 10 * 7 / 10 = 7, which fills 1 of 24 cells (1.68,
    // rounded down).
    EXPECT_EQ(text, "\rp: downloading [#-----------------------]   7%  1.00 MiB/s  1:00 left\x1b[K");
    // The same percent again soon after: nothing to draw.
    EXPECT_EQ(printer.Update(Sample(InstallStage::Downloading, 7, 0.4, 110.1, 40 * int64_t{1048576})), "");
    // Other text takes the line's place; the line comes back after it.
    EXPECT_EQ(printer.BreakLine(), "\r\x1b[K");
    // The line is already broken, so a second break writes nothing.
    EXPECT_EQ(printer.BreakLine(), "");
    EXPECT_EQ(printer.Redraw(), "\rp: downloading [#-----------------------]   7%  1.00 MiB/s  1:00 left\x1b[K");
    // A restarted download forgets the old rate until it has its own.
    EXPECT_EQ(printer.Update(Sample(InstallStage::Downloading, 1, 0.02, 111, 1)),
              "\rp: downloading [------------------------]   1%\x1b[K");
    // Finish ends the line with a newline. After that, neither Redraw nor Update writes anything.
    EXPECT_EQ(printer.Finish(), "\n");
    EXPECT_EQ(printer.Redraw(), "");
    EXPECT_EQ(printer.Update(Sample(InstallStage::Installing, 80, 0, 200)), "");
}

// The bytes counted are the sum of the files named after the package path plus "_0" and "_1", here
// 100 + 20 = 120. Other files in the folder are not counted, and a package path with no parts, or
// an empty path, gives -1.
TEST(ConsoleProgressTest, BytesOnDiskCountThePackageAndItsParts) {
    TempDir dir;
    const std::string package = dir.path() + "/__Package_Zentravo.exe";
    EXPECT_EQ(PackageBytesOnDisk(package), -1);
    ASSERT_TRUE(platform::WriteFileAtomically(package + "_0", std::string(100, 'a')));
    ASSERT_TRUE(platform::WriteFileAtomically(package + "_1", std::string(20, 'b')));
    ASSERT_TRUE(platform::WriteFileAtomically(dir.path() + "/other.part", std::string(7, 'c')));
    EXPECT_EQ(PackageBytesOnDisk(package), 120);
    EXPECT_EQ(PackageBytesOnDisk(""), -1);
}

// What the process writes to standard error while the relay runs reaches the callback line by
// line (an unfinished last line at the end), and standard error is itself again afterwards.
TEST(StderrRelayTest, HandsOnLinesAndRestoresStandardError) {
    // Standard error's file is recorded before the relay starts, so that after Stop it can be
    // shown to be the same file.
    struct stat before {
    }, after{};
    ASSERT_EQ(::fstat(STDERR_FILENO, &before), 0);
    std::mutex mutex;
    std::vector<std::string> lines;
    platform::StderrRelay relay;
    // Start returns a descriptor that refers to the same file as the original standard error, as
    // the inode check below shows.
    const int original = relay.Start([&](const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    });
    ASSERT_GE(original, 0);
    struct stat copy {};
    ASSERT_EQ(::fstat(original, &copy), 0);
    EXPECT_EQ(copy.st_ino, before.st_ino);
    const std::string written = "first\r\nsecond\nthird, unfinished";
    // The text is written to descriptor 2 directly, from another thread, so the relay is seen to
    // capture the descriptor itself, whichever thread writes.
    std::thread writer(
        [&] { ASSERT_EQ(::write(STDERR_FILENO, written.data(), written.size()), ssize_t(written.size())); });
    writer.join();
    relay.Stop();
    ASSERT_EQ(::fstat(STDERR_FILENO, &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_dev, before.st_dev);
    // The CRLF is cut from "first". The unfinished last line is handed on only once Stop runs.
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second", "third, unfinished"}));
}

// The two dialogs that carry their own texts say in the terminal what they say on screen.
TEST(SilentTextsTest, DialogTextsAreTheSkinsOwn) {
    // Each case names a skin layout file and a text constant. The layout must contain that
    // constant exactly as a text attribute.
    struct Case {
        const char* layout;
        const char* text;
    } cases[] = {{"InstalledPathTipWnd.xml", kUpdateOfferText},
                 {"InstalledPathTipWnd.xml", kUpdateOfferAnswer},
                 {"NetworkTipWnd.xml", kDownloadFailedText}};
    for (const Case& c : cases) {
        std::ifstream file(std::string(ZENTRAVO_SOURCE_DIR) + "/src/ui/skin/" + c.layout);
        std::stringstream content;
        content << file.rdbuf();
        EXPECT_NE(content.str().find(std::string("text=\"") + c.text + "\""), std::string::npos) << c.layout;
    }
}

// ---------------------------------------------------------------------------------------
// Whole runs

using testsupport::CountingDownloader;

class SilentInstallTest : public ::testing::Test {
protected:
    // The XDG folders and APPDATA point into state_, so what the run stores under them stays in
    // this test's temporary folder.
    SilentInstallTest()
        : configHome_("XDG_CONFIG_HOME", state_.path() + "/config"),
          dataHome_("XDG_DATA_HOME", state_.path() + "/data"),
          documents_("XDG_DOCUMENTS_DIR", state_.path() + "/docs"),
          appData_("APPDATA", state_.path() + "/appdata") {
        settings_.downloadUrl = "http://127.0.0.1:9/software/247";
        // Each service is faked. Running processes come from running_, and URLs and programs are
        // recorded instead of started. Folder creation fails when folderCreatable_ is false, and
        // free space and the network result come from fields.
        services_.isProcessRunning = [this](const std::string& name) { return running_.count(name) != 0; };
        services_.openUrl = [this](const std::string& url) { started_.push_back(url); };
        services_.startProgram = [this](const std::string& program, const std::string&) {
            started_.push_back(program);
        };
        services_.createFolder = [this](const std::string& folder) {
            return folderCreatable_ && Utils::CreateDirectoryPath(folder);
        };
        services_.freeGiB = [this](const std::string&) { return freeGiB_; };
        services_.checkNetwork = [this] { return networkResult_; };
        // Every tick reads the same 1000 ms.
        services_.tickMs = [] { return 1000u; };
        // The orchestrator is the real CDownloadInstaller, but every downloader it makes is a
        // CountingDownloader that only counts its starts in downloadStarts_.
        services_.makeOrchestrator = [this](DownloadCallback callback) {
            return std::make_unique<CDownloadInstaller>(
                std::move(callback),
                [this](int, DownloadCallback, const std::string&, const std::string&) -> std::unique_ptr<CDownloader> {
                    return std::make_unique<CountingDownloader>(downloadStarts_);
                });
        };
    }

    // code begins at -100 so a run that never returned a code stands out.
    struct Outcome {
        int code = -100;
        std::string log, result;
        std::string folder;
        bool bySignal = false;
    };

    // Runs an installation; once the download has started, `duringDownload` acts as the
    // orchestrator's workers would (reports, a signal).
    Outcome Run(const SilentOptions& options, const std::function<void(SilentInstall&)>& duringDownload = {}) {
        // The mutex serialises appends to the log, since log text can come from the run's thread
        // and from reports delivered on this one.
        std::mutex mutex;
        Outcome outcome;
        downloadStarts_ = 0;
        SilentInstall run(
            settings_, services_, options, false,
            [&](const std::string& text) {
                std::lock_guard lock(mutex);
                outcome.log += text;
            },
            [&](const std::string& text) { outcome.result += text; });
        // The run goes on another thread, so this thread can act as the orchestrator's workers
        // while it runs.
        auto finished = std::async(std::launch::async, [&] { return run.Run(); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The loop polls every 2 ms until a download has started or the run has ended, for at most
        // 20 s. A run that ends before downloading leaves the loop without calling duringDownload.
        while (duringDownload && downloadStarts_ == 0 &&
               finished.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the download did not start";
                run.RequestEnd();
                break;
            }
        }
        if (duringDownload && downloadStarts_ > 0) duringDownload(run);
        // If the run hangs, RequestEnd asks it to stop, and get() then waits for that end.
        if (finished.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the run did not end; its text:\n" << outcome.log;
            run.RequestEnd();
        }
        outcome.code = finished.get();
        outcome.folder = run.Controller().InstallFolder();
        outcome.bySignal = run.EndedBySignal();
        return outcome;
    }

    TempDir state_;
    // These are declared after state_ so that state_.path() is valid in their initialisers, since
    // members are built in declaration order.
    ScopedEnv configHome_, dataHome_, documents_, appData_;
    TempDir base_;
    InstallSettings settings_;
    InstallServices services_;
    std::set<std::string> running_;
    std::vector<std::string> started_;
    bool folderCreatable_ = true;
    double freeGiB_ = 50;
    int networkResult_ = 0;
    // This is atomic because the downloader increments it on the orchestrator's side while Run
    // polls it here.
    std::atomic<int> downloadStarts_{0};
};

using Reports = std::vector<StageReport>;

void Deliver(SilentInstall& run, const Reports& reports) {
    // Each report is posted to the controller in order, as the orchestrator would post it.
    for (const StageReport& r : reports) run.Controller().PostStageReport(r.code, r.value, r.text);
}

// Each way a run can end: its exit code, the dialog text as it stands and the English after it.
TEST_F(SilentInstallTest, EachOutcomeHasItsExitCodeAndText) {
    // Each case gives the running processes, whether the folder can be created, the free space and
    // the network check setting. It also gives the reports to deliver, the expected exit code and
    // texts the log must contain.
    struct Case {
        const char* name;
        std::set<std::string> running;
        bool creatable;
        double freeGiB;
        bool checkNet;
        Reports reports;  // after the download started; none: the run ends before
        int code;
        std::vector<std::string> texts;
    } cases[] = {
        {"product running",
         {"Zentravo.exe"},
         true,
         50,
         false,
         {},
         kExitProductRunning,
         {"[温馨提示] 安装程序检测到Zentravo", "  正在运行，请退出程序后再安装", "quit it, then install again"}},
        {"uninstaller running",
         {"Zentravo_un_asa.exe"},
         true,
         50,
         false,
         {},
         kExitProductRunning,
         {"正在运行，请退出程序后再安装"}},
        {"invalid folder", {}, false, 50, false, {}, kExitInvalidFolder, {"[温馨提示] 无效路径", "invalid folder"}},
        {"low disk",
         {},
         true,
         0.99,
         false,
         {},
         kExitLowDiskSpace,
         {"当前磁盘剩余空间低于1GB，请修改安装路径", "less than 1 GB"}},
        {"no network", {}, true, 50, true, {}, kExitNoNetwork, {"当前网络环境较差，请在网络通畅时进行安装"}},
        {"download failed",
         {},
         true,
         50,
         false,
         {{DL_CODE_START, 1, ""}, {DL_CODE_FAIL, 28, ""}},
         kExitDownloadFailed,
         {"[温馨提示] 当前网络环境较差，请在网络通畅时进行重试", "the download failed"}},
        {"disk full during the download",
         {},
         true,
         50,
         false,
         {{DL_CODE_START, 1, ""}, {DL_CODE_FAIL, 23, kDiskFullText}},
         kExitLowDiskSpace,
         {"[温馨提示] 磁盘空间已满，安装包无法保存", "the disk filled up during the download"}},
        {"folder not writable during the download",
         {},
         true,
         50,
         false,
         {{DL_CODE_START, 1, ""}, {DL_CODE_FAIL, 23, kFolderNotWritableText}},
         kExitInvalidFolder,
         {"[温馨提示] 安装目录无法写入，安装包无法保存", "could not be written during the download"}},
        {"package failed",
         {},
         true,
         50,
         false,
         {{DL_CODE_START, 1, ""},
          {DL_CODE_SUCCESS, 0, "LibCurl"},
          {IST_CODE_START, 0, ""},
          {IST_CODE_FAIL, 0, "磁盘已满"}},
         kExitInstallFailed,
         {"[温馨提示] 磁盘已满", "the installation failed"}},
        {"package failed without text",
         {},
         true,
         50,
         false,
         {{IST_CODE_FAIL, 2, ""}},
         kExitInstallFailed,
         {"[温馨提示] 安装失败"}},
        {"removal failed",
         {},
         true,
         50,
         false,
         {{UNIST_CODE_PROGRESS, 0, ""}, {UNIST_CODE_ERROR, 0, "x"}},
         kExitRemovalFailed,
         {"removing the earlier version", "the earlier version could not be removed"}},
        {"installed, with a message on the way",
         {},
         true,
         50,
         false,
         {{DL_CODE_START, 1, ""},
          {DL_CODE_PROGRESS, 0.5, ""},
          {IST_CODE_START, 0, ""},
          {IST_INFO_MESSAGE, 0, "请重启电脑"},
          {IST_INFO_STARTUP_STYLE, 1, ""},
          {IST_INFO_START_URL, 0, "http://x.example/"},
          {IST_INFO_EXE_PATH, 0, "/opt/x/Zentravo.exe"},
          {IST_CODE_SUCCESS, 0, ""}},
         0,
         {"[消息] 请重启电脑", "downloading [########----------------]  35%", "the product is /opt/x/Zentravo.exe"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        running_ = c.running;
        folderCreatable_ = c.creatable;
        freeGiB_ = c.freeGiB;
        settings_.isCheckNet = c.checkNet;
        // With checking on, the check returns 1 << 16, which the "no network" case expects to end
        // the run before any download.
        networkResult_ = c.checkNet ? 1 << 16 : 0;
        started_.clear();
        SilentOptions options;
        options.installDir = base_.path();
        // Cases without reports pass an empty function, so Run does not wait for a download that
        // never starts.
        const Outcome outcome = Run(
            options, c.reports.empty() ? std::function<void(SilentInstall&)>()
                                       : [&](SilentInstall& run) { Deliver(run, c.reports); });
        EXPECT_EQ(outcome.code, c.code) << outcome.log;
        for (const std::string& text : c.texts)
            EXPECT_NE(outcome.log.find(text), std::string::npos) << text << "\n" << outcome.log;
        // A download starts exactly in the cases that carry reports.
        EXPECT_EQ(downloadStarts_ > 0, !c.reports.empty());
        // Only a successful run prints the product path to the result stream.
        EXPECT_EQ(outcome.result, c.code == 0 ? "/opt/x/Zentravo.exe\n" : "");
        // Even a package asking for it never gets its product or page started here.
        EXPECT_TRUE(started_.empty());
        // The recorded install path is cleared after each case, so a success does not turn the
        // next case into an update of an earlier installation.
        ASSERT_TRUE(Utils::WriteRegString("InstallPath", ""));
    }
}

// The folder option is taken as the custom page takes its folder, blanks and all.
TEST_F(SilentInstallTest, FolderOptionIsTakenAsTheCustomPageTakesIt) {
    SilentOptions options;
    // The chosen folder has a blank and non-ASCII characters.
    options.installDir = base_.path() + "/我的 程序";
    // The package path lies in the product folder. RequestEnd then ends the run as if by signal.
    const Outcome outcome = Run(options, [](SilentInstall& run) {
        EXPECT_EQ(run.Controller().Orchestrator()->PackagePath(),
                  run.Controller().InstallFolder() + "/__Package_Zentravo.exe");
        run.RequestEnd();
    });
    // The product's own folder "Zentravo" is added below the chosen one and created.
    EXPECT_EQ(outcome.folder, base_.path() + "/我的 程序/Zentravo");
    EXPECT_TRUE(platform::DirectoryExists(outcome.folder));
    EXPECT_TRUE(outcome.bySignal);
}

// An earlier installation is updated in its own folder, whatever the folder option says.
TEST_F(SilentInstallTest, AnEarlierInstallationIsUpdatedInPlace) {
    // The marker file and the recorded InstallPath together make this folder an earlier
    // installation.
    const std::string recorded = base_.path() + "/old";
    ASSERT_TRUE(Utils::CreateDirectoryPath(recorded));
    ASSERT_TRUE(platform::WriteFileAtomically(recorded + "/uninst.ep", "x"));
    // The installed copy asks to be kept, so no uninstaller runs in this test.
    ASSERT_TRUE(platform::WriteProfileString(recorded + "/set.ini", "Uninstall", "IsOverride", "false"));
    ASSERT_TRUE(Utils::WriteRegString("InstallPath", recorded));
    SilentOptions options;
    options.installDir = base_.path() + "/elsewhere";
    const Outcome outcome = Run(options, [](SilentInstall& run) {
        Deliver(run, {{IST_CODE_START, 0, ""}, {IST_CODE_SUCCESS, 0, ""}});
    });
    EXPECT_EQ(outcome.code, 0) << outcome.log;
    // The recorded folder wins over the options' "elsewhere".
    EXPECT_EQ(outcome.folder, recorded);
    // The run prints the update offer and its chosen answer, as the dialog would show them.
    EXPECT_NE(outcome.log.find("[温馨提示] 检测到计算机中已存在此软件，是否为您更新为最新版本？"), std::string::npos);
    EXPECT_NE(outcome.log.find("[安装最新版本]"), std::string::npos);
    EXPECT_EQ(outcome.result, recorded + "/Zentravo.exe\n");
    EXPECT_EQ(Utils::ReadInstallRecord().installPath, recorded);
}

// A signal while the package runs: the run waits for the package's verdict (the package is
// asked to end meanwhile), records a success, ends as by signal, and its last lines say
// whether the product got installed.
TEST_F(SilentInstallTest, TheEndWaitsForARunningPackageAndSaysWhatIsInstalled) {
    // Each case gives the package's verdict, whether an installation must then be recorded, and
    // the text the last line must carry.
    struct Case {
        int verdict;
        bool recorded;
        const char* said;
    };
    // The failure first: a recorded installation would make the next run an update.
    for (const Case& c : {Case{IST_CODE_FAIL, false, "安装程序已中断，产品未安装"},
                          Case{IST_CODE_SUCCESS, true, "安装程序已中断，产品已安装"}}) {
        SCOPED_TRACE(c.said);
        SilentOptions options;
        options.installDir = base_.path();
        const Outcome outcome = Run(options, [&c](SilentInstall& run) {
            Deliver(run, {{IST_CODE_START, 0, ""}});
            run.RequestEnd();
            // The package goes on for a while after the request; the run must wait for it.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            Deliver(run, {{c.verdict, 0, ""}});
        });
        EXPECT_TRUE(outcome.bySignal);
        // Only the successful verdict records the product folder.
        EXPECT_EQ(Utils::ReadInstallRecord().installPath, c.recorded ? base_.path() + "/Zentravo" : "");
        // Even after a success, an end by signal prints nothing to the result stream.
        EXPECT_EQ(outcome.result, "");
        // The last line carries the program name prefix and says whether the product got
        // installed.
        EXPECT_NE(outcome.log.find(std::string("zentravo-setup: [温馨提示] ") + c.said + "\n"), std::string::npos)
            << outcome.log;
    }
}

// Nothing is clicked or viewed: only the task events of the run are reported.
TEST_F(SilentInstallTest, ReportsTaskEventsOnly) {
    // ListeningTracker collects every record built during the run.
    analytics_test::ListeningTracker tracker;
    // The A/B group is set to B2 so each event can be seen to carry it as mvc_ab.
    settings_.abGroup = "B2";
    SilentOptions options;
    options.installDir = base_.path();
    const Outcome outcome = Run(options, [](SilentInstall& run) {
        Deliver(run, {{DL_CODE_START, 1, ""},
                      {DL_CODE_SUCCESS, 0, "LibCurl"},
                      {IST_CODE_START, 0, ""},
                      {IST_CODE_SUCCESS, 0, ""}});
    });
    ASSERT_EQ(outcome.code, 0);
    std::vector<std::string> events;
    for (const std::string& r : tracker.Built()) {
        events.push_back(analytics_test::JsonField(r, "event") + " " + analytics_test::JsonField(r, "mv_task_name") +
                         " " + analytics_test::JsonField(r, "mvc_ab"));
    }
    // Exactly four task events are expected, in order: the downloader's start, the download's
    // start, the download's end and the install's success. No click or view records appear.
    EXPECT_EQ(events, (std::vector<std::string>{
                          "\"MvEventTask\" \"下载器启动\" \"B2\"", "\"MvEventTask\" \"开始下载大包\" \"B2\"",
                          "\"MvEventTask\" \"大包下载完毕\" \"B2\"", "\"MvEventTask\" \"安装成功\" \"B2\""}));
}

}  // namespace
