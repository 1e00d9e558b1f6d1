#include "analytics/core/delivery.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "analytics/core/collector_client.h"
#include "analytics/core/diagnostics.h"
#include "analytics/core/sdk.h"

namespace usage_analytics {
namespace {

struct DeliveryState {
    std::atomic<int32_t> pendingCount{0};
    std::mutex lastSendMutex;
    bool lastSendOk = false;
    std::mutex sendMutex;

    std::mutex detachedMutex;
    std::condition_variable detachedChanged;
    int detachedRunning = 0;
    bool shuttingDown = false;
    std::atomic<bool> crashing{false};
};

DeliveryState& State() {
    static DeliveryState state;
    return state;
}

void SendStep(bool flushNow, bool detached) {
    DeliveryState& s = State();
    std::lock_guard send(s.sendMutex);
    if (flushNow) {
        if (detached) {
            // The shutdown flush sends what is left; a late detached step must not race it.
            std::lock_guard lock(s.detachedMutex);
            if (s.shuttingDown) return;
        }
        for (int attempt = 0; attempt < 3 && s.pendingCount.load() > 0; ++attempt) {
            if (Sdk::FlushAll()) {
                s.pendingCount.exchange(0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        s.pendingCount.fetch_add(1);
    }
}

}  // namespace

std::atomic<int32_t>& PendingCount() { return State().pendingCount; }

bool LastSendOk() {
    std::lock_guard lock(State().lastSendMutex);
    return State().lastSendOk;
}

void SetLastSendOk(bool ok) {
    std::lock_guard lock(State().lastSendMutex);
    State().lastSendOk = ok;
}

void ScheduleSend(bool flushNow) {
    // A crashing process sends once, synchronously, from the crash handler.
    if (State().crashing.load()) return;
    if (LastSendOk()) {
        SendStep(flushNow, false);
        return;
    }
    ReportDebug("[Analytics] Sending messages asynchronously");
    DeliveryState& s = State();
    {
        std::lock_guard lock(s.detachedMutex);
        ++s.detachedRunning;
    }
    try {
        std::thread([flushNow] {
            SendStep(flushNow, true);
            DeliveryState& state = State();
            std::lock_guard lock(state.detachedMutex);
            --state.detachedRunning;
            state.detachedChanged.notify_all();
        }).detach();
    } catch (const std::exception&) {
        // No thread could be made: the step runs here rather than being lost.
        {
            std::lock_guard lock(s.detachedMutex);
            --s.detachedRunning;
            s.detachedChanged.notify_all();
        }
        SendStep(flushNow, false);
    }
}

void WaitForDetachedSends() {
    DeliveryState& s = State();
    std::unique_lock lock(s.detachedMutex);
    s.detachedChanged.wait(lock, [&] { return s.detachedRunning == 0; });
}

int DetachedSendsRunning() {
    std::lock_guard lock(State().detachedMutex);
    return State().detachedRunning;
}

void ShutdownFlush() {
    DeliveryState& s = State();
    {
        std::lock_guard lock(s.detachedMutex);
        // Once per tracker: the installer flushes before it lets the tracker go, and the
        // tracker's own end then finds the flush done.
        if (s.shuttingDown) return;
        s.shuttingDown = true;
    }
    // Everything unsent is on disk before anything more is sent, a batch that a detached step
    // has under way included: a run that ends at any moment of this flush (a crash, or the
    // SIGKILL that follows a stop) leaves its records to the next run. Each batch delivered
    // from here on leaves the file again, so nothing is sent twice for it.
    Sdk::StageQueued();
    // A run that is ending (often by a termination signal, which a service manager follows
    // with SIGKILL) does not wait out the collector's timeouts: the records stay staged.
    const auto deadline = std::chrono::steady_clock::now() + kShutdownSendTime;
    LimitSendsUntil(deadline);
    WaitForDetachedSends();
    {
        std::lock_guard send(s.sendMutex);
        // An immediate record pushed while another step was between its last flush and the
        // reset of the count is queued with nothing counted for it: the last flush sends
        // whatever is still queued, not only what was counted.
        for (int attempt = 0; attempt < 3 && std::chrono::steady_clock::now() < deadline &&
                              (s.pendingCount.load() > 0 || Sdk::QueuedRecords() > 0);
             ++attempt) {
            if (Sdk::FlushAll()) {
                s.pendingCount.exchange(0);
                break;
            }
        }
    }
    LiftSendLimit();
}

void BeginCrashDelivery() { State().crashing.store(true); }

bool CrashFlush() {
    State().crashing.store(true);
    // Staged first: if the send hangs, the handler's alarm ends the process with the records
    // already on disk for the next run.
    Sdk::StageQueued();
    // No waiting for detached steps or the send mutex: the crashed thread may hold them. The
    // stage's own flush lock keeps batches from interleaving with a step still running.
    if (!Sdk::FlushAll()) return false;
    State().pendingCount.exchange(0);
    return true;
}

void OpenDelivery() {
    std::lock_guard lock(State().detachedMutex);
    State().shuttingDown = false;
}

void ResetDeliveryState() {
    WaitForDetachedSends();
    DeliveryState& s = State();
    s.pendingCount.store(0);
    s.crashing.store(false);
    SetLastSendOk(false);
    std::lock_guard lock(s.detachedMutex);
    s.shuttingDown = false;
}

}  // namespace usage_analytics
