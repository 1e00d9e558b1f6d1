#pragma once
#include <string>

namespace platform {

// A named lock that at most one process of the user holds at a time, whatever the process's
// environment says (two processes of one user may see different XDG_RUNTIME_DIR values, or
// none). It is an abstract Unix socket bound to a name made of the lock's name and the user
// id: the kernel refuses a second bind of the same name and frees it when the holder dies,
// however it dies, and nothing on disk can be planted or left behind.
//
// The variable ZENTRAVO_INSTANCE_SCOPE, when set, is added to the name: it exists so that
// tests running side by side do not take each other's guard; nothing else sets it.
class InstanceLock {
public:
    enum class Result : int {
        kAcquired = 0,       // this object holds the lock
        kHeldElsewhere = 1,  // another process of this user holds it
        kUnavailable = 2,    // the lock could not be taken for another reason (see Error())
    };

    explicit InstanceLock(std::string name);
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

    // The socket name (without its leading zero byte) for this user.
    std::string SocketName() const;

private:
    std::string name_;
    std::string error_;
    int fd_ = -1;
};

}  // namespace platform
