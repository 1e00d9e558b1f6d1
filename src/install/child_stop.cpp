/*
 * Passes a stop request to the child the worker holds, under one mutex, so a request made before
 * Hold or during the child's run always reaches it.
 */
#include "install/child_stop.h"

#include "base/debug_log.h"
#include "platform/child_process.h"

namespace install {

void ChildStop::Request() {
    std::lock_guard lock(mutex_);
    // Repeated requests do nothing more.
    if (requested_) return;
    requested_ = true;
    if (child_ != nullptr) {
        MV_LOG("asking the running child %d to end\r\n", child_->Pid());
        child_->RequestEnd(kEndGrace);
    }
}

bool ChildStop::Requested() const {
    std::lock_guard lock(mutex_);
    return requested_;
}

void ChildStop::Hold(platform::ChildProcess& child) {
    std::lock_guard lock(mutex_);
    child_ = &child;
    // A request made before this child was held reaches it here.
    if (requested_) child.RequestEnd(kEndGrace);
}

void ChildStop::Release() {
    std::lock_guard lock(mutex_);
    child_ = nullptr;
}

}  // namespace install
