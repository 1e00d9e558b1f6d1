#include "install/child_output.h"

#include <exception>
#include <vector>

#include "base/debug_log.h"
#include "install/console_protocol.h"
#include "platform/child_process.h"

namespace install {

bool StartChild(platform::ChildProcess& child, const std::string& commandLine, std::string_view tailSwitch,
                std::string& error, int programFd) {
    try {
        return child.Start(commandLine, tailSwitch, &error, programFd);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

bool StartChild(platform::ChildProcess& child, const std::vector<std::string>& args, std::string& error,
                int programFd) {
    try {
        return child.StartArguments(args, &error, programFd);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

int FollowChildOutput(platform::ChildProcess& child, ProtocolParser parse, int& codePage, const StatusCallback& report,
                      const std::function<void()>& pause) {
    LineAssembler lines;
    CodePageDecoder decoder;
    // Large reads, and no pause while the pipe keeps them full: a child that writes a lot
    // (a verbose log, say) is read as fast as it writes instead of a block per pause.
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const long n = child.ReadOutput(buffer.data(), buffer.size());
        if (n <= 0) break;  // the output has ended: every line the child wrote has been seen
        const int chunkCodePage = codePage;
        const std::string complete = lines.Add(std::string_view(buffer.data(), static_cast<size_t>(n)));
        if (!complete.empty()) {
            const int verdict = parse(decoder.Decode(chunkCodePage, complete), codePage, report);
            if (verdict != kVerdictNone) return verdict;
        }
        // The pause only paces a live child that has nothing more waiting; once it has ended,
        // what it left in the pipe is read at once, so the final report follows its exit
        // closely.
        if (pause && static_cast<size_t>(n) < buffer.size() && !child.HasExited()) pause();
    }
    const std::string rest = lines.TakeRest();
    if (rest.empty()) return kVerdictNone;
    return parse(decoder.Decode(codePage, rest), codePage, report);
}

std::optional<int> WaitForChild(platform::ChildProcess& child, int verdict, const char* who) {
    if (verdict == kVerdictNone) return child.DrainAndWait();
    const std::optional<int> status = child.DrainAndWaitFor(kWaitAfterVerdict);
    if (!status) {
        MV_LOG("%s has not ended %lld s after its verdict; it is left running (process %d)\r\n", who,
               static_cast<long long>(kWaitAfterVerdict.count()), child.Pid());
    }
    return status;
}

}  // namespace install
