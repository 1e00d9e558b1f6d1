#include <gtest/gtest.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <unistd.h>

#include "platform/crash_handler.h"
#include "platform/debug_output.h"
#include "platform/instance_lock.h"
#include "platform/native_thread.h"
#include "platform/os_version.h"
#include "support/temp_dir.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

TEST(InstanceLock, OneHolderAtATime) {
    TempDir dir;
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path());
    platform::InstanceLock first("lock-name");
    platform::InstanceLock second("lock-name");
    platform::InstanceLock other("other-name");
    EXPECT_TRUE(first.TryAcquire());
    EXPECT_FALSE(second.TryAcquire());
    EXPECT_TRUE(other.TryAcquire()) << "different names do not exclude each other";
    first.Release();
    EXPECT_TRUE(second.TryAcquire());
}

TEST(InstanceLock, SymbolicLinkAtTheLockPathIsNotFollowed) {
    TempDir dir;
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path());
    ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "lock-name").c_str()), 0);
    platform::InstanceLock lock("lock-name");
    EXPECT_FALSE(lock.TryAcquire());
    EXPECT_EQ(::access((dir / "elsewhere").c_str(), F_OK), -1) << "the link target must not be created";
}

TEST(OsRelease, ParsesQuotedAndPlainValues) {
    const auto d = platform::ParseOsRelease(
        "# comment\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nID=debian\nPRETTY_NAME='x'\n\nbroken line\n");
    EXPECT_EQ(d.distributionName, "Debian GNU/Linux");
    EXPECT_EQ(d.distributionVersion, "12");
    EXPECT_EQ(d.distributionId, "debian");
}

// Started without standard error, the process must not let its next file take descriptor 2.
TEST(DebugOutput, MissingStandardStreamsAreOpenedOnTheNullDevice) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::close(STDIN_FILENO);
            ::close(STDERR_FILENO);
            platform::EnsureStandardStreams();
            const int file = ::open("/proc/self/cmdline", O_RDONLY);
            const bool stdinOpen = ::fcntl(STDIN_FILENO, F_GETFD) != -1;
            std::_Exit(file > STDERR_FILENO && stdinOpen ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

void ReportCrash() {
    const char text[] = "crash reported\n";
    [[maybe_unused]] auto n = ::write(STDERR_FILENO, text, sizeof text - 1);
}

class CrashHandlerTest : public ::testing::TestWithParam<int> {};

TEST_P(CrashHandlerTest, ReportsThenEndsByTheSignal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int sig = GetParam();
    EXPECT_EXIT(
        {
            platform::InstallCrashHandler(&ReportCrash);
            std::raise(sig);
        },
        ::testing::KilledBySignal(sig), "crash reported");
}

void HangingReport() {
    ReportCrash();
    for (;;) ::pause();
}

// Deep enough recursion that the thread's stack runs out; the frame is used after the call
// so that it cannot become a loop.
volatile int g_recursionLimit = 1 << 30;

__attribute__((noinline)) int Recurse(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth >= g_recursionLimit) return frame[0];
    return Recurse(depth + 1) + frame[0];
}

TEST(CrashHandler, AReportThatHangsIsCutOff) {
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer holds back asynchronous signals while a signal handler runs.
    GTEST_SKIP() << "the alarm cannot end a report under the thread sanitizer";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            platform::InstallCrashHandler(&HangingReport, 1);
            std::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGALRM), "crash reported");
}

TEST(CrashHandler, StackOverflowOnAWorkerThreadReports) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            platform::InstallCrashHandler(&ReportCrash);
            platform::SuspendedThread worker([] { Recurse(0); }, nullptr);
            worker.Resume();
            worker.Join();
        },
        ::testing::KilledBySignal(SIGSEGV), "crash reported");
}

INSTANTIATE_TEST_SUITE_P(FatalSignals, CrashHandlerTest, ::testing::Values(SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
