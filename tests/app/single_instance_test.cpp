#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "app/entry_point.h"
#include "support/name_squatter.h"
#include "support/rival_user.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

struct Child {
    pid_t pid = -1;
    int out = -1;
};

Child Spawn(const std::string& program) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};
    Child child;
    EXPECT_EQ(posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    child.out = fds[0];
    return child;
}

std::string ReadLine(int fd) {
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

int ExitCodeOf(const std::string& program) {
    Child child = Spawn(program);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    ::close(child.out);
    return WIFEXITED(status) ? static_cast<signed char>(WEXITSTATUS(status)) : -1000;
}

TEST(SingleInstance, SecondProcessExitsWithMinusOneUntilTheFirstDies) {
    TempDir runtime, otherRuntime;
    ScopedEnv cache("XDG_CACHE_HOME", runtime / "cache");
    ScopedEnv env("XDG_RUNTIME_DIR", runtime.path());
    ScopedEnv analytics("XDG_DATA_HOME", runtime / "data");
    Child holder = Spawn(INSTANCE_HOLDER_PATH);
    ASSERT_EQ(ReadLine(holder.out), "held");

    EXPECT_EQ(ExitCodeOf(INSTALLER_PATH), -1);
    {
        // The same user in another session, or with no runtime folder at all.
        ScopedEnv other("XDG_RUNTIME_DIR", otherRuntime.path());
        EXPECT_EQ(ExitCodeOf(INSTALLER_PATH), -1);
        ScopedEnv none("XDG_RUNTIME_DIR", std::nullopt);
        EXPECT_EQ(ExitCodeOf(INSTALLER_PATH), -1);
    }

    ::kill(holder.pid, SIGKILL);
    int status = 0;
    ::waitpid(holder.pid, &status, 0);
    ::close(holder.out);
    ASSERT_TRUE(WIFSIGNALED(status));

    Child next = Spawn(INSTANCE_HOLDER_PATH);
    EXPECT_EQ(ReadLine(next.out), "held") << "the kernel released the guard of the killed process";
    ::kill(next.pid, SIGKILL);
    ::waitpid(next.pid, &status, 0);
    ::close(next.out);
}

// Runs the installer with standard error on a pipe; `readIt` false closes the reading end
// first (a reader that has gone). Returns the exit code (-1000 when a signal ended it) and
// what it wrote there.
std::pair<int, std::string> RunWithStandardErrorPiped(bool readIt) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    if (!readIt) ::close(fds[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    if (readIt) posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string program = INSTALLER_PATH;
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string text;
    if (readIt) {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
        ::close(fds[0]);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? static_cast<signed char>(WEXITSTATUS(status)) : -1000, text};
}

// A second run says in one line that another run holds the guard, and exits as a second
// instance does, also when nobody reads that line.
TEST(SingleInstance, SecondRunSaysWhyItEnds) {
    TempDir state;
    ScopedEnv env{{"XDG_CACHE_HOME", state / "cache"}, {"XDG_DATA_HOME", state / "data"}};
    Child holder = Spawn(INSTANCE_HOLDER_PATH);
    ASSERT_EQ(ReadLine(holder.out), "held");

    const auto [code, text] = RunWithStandardErrorPiped(true);
    EXPECT_EQ(code, -1);
    EXPECT_NE(text.find("another Zentravo installer of this user is running"), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_EQ(RunWithStandardErrorPiped(false).first, -1) << "the diagnostic line must not end it by SIGPIPE";
    ::kill(holder.pid, SIGKILL);
    ::waitpid(holder.pid, nullptr, 0);
    ::close(holder.out);
}

// Another user of the computer cannot stop this user's installer: not by binding the
// abstract socket name that an instance of this user would have had, nor by running an
// installer of its own at the same time.
TEST(SingleInstance, AnotherUserCannotHoldOurGuard) {
    const testsupport::RivalUser rival;
    if (!rival.Unavailable().empty()) GTEST_SKIP() << rival.Unavailable();
    TempDir state;
    ScopedEnv env{{"XDG_CACHE_HOME", state / "cache"}, {"XDG_DATA_HOME", state / "data"}};
    const std::string name = std::string(SingleInstanceGuard::kPrefix) + SingleInstanceGuard::kInstanceName;
    testsupport::NameSquatter squatter("zentravo." + name + ".uid" + std::to_string(::getuid()));
    ASSERT_TRUE(squatter.Listening());
    const testsupport::ReachableDir rivalHome;
    ASSERT_TRUE(rival.Own(rivalHome.path()));
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t rivalRun = ::fork();
    if (rivalRun == 0) {
        ::close(out[0]);
        ::dup2(out[1], STDOUT_FILENO);
        if (::setgid(rival.Gid()) != 0 || ::setuid(rival.Uid()) != 0) ::_exit(1);
        ::setenv("XDG_CACHE_HOME", rivalHome.path().c_str(), 1);
        ::execl(INSTANCE_HOLDER_PATH, INSTANCE_HOLDER_PATH, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    EXPECT_EQ(ReadLine(out[0]), "held") << "the rival's own installer holds its own guard";

    Child holder = Spawn(INSTANCE_HOLDER_PATH);
    EXPECT_EQ(ReadLine(holder.out), "held");
    for (const pid_t pid : {holder.pid, rivalRun}) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    ::close(holder.out);
    ::close(out[0]);
}

}  // namespace
