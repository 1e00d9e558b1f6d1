#include "platform/quiet_write.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <functional>
#include <string>

#include "platform/debug_output.h"

namespace {

// Runs `body` in a forked child whose standard output and standard error are pipes with no
// reader left, with the broken-pipe signal at its default action (the process ends). Returns
// the child's wait status.
int RunWithBrokenStandardStreams(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::signal(SIGPIPE, SIG_DFL);
        int fds[2];
        if (::pipe(fds) != 0) ::_exit(90);
        ::close(fds[0]);
        ::dup2(fds[1], STDOUT_FILENO);
        ::dup2(fds[1], STDERR_FILENO);
        ::close(fds[1]);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

bool SigpipePending() {
    sigset_t waiting;
    sigemptyset(&waiting);
    return ::sigpending(&waiting) == 0 && sigismember(&waiting, SIGPIPE) == 1;
}

TEST(BrokenPipe, NoLineEndsTheProcess) {
    struct Case {
        const char* name;
        std::function<int()> body;
        int exitCode;
    };
    const std::string line = "<P00001><T00001><2024-01-01 00:00:00.000>(F)<0001>: a diagnostic line\n";
    const std::vector<Case> cases = {
        {"diagnostic line on standard error",
         [&] {
             platform::DebugOutput(line);
             platform::DebugOutput(line);
             return SigpipePending() ? 2 : 0;
         },
         0},
        {"status line on standard output",
         [&] { return platform::WriteWithoutBrokenPipeSignal(STDOUT_FILENO, line.data(), line.size()) ? 1 : 0; }, 0},
        // A broken-pipe signal that was already waiting (blocked) stays for its owner.
        {"an earlier pending signal is kept",
         [&] {
             sigset_t pipeOnly;
             sigemptyset(&pipeOnly);
             sigaddset(&pipeOnly, SIGPIPE);
             ::pthread_sigmask(SIG_BLOCK, &pipeOnly, nullptr);
             ::raise(SIGPIPE);
             platform::DebugOutput(line);
             return SigpipePending() ? 0 : 3;
         },
         0},
        // The process-wide rule covers writes that go past the helper (transfers, pipes).
        {"plain write after the signal is ignored",
         [&] {
             platform::IgnoreBrokenPipeSignal();
             return ::write(STDOUT_FILENO, "x\n", 2) < 0 && errno == EPIPE ? 0 : 4;
         },
         0},
    };
    for (const auto& c : cases) {
        const int status = RunWithBrokenStandardStreams(c.body);
        EXPECT_TRUE(WIFEXITED(status)) << c.name << ": ended by signal "
                                       << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << c.name;
        }
    }
}

}  // namespace
