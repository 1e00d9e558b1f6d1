#include "install/package_runner.h"
#include "install/child_output.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "test_support.h"

using testsupport::Recorder;
using testsupport::Report;
using testsupport::ScopedEnv;
using testsupport::ScriptStandin;
using testsupport::TempDir;

namespace {

const Report kStart{2001, 0.0, ""};
const Report kZero{2002, 0.0, ""};
const Report kEndedWithoutVerdict{2003, 1.0, ""};

// Runs the package stand-in with a script and returns its reports; the pause between
// reads is replaced by `pauseMs` of real sleep (0: none).
struct RunResult {
    std::vector<Report> reports;
    double seconds;
    int codePage;
};
RunResult RunPackage(const std::vector<std::string>& script, int pauseMs = 0,
                     const std::string& packagePath = testsupport::StandinPackagePath()) {
    TempDir dir;
    ScopedEnv env;
    ScriptStandin("package", dir, script, env);
    Recorder rec;
    const auto begin = std::chrono::steady_clock::now();
    int codePage = 0;
    {
        PackageRunner runner(std::ref(rec), "\"" + packagePath + "\"", "");
        runner.SetSleeper([pauseMs](int) {
            if (pauseMs) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        });
        runner.Run();
        runner.Wait();
        codePage = runner.CodePage();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    return {rec.Reports(), seconds, codePage};
}

std::vector<Report> With(std::initializer_list<Report> tail) {
    std::vector<Report> all{kStart, kZero};
    all.insert(all.end(), tail);
    return all;
}

TEST(PackageRunner, CommandLineAsThePackageReceivesIt) {
    TempDir dir;
    ScopedEnv env;
    const std::string argvFile = ScriptStandin("package", dir, {}, env);
    struct Case {
        std::string folder;
        std::string instCmd;
        bool dsc, ssc, adminAccount, processAdmin;
        std::vector<std::string> tail;
    };
    const std::string folder = dir.path() + "/My  Apps/Zentravo";
    const std::vector<Case> cases = {
        {folder,
         "-from=web -x",
         true,
         false,
         true,
         false,
         {"-adminact=true", "-authorizationact=false", "-dsc=true", "-ssc=false", "-from=web", "-x",
          "-instdir=" + folder, "/D=" + folder}},
        {"", "", false, true, false, true, {"-adminact=false", "-authorizationact=true", "-dsc=false", "-ssc=true"}},
        // Extra arguments cannot displace the folder: a "/D=" of their own does not take the
        // rest of the line, and a quote they leave open does not swallow the folder's switches.
        {folder,
         "/D=/elsewhere",
         true,
         true,
         false,
         false,
         {"-adminact=false", "-authorizationact=false", "-dsc=true", "-ssc=true", "/D=/elsewhere", "-instdir=" + folder,
          "/D=" + folder}},
        {folder,
         "-x=\"open",
         true,
         true,
         false,
         false,
         {"-adminact=false", "-authorizationact=false", "-dsc=true", "-ssc=true", "-x=open", "-instdir=" + folder,
          "/D=" + folder}},
    };
    for (const auto& c : cases) {
        Recorder rec;
        PackageRunner runner(std::ref(rec), "\"" + testsupport::StandinPackagePath() + "\"", "ignored");
        runner.SetInstallFolder(c.folder);
        runner.SetDesktopShortcut(c.dsc);
        runner.SetQuickLaunchShortcut(c.ssc);
        runner.SetConsoleUserAdmin(c.adminAccount);
        runner.SetProcessAdmin(c.processAdmin);
        runner.SetExtraArguments(c.instCmd);
        runner.Run();
        runner.Wait();
        std::vector<std::string> expected{testsupport::StandinPackagePath(), "/S", "-console=show", "-version=1.0.0"};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(testsupport::RecordedArgv(argvFile), expected);
        if (c.folder.empty()) {
            EXPECT_EQ(runner.CommandLine(), "\"" + testsupport::StandinPackagePath() +
                                                "\" /S -console=show -version=1.0.0 -adminact=false "
                                                "-authorizationact=true -dsc=false -ssc=true");
        }
    }
}

TEST(PackageRunner, ReportsFollowTheOutput) {
    struct Case {
        const char* name;
        std::vector<std::string> script;
        std::vector<Report> expected;
    };
    const std::vector<Case> cases = {
        {"exits at once", {}, With({kEndedWithoutVerdict})},
        {"progress then exit", {"out Progress=0.42", "exit 7"}, With({{2002, 0.42, ""}, kEndedWithoutVerdict})},
        {"success verdict ends reading",
         {"out InstPath=/opt/Z\\r", "out State=Success\\r", "sleep 100", "out Message=late", "out State=Fail"},
         With({{3000, 0.0, "/opt/Z"}, {2003, 0.0, ""}})},
        // The verdict's own read is handled to its end (a second verdict excepted); later
        // reads are drained.
        {"lines after the verdict in its read",
         {"put Progress=0.5\\nState=Success\\nMessage=done\\nState=Fail\\n", "sleep 100", "out Message=late"},
         With({{2002, 0.5, ""}, {2003, 0.0, ""}, {3009, 0.0, "done"}})},
        {"lower-case success is no verdict", {"out State=success"}, With({kEndedWithoutVerdict})},
        {"fail verdict", {"out State=Fail"}, With({{2004, 0.0, "安装包安装失败"}})},
        {"error text", {"out Error=空间不足", "sleep 100", "out State=Success"}, With({{2004, 1000.0, "空间不足"}})},
        // A crash is no success: only a normal exit without a verdict counts as one.
        {"crash without verdict",
         {"out Progress=0.5", "crash"},
         With({{2002, 0.5, ""}, {2004, 3.0, "安装包异常退出"}})},
        {"crash after a verdict", {"out State=Success", "sleep 50", "crash"}, With({{2003, 0.0, ""}})},
        {"standard error is not protocol",
         {"err State=Fail", "out Progress=1"},
         With({{2002, 1.0, ""}, kEndedWithoutVerdict})},
        {"GBK after Encode=936",
         {"out Encode=936", "sleep 100", "enc gbk", "out Message=安装完成", "out InstPath=C:\\\\程序"},
         With({{3009, 0.0, "安装完成"}, {3000, 0.0, "C:\\程序"}, kEndedWithoutVerdict})},
        {"bytes invalid in the code page become replacement characters",
         {"out Encode=UTF8", "sleep 100", "out Message=\\xff", "sleep 100", "out Message=ok"},
         With({{3009, 0.0, "\xef\xbf\xbd"}, {3009, 0.0, "ok"}, kEndedWithoutVerdict})},
        // One write whose message cannot be decoded still carries its verdict.
        {"undecodable byte beside the verdict",
         {"out Encode=UTF8", "sleep 100", "put Progress=0.5\\nMessage=caf\\xe9\\nState=Fail\\n"},
         With({{2002, 0.5, ""}, {3009, 0.0, "caf\xef\xbf\xbd"}, {2004, 0.0, "安装包安装失败"}})},
        // The announcement in an undecodable read still switches the page for the next one.
        {"announcement beside an undecodable byte",
         {"put Message=\\xff\\nEncode=936\\n", "sleep 100", "enc gbk", "out Message=完成"},
         With({{3009, 0.0, "\xef\xbf\xbd"}, {3009, 0.0, "完成"}, kEndedWithoutVerdict})},
        {"last line without a line feed", {"put Progress=0.9"}, With({{2002, 0.9, ""}, kEndedWithoutVerdict})},
    };
    for (const auto& c : cases) {
        const RunResult r = RunPackage(c.script);
        EXPECT_EQ(r.reports, c.expected) << c.name;
    }
}

TEST(PackageRunner, CodePagePersistsAcrossRuns) {
    TempDir dir;
    ScopedEnv env;
    ScriptStandin("package", dir, {"out Encode=936"}, env);
    Recorder rec;
    PackageRunner runner(std::ref(rec), "\"" + testsupport::StandinPackagePath() + "\"", "");
    runner.SetSleeper([](int) {});
    runner.Run();
    runner.Wait();
    EXPECT_EQ(runner.CodePage(), 936);
    ScriptStandin("package", dir, {"enc gbk", "out Message=再次"}, env);
    runner.Run();
    runner.Wait();
    const auto reports = rec.Reports();
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports[reports.size() - 2], (Report{3009, 0.0, "再次"}));
}

// A line that reaches the runner in two reads is parsed once, whole.
TEST(PackageRunner, LineSplitAcrossReadsIsParsedWhole) {
    const RunResult r = RunPackage({"put Progress=0.", "sleep 150", "put 42\\nState=Su", "sleep 150", "put ccess\\r\\n",
                                    "sleep 500", "out State=Fail"});
    EXPECT_EQ(r.reports, With({{2002, 0.42, ""}, {2003, 0.0, ""}}));
}

// Output written right before the child exits is read before the final report: a late
// failure is never taken for a child that ended without a verdict.
TEST(PackageRunner, LateFailureBeforeExitIsNotSuccess) {
    const RunResult r = RunPackage({"out Progress=0.1", "sleep 30", "out State=Fail"}, /*pauseMs=*/300);
    EXPECT_EQ(r.reports, With({{2002, 0.1, ""}, {2004, 0.0, "安装包安装失败"}}));
}

TEST(PackageRunner, FloodsOnBothPipesNeitherBlockNorSlowDown) {
    const std::string mb50 = std::to_string(50 * 1000 * 1000);
    struct Case {
        const char* name;
        std::vector<std::string> script;
        std::vector<Report> expected;
    };
    const std::vector<Case> cases = {
        {"before the verdict",
         {"flood err " + mb50, "flood out " + mb50, "out State=Success"},
         With({{2003, 0.0, ""}})},
        {"after the verdict",
         {"out State=Fail", "flood out " + mb50, "flood err " + mb50, "exit 0"},
         With({{2004, 0.0, "安装包安装失败"}})},
    };
    for (const auto& c : cases) {
        const RunResult r = RunPackage(c.script);
        EXPECT_EQ(r.reports, c.expected) << c.name;
        EXPECT_LT(r.seconds, 15.0) << c.name;
        std::printf("%s: %.2f s\n", c.name, r.seconds);
    }
}

// A package that gives its verdict and never exits (a service it started in the foreground,
// say) holds the run no longer than the wait after a verdict; it is left running.
TEST(PackageRunner, APackageThatNeverEndsAfterItsVerdictIsLeftRunning) {
    const RunResult r = RunPackage({"out State=Success", "sleep 40000"});
    EXPECT_EQ(r.reports, With({{2003, 0.0, ""}}));
    EXPECT_LT(r.seconds, install::kWaitAfterVerdict.count() + 8.0);
    EXPECT_GE(r.seconds, install::kWaitAfterVerdict.count() - 0.5);
}

// With the real pause between reads, a package that writes megabytes of log lines before its
// verdict is read as fast as it writes, not a block per pause (2 MB took over three minutes).
TEST(PackageRunner, ALongLogIsReadAtFullSpeedWithTheRealPause) {
    const RunResult r = RunPackage({"out Progress=0.2", "flood out 2000000", "out State=Success"}, /*pauseMs=*/100);
    EXPECT_EQ(r.reports, With({{2002, 0.2, ""}, {2003, 0.0, ""}}));
    EXPECT_LT(r.seconds, 15.0);
    std::printf("2 MB of output with the real pause: %.2f s\n", r.seconds);
}

// A background process the package leaves behind keeps writing to the inherited output:
// the runner reads what the package itself left and ends shortly after the package does.
TEST(PackageRunner, BackgroundProcessDoesNotHoldTheFinalReport) {
    struct Case {
        const char* name;
        std::vector<std::string> script;
        std::vector<Report> expected;
    };
    const std::vector<Case> cases = {
        {"no verdict",
         {"background 20000", "out Progress=0.3", "exit 0"},
         With({{2002, 0.3, ""}, kEndedWithoutVerdict})},
        {"verdict", {"background 20000", "sleep 100", "out State=Fail"}, With({{2004, 0.0, "安装包安装失败"}})},
    };
    for (const auto& c : cases) {
        // The real pause between reads: the background writer fills the pipe meanwhile.
        const RunResult r = RunPackage(c.script, /*pauseMs=*/100);
        EXPECT_EQ(r.reports, c.expected) << c.name;
        EXPECT_LT(r.seconds, 3.0) << c.name;
        std::printf("%s: %.2f s\n", c.name, r.seconds);
    }
}

TEST(PackageRunner, PackageThatCannotStart) {
    TempDir dir;
    testsupport::WriteFile(dir / "not-executable", "#!/bin/sh\necho State=Success\n", 0644);
    // Neither a program of this system nor a script: what a damaged or foreign download is.
    testsupport::WriteFile(dir / "no-program", std::string("MZ\x90\0 this is no program here\n", 30), 0755);
    struct Case {
        std::string path;
        std::string text;  // what the failure says
    };
    const Case cases[] = {
        {dir / "missing.exe", ""}, {dir / "not-executable", ""}, {dir / "no-program", kNotAProgramText}};
    for (const Case& c : cases) {
        EXPECT_EQ(RunPackage({}, 0, c.path).reports, With({{2004, 2.0, c.text}})) << c.path;
    }
    // A command line that does not fit the 1024-character buffer is a failed start, and says so.
    Recorder rec;
    PackageRunner runner(std::ref(rec), "\"" + testsupport::StandinPackagePath() + "\"", "/" + std::string(470, 'd'));
    runner.Run();
    runner.Wait();
    EXPECT_EQ(rec.Reports(), With({{2004, 2.0, kCommandTooLongText}}));
}

}  // namespace
