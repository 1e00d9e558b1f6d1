/*
 * Runs one body with its parameter on a platform thread that is created suspended. The constructor
 * keeps the thread only if creation succeeded, recording its id and debugger name. Resume starts
 * it. Join, which the destructor also calls, waits, drops the handle and sets the id to
 * 0xFFFFFFFF.
 */
#include "utils/thread.h"

#include "base/debug_log.h"
#include "platform/clock.h"
#include "platform/native_thread.h"

namespace Utils {

Thread::Thread(void* parameter, std::string name, Body body)
    : body_(std::move(body)), parameter_(parameter), name_(std::move(name)) {
    auto thread = std::make_unique<platform::SuspendedThread>(
        [this] { CallBack(this); }, [this](uint32_t id) { return name_.empty() ? "t" + std::to_string(id) : name_; });
    if (thread->Created()) {
        id_ = thread->Id();
        debuggerName_ = thread->Name();
        thread_ = std::move(thread);
    }
}

Thread::~Thread() { Join(); }

bool Thread::Resume() { return thread_ && thread_->Resume(); }

void Thread::Join() {
    if (!thread_) return;
    thread_->Join();
    thread_.reset();
    id_ = 0xFFFFFFFFu;
}

bool Thread::IsCurrentThread() const { return thread_ && static_cast<uint32_t>(platform::CurrentThreadId()) == id_; }

void Thread::CallBack(Thread* self) {
    MV_LOG("THREAD BEGIN\r\n");
    self->body_(self->parameter_);
    MV_LOG("THREAD END\r\n");
}

}  // namespace Utils
