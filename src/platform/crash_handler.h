#pragma once
#include <memory>

namespace platform {

// Installs a handler for the fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) that
// runs on its own stack, calls onCrash once, then lets the signal's default action end the
// process. onCrash runs on the faulting thread and must not rely on locks it might hold; a
// report that hangs anyway (a lock held by the faulting code, an unanswered transfer) is cut
// off after `reportSeconds`, when SIGALRM ends the process.
void InstallCrashHandler(void (*onCrash)(), unsigned reportSeconds = 15);

// Gives the calling thread a stack of its own for the crash handler (the alternate signal
// stack is per thread), so that a stack overflow on a worker still reports. Undone when the
// object goes out of scope at the end of the thread.
class CrashStackForThread {
public:
    CrashStackForThread();
    ~CrashStackForThread();
    CrashStackForThread(const CrashStackForThread&) = delete;
    CrashStackForThread& operator=(const CrashStackForThread&) = delete;

private:
    struct Installed;
    std::unique_ptr<Installed> installed_;
};

}  // namespace platform
