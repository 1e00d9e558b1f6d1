#pragma once
#include <string>

#include "support/temp_dir.h"
#include "toolkit/types.h"

namespace toolkit {
class Host;
}

namespace toolkit::testing {

// A private display server for one test process, so that the same test runs against either an
// X server (Xvfb, on the first free display number) or a Wayland compositor (a headless weston
// on a socket of its own in a private runtime folder). The environment is pointed at that
// server alone (GDK_BACKEND too, so that GTK never falls back to another); the destructor
// stops the server and puts the environment back. screen is "WxH" or Xvfb's "WxHxDEPTH".
class TestDisplay {
public:
    enum class Server { kX11, kWayland };
    // ZENTRAVO_TEST_DISPLAY=wayland picks the compositor, anything else the X server.
    static Server FromEnvironment();

    explicit TestDisplay(Server server, const std::string& screen = "1024x768x24");
    ~TestDisplay();
    TestDisplay(const TestDisplay&) = delete;
    TestDisplay& operator=(const TestDisplay&) = delete;

    bool Ok() const { return !name_.empty(); }
    bool IsWayland() const { return server_ == Server::kWayland; }
    // ":N" for the X server, the socket's name for the compositor.
    const std::string& Name() const { return name_; }
    // What the test runs on, for messages ("Xvfb", "weston").
    const char* ServerName() const { return IsWayland() ? "weston" : "Xvfb"; }

private:
    bool StartXvfb(const std::string& screen);
    bool StartWeston(const std::string& screen);

    Server server_;
    int pid_ = -1;
    std::string name_;
    std::string runtimeDir_;  // the compositor's private XDG_RUNTIME_DIR
    testsupport::ScopedEnv environment_;
};

// One server for the whole test program, started before its first case (GTK keeps its first
// display connection, so every case must use the same one): the kind ZENTRAVO_TEST_DISPLAY
// asks for, its screen ZENTRAVO_TEST_SCREEN ("WxHxDEPTH") when the program's environment sets
// it, else 1024x768x24.
TestDisplay& SharedDisplay();

// For what a Wayland client cannot do: make key strokes, pointer moves or drags, read the
// screen or another program's windows.
#define ZENTRAVO_REQUIRE_X11(why) \
    if (::toolkit::testing::SharedDisplay().IsWayland()) GTEST_SKIP() << "X11 only: " << (why)

// A program running in the background until the object goes (SIGTERM, then reaped).
class BackgroundProcess {
public:
    explicit BackgroundProcess(const std::string& command);  // run through /bin/sh -c, output discarded
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;
    bool Ok() const { return pid_ > 0; }
    void Stop();

private:
    int pid_ = -1;
};

// Runs a shell command in the test's environment (its display); returns its exit status.
int RunCommand(const std::string& command);

// Clicks the control `name` of the shown window titled `title`, whose rectangle the automation
// view gave as `rect`; from a thread other than the host's. On X11 a real pointer click in the
// middle of the rectangle (xdotool). A Wayland compositor takes input from no client, so
// there the control is pressed as a screen reader presses it: its accessible's action, run on
// the host's loop. True when the click was made (or the action taken).
bool ClickControl(Host& host, const std::string& title, const std::string& name, const Rect& rect);

}  // namespace toolkit::testing
