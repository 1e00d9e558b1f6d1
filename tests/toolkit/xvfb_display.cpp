#include "toolkit/xvfb_display.h"

#include "toolkit/gtk_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace toolkit::testing {

XvfbDisplay::XvfbDisplay(const std::string& screen) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        if (fds[1] != 3) {
            dup2(fds[1], 3);
            close(fds[1]);
        }
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 1);
        dup2(devnull, 2);
        // -displayfd: the server takes the first free display number and writes it to fd 3.
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        return;
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 10000) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number.push_back(c);
    }
    close(fds[0]);
    if (number.empty()) return;
    display_ = std::atoi(number.c_str());
    // Never talk to the desktop's accessibility or settings services from a test.
    environment_.Set("DISPLAY", Name())
        .Set("NO_AT_BRIDGE", "1")
        .Set("GTK_IM_MODULE", "gtk-im-context-simple")
        .Set("WAYLAND_DISPLAY", std::nullopt)
        .Set("GDK_BACKEND", "x11");
}

XvfbDisplay::~XvfbDisplay() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status;
        waitpid(pid_, &status, 0);
    }
}

BackgroundProcess::BackgroundProcess(const std::string& command) {
    pid_ = fork();
    if (pid_ == 0) {
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 1);
        dup2(devnull, 2);
        execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
}

BackgroundProcess::~BackgroundProcess() { Stop(); }

void BackgroundProcess::Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

XvfbDisplay& SharedDisplay() {
    // A test program that needs a larger screen (a window at scale factor 2) says so in its
    // environment, as WxHxDEPTH.
    const char* screen = std::getenv("ZENTRAVO_TEST_SCREEN");
    static XvfbDisplay display(screen && *screen ? screen : "1024x768x24");
    return display;
}

namespace {

// Starts the shared server, and GTK on it, before the first case: what they set up for the
// whole process (DISPLAY, GTK's display connection, the broken-pipe signal ignored) belongs
// to the program, not to whichever case happens to come first.
class SharedDisplayEnvironment : public ::testing::Environment {
    void SetUp() override {
        if (SharedDisplay().Ok()) GtkHost::Create();
    }
};
[[maybe_unused]] ::testing::Environment* const g_sharedDisplay =
    ::testing::AddGlobalTestEnvironment(new SharedDisplayEnvironment);

}  // namespace

int RunCommand(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace toolkit::testing
