#pragma once
#include <string>

namespace platform {

// A named lock that at most one process of the user holds at a time: an exclusive `flock` on
// "<folder>/<name>.lock". The folder is made private (0700) and must be one that only this
// user and root can change, so no other user can create, replace or lock the file; the lock
// lives on the file system, so processes in other network namespaces or sessions of the user
// meet the same lock; and the kernel releases it when the holder dies, however it dies.
class InstanceLock {
public:
    enum class Result : int {
        kAcquired = 0,       // this object holds the lock
        kHeldElsewhere = 1,  // another process of this user holds it
        kUnavailable = 2,    // the lock could not be taken for another reason (see Error())
    };

    InstanceLock(std::string folder, std::string name);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock without waiting.
    Result Acquire();
    // True when this object holds the lock afterwards.
    bool TryAcquire() { return Acquire() == Result::kAcquired; }
    bool Held() const { return fd_ >= 0; }
    void Release();
    // Why the last Acquire gave kUnavailable.
    const std::string& Error() const { return error_; }

    // The lock file's path.
    std::string Path() const;

private:
    std::string folder_;
    std::string name_;
    std::string error_;
    int fd_ = -1;
};

}  // namespace platform
