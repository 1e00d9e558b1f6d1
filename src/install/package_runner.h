#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "install/child_stop.h"
#include "install/runner_worker.h"
#include "install/status_codes.h"
#include "platform/program_file.h"

// Runs the downloaded package's own silent installer as a hidden child process and follows
// it through the console line protocol, reporting 2001-2004 and 3000-3009 on its worker.
class PackageRunner {
public:
    // Pause between two reads of the child's output; tests replace it.
    using Sleeper = std::function<void(int milliseconds)>;

    // `quotedPackagePath` is the package file's path in double quotes, the first token of
    // the command line. Nothing starts before Run.
    PackageRunner(StatusCallback callback, std::string quotedPackagePath, std::string installFolder);
    ~PackageRunner();
    PackageRunner(const PackageRunner&) = delete;
    PackageRunner& operator=(const PackageRunner&) = delete;

    void SetInstallFolder(std::string folder) { installFolder_ = std::move(folder); }
    void SetDesktopShortcut(bool on) { desktopShortcut_ = on; }
    void SetQuickLaunchShortcut(bool on) { quickLaunchShortcut_ = on; }
    // Added to the package installer's command line as they stand (the "InstCmd" setting).
    void SetExtraArguments(std::string arguments) { extraArguments_ = std::move(arguments); }
    void SetConsoleUserAdmin(bool on) { consoleUserAdmin_ = on; }
    void SetProcessAdmin(bool on) { processAdmin_ = on; }
    void SetSleeper(Sleeper sleeper) { sleeper_ = std::move(sleeper); }
    // The package file as it was checked, held open: the next Run starts exactly this file.
    // Without one, Run opens the package's path itself.
    void SetProgram(platform::ProgramFile program) { program_ = std::move(program); }

    // Builds the command line, waits for the previous worker to end, starts a new one and
    // returns. Must not be called from the runner's own worker.
    void Run();
    // Waits for the current worker, if any (the destructor does the same).
    void Wait();
    // Any thread: the running package is asked to end (SIGTERM, then SIGKILL after
    // install::kEndGrace), and none starts any more. Without its own verdict it then fails
    // with kInstallStoppedText.
    void Stop() { stop_.Request(); }

    // The package's command line as the last Run built it.
    const std::string& CommandLine() const { return commandLine_; }
    std::string BuildCommandLine() const;
    // The argument vector the package gets: the command line's, with the folder's switches
    // last, whole, whatever the extra arguments hold.
    std::vector<std::string> BuildArguments() const;
    // The code page the package chose; read it only while no worker runs.
    int CodePage() const { return codePage_; }
    const std::string& InstallFolder() const { return installFolder_; }
    const std::string& QuotedPackagePath() const { return packagePath_; }

private:
    void Work();
    // The command line up to the folder's switches.
    std::string LeadingCommandLine() const;

    StatusCallback callback_;
    std::string packagePath_;
    std::string installFolder_;
    std::string commandLine_;
    bool quickLaunchShortcut_ = false;
    std::string extraArguments_;
    bool desktopShortcut_ = false;
    bool consoleUserAdmin_ = false;
    bool processAdmin_ = false;
    int codePage_ = 0;
    platform::ProgramFile program_;
    Sleeper sleeper_;
    install::ChildStop stop_;
    install::RunnerWorker worker_;
};
