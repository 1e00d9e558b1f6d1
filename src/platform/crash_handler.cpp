#include "platform/crash_handler.h"

#include <unistd.h>
#include <atomic>
#include <csignal>
#include <cstdlib>

namespace platform {
namespace {

std::atomic<void (*)()> g_onCrash{nullptr};
std::atomic<unsigned> g_reportSeconds{15};
std::atomic<bool> g_reported{false};
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kStackSize = 256 * 1024;

void Handler(int sig) {
    // Only the first fault reports; a fault inside the report goes straight to the default.
    if (!g_reported.exchange(true)) {
        if (auto report = g_onCrash.load()) {
            // The default action of SIGALRM ends the process if the report does not return.
            std::signal(SIGALRM, SIG_DFL);
            ::alarm(g_reportSeconds.load());
            report();
            ::alarm(0);
        }
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

// The thread's own crash stack, and the one it replaced.
struct CrashStackForThread::Installed {
    void* stack = nullptr;
    bool active = false;
    stack_t previous{};
};

CrashStackForThread::CrashStackForThread() : installed_(std::make_unique<Installed>()) {
    installed_->stack = std::malloc(kStackSize);
    if (!installed_->stack) return;
    stack_t ours{};
    ours.ss_sp = installed_->stack;
    ours.ss_size = kStackSize;
    // A stack that a runtime (a sanitizer, say) set up for this thread is given back at the end.
    if (sigaltstack(&ours, &installed_->previous) != 0) return;
    installed_->active = true;
}

CrashStackForThread::~CrashStackForThread() {
    if (installed_->active) {
        stack_t restore = installed_->previous;
        if (restore.ss_flags & SS_DISABLE) restore = stack_t{nullptr, SS_DISABLE, 0};
        sigaltstack(&restore, nullptr);
    }
    std::free(installed_->stack);
}

void InstallCrashHandler(void (*onCrash)(), unsigned reportSeconds) {
    g_onCrash = onCrash;
    g_reportSeconds = reportSeconds == 0 ? 1 : reportSeconds;
    // The installing thread keeps its stack for the rest of the process.
    static CrashStackForThread installingThreadStack;
    struct sigaction action {};
    action.sa_handler = &Handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK;
    for (int sig : kSignals) sigaction(sig, &action, nullptr);
}

}  // namespace platform
