#include <gtest/gtest.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <set>
#include <unistd.h>

#include "platform/crash_handler.h"
#include "platform/instance_lock.h"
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

INSTANTIATE_TEST_SUITE_P(FatalSignals, CrashHandlerTest, ::testing::Values(SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
