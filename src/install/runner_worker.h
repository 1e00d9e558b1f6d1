#pragma once
#include <functional>
#include <memory>

namespace Utils {
class Thread;
}

namespace install {

// The one worker thread of a runner: each run waits for the previous one to end before it
// starts. Neither call may come from the worker itself.
class RunnerWorker {
public:
    RunnerWorker();
    // Waits for the worker.
    ~RunnerWorker();
    RunnerWorker(const RunnerWorker&) = delete;
    RunnerWorker& operator=(const RunnerWorker&) = delete;

    // Waits for the previous worker, if any, and starts `work` on a new one named `name`.
    void Restart(const char* name, std::function<void()> work);
    // Waits for the current worker, if any.
    void Wait();

private:
    std::unique_ptr<Utils::Thread> thread_;
};

}  // namespace install
