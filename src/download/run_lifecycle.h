#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "download/download_tuning.h"
#include "download/downloader.h"

namespace Utils {
class Thread;
}

namespace download_detail {

// The life cycle both libcurl downloaders share. Each run goes on a worker thread of its own
// that Start begins. A run may ask for its successor from inside its own report (the owner
// calls Start on DL_CODE_RETRY), so the worker that calls Start is left for a later Start or
// the end to wait for; so are helper threads that a run starts (the segmented downloader's
// ranges and its joining thread). Once Stop has been called nothing new starts, no report
// goes out and a pause ends at once.
class RunLifecycle {
public:
    RunLifecycle(DownloadCallback callback, std::function<void(int milliseconds)> sleep);
    // Stops and waits for every thread (see JoinAll).
    ~RunLifecycle();
    RunLifecycle(const RunLifecycle&) = delete;
    RunLifecycle& operator=(const RunLifecycle&) = delete;

    // Waits for the threads of earlier runs (except the calling one), then starts `run` on a
    // new worker, unless stopped or another worker has started meanwhile (a worker that was
    // just waited for may have started its successor from its retry report).
    void Start(std::function<void()> run);
    // Starts a helper thread of the current run; false, and nothing started, once stopped.
    bool StartHelper(std::function<void()> body);

    // Any thread: from now on nothing starts, nothing is reported, and pauses end.
    void Stop();
    bool Stopping() const { return stopping_.load(); }
    // Waits for the workers, then for the helpers (once the workers have ended, no helper
    // appears any more). Call after Stop, never from one of these threads.
    void JoinAll();

    // Sends a report unless stopped.
    void Report(int code, double value, const std::string& text) const;
    // Ends a run that may be tried once more: the first time DL_CODE_RETRY, afterwards
    // DL_CODE_FAIL (a downloader asks for at most one retry), with `value` and "LibCurl".
    void RetryOnceOrFail(double value);
    bool RetryUsed() const { return retryUsed_; }
    // Ends a run that the proxy refused for want of credentials: DL_CODE_FAIL with
    // kProxyAuthenticationStatus and kProxyAuthTextLibCurl, never a retry (credentials do not
    // appear while the run lasts).
    void FailForProxyRefusal() const;

    // A pause between attempts (the tuning's replacement when one was given).
    void Pause(int milliseconds) { pause_.Sleep(milliseconds); }

private:
    DownloadCallback callback_;
    StoppablePause pause_;
    std::atomic<bool> stopping_{false};
    bool retryUsed_ = false;  // touched by one run at a time
    std::mutex mutex_;        // worker_, finishing_, helpers_
    std::unique_ptr<Utils::Thread> worker_;
    // Workers that asked for their own successor from inside a report; joined later.
    std::vector<std::unique_ptr<Utils::Thread>> finishing_;
    std::vector<std::thread> helpers_;
};

}  // namespace download_detail
