/*
 * Routes termination signals to a callback through one process-wide watcher thread. The thread
 * waits in sigwait on a fixed set that the caller has blocked beforehand. A mutex orders Watch and
 * Stop, and SIGUSR2 wakes the thread so that Stop can join it.
 */
#include "platform/termination_signals.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace platform::termination_signals {
namespace {

sigset_t WatchedSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGUSR2);  // only our own Stop() sends it, to wake the watcher
    return set;
}

struct Watcher {
    std::mutex mutex;
    std::thread thread;
    std::atomic<bool> stopping{false};
    ~Watcher() { Stop(); }
};

Watcher& TheWatcher() {
    static Watcher watcher;
    return watcher;
}

}  // namespace

void Block() {
    const sigset_t set = WatchedSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void Watch(std::function<void(int)> onSignal) {
    Watcher& w = TheWatcher();
    std::lock_guard<std::mutex> lock(w.mutex);
    // A second Watch while the thread runs keeps the first callback and ignores the new one.
    if (w.thread.joinable()) return;
    w.stopping = false;
    w.thread = std::thread([&w, onSignal = std::move(onSignal)] {
        pthread_setname_np(pthread_self(), "signals");
        const sigset_t set = WatchedSet();
        for (;;) {
            int signalNumber = 0;
            // On failure sigwait returns an error number; the wait simply starts again.
            if (sigwait(&set, &signalNumber) != 0) continue;
            // Stop sets stopping before it sends SIGUSR2, so any signal that wakes the thread
            // after that ends it instead of reaching the callback.
            if (w.stopping) return;
            if (signalNumber == SIGUSR2) continue;
            onSignal(signalNumber);
        }
    });
}

void Stop() {
    Watcher& w = TheWatcher();
    std::lock_guard<std::mutex> lock(w.mutex);
    if (!w.thread.joinable()) return;
    w.stopping = true;
    pthread_kill(w.thread.native_handle(), SIGUSR2);
    w.thread.join();
}

}  // namespace platform::termination_signals
