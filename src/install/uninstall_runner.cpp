#include "install/uninstall_runner.h"

#include "base/debug_log.h"
#include "install/child_output.h"
#include "install/console_protocol.h"
#include "platform/child_process.h"
#include "platform/file_system.h"
#include "platform/program_file.h"
#include "utils/system_places.h"

namespace {

const char* Bool(bool on) { return on ? "true" : "false"; }

bool ConsoleUserIsAdmin() {
    std::string user;
    return Utils::GetConsoleUserName(user) && Utils::IsUserAdminAccount(user);
}

}  // namespace

UninstallRunner::UninstallRunner(StatusCallback callback, std::string programPath, std::string productFolder)
    : callback_(std::move(callback)), programPath_(std::move(programPath)), productFolder_(std::move(productFolder)) {}

UninstallRunner::~UninstallRunner() { Wait(); }

void UninstallRunner::Wait() { worker_.Wait(); }

std::string UninstallRunner::BuildCommandLine(const std::string& programPath, bool consoleUserAdmin, bool processAdmin,
                                              const std::string& productFolder) {
    return "\"" + programPath + "\" /S -adminact=" + Bool(consoleUserAdmin) +
           " -authorizationact=" + Bool(processAdmin) + " -console=show _?=" + productFolder;
}

void UninstallRunner::Run() {
    const bool consoleAdmin = ConsoleUserIsAdmin();
    commandLine_ = BuildCommandLine(programPath_, consoleAdmin, Utils::IsProcessAdmin(), productFolder_);
    MV_LOG("UninstallRunner cmd=%s\r\n", commandLine_.c_str());
    worker_.Restart("UnInstaller", [this] { Work(); });
}

void UninstallRunner::Work() {
    static const std::string kEmpty;
    if (!platform::FileExists(programPath_)) {
        callback_(UNIST_CODE_FAIL, 1.0, kUninstallerMissingText);
        return;
    }
    callback_(UNIST_CODE_PROGRESS, 0.0, kEmpty);
    if (stop_.Requested()) {
        callback_(UNIST_CODE_FAIL, 3.0, kUninstallFailText);
        return;
    }

    platform::ChildProcess child;
    std::string error;
    // The file is held open from here: what runs is what was opened, whatever is renamed
    // over the path meanwhile. A quote inside the path would end the quoted program token early.
    platform::ProgramFile program;
    if (programPath_.find('"') != std::string::npos || !program.Open(programPath_, &error) ||
        !install::StartChild(child, commandLine_, "_?=", error, program.Descriptor())) {
        MV_LOG("UninstallRunner start failed: %s\r\n", error.c_str());
        callback_(UNIST_CODE_FAIL, 2.0, kEmpty);
        return;
    }
    program.Close();
    const install::HeldChild held(stop_, child);

    // The first verdict is the run's final report: the orchestrator starts the download on a
    // success, so a second one would start it twice. What the child writes afterwards is
    // drained (it must never block on a full pipe) but not parsed.
    const int verdict = install::FollowChildOutput(child, install::ParseUninstallText, codePage_, callback_);
    const std::optional<int> status = install::WaitForChild(child, verdict, "the uninstaller");
    if (status) MV_LOG("UninstallRunner child ended status=%d verdict=%d\r\n", *status, verdict);
    if (verdict != kVerdictNone) return;
    // Ended at the installer's request before it said how it went: the removal is unfinished.
    if (child.EndRequested()) {
        callback_(UNIST_CODE_FAIL, 3.0, kUninstallFailText);
        return;
    }
    callback_(UNIST_CODE_SUCCESS, 1.0, kEmpty);
}
