#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <set>

#include "platform/crash_handler.h"
#include "platform/debug_output.h"
#include "platform/instance_lock.h"
#include "platform/native_thread.h"
#include "platform/os_version.h"
#include "support/name_squatter.h"
#include "support/stderr_capture.h"
#include "support/temp_dir.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

// Each test process gets a scope of its own, so tests running side by side never meet.
class InstanceLockTest : public ::testing::Test {
protected:
    ScopedEnv scope{"ZENTRAVO_INSTANCE_SCOPE", "platform-test-" + std::to_string(::getpid())};
};

TEST_F(InstanceLockTest, OneHolderAtATimeWhateverTheRuntimeFolder) {
    TempDir a, b;
    auto first = [&] {
        ScopedEnv runtime("XDG_RUNTIME_DIR", a.path());
        return std::make_unique<platform::InstanceLock>("lock-name");
    }();
    ASSERT_TRUE(first->TryAcquire());
    // Another runtime folder, or none at all, is the same user: the same guard.
    for (const std::optional<std::string>& runtime :
         {std::optional<std::string>(b.path()), std::optional<std::string>()}) {
        ScopedEnv env("XDG_RUNTIME_DIR", runtime);
        platform::InstanceLock second("lock-name");
        EXPECT_EQ(second.Acquire(), platform::InstanceLock::Result::kHeldElsewhere);
        EXPECT_FALSE(second.Held());
    }
    platform::InstanceLock other("other-name");
    EXPECT_TRUE(other.TryAcquire()) << "different names do not exclude each other";
    first->Release();
    platform::InstanceLock second("lock-name");
    EXPECT_TRUE(second.TryAcquire());
}

// A program this process starts does not inherit the guard: it is free once we let go.
TEST_F(InstanceLockTest, ChildrenDoNotInheritTheGuard) {
    platform::InstanceLock lock("lock-name");
    ASSERT_TRUE(lock.TryAcquire());
    // The pipe's write end closes when the child's exec succeeds: the parent waits for that.
    int execDone[2];
    ASSERT_EQ(::pipe2(execDone, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sleep", "sleep", "5", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(execDone[1]);
    char byte;
    while (::read(execDone[0], &byte, 1) > 0) {}
    ::close(execDone[0]);
    lock.Release();
    platform::InstanceLock again("lock-name");
    EXPECT_TRUE(again.TryAcquire());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

// Anyone may bind an abstract name: a process of another user that squats ours is no
// instance of this user, and the reason names that user.
TEST_F(InstanceLockTest, NameHeldByAnotherUserIsNoInstanceOfOurs) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to start a process of another user";
    platform::InstanceLock lock("lock-name");
    const std::string name = lock.SocketName();
    testsupport::NameSquatter squatter(name);
    ASSERT_TRUE(squatter.Listening());
    EXPECT_EQ(lock.Acquire(), platform::InstanceLock::Result::kUnavailable);
    EXPECT_NE(lock.Error().find("user 65534"), std::string::npos) << lock.Error();
}

// A process that cannot open a socket (no descriptor left) gets a reason, not a verdict of
// "another instance".
TEST_F(InstanceLockTest, NoDescriptorLeftIsNoOtherInstance) {
    const pid_t child = ::fork();
    if (child == 0) {
        rlimit none{0, 0};
        ::setrlimit(RLIMIT_NOFILE, &none);
        platform::InstanceLock lock("lock-name");
        const bool ok = lock.Acquire() == platform::InstanceLock::Result::kUnavailable && !lock.Error().empty();
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(OsRelease, ParsesQuotedAndPlainValues) {
    const auto d = platform::ParseOsRelease(
        "# comment\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nID=debian\nPRETTY_NAME='x'\n\nbroken line\n");
    EXPECT_EQ(d.distributionName, "Debian GNU/Linux");
    EXPECT_EQ(d.distributionVersion, "12");
    EXPECT_EQ(d.distributionId, "debian");
}

// Started without standard error, the process must not let its next file take descriptor 2.
// Every message is a line of its own on the stream, whether or not it brought its line end.
TEST(DebugOutput, EachMessageEndsItsLine) {
    testsupport::StderrCapture capture;
    platform::DebugOutput("error:0:No error");
    platform::DebugOutput("with its own end\r\n");
    platform::DebugOutput("plain\n");
    EXPECT_EQ(capture.Take(), "error:0:No error\nwith its own end\r\nplain\n");
}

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
