/*
 * Keeps one download run at a time on a worker thread of its own, together with the helper threads
 * that a run starts, and passes every report through a stop flag. Start moves the previous worker
 * into finishing_ and waits for every retired worker and helper except the calling thread, so a
 * run that asks for its own retry from inside its report is never made to wait for itself. Stop
 * sets the flag and ends any pause, and JoinAll then collects what remains, workers before
 * helpers. retryUsed_ outlives each run, so only the first RetryOnceOrFail yields a retry.
 */
#include "download/run_lifecycle.h"

#include "utils/thread.h"

namespace download_detail {

RunLifecycle::RunLifecycle(DownloadCallback callback, std::function<void(int milliseconds)> sleep)
    : callback_(std::move(callback)), pause_(std::move(sleep)) {}

RunLifecycle::~RunLifecycle() {
    Stop();
    JoinAll();
}

void RunLifecycle::Start(std::function<void()> run) {
    std::vector<std::unique_ptr<Utils::Thread>> workers;
    std::vector<std::thread> helpers;
    {
        std::lock_guard lock(mutex_);
        // This is checked under the same mutex that StartHelper takes, so once the stop is seen
        // here no thread is queued or started.
        if (stopping_.load()) return;
        if (worker_) finishing_.push_back(std::move(worker_));
        for (auto it = finishing_.begin(); it != finishing_.end();) {
            // A worker cannot wait for itself: the one running this Start from its retry report
            // stays in finishing_ until a later Start or JoinAll.
            if ((*it)->IsCurrentThread()) {
                ++it;
            } else {
                workers.push_back(std::move(*it));
                it = finishing_.erase(it);
            }
        }
        // A helper that asks for the retry from inside its report stays until the next Start
        // or the end.
        const auto self = std::this_thread::get_id();
        for (auto it = helpers_.begin(); it != helpers_.end();) {
            if (it->get_id() == self) {
                ++it;
            } else {
                helpers.push_back(std::move(*it));
                it = helpers_.erase(it);
            }
        }
    }
    // Joined outside the lock: a finishing worker may itself be inside Start.
    workers.clear();
    for (auto& helper : helpers) helper.join();

    std::lock_guard lock(mutex_);
    // Checked again because the lock was released: a worker waited for above may have called Start
    // from its retry report and already set worker_. That successor then stands and `run` is
    // dropped.
    if (stopping_.load() || worker_) return;
    worker_ = std::make_unique<Utils::Thread>(nullptr, "ABDEF", [run = std::move(run)](void*) { run(); });
    worker_->Resume();
}

bool RunLifecycle::StartHelper(std::function<void()> body) {
    std::lock_guard lock(mutex_);
    if (stopping_.load()) return false;
    helpers_.emplace_back(std::move(body));
    return true;
}

void RunLifecycle::Stop() {
    stopping_.store(true);
    pause_.Stop();
}

void RunLifecycle::JoinAll() {
    std::vector<std::unique_ptr<Utils::Thread>> workers;
    {
        std::lock_guard lock(mutex_);
        // The move empties finishing_. The workers are destroyed outside the lock, so a worker
        // that is still inside Start can take the mutex and return.
        workers = std::move(finishing_);
        if (worker_) workers.push_back(std::move(worker_));
    }
    workers.clear();
    // Helpers are taken only after the workers have ended, because a live worker could still add
    // one through StartHelper.
    std::vector<std::thread> helpers;
    {
        std::lock_guard lock(mutex_);
        helpers = std::move(helpers_);
    }
    for (auto& helper : helpers) helper.join();
}

void RunLifecycle::Report(int code, double value, const std::string& text) const {
    // A missing callback is treated like a stop, so nothing is sent.
    if (stopping_.load() || !callback_) return;
    callback_(code, value, text);
}

void RunLifecycle::RetryOnceOrFail(double value) {
    // The first failure of any run gets DL_CODE_RETRY and every later one gets DL_CODE_FAIL.
    if (retryUsed_) {
        Report(DL_CODE_FAIL, value, kTransportLibCurl);
    } else {
        retryUsed_ = true;
        Report(DL_CODE_RETRY, value, kTransportLibCurl);
    }
}

void RunLifecycle::FailForProxyRefusal() const {
    Report(DL_CODE_FAIL, kProxyAuthenticationStatus, kProxyAuthTextLibCurl);
}

}  // namespace download_detail
