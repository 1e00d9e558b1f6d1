#pragma once
#include <string>

namespace platform {

// A named lock that at most one process of the user holds at a time. It is an exclusive
// advisory lock on a file of that name in the user's runtime folder, so the kernel releases
// it when the holder dies, however it dies.
class InstanceLock {
public:
    explicit InstanceLock(std::string name);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock without waiting; true when this object holds it afterwards.
    bool TryAcquire();
    bool Held() const { return fd_ >= 0; }
    void Release();

private:
    std::string name_;
    int fd_ = -1;
};

}  // namespace platform
