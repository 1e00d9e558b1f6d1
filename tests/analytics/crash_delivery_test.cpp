// The crash reports of a real process that crashes: sent before it dies when the collector is
// up, staged for the next run when it is down.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

using analytics_test::Collector;
using analytics_test::JsonField;

namespace {

// Runs the crashing helper with its data in `home`; returns its wait status.
int Crash(const std::string& mode, const std::string& url, const std::string& home) {
    // The crash filter builds and sends records inside the signal handler by design (the
    // process is ending anyway); the thread sanitizer would end it with that report first.
    const char* tsan = std::getenv("TSAN_OPTIONS");
    const testsupport::ScopedEnv environment{
        {"XDG_DATA_HOME", home},
        {"APPDATA", std::nullopt},
        {"TSAN_OPTIONS", std::string(tsan ? tsan : "") + ":report_signal_unsafe=0"}};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(CRASHING_INSTALLER, CRASHING_INSTALLER, mode.c_str(), url.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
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

}  // namespace
