#include "platform/crash_handler.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace platform {
namespace {

std::atomic<void (*)()> g_onCrash{nullptr};
std::atomic<bool> g_reported{false};
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

void Handler(int sig) {
    // Only the first fault reports; a fault inside the report goes straight to the default.
    if (!g_reported.exchange(true)) {
        if (auto report = g_onCrash.load()) report();
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

void InstallCrashHandler(void (*onCrash)()) {
    g_onCrash = onCrash;
    static char* altStack = nullptr;
    if (!altStack) {
        constexpr size_t kStackSize = 256 * 1024;
        altStack = static_cast<char*>(std::malloc(kStackSize));
        if (altStack) {
            stack_t ss{};
            ss.ss_sp = altStack;
            ss.ss_size = kStackSize;
            sigaltstack(&ss, nullptr);
        }
    }
    struct sigaction action{};
    action.sa_handler = &Handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK;
    for (int sig : kSignals) sigaction(sig, &action, nullptr);
}

}  // namespace platform
