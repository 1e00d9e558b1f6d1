/*
 * Owns at most one worker thread: Restart drops the previous thread, waiting for it, before
 * creating and resuming a new one that runs the given work.
 */
#include "install/runner_worker.h"

#include "utils/thread.h"

namespace install {

RunnerWorker::RunnerWorker() = default;

RunnerWorker::~RunnerWorker() { Wait(); }

void RunnerWorker::Restart(const char* name, std::function<void()> work) {
    thread_.reset();  // joins
    thread_ = std::make_unique<Utils::Thread>(nullptr, name, [work = std::move(work)](void*) { work(); });
    thread_->Resume();
}

void RunnerWorker::Wait() {
    if (thread_) thread_->Join();
}

}  // namespace install
