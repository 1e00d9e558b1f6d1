#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/child_environment.h"
#include "platform/command_line.h"
#include "platform/text.h"

namespace platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Where the first argument after the program starts with `tailSwitch` outside quotes;
// npos when none does.
size_t FindTailSwitch(std::string_view line, std::string_view tailSwitch) {
    // The program token follows the same quoting rules as the rest; it is never the switch.
    size_t i = 0;
    const size_t n = line.size();
    bool inQuotes = false;
    size_t backslashes = 0;
    bool atArgumentStart = false;
    for (; i < n; ++i) {
        const char c = line[i];
        if (!inQuotes && IsBlank(c)) {
            atArgumentStart = true;
            backslashes = 0;
            continue;
        }
        if (atArgumentStart && line.substr(i, tailSwitch.size()) == tailSwitch) return i;
        atArgumentStart = false;
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"' && backslashes % 2 == 0) inQuotes = !inQuotes;
        backslashes = 0;
    }
    return std::string_view::npos;
}

// The descriptor number a pinned program has in the child.
constexpr int kProgramSlot = 3;

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

std::vector<std::string> SplitChildCommandLine(std::string_view commandLine, std::string_view tailSwitch) {
    if (tailSwitch.empty()) return SplitCommandLine(commandLine);
    const size_t at = FindTailSwitch(commandLine, tailSwitch);
    if (at == std::string_view::npos) return SplitCommandLine(commandLine);
    std::vector<std::string> args = SplitCommandLine(commandLine.substr(0, at));
    args.emplace_back(commandLine.substr(at));
    return args;
}

ChildProcess::~ChildProcess() { CloseAll(); }

void ChildProcess::CloseAll() {
    CloseFd(stdoutRead_);
    CloseFd(stderrRead_);
    CloseFd(stdinWrite_);
}

bool ChildProcess::Start(const std::string& commandLine, std::string_view tailSwitch, std::string* error,
                         int programFd) {
    auto fail = [error](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    if (CountChars(commandLine) >= kCommandLineLimit) return fail("command line too long");
    return StartArguments(SplitChildCommandLine(commandLine, tailSwitch), error, programFd);
}

bool ChildProcess::StartArguments(const std::vector<std::string>& args, std::string* error, int programFd) {
    auto fail = [error](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    if (pid_ > 0) return fail("a child was already started by this object");
    if (args.empty() || args[0].empty()) return fail("empty command line");

    // Every end is close-on-exec; the child's ends reach it only through dup2, which clears
    // the flag on the copy. So no other program started by this process inherits a pipe.
    int errPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, inPipe[2] = {-1, -1};
    auto closePipes = [&] {
        for (int* p : {errPipe, outPipe, inPipe}) {
            CloseFd(p[0]);
            CloseFd(p[1]);
        }
    };
    if (::pipe2(errPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(inPipe, O_CLOEXEC) != 0) {
        const int code = errno;
        closePipes();
        return fail(std::string("pipe: ") + std::strerror(code));
    }

    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ChildEnvironmentBlock environment;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // A pinned program reaches the child as descriptor 3 and runs through /proc: the kernel
    // executes the open file, and an interpreter named by "#!" reads the script through the
    // same descriptor, which therefore stays open in the child.
    // Without /proc (some containers and chroots) the open file has no name to run it by; the
    // program then runs by its path, which the callers' folder check has shown that only this
    // user or root can change.
    const bool pinned = programFd >= 0 && ::access("/proc/self/fd", X_OK) == 0;
    int programCopy = -1;
    if (pinned) {
        programCopy = ::fcntl(programFd, F_DUPFD_CLOEXEC, kProgramSlot + 1);
        if (programCopy < 0) {
            const int code = errno;
            closePipes();
            posix_spawn_file_actions_destroy(&actions);
            posix_spawnattr_destroy(&attr);
            return fail(std::string("program descriptor: ") + std::strerror(code));
        }
        posix_spawn_file_actions_adddup2(&actions, programCopy, kProgramSlot);
    }
    const std::string programPath = pinned ? "/proc/self/fd/" + std::to_string(kProgramSlot) : std::string(argv[0]);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors another thread opened without close-on-exec stay out of the child too.
    posix_spawn_file_actions_addclosefrom_np(&actions, pinned ? kProgramSlot + 1 : 3);
#endif
    // The child starts with default signal handling and nothing blocked, whatever this
    // process ignores (a broken pipe, for one).
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    // A process group of its own: Ctrl+C or a hang-up at the terminal the installer runs in
    // reaches the installer only, which then asks the whole group to end and gives it a
    // grace (RequestEnd), instead of the keystroke cutting it off at once.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    pid_t pid = -1;
    const int rc = pinned
                       ? ::posix_spawn(&pid, programPath.c_str(), &actions, &attr, argv.data(), environment.Entries())
                       : ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environment.Entries());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    CloseFd(programCopy);
    startErrno_ = rc;
    if (rc != 0) {
        closePipes();
        return fail(std::string("spawn ") + args[0] + ": " + std::strerror(rc));
    }
    pid_ = pid;
    CloseFd(inPipe[0]);
    CloseFd(outPipe[1]);
    CloseFd(errPipe[1]);
    stdinWrite_ = inPipe[1];
    stdoutRead_ = outPipe[0];
    stderrRead_ = errPipe[0];
    return true;
}

bool ChildProcess::HasExited() {
    if (pid_ <= 0) return true;
    if (reaped_) return true;
    EnforceEnd();
    std::lock_guard lock(reapMutex_);
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
        reaped_ = true;
        status_ = status;
    }
    return reaped_;
}

void ChildProcess::SignalGroup(int signalNumber) {
    std::lock_guard lock(reapMutex_);
    if (pid_ <= 0 || reaped_) return;
    // The group is the child's own (see Start): whatever it started goes with it. A child
    // that left its group is still reached itself.
    if (::kill(-pid_, signalNumber) != 0) ::kill(pid_, signalNumber);
}

void ChildProcess::RequestEnd(std::chrono::milliseconds grace) {
    if (endRequested_.exchange(true)) return;
    const auto killAt = std::chrono::steady_clock::now() + grace;
    killAtNs_.store(std::chrono::duration_cast<std::chrono::nanoseconds>(killAt.time_since_epoch()).count());
    SignalGroup(SIGTERM);
}

void ChildProcess::EnforceEnd() {
    const int64_t killAt = killAtNs_.load();
    if (killed_ || killAt == 0) return;
    const int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    if (now < killAt) return;
    killed_ = true;
    SignalGroup(SIGKILL);
}

void ChildProcess::DiscardError() {
    if (stderrRead_ < 0) return;
    char scratch[65536];
    ssize_t n;
    do {
        n = ::read(stderrRead_, scratch, sizeof scratch);
    } while (n < 0 && errno == EINTR);
    if (n <= 0 && !(n < 0 && errno == EAGAIN)) CloseFd(stderrRead_);
}

long ChildProcess::ReadOutput(char* buffer, size_t capacity) {
    if (stdoutRead_ < 0) return 0;
    // While the child lives the wait is without limit; the short poll period only lets us
    // notice a child that has ended while a background process keeps the pipe open.
    constexpr int kPollMs = 200;
    for (;;) {
        const bool exited = HasExited();
        if (exited) {
            const auto now = std::chrono::steady_clock::now();
            if (backlog_ < 0) {
                // Everything the child wrote is in the pipe now; whatever arrives later comes
                // from processes it left behind and is not its output.
                int pending = 0;
                if (::ioctl(stdoutRead_, FIONREAD, &pending) != 0 || pending < 0) pending = 0;
                backlog_ = pending;
                exitSeenAt_ = now;
            }
            if (backlog_ == 0 || now - exitSeenAt_ >= std::chrono::milliseconds(kAfterExitLimitMs)) {
                CloseFd(stdoutRead_);
                return 0;
            }
            capacity = std::min(capacity, static_cast<size_t>(backlog_));
        }
        pollfd fds[2] = {{stdoutRead_, POLLIN, 0}, {stderrRead_, POLLIN, 0}};
        const nfds_t count = stderrRead_ >= 0 ? 2 : 1;
        const int ready = ::poll(fds, count, exited ? 0 : kPollMs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (ready == 0) {
            if (exited) {
                CloseFd(stdoutRead_);
                return 0;  // the child is gone and its output with it
            }
            continue;
        }
        if (count == 2 && fds[1].revents != 0) DiscardError();
        if (fds[0].revents != 0) {
            ssize_t n;
            do {
                n = ::read(stdoutRead_, buffer, capacity);
            } while (n < 0 && errno == EINTR);
            if (n == 0) CloseFd(stdoutRead_);
            if (n > 0 && exited) backlog_ -= n;
            return static_cast<long>(n);
        }
    }
}

int ChildProcess::DrainAndWait() { return *Drain(std::nullopt); }

std::optional<int> ChildProcess::DrainAndWaitFor(std::chrono::milliseconds limit) {
    return Drain(std::chrono::steady_clock::now() + limit);
}

std::optional<int> ChildProcess::Drain(std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (pid_ <= 0) return status_;
    auto late = [&deadline] { return deadline && std::chrono::steady_clock::now() >= *deadline; };
    char scratch[65536];
    while (stdoutRead_ >= 0 || stderrRead_ >= 0) {
        const bool exitedBefore = HasExited();
        pollfd fds[2];
        nfds_t count = 0;
        int* owners[2];
        for (int* fd : {&stdoutRead_, &stderrRead_}) {
            if (*fd >= 0) {
                fds[count] = {*fd, POLLIN, 0};
                owners[count++] = fd;
            }
        }
        // Once the child has ended nothing can block on the pipes any more; a background
        // process that still writes to them is not ours to wait for.
        if (exitedBefore) break;
        if (late()) {
            CloseAll();
            return std::nullopt;
        }
        const int ready = ::poll(fds, count, 200);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0) continue;
        for (nfds_t k = 0; k < count; ++k) {
            if (fds[k].revents == 0) continue;
            ssize_t n;
            do {
                n = ::read(*owners[k], scratch, sizeof scratch);
            } while (n < 0 && errno == EINTR);
            if (n <= 0) CloseFd(*owners[k]);
        }
    }
    CloseAll();
    if (deadline) {
        // A child that closed its output but goes on running is looked at until the limit.
        while (!HasExited()) {
            if (late()) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return status_;
    }
    if (!reaped_) {
        // Looked at rather than waited for in one blocking call: an end request from another
        // thread must still reach a child that ignores SIGTERM, and its SIGKILL comes from here.
        while (!HasExited()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return status_;
}

bool ChildProcess::EndedBySignal(int exitStatus) { return WIFSIGNALED(exitStatus); }

}  // namespace platform
