#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {
class SuspendedThread;
}

namespace Utils {

// One callable on a dedicated thread that is created suspended, named for debuggers,
// started by Resume() and waited for without limit by Join() or the destructor. The body
// must not join or destroy its own Thread object.
class Thread {
public:
    using Body = std::function<void(void*)>;

    Thread(void* parameter, std::string name, Body body);
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    bool Resume();
    void Join();

    // 0xFFFFFFFF once joined.
    uint32_t Id() const { return id_; }
    bool HasHandle() const { return thread_ != nullptr; }
    // The name announced to debuggers: the given name, or "t" and the identifier.
    const std::string& DebuggerName() const { return debuggerName_; }
    // True while called from this object's own thread.
    bool IsCurrentThread() const;

private:
    static void CallBack(Thread* self);

    uint32_t id_ = 0;
    std::unique_ptr<platform::SuspendedThread> thread_;
    Body body_;
    void* parameter_;
    std::string name_;
    std::string debuggerName_;
};

}  // namespace Utils
