#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Turns a child's command line into its argument vector by the Windows splitting rules.
// When `tailSwitch` is not empty, the first argument that starts with it outside quotes
// takes the rest of the raw line as it stands ("/D=/opt/my  apps" stays one argument with
// its blanks): installers expect such a switch last and unquoted.
std::vector<std::string> SplitChildCommandLine(std::string_view commandLine, std::string_view tailSwitch);

// A hidden child process joined to the parent by three pipes. The child reads standard
// input (the parent never writes to it, but keeps it open) and writes standard output and
// standard error. The parent's ends are never inherited by any program, and the child gets
// only the allow-listed part of the parent's environment (ChildEnvironment).
class ChildProcess {
public:
    // The command buffer of the installer's process creation holds fewer characters.
    static constexpr size_t kCommandLineLimit = 1024;

    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the program named by the first argument of the command line. False, with a
    // reason in `error`, when the line has kCommandLineLimit characters or more, is empty,
    // or when a pipe or the process cannot be made (a missing or non-executable program
    // counts as a process that cannot be made).
    // With `programFd` (an open program file), the child runs that file, whatever its path
    // names by now; the first argument is then only the name the child is given. Without
    // /proc the file cannot be named and the child runs the first argument's path instead.
    bool Start(const std::string& commandLine, std::string_view tailSwitch, std::string* error, int programFd = -1);
    // The same with the argument vector made by the caller (who checks its line's length).
    bool StartArguments(const std::vector<std::string>& args, std::string* error, int programFd = -1);

    // How long reading may go on once the child has exited. What is left in the pipe then
    // is read at once; this bounds it when the pipe was made very large.
    static constexpr int kAfterExitLimitMs = 1000;

    // Reads at most `capacity` bytes of standard output; blocks until some arrive or the
    // output has ended. Standard error is read and discarded meanwhile, so the child never
    // waits on it. Returns the number of bytes, 0 at the end of the output, -1 on a read
    // error. The output ends when the pipe is closed, or once the child has exited and the
    // bytes that were in the pipe at that moment have been read: a background process of
    // the child that keeps the pipe open and goes on writing cannot hold the reader.
    long ReadOutput(char* buffer, size_t capacity);

    // True once the child has ended (it is reaped then).
    bool HasExited();

    // Reads and discards whatever the child still writes on both pipes until it has ended,
    // then waits for it without limit. Returns the exit status as waitpid gives it. Output
    // that a surviving background process keeps writing is not waited for.
    int DrainAndWait();
    // The same, for at most `limit`: none when the child is still running then (its pipes
    // are closed, the child is left to run and to be reaped by nobody until this process
    // ends).
    std::optional<int> DrainAndWaitFor(std::chrono::milliseconds limit);

    // Any thread: asks the child's process group to end now (SIGTERM) and, when it has not
    // ended after `grace`, ends it (SIGKILL) from the thread that reads or waits for it, which
    // looks at the time at least every 200 ms. Does nothing once the child has been reaped, so
    // a process that took its number later is never signalled.
    void RequestEnd(std::chrono::milliseconds grace);
    // Whether RequestEnd was called.
    bool EndRequested() const { return endRequested_.load(); }

    int Pid() const { return pid_; }
    // Why the last start failed in the system's own terms (ENOEXEC: the file is no program
    // this system can run); 0 when it did not fail there.
    int StartErrno() const { return startErrno_; }
    bool Started() const { return pid_ > 0; }
    // True when the exit status (as DrainAndWait returns it) is that of a child ended by a signal.
    static bool EndedBySignal(int exitStatus);

private:
    void CloseAll();
    // Sends `signalNumber` to the child's process group unless the child has been reaped.
    void SignalGroup(int signalNumber);
    // Ends the child by SIGKILL once the grace of an end request has run out.
    void EnforceEnd();
    std::optional<int> Drain(std::optional<std::chrono::steady_clock::time_point> deadline);
    // Reads one chunk of standard error and throws it away; closes the pipe at its end.
    void DiscardError();

    int pid_ = -1;
    // Set under reapMutex_ (the reaping thread reads it without), so that a signal sent from
    // another thread never reaches a reaped child's number.
    bool reaped_ = false;
    std::mutex reapMutex_;
    std::atomic<bool> endRequested_{false};
    std::atomic<int64_t> killAtNs_{0};  // steady-clock time of the SIGKILL; 0: none
    bool killed_ = false;
    // Bytes of standard output still to read after the child's exit (-1 until it has exited).
    long long backlog_ = -1;
    std::chrono::steady_clock::time_point exitSeenAt_;
    int status_ = 0;
    int startErrno_ = 0;
    int stdoutRead_ = -1;
    int stderrRead_ = -1;
    int stdinWrite_ = -1;
};

}  // namespace platform
