#include "platform/child_process.h"

#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdlib>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/temp_dir.h"

using platform::ChildProcess;
using platform::SplitChildCommandLine;
using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

using Args = std::vector<std::string>;

// Reads the child's whole standard output.
std::string ReadAll(ChildProcess& child) {
    std::string all;
    char buffer[1024];
    long n;
    while ((n = child.ReadOutput(buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<size_t>(n));
    return all;
}

TEST(SplitChildCommandLine, TailSwitchTakesTheRawRestOfTheLine) {
    struct Case {
        const char* line;
        const char* tail;
        Args expected;
    };
    const Case cases[] = {
        {R"("/p/a b/setup" /S -instdir="/opt/x  y" /D=/opt/x  y)",
         "/D=",
         {"/p/a b/setup", "/S", "-instdir=/opt/x  y", "/D=/opt/x  y"}},
        // The folder quoted earlier contains the switch text: only a top-level one counts.
        {R"("/p/setup" -instdir="/a /D=b" /D=/a /D=b)", "/D=", {"/p/setup", "-instdir=/a /D=b", "/D=/a /D=b"}},
        {R"("/p/un" /S -console=show _?=/opt/old "app")",
         "_?=",
         {"/p/un", "/S", "-console=show", "_?=/opt/old \"app\""}},
        // No switch: the ordinary rules, also for a switch glued inside another argument.
        {R"("/p/setup" /S x/D=y)", "/D=", {"/p/setup", "/S", "x/D=y"}},
        {R"(/p/setup "a\"b" c)", "", {"/p/setup", "a\"b", "c"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitChildCommandLine(c.line, c.tail), c.expected) << c.line;
}

TEST(ChildProcess, PassesArgvOutputAndExitStatus) {
    ChildProcess child;
    std::string error;
    ASSERT_TRUE(child.Start(R"(/bin/sh -c "printf '%s|' \"$0\" \"$1\"; exit 3" "two words" /D=x)", "", &error))
        << error;
    EXPECT_EQ(ReadAll(child), "two words|/D=x|");
    const int status = child.DrainAndWait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
}

TEST(ChildProcess, ChildSeesOnlyItsThreeStandardDescriptors) {
    // A second, still running child must not hold this one's pipes and vice versa.
    ChildProcess other;
    ASSERT_TRUE(other.Start("/bin/sleep 2", "", nullptr));
    ChildProcess child;
    ASSERT_TRUE(child.Start(R"(/bin/sh -c "ls /proc/$$/fd")", "", nullptr));
    EXPECT_EQ(ReadAll(child), "0\n1\n2\n");
    child.DrainAndWait();
    ::kill(other.Pid(), SIGKILL);
    other.DrainAndWait();
}

TEST(ChildProcess, EnvironmentLosesLoaderInjection) {
    ScopedEnv env{{"LD_LIBRARY_PATH", "/nonexistent-zentravo"}, {"LD_AUDIT", ""}, {"ZENTRAVO_KEPT", "kept"}};
    ChildProcess child;
    ASSERT_TRUE(child.Start(R"(/bin/sh -c "env | grep -E '^(LD_|ZENTRAVO_KEPT)' | sort")", "", nullptr));
    EXPECT_EQ(ReadAll(child), "ZENTRAVO_KEPT=kept\n");
    child.DrainAndWait();
}

TEST(ChildProcess, FailedStarts) {
    TempDir dir;
    testsupport::WriteFile(dir / "plain", "#!/bin/sh\n", 0644);
    const std::string padding(1024 - std::string("/bin/true ").size(), 'x');
    struct Case {
        std::string line;
        bool starts;
    };
    const Case cases[] = {
        {"/bin/true " + padding, false},                                              // 1024 characters
        {"/bin/true " + padding.substr(1), true},                                     // 1023 characters
        {"/bin/true " + std::string(338, 'x') + "中" + std::string(670, 'x'), true},  // 1019 characters, 1021 bytes
        {"\"" + dir.path() + "/missing\" /S", false},
        {"\"" + (dir / "plain") + "\" /S", false},  // not executable
        {"", false},
    };
    for (const auto& c : cases) {
        ChildProcess child;
        std::string error;
        EXPECT_EQ(child.Start(c.line, "", &error), c.starts) << c.line.substr(0, 60) << " " << error;
        if (c.starts) child.DrainAndWait();
        else EXPECT_FALSE(error.empty());
    }
}

TEST(ChildProcess, FloodedStandardErrorNeverBlocksTheChild) {
    ChildProcess child;
    ASSERT_TRUE(child.Start(R"(/bin/sh -c "head -c 8000000 /dev/zero >&2; echo done")", "", nullptr));
    EXPECT_EQ(ReadAll(child), "done\n");
    const int status = child.DrainAndWait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ChildProcess, OutputEndsWhenTheChildEndsThoughAGrandchildHoldsThePipe) {
    ChildProcess child;
    ASSERT_TRUE(child.Start(R"(/bin/sh -c "sleep 30 & echo $!")", "", nullptr));
    const auto begin = std::chrono::steady_clock::now();
    const std::string out = ReadAll(child);
    child.DrainAndWait();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
    const pid_t grandchild = static_cast<pid_t>(std::atol(out.c_str()));
    ASSERT_GT(grandchild, 0) << out;
    ::kill(grandchild, SIGKILL);
}

// A background process of the child that keeps the pipe open and never stops writing: the
// output ends shortly after the child does, with the child's own lines read. The reader is
// slow on purpose, so the pipe is never found empty.
TEST(ChildProcess, OutputEndsSoonAfterTheChildThoughABackgroundProcessKeepsWriting) {
    ChildProcess child;
    ASSERT_TRUE(child.Start(R"(/bin/sh -c "echo own; yes background & sleep 0.3")", "", nullptr));
    const auto begin = std::chrono::steady_clock::now();
    std::string out;
    char buffer[1024];
    long n;
    while ((n = child.ReadOutput(buffer, sizeof buffer)) > 0) {
        if (out.size() < 16) out.append(buffer, static_cast<size_t>(n));
        if (std::chrono::steady_clock::now() - begin > std::chrono::seconds(10)) break;  // the old hang
        ::usleep(5000);
    }
    const int status = child.DrainAndWait();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_LT(seconds, 0.3 + 1.0 + 1.0);
    EXPECT_EQ(out.substr(0, 4), "own\n");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The writer meets a closed pipe and ends by itself.
}

}  // namespace
