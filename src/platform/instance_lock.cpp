#include "platform/instance_lock.h"

#include <sys/file.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "platform/file_system.h"
#include "platform/folder_trust.h"
#include "platform/own_files.h"

namespace platform {

InstanceLock::InstanceLock(std::string folder, std::string name) : folder_(std::move(folder)), name_(std::move(name)) {}

InstanceLock::~InstanceLock() { Release(); }

std::string InstanceLock::Path() const { return JoinPath(folder_, name_ + ".lock"); }

InstanceLock::Result InstanceLock::Acquire() {
    if (fd_ >= 0) return Result::kAcquired;
    error_.clear();
    const std::string parent = ParentPath(folder_);
    if (folder_.empty() || (!parent.empty() && !EnsureDirectories(parent, kPrivateFolderMode)) ||
        !EnsurePrivateDirectory(folder_)) {
        error_ = "the folder " + folder_ + " is not a private folder of this user";
        return Result::kUnavailable;
    }
    // Whoever could rename the folder or a folder above it could put a lock of their own in
    // its place and hold it.
    if (const std::string why = FolderUnsafeReason(folder_); !why.empty()) {
        error_ = "the folder " + folder_ + " is not safe: " + why;
        return Result::kUnavailable;
    }
    // Close-on-exec (as every file OpenOwnFile opens): a program this process starts must
    // never inherit the lock and keep it after this process has ended.
    const int fd = OpenOwnFile(Path(), OwnFileOpen::kUpdate, 0600);
    if (fd < 0) {
        error_ = Path() + ": " + std::strerror(errno);
        return Result::kUnavailable;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int code = errno;
        ::close(fd);
        if (code == EWOULDBLOCK) return Result::kHeldElsewhere;
        error_ = Path() + ": flock: " + std::strerror(code);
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
