#pragma once
#include <string>

namespace platform {

// True when a process of this user (its effective user id) answers to the executable name: the base name of the
// program file it runs, of the name it was started as, or of the script an interpreter
// runs for it ("bash /opt/Zentravo/uninst.ep" answers to "uninst.ep"). The comparison is
// exact and case-sensitive.
bool IsProcessRunning(const std::string& executableName);

// The names one process answers to, from its /proc entry's executable link and argument
// vector (NUL-separated, as /proc/PID/cmdline gives it). Exposed for tests.
bool ProcessAnswersTo(const std::string& exeLink, const std::string& cmdline, const std::string& executableName);

}  // namespace platform
