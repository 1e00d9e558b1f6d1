#pragma once
// Following a child through the console line protocol: starting it, and reading its output
// line by line until its verdict. Shared by the package runner and the uninstaller runner.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install/status_codes.h"

namespace platform {
class ChildProcess;
}

namespace install {

// Starts the child; a start that throws counts as one that failed, with the exception's text
// as the reason in `error`.
bool StartChild(platform::ChildProcess& child, const std::string& commandLine, std::string_view tailSwitch,
                std::string& error, int programFd = -1);
bool StartChild(platform::ChildProcess& child, const std::vector<std::string>& args, std::string& error, int programFd);

// Parses decoded protocol text (ParsePackageText or ParseUninstallText).
using ProtocolParser = int (*)(std::string_view text, int& codePage, const StatusCallback& report);

// Reads the child's standard output until it ends or a line gives the verdict, parsing every
// complete line once, decoded from the code page in force when its chunk arrived ("Encode="
// changes `codePage` for the chunks after it). An unfinished last line is parsed at the end
// of the output. Returns the verdict, kVerdictNone when there was none. What the child
// writes after its verdict is left in the pipe for the caller to drain. `pause`, when given,
// runs between two reads while the child is alive.
int FollowChildOutput(platform::ChildProcess& child, ProtocolParser parse, int& codePage, const StatusCallback& report,
                      const std::function<void()>& pause = {});

// How long a child is waited for once it has given its verdict: the run goes on after that
// and leaves it running (an installer that never exits must not hold the installation).
inline constexpr std::chrono::seconds kWaitAfterVerdict{10};

// Drains what the child still writes and waits for its end: without limit when it gave no
// verdict (its exit is then the verdict), for at most kWaitAfterVerdict after one. Returns
// its exit status, or none when it was left running (said in one log line naming `who`).
std::optional<int> WaitForChild(platform::ChildProcess& child, int verdict, const char* who);

}  // namespace install
