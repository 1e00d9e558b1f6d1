#include "platform/shell.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/child_environment.h"

namespace platform {
namespace {

// Runs argv in a grandchild in a session of its own, so that it outlives the installer and
// never becomes a zombie of it. Everything the grandchild needs is prepared before the
// fork: between fork and exec only async-signal-safe calls are made. The grandchild reports
// a failed exec through a close-on-exec pipe.
bool SpawnDetached(const std::vector<std::string>& args, const std::string& workingFolder, bool searchPath) {
    if (args.empty() || args[0].empty()) return false;
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ChildEnvironmentBlock environment;
    const char* folder = workingFolder.empty() ? nullptr : workingFolder.c_str();
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return false;
    sigset_t none;
    sigemptyset(&none);

    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (child == 0) {
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP}) ::signal(sig, SIG_DFL);
        const int devnull = ::open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            ::dup2(devnull, 0);
            if (devnull > 0) ::close(devnull);
        }
        int error = 0;
        if (folder && ::chdir(folder) != 0) {
            error = errno;
        } else {
            // The search for the program follows this process's PATH, as execvp's would.
            if (searchPath) ::execvpe(argv[0], argv.data(), environment.Entries());
            else ::execve(argv[0], argv.data(), environment.Entries());
            error = errno;
        }
        (void)!::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    int error = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    // Nothing read: the pipe closed by a successful exec.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
}

}  // namespace

bool OpenWithDesktop(const std::string& target) {
    if (target.empty()) return false;
    return SpawnDetached({"xdg-open", target}, "", true);
}

bool StartDetached(const std::string& program, const std::string& workingFolder) {
    return SpawnDetached({program}, workingFolder, false);
}

}  // namespace platform
