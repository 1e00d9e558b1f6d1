#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "app/entry_point.h"
#include "platform/instance_lock.h"
#include "support/name_squatter.h"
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
    ScopedEnv scope("ZENTRAVO_INSTANCE_SCOPE", "app-test-" + std::to_string(::getpid()));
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

// A process of another user squats the guard's name: the installer says why it cannot take
// the guard and exits as a second instance would, also when nobody reads its diagnostic line.
TEST(SingleInstance, GuardTakenByAnotherUserIsLoggedAndEndsTheRun) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to start a process of another user";
    TempDir runtime;
    ScopedEnv scope("ZENTRAVO_INSTANCE_SCOPE", "app-squat-" + std::to_string(::getpid()));
    ScopedEnv env("XDG_RUNTIME_DIR", runtime.path());
    ScopedEnv analytics("XDG_DATA_HOME", runtime / "data");
    const std::string name =
        platform::InstanceLock(std::string(SingleInstanceGuard::kPrefix) + SingleInstanceGuard::kInstanceName)
            .SocketName();
    testsupport::NameSquatter squatter(name);
    ASSERT_TRUE(squatter.Listening());

    const auto [code, text] = RunWithStandardErrorPiped(true);
    EXPECT_EQ(code, -1);
    EXPECT_NE(text.find("single-instance guard"), std::string::npos) << text;
    EXPECT_NE(text.find("user 65534"), std::string::npos) << text;
    EXPECT_EQ(RunWithStandardErrorPiped(false).first, -1) << "the diagnostic line must not end it by SIGPIPE";
}

}  // namespace
