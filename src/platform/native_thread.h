#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

// An operating-system thread that is created suspended: its body runs only after Resume().
// The thread is named for debuggers (the kernel keeps 15 bytes of the name).
class SuspendedThread {
public:
    // When nameForId is given, it is called with the new thread's identifier and returns
    // the debugger name (so a name can be made from the identifier).
    SuspendedThread(std::function<void()> body, const std::function<std::string(uint32_t)>& nameForId);
    ~SuspendedThread();
    SuspendedThread(const SuspendedThread&) = delete;
    SuspendedThread& operator=(const SuspendedThread&) = delete;

    bool Created() const { return created_; }
    uint32_t Id() const { return id_; }
    const std::string& Name() const { return name_; }

    // Lets the body run; false when there is no thread or it was resumed already.
    bool Resume();
    // Waits without limit for the body to return. A thread that was never resumed is
    // released without running its body, so that waiting for it cannot hang.
    void Join();

private:
    void Entry();

    std::function<void()> body_;
    std::thread thread_;
    bool created_ = false;
    bool joined_ = false;
    uint32_t id_ = 0;
    std::string name_;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool idKnown_ = false;
    enum class Gate { Waiting, Run, Skip } gate_ = Gate::Waiting;
};

}  // namespace platform
