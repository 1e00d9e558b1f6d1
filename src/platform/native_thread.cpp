/*
 * Starts a thread that waits at a gate until its owner resumes or joins it. The constructor blocks
 * until the new thread has published its kernel thread id under mutex_, then names the thread from
 * that id. Resume opens the gate so that body_ runs. Join sets the gate to Skip when it was never
 * opened, so an unresumed body never runs, and then joins. changed_ carries both signals.
 */
#include "platform/native_thread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <system_error>

#include "platform/crash_handler.h"

namespace platform {

SuspendedThread::SuspendedThread(std::function<void()> body, const std::function<std::string(uint32_t)>& nameForId)
    : body_(std::move(body)) {
    try {
        thread_ = std::thread([this] { Entry(); });
    } catch (const std::system_error&) {
        return;  // no thread: Created() tells the owner
    }
    created_ = true;
    {
        std::unique_lock lock(mutex_);
        // Waiting here guarantees id_ is set before nameForId reads it.
        changed_.wait(lock, [this] { return idKnown_; });
    }
    name_ = nameForId ? nameForId(id_) : std::string();
    if (!name_.empty()) {
        // Linux allows thread names of 15 characters at most, and a longer one makes the call
        // fail, so the name is cut.
        pthread_setname_np(thread_.native_handle(), name_.substr(0, 15).c_str());
    }
}

SuspendedThread::~SuspendedThread() { Join(); }

void SuspendedThread::Entry() {
    SuspendedThread* self = this;
    Gate gate;
    {
        std::unique_lock lock(self->mutex_);
        self->id_ = static_cast<uint32_t>(::syscall(SYS_gettid));
        self->idKnown_ = true;
        self->changed_.notify_all();
        self->changed_.wait(lock, [self] { return self->gate_ != Gate::Waiting; });
        gate = self->gate_;
    }
    if (gate == Gate::Run) {
        CrashStackForThread crashStack;
        self->body_();
    }
}

bool SuspendedThread::Resume() {
    if (!created_ || joined_) return false;
    std::lock_guard lock(mutex_);
    if (gate_ != Gate::Waiting) return false;
    gate_ = Gate::Run;
    changed_.notify_all();
    return true;
}

void SuspendedThread::Join() {
    if (!created_ || joined_) return;
    {
        std::lock_guard lock(mutex_);
        if (gate_ == Gate::Waiting) {
            gate_ = Gate::Skip;
            changed_.notify_all();
        }
    }
    // The join comes after the lock is released, since the thread needs mutex_ to leave its wait.
    thread_.join();
    joined_ = true;
}

}  // namespace platform
