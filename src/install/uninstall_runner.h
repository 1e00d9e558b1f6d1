#pragma once
#include <memory>
#include <string>

#include "install/child_stop.h"
#include "install/runner_worker.h"
#include "install/status_codes.h"

// Runs the earlier version's uninstaller (a copy in the installer's work folder) silently
// and follows it through the uninstaller's subset of the console line protocol, reporting
// 5002-5005 on its worker. One runner per removal.
class UninstallRunner {
public:
    UninstallRunner(StatusCallback callback, std::string programPath, std::string productFolder);
    ~UninstallRunner();
    UninstallRunner(const UninstallRunner&) = delete;
    UninstallRunner& operator=(const UninstallRunner&) = delete;

    // Builds the command line (the rights are evaluated now) and starts the worker.
    void Run();
    void Wait();
    // Any thread: the running uninstaller is asked to end (SIGTERM, then SIGKILL after
    // install::kEndGrace), and none starts any more. Without its own verdict the removal
    // then fails.
    void Stop() { stop_.Request(); }

    const std::string& CommandLine() const { return commandLine_; }
    // The program path stands quoted: unquoted, a path with blanks would start whatever
    // program its first blank-free prefix names. The product folder stands last, unquoted.
    static std::string BuildCommandLine(const std::string& programPath, bool consoleUserAdmin, bool processAdmin,
                                        const std::string& productFolder);
    int CodePage() const { return codePage_; }

private:
    void Work();

    StatusCallback callback_;
    std::string programPath_;
    std::string productFolder_;
    std::string commandLine_;
    int codePage_ = 0;
    install::ChildStop stop_;
    install::RunnerWorker worker_;
};
