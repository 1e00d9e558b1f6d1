#include "toolkit/test_display.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atk/atk.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "support/wait_until.h"
#include "toolkit/gtk_host.h"

namespace toolkit::testing {

namespace {

// Standard output and error to /dev/null (or to a log file), for a child about to exec.
void QuietChild(const std::string& log = {}) {
    int out = log.empty() ? open("/dev/null", O_RDWR) : open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0) return;
    dup2(out, 1);
    dup2(out, 2);
    if (out > 2) close(out);
}

// Whether a Unix socket accepts connections at path.
bool Listening(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

void StopChild(int pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status;
    waitpid(pid, &status, 0);
}

// "WxH" or "WxHxDEPTH" into width and height; false when it is neither.
bool ParseScreen(const std::string& screen, int& width, int& height) {
    return std::sscanf(screen.c_str(), "%dx%d", &width, &height) == 2 && width > 0 && height > 0;
}

// The accessible with that id (the control's name) below root, depth first.
AtkObject* FindAccessible(AtkObject* root, const std::string& id) {
    const char* own = atk_object_get_accessible_id(root);
    if (own && id == own) return root;
    const int count = atk_object_get_n_accessible_children(root);
    for (int i = 0; i < count; ++i) {
        AtkObject* child = atk_object_ref_accessible_child(root, i);
        if (!child) continue;
        AtkObject* found = FindAccessible(child, id);
        g_object_unref(child);  // the window keeps what it presents alive
        if (found) return found;
    }
    return nullptr;
}

// On the loop's thread: the first action of the control in the last shown window so titled.
bool PressAccessible(const std::string& title, const std::string& name) {
    GList* windows = gtk_window_list_toplevels();
    AtkObject* target = nullptr;
    for (GList* w = windows; w; w = w->next) {
        GtkWindow* window = GTK_WINDOW(w->data);
        const char* t = gtk_window_get_title(window);
        if (!gtk_widget_get_visible(GTK_WIDGET(window)) || !t || title != t) continue;
        if (AtkObject* found = FindAccessible(gtk_widget_get_accessible(GTK_WIDGET(window)), name)) target = found;
    }
    g_list_free(windows);
    return target && ATK_IS_ACTION(target) && atk_action_do_action(ATK_ACTION(target), 0);
}

}  // namespace

TestDisplay::Server TestDisplay::FromEnvironment() {
    const char* wanted = std::getenv("ZENTRAVO_TEST_DISPLAY");
    return wanted && std::string(wanted) == "wayland" ? Server::kWayland : Server::kX11;
}

TestDisplay::TestDisplay(Server server, const std::string& screen) : server_(server) {
    if (!(IsWayland() ? StartWeston(screen) : StartXvfb(screen))) {
        name_.clear();
        return;
    }
    // Never talk to the desktop's accessibility or settings services from a test.
    environment_.Set("NO_AT_BRIDGE", "1").Set("GTK_IM_MODULE", "gtk-im-context-simple");
    if (IsWayland()) {
        environment_.Set("XDG_RUNTIME_DIR", runtimeDir_)
            .Set("WAYLAND_DISPLAY", name_)
            .Set("DISPLAY", std::nullopt)
            .Set("GDK_BACKEND", "wayland");
    } else {
        environment_.Set("DISPLAY", name_).Set("WAYLAND_DISPLAY", std::nullopt).Set("GDK_BACKEND", "x11");
    }
}

bool TestDisplay::StartXvfb(const std::string& screen) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        if (fds[1] != 3) {
            dup2(fds[1], 3);
            close(fds[1]);
        }
        QuietChild();
        // -displayfd: the server takes the first free display number and writes it to fd 3.
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        return false;
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 10000) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number.push_back(c);
    }
    close(fds[0]);
    if (number.empty()) return false;
    name_ = ":" + std::to_string(std::atoi(number.c_str()));
    return true;
}

bool TestDisplay::StartWeston(const std::string& screen) {
    int width = 0, height = 0;
    if (!ParseScreen(screen, width, height)) return false;
    // The compositor's socket lives in a runtime folder of our own (mode 0700, as the
    // protocol's clients demand), so that nothing of the desktop's session is touched.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zentravo-wayland-XXXXXX";
    if (!mkdtemp(pattern.data())) return false;
    runtimeDir_ = pattern;
    const std::string socketName = "zentravo-" + std::to_string(getpid());
    const std::string socketOption = "--socket=" + socketName;
    const std::string widthOption = "--width=" + std::to_string(width);
    const std::string heightOption = "--height=" + std::to_string(height);
    pid_ = fork();
    if (pid_ == 0) {
        QuietChild(runtimeDir_ + "/weston.log");
        setenv("XDG_RUNTIME_DIR", runtimeDir_.c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        execlp("weston", "weston", "--backend=headless-backend.so", socketOption.c_str(), "--no-config",
               "--idle-time=0", widthOption.c_str(), heightOption.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid_ < 0) return false;
    const std::string socketPath = runtimeDir_ + "/" + socketName;
    const bool listening = testsupport::WaitUntil(
        [&] {
            int status;
            if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;  // it gave up
            return pid_ < 0 || Listening(socketPath);
        },
        std::chrono::seconds(10), std::chrono::milliseconds(20));
    if (!listening || pid_ < 0) return false;
    name_ = socketName;
    return true;
}

TestDisplay::~TestDisplay() {
    StopChild(pid_);
    if (!runtimeDir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(runtimeDir_, ignored);
    }
}

TestDisplay& SharedDisplay() {
    // A test program that needs a larger screen (a window at scale factor 2) says so in its
    // environment, as WxHxDEPTH.
    const char* screen = std::getenv("ZENTRAVO_TEST_SCREEN");
    static TestDisplay display(TestDisplay::FromEnvironment(), screen && *screen ? screen : "1024x768x24");
    return display;
}

namespace {

// Starts the shared server, and GTK on it, before the first case: what they set up for the
// whole process (the display's environment, GTK's display connection, the broken-pipe signal
// ignored) belongs to the program, not to whichever case happens to come first.
class SharedDisplayEnvironment : public ::testing::Environment {
    void SetUp() override {
        if (SharedDisplay().Ok()) GtkHost::Create();
    }
};
[[maybe_unused]] ::testing::Environment* const g_sharedDisplay =
    ::testing::AddGlobalTestEnvironment(new SharedDisplayEnvironment);

}  // namespace

BackgroundProcess::BackgroundProcess(const std::string& command) {
    pid_ = fork();
    if (pid_ == 0) {
        QuietChild();
        execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
}

BackgroundProcess::~BackgroundProcess() { Stop(); }

void BackgroundProcess::Stop() {
    StopChild(pid_);
    pid_ = -1;
}

int RunCommand(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ClickControl(Host& host, const std::string& title, const std::string& name, const Rect& rect) {
    if (!SharedDisplay().IsWayland()) {
        return RunCommand("xdotool mousemove " + std::to_string((rect.left + rect.right) / 2) + " " +
                          std::to_string((rect.top + rect.bottom) / 2) + " click 1") == 0;
    }
    auto pressed = std::make_shared<std::promise<bool>>();
    std::future<bool> answer = pressed->get_future();
    host.Post([pressed, title, name] { pressed->set_value(PressAccessible(title, name)); });
    return answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready && answer.get();
}

}  // namespace toolkit::testing
