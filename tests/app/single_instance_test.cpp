#include <csignal>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

}  // namespace
