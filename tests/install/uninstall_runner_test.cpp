#include "install/uninstall_runner.h"

#include <chrono>
#include <filesystem>

#include "test_support.h"

using testsupport::Recorder;
using testsupport::Report;
using testsupport::ScopedEnv;
using testsupport::ScriptStandin;
using testsupport::TempDir;

namespace {

// Each call gets its own temporary folder and environment, so one case's script and argv record
// cannot reach the next; codePage is filled only when a pointer is given.
std::vector<Report> RunUninstaller(const std::string& program, const std::vector<std::string>& script,
                                   int* codePage = nullptr) {
    TempDir dir;
    ScopedEnv env;
    ScriptStandin("uninstaller", dir, script, env);
    Recorder rec;
    // std::ref hands over a reference wrapper, so the reports land in rec itself.
    UninstallRunner runner(std::ref(rec), program, "/opt/old");
    runner.Run();
    runner.Wait();
    if (codePage) *codePage = runner.CodePage();
    return rec.Reports();
}

// The uninstaller copy lives in a folder with blanks: quoted, its path starts the right
// program, and the product folder arrives whole after "_?=".
TEST(UninstallRunner, QuotedProgramPathAndProductFolderLast) {
    TempDir dir;
    ScopedEnv env;
    std::filesystem::create_directories(dir / "work dir");
    const std::string copy = dir / "work dir/Zentravo_un_asa.exe";
    std::filesystem::copy_file(testsupport::StandinUninstallerPath(), copy);
    // The prefix up to the first blank names another program that must not run.
    testsupport::WriteFile(dir / "work", "#!/bin/sh\necho State=Fail\n", 0755);
    const std::string argvFile = ScriptStandin("uninstaller", dir, {"out State=Success"}, env);
    Recorder rec;
    UninstallRunner runner(std::ref(rec), copy, "/opt/My  Old Apps/Zentravo");
    runner.Run();
    runner.Wait();
    EXPECT_EQ(rec.Reports(), (std::vector<Report>{{5002, 0.0, ""}, {5003, 0.0, ""}}));
    const auto argv = testsupport::RecordedArgv(argvFile);
    // Six arguments: the program path, /S, two flags, -console=show and the product folder, whose
    // double blank must arrive intact.
    ASSERT_EQ(argv.size(), 6u);
    EXPECT_EQ(argv[0], copy);
    EXPECT_EQ(argv[1], "/S");
    EXPECT_TRUE(argv[2] == "-adminact=true" || argv[2] == "-adminact=false") << argv[2];
    // The authorization flag follows whether the test runs as root, while the admin flag is
    // accepted either way.
    EXPECT_EQ(argv[3], getuid() == 0 ? "-authorizationact=true" : "-authorizationact=false");
    EXPECT_EQ(argv[4], "-console=show");
    EXPECT_EQ(argv[5], "_?=/opt/My  Old Apps/Zentravo");
    // The static builder shows the quoting directly: only the program path is quoted, and the
    // product folder follows _?= without quotes.
    EXPECT_EQ(UninstallRunner::BuildCommandLine("/a b/u.exe", true, false, "/c d"),
              "\"/a b/u.exe\" /S -adminact=true -authorizationact=false -console=show _?=/c d");
}

TEST(UninstallRunner, ReportsFollowTheOutput) {
    const Report kBegin{5002, 0.0, ""};
    struct Case {
        const char* name;
        std::vector<std::string> script;
        std::vector<Report> expected;
        int codePage;
    };
    const std::vector<Case> cases = {
        {"prints nothing", {}, {kBegin, {5003, 1.0, ""}}, 0},
        // Reading goes on after a verdict, but nothing after it is reported: the first
        // verdict is the run's only final report (a second 5003 would start a second download).
        {"success, then more output",
         {"out Progress=0.5", "out State=Success\\r", "sleep 50", "out Progress=0.9"},
         {kBegin, {5002, 0.5, ""}, {5003, 0.0, ""}},
         0},
        {"success twice", {"out State=Success", "sleep 50", "out State=Success"}, {kBegin, {5003, 0.0, ""}}, 0},
        {"success, then failure", {"out State=Success", "sleep 50", "out State=Fail"}, {kBegin, {5003, 0.0, ""}}, 0},
        {"failure, then success",
         {"out Error=busy", "sleep 50", "out State=Success"},
         {kBegin, {5005, 0.0, "busy"}},
         0},
        {"two verdicts in one write", {"put State=Success\\nState=Success\\n"}, {kBegin, {5003, 0.0, ""}}, 0},
        {"fail verdict", {"out State=Fail", "exit 1"}, {kBegin, {5005, 0.0, "安装包卸载失败"}}, 0},
        {"error text", {"out Error=in use"}, {kBegin, {5005, 0.0, "in use"}}, 0},
        {"lower-case success and package keys",
         {"out State=success", "out InstPath=/x", "out Message=m"},
         {kBegin, {5003, 1.0, ""}},
         0},
        {"crash", {"out Progress=0.3", "crash"}, {kBegin, {5002, 0.3, ""}, {5003, 1.0, ""}}, 0},
        {"code pages", {"out Encode=UTF8", "sleep 50", "out Error=失败"}, {kBegin, {5005, 0.0, "失败"}}, 65001},
        {"only UTF8 is a code page", {"out Encode=UTF8", "sleep 50", "out Encode=936"}, {kBegin, {5003, 1.0, ""}}, 0},
        {"undecodable byte beside the verdict",
         {"out Encode=UTF8", "sleep 50", "put Progress=0.5\\nError=caf\\xe9\\n"},
         {kBegin, {5002, 0.5, ""}, {5005, 0.0, "caf\xef\xbf\xbd"}},
         65001},
        {"split line", {"put Sta", "sleep 100", "put te=Fail\\n"}, {kBegin, {5005, 0.0, "安装包卸载失败"}}, 0},
        {"floods after the verdict",
         {"out State=Success", "flood out 50000000", "flood err 50000000"},
         {kBegin, {5003, 0.0, ""}},
         0},
    };
    for (const auto& c : cases) {
        // -1 matches no expected value, so the check also proves that RunUninstaller wrote the
        // code page.
        int codePage = -1;
        EXPECT_EQ(RunUninstaller(testsupport::StandinUninstallerPath(), c.script, &codePage), c.expected) << c.name;
        EXPECT_EQ(codePage, c.codePage) << c.name;
    }
}

TEST(UninstallRunner, BackgroundProcessDoesNotHoldTheFinalReport) {
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(RunUninstaller(testsupport::StandinUninstallerPath(), {"background 20000", "out Progress=0.4"}),
              (std::vector<Report>{{5002, 0.0, ""}, {5002, 0.4, ""}, {5003, 1.0, ""}}));
    // A child left running in the background for 20 seconds must not delay the end, so the whole
    // run must finish within 3 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(3));
}

TEST(UninstallRunner, ProgramThatCannotRun) {
    TempDir dir;
    testsupport::WriteFile(dir / "plain.exe", "#!/bin/sh\n", 0644);
    // A missing program gives a single report without the begin report, while a file without
    // execute permission starts the sequence and then fails with value 2.0.
    EXPECT_EQ(RunUninstaller(dir / "missing.exe", {}), (std::vector<Report>{{5004, 1.0, "可执行卸载文件不存在"}}));
    EXPECT_EQ(RunUninstaller(dir / "plain.exe", {}), (std::vector<Report>{{5002, 0.0, ""}, {5004, 2.0, ""}}));
    // Over 1023 characters the command line does not fit: a failed start.
    Recorder rec;
    // A slash and 1000 characters, after "_?=" and the other arguments, take the command line past
    // 1023 characters.
    UninstallRunner runner(std::ref(rec), testsupport::StandinUninstallerPath(), "/" + std::string(1000, 'p'));
    runner.Run();
    runner.Wait();
    EXPECT_EQ(rec.Reports(), (std::vector<Report>{{5002, 0.0, ""}, {5004, 2.0, ""}}));
}

}  // namespace
