// The crash reports of a real process that crashes: sent before it dies when the collector is
// up, staged for the next run when it is down. And the records of a run that ends while its
// last flush is under way: the next run delivers them.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/wait_until.h"
#include "test_support.h"

using analytics_test::Collector;
using analytics_test::JsonField;

namespace {

// Starts the crashing helper with `args` and its data in `home`.
pid_t Start(const std::vector<std::string>& args, const std::string& home) {
    // The crash filter builds and sends records inside the signal handler by design (the
    // process is ending anyway); the thread sanitizer would end it with that report first.
    const char* tsan = std::getenv("TSAN_OPTIONS");
    const testsupport::ScopedEnv environment{
        {"XDG_DATA_HOME", home},
        {"APPDATA", std::nullopt},
        {"TSAN_OPTIONS", std::string(tsan ? tsan : "") + ":report_signal_unsafe=0"}};
    std::vector<char*> argv{const_cast<char*>(CRASHING_INSTALLER)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execv(CRASHING_INSTALLER, argv.data());
        ::_exit(127);
    }
    return pid;
}

// The wait status of the helper.
int Wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

int Crash(const std::string& mode, const std::string& url, const std::string& home) {
    return Wait(Start({mode, url}, home));
}

// The two crash reports among the records: the task "崩溃退出" and the AppCrashed event.
bool HasBothCrashReports(const std::vector<std::string>& records) {
    bool task = false, crashed = false;
    for (const auto& r : records) {
        if (JsonField(r, "mv_task_name") == "\"崩溃退出\"") task = true;
        if (JsonField(r, "event") == "\"AppCrashed\"") crashed = true;
    }
    return task && crashed;
}

struct Mode {
    const char* name;
    int signal;
};

class CrashDeliveryTest : public ::testing::TestWithParam<Mode> {};

TEST_P(CrashDeliveryTest, ReportsReachTheCollectorOrTheStagingFile) {
    const Mode mode = GetParam();
    {
        Collector collector;
        testsupport::TempDir home;
        const int status = Crash(mode.name, collector.Url(), home.path());
        ASSERT_TRUE(WIFSIGNALED(status)) << "the default action ends the process";
        EXPECT_EQ(WTERMSIG(status), mode.signal);
        EXPECT_TRUE(HasBothCrashReports(collector.Records())) << "collector up";
        const std::string staging = home / "MVLocal/Zentravo.downloader/Zentravo.downloader_MVStaging.txt";
        EXPECT_FALSE(HasBothCrashReports(analytics_test::SplitLines(analytics_test::ReadFile(staging))))
            << "what was sent is not kept for another run";
    }
    {
        testsupport::TempDir home;
        const std::string down = "http://127.0.0.1:" + std::to_string(analytics_test::ClosedPort()) + "/sa?project=pc";
        const int status = Crash(mode.name, down, home.path());
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), mode.signal);
        const std::string staging = home / "MVLocal/Zentravo.downloader/Zentravo.downloader_MVStaging.txt";
        EXPECT_TRUE(HasBothCrashReports(analytics_test::SplitLines(analytics_test::ReadFile(staging))))
            << "collector down";
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, CrashDeliveryTest,
                         ::testing::Values(Mode{"segv", SIGSEGV}, Mode{"worker", SIGSEGV}, Mode{"abort", SIGABRT},
                                           Mode{"overflow", SIGSEGV}),
                         [](const auto& info) { return std::string(info.param.name); });

// How a run ends while its last flush waits on a collector that does not answer: a crash,
// which the crash handler reports, or a kill, which leaves no time for anything.
struct Ending {
    const char* name;
    int signal;
    bool crashReports;
};

class EndDuringLastFlushTest : public ::testing::TestWithParam<Ending> {};

TEST_P(EndDuringLastFlushTest, TheNextRunDeliversEveryRecordOnce) {
    const Ending ending = GetParam();
    testsupport::TempDir home;
    {
        Collector silent;
        silent.SetMode("hang");
        const pid_t pid = Start({"stop", silent.Url(), "first"}, home.path());
        const bool flushing = testsupport::WaitUntil([&] { return silent.Stat("posts") >= 1; });
        ::kill(pid, flushing ? ending.signal : SIGKILL);
        const int status = Wait(pid);
        ASSERT_TRUE(flushing) << "the last flush never reached the collector";
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), ending.signal);
    }
    Collector collector;
    const int status = Wait(Start({"stop", collector.Url(), "second"}, home.path()));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::vector<std::string> records = collector.Records();
    for (const char* run : {"first", "second"}) {
        for (int i = 1; i <= 5; ++i) {
            const std::string name = "\"" + std::string(run) + "-" + std::to_string(i) + "\"";
            EXPECT_EQ(std::count_if(records.begin(), records.end(),
                                    [&](const std::string& r) { return JsonField(r, "mv_name") == name; }),
                      1)
                << name;
        }
    }
    EXPECT_EQ(HasBothCrashReports(records), ending.crashReports);
}

INSTANTIATE_TEST_SUITE_P(Endings, EndDuringLastFlushTest,
                         ::testing::Values(Ending{"segv", SIGSEGV, true}, Ending{"kill", SIGKILL, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
