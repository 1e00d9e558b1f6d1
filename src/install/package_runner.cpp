#include "install/package_runner.h"

#include <cerrno>

#include <chrono>
#include <thread>

#include "base/debug_log.h"
#include "install/child_output.h"
#include "install/console_protocol.h"
#include "platform/child_process.h"
#include "platform/command_line.h"
#include "platform/text.h"

namespace {

const char* Bool(bool on) { return on ? "true" : "false"; }

constexpr int kReadPauseMs = 100;

// The path inside the quotes of the command line's first token.
std::string Unquoted(const std::string& path) {
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"') return path.substr(1, path.size() - 2);
    return path;
}

}  // namespace

PackageRunner::PackageRunner(StatusCallback callback, std::string quotedPackagePath, std::string installFolder)
    : callback_(std::move(callback)),
      packagePath_(std::move(quotedPackagePath)),
      installFolder_(std::move(installFolder)),
      sleeper_([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }) {}

PackageRunner::~PackageRunner() { Wait(); }

void PackageRunner::Wait() { worker_.Wait(); }

std::string PackageRunner::LeadingCommandLine() const {
    std::string line = packagePath_;
    line += " /S -console=show -version=1.0.0";
    line += std::string(" -adminact=") + Bool(consoleUserAdmin_);
    line += std::string(" -authorizationact=") + Bool(processAdmin_);
    line += std::string(" -dsc=") + Bool(desktopShortcut_);
    line += std::string(" -ssc=") + Bool(quickLaunchShortcut_);
    if (!extraArguments_.empty()) line += " " + extraArguments_;
    return line;
}

std::string PackageRunner::BuildCommandLine() const {
    std::string line = LeadingCommandLine();
    if (!installFolder_.empty()) {
        line += " -instdir=\"" + installFolder_ + "\"";
        line += " /D=" + installFolder_;
    }
    return line;
}

std::vector<std::string> PackageRunner::BuildArguments() const {
    // The folder's two switches are added as whole arguments after the rest is split:
    // whatever the extra arguments hold (a quote left open, a "/D=" of their own), they can
    // neither swallow the folder nor stand in its place, and "/D=" ends the line.
    std::vector<std::string> args = platform::SplitCommandLine(LeadingCommandLine());
    if (!installFolder_.empty()) {
        args.push_back("-instdir=" + installFolder_);
        args.push_back("/D=" + installFolder_);
    }
    return args;
}

void PackageRunner::Run() {
    commandLine_ = BuildCommandLine();
    MV_LOG("PackageRunner cmd=%s\r\n", commandLine_.c_str());
    worker_.Restart("ABDEF", [this] { Work(); });
}

void PackageRunner::Work() {
    static const std::string kEmpty;
    callback_(IST_CODE_START, 0.0, kEmpty);
    callback_(IST_CODE_PROGRESS, 0.0, kEmpty);

    if (stop_.Requested()) {
        callback_(IST_CODE_FAIL, 3.0, kInstallStoppedText);
        return;
    }
    platform::ChildProcess child;
    std::string error;
    platform::ProgramFile program = std::move(program_);
    const bool opened = program.IsOpen() || program.Open(Unquoted(packagePath_), &error);
    const bool fits = platform::CountChars(commandLine_) < platform::ChildProcess::kCommandLineLimit;
    if (!fits) error = "command line too long";
    if (!opened || !fits || !install::StartChild(child, BuildArguments(), error, program.Descriptor())) {
        MV_LOG("PackageRunner start failed: %s\r\n", error.c_str());
        // The causes a person can act on are named; others keep the general failure.
        const std::string why = !opened                         ? kEmpty
                                : !fits                         ? std::string(kCommandTooLongText)
                                : child.StartErrno() == ENOEXEC ? std::string(kNotAProgramText)
                                                                : kEmpty;
        callback_(IST_CODE_FAIL, 2.0, why);
        return;
    }
    program.Close();
    const install::HeldChild held(stop_, child);

    const int verdict = install::FollowChildOutput(child, install::ParsePackageText, codePage_, callback_,
                                                   [this] { sleeper_(kReadPauseMs); });
    // Whatever the child still writes is read and dropped, so it never blocks on a full pipe.
    const std::optional<int> ended = install::WaitForChild(child, verdict, "the package");
    if (!ended) return;
    const int status = *ended;
    MV_LOG("PackageRunner child ended status=%d verdict=%d\r\n", status, verdict);
    if (verdict != kVerdictNone) return;
    // Ended at the installer's request before it said how it went: nothing trustworthy is
    // installed, whatever its exit.
    if (child.EndRequested()) {
        callback_(IST_CODE_FAIL, 3.0, kInstallStoppedText);
        return;
    }
    // An exit without a verdict is the package's way to succeed, whatever its code; a
    // package killed by a signal has crashed part way and installed nothing trustworthy.
    if (platform::ChildProcess::EndedBySignal(status)) {
        callback_(IST_CODE_FAIL, 3.0, kInstallCrashText);
    } else {
        callback_(IST_CODE_SUCCESS, 1.0, kEmpty);
    }
}
