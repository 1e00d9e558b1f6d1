#pragma once
#include <string>

#include "support/temp_dir.h"

namespace toolkit::testing {

// A private X server (Xvfb) for one test process: picks a free display number itself,
// points DISPLAY at it, and is stopped by the destructor, which puts the environment back.
// screen is Xvfb's "WxHxDEPTH".
class XvfbDisplay {
public:
    explicit XvfbDisplay(const std::string& screen = "1024x768x24");
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;
    bool Ok() const { return display_ >= 0; }
    std::string Name() const { return ":" + std::to_string(display_); }

private:
    int pid_ = -1;
    int display_ = -1;
    testsupport::ScopedEnv environment_;
};

// One server for the whole test program, started before its first case (GTK keeps its first
// display connection, so every case must use the same one). Its screen is
// ZENTRAVO_TEST_SCREEN ("WxHxDEPTH") when the program's environment sets it, else 1024x768x24.
XvfbDisplay& SharedDisplay();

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

// Runs a shell command with DISPLAY set; returns its exit status.
int RunCommand(const std::string& command);

}  // namespace toolkit::testing
