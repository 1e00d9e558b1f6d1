#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "platform/crash_handler.h"
#include "platform/debug_output.h"
#include "platform/instance_lock.h"
#include "platform/native_thread.h"
#include "platform/os_version.h"
#include "support/rival_user.h"
#include "support/stderr_capture.h"
#include "support/temp_dir.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

// Each case gets a cache folder of its own, as two users (or two test runs) would.
class InstanceLockTest : public ::testing::Test {
protected:
    TempDir cache;
    std::string folder = cache / "zentravo";
};

TEST_F(InstanceLockTest, OneHolderAtATimeWhateverTheRuntimeFolder) {
    TempDir a, b;
    auto first = [&] {
        ScopedEnv runtime("XDG_RUNTIME_DIR", a.path());
        return std::make_unique<platform::InstanceLock>(folder, "lock-name");
    }();
    ASSERT_TRUE(first->TryAcquire());
    // Another runtime folder, or none at all, is the same user: the same guard.
    for (const std::optional<std::string>& runtime :
         {std::optional<std::string>(b.path()), std::optional<std::string>()}) {
        ScopedEnv env("XDG_RUNTIME_DIR", runtime);
        platform::InstanceLock second(folder, "lock-name");
        EXPECT_EQ(second.Acquire(), platform::InstanceLock::Result::kHeldElsewhere);
        EXPECT_FALSE(second.Held());
    }
    platform::InstanceLock other(folder, "other-name");
    EXPECT_TRUE(other.TryAcquire()) << "different names do not exclude each other";
    first->Release();
    platform::InstanceLock second(folder, "lock-name");
    EXPECT_TRUE(second.TryAcquire());
}

// Whatever the umask, the lock's folder is the user's alone and the file is not readable by
// others: a user who could open it could hold it.
TEST_F(InstanceLockTest, FolderAndFileArePrivateUnderAnyUmask) {
    const mode_t old = ::umask(0);
    platform::InstanceLock lock(cache / "fresh/zentravo", "lock-name");
    const bool taken = lock.TryAcquire();
    ::umask(old);
    ASSERT_TRUE(taken) << lock.Error();
    struct stat st {};
    ASSERT_EQ(::stat((cache / "fresh/zentravo").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat((cache / "fresh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "a missing cache folder is made private too";
    ASSERT_EQ(::stat(lock.Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A process of the user in another network namespace (a sandboxed or containerised session)
// is still the same user on the same files: it meets the same guard.
TEST_F(InstanceLockTest, HeldAcrossNetworkNamespaces) {
    platform::InstanceLock lock(folder, "lock-name");
    ASSERT_TRUE(lock.TryAcquire());
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        char verdict = 'u';  // no namespace could be made
        if (::unshare(CLONE_NEWNET) == 0) {
            platform::InstanceLock second(folder, "lock-name");
            verdict = second.Acquire() == platform::InstanceLock::Result::kHeldElsewhere ? 'h' : 'a';
        }
        [[maybe_unused]] auto n = ::write(report[1], &verdict, 1);
        ::_exit(0);
    }
    ::close(report[1]);
    char verdict = 0;
    ASSERT_EQ(::read(report[0], &verdict, 1), 1);
    ::close(report[0]);
    ::waitpid(child, nullptr, 0);
    if (verdict == 'u') GTEST_SKIP() << "no network namespace can be made here";
    EXPECT_EQ(verdict, 'h') << "a second instance in another network namespace took the guard";
}

// A program this process starts does not inherit the guard: it is free once we let go.
TEST_F(InstanceLockTest, ChildrenDoNotInheritTheGuard) {
    platform::InstanceLock lock(folder, "lock-name");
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
    platform::InstanceLock again(folder, "lock-name");
    EXPECT_TRUE(again.TryAcquire());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

// Another user can neither hold the guard nor hand us one of theirs: the lock file cannot be
// opened by them, and a folder or file they could change is refused with the reason, never
// taken for "another instance".
TEST_F(InstanceLockTest, AnotherUserCanNeitherHoldNorPlantTheGuard) {
    const testsupport::RivalUser rival;
    if (!rival.Unavailable().empty()) GTEST_SKIP() << rival.Unavailable();
    {
        platform::InstanceLock lock(folder, "lock-name");
        ASSERT_TRUE(lock.TryAcquire());
        const std::string path = lock.Path();
        lock.Release();
        EXPECT_FALSE(rival.Do([&] {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) return false;
            const bool held = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            ::close(fd);
            return held;
        })) << "the rival could open and lock our guard";
        EXPECT_TRUE(lock.TryAcquire());
    }

    struct Case {
        const char* name;
        // Prepares `dir`/zentravo (or `dir` itself) as the rival would have left it.
        std::function<bool(const std::string& dir)> plant;
    };
    const Case cases[] = {
        {"the folder is the rival's",
         [&](const std::string& dir) {
             const std::string f = dir + "/zentravo";
             return ::mkdir(f.c_str(), 0700) == 0 && rival.Own(f);
         }},
        {"the lock file is the rival's",
         [&](const std::string& dir) {
             const std::string f = dir + "/zentravo", file = f + "/lock-name.lock";
             return ::mkdir(f.c_str(), 0700) == 0 && ::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0666)) == 0 &&
                    rival.Own(file);
         }},
        {"the lock file is a link to the rival's file",
         [&](const std::string& dir) {
             const std::string f = dir + "/zentravo";
             return ::mkdir(f.c_str(), 0700) == 0 && ::symlink("/etc/hostname", (f + "/lock-name.lock").c_str()) == 0;
         }},
        {"the folder above may be changed by anyone",
         [](const std::string& dir) { return ::chmod(dir.c_str(), 0777) == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testsupport::ReachableDir shared;
        const std::string planted = shared / "zentravo";
        ASSERT_TRUE(c.plant(shared.path()));
        platform::InstanceLock lock(planted, "lock-name");
        EXPECT_EQ(lock.Acquire(), platform::InstanceLock::Result::kUnavailable);
        EXPECT_FALSE(lock.Error().empty());
    }
}

// A process that cannot open a file (no descriptor left) gets a reason, not a verdict of
// "another instance".
TEST_F(InstanceLockTest, NoDescriptorLeftIsNoOtherInstance) {
    const pid_t child = ::fork();
    if (child == 0) {
        rlimit none{0, 0};
        ::setrlimit(RLIMIT_NOFILE, &none);
        platform::InstanceLock lock(folder, "lock-name");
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
