#include "platform/instance_lock.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// The address of an abstract socket: a zero byte, then the name (no terminator counts).
bool MakeAddress(const std::string& name, sockaddr_un& address, socklen_t& length) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (name.size() + 1 > sizeof address.sun_path) return false;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return true;
}

// The user id of the process that listens on the name; -1 when it cannot be learned.
long HolderUid(const sockaddr_un& address, socklen_t length) {
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return -1;
    long uid = -1;
    if (::connect(probe, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
        ucred cred{};
        socklen_t size = sizeof cred;
        if (::getsockopt(probe, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0) uid = static_cast<long>(cred.uid);
    }
    ::close(probe);
    return uid;
}

}  // namespace

InstanceLock::InstanceLock(std::string name) : name_(std::move(name)) {}

InstanceLock::~InstanceLock() { Release(); }

std::string InstanceLock::SocketName() const {
    std::string name = "zentravo." + name_ + ".uid" + std::to_string(::getuid());
    if (const char* scope = std::getenv("ZENTRAVO_INSTANCE_SCOPE"); scope && *scope) name += std::string(".") + scope;
    return name;
}

InstanceLock::Result InstanceLock::Acquire() {
    if (fd_ >= 0) return Result::kAcquired;
    error_.clear();
    sockaddr_un address{};
    socklen_t length = 0;
    if (!MakeAddress(SocketName(), address, length)) {
        error_ = "the guard's name is too long";
        return Result::kUnavailable;
    }
    // Close-on-exec: a program this process starts must never inherit the guard and keep it
    // after this process has ended.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error_ = std::string("socket: ") + std::strerror(errno);
        return Result::kUnavailable;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        const int code = errno;
        ::close(fd);
        if (code != EADDRINUSE) {
            error_ = std::string("bind: ") + std::strerror(code);
            return Result::kUnavailable;
        }
        // Anyone may bind an abstract name: make sure it is this user's instance, not a
        // squatter's, before calling it one.
        const long holder = HolderUid(address, length);
        if (holder == static_cast<long>(::getuid())) return Result::kHeldElsewhere;
        error_ = holder < 0 ? "the guard's name is taken by a process that does not answer"
                            : "the guard's name is taken by a process of user " + std::to_string(holder);
        return Result::kUnavailable;
    }
    // Listening lets a second instance ask who holds the name.
    if (::listen(fd, 4) != 0) {
        error_ = std::string("listen: ") + std::strerror(errno);
        ::close(fd);
        return Result::kUnavailable;
    }
    fd_ = fd;
    return Result::kAcquired;
}

void InstanceLock::Release() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

}  // namespace platform
