#include "platform/disk_space.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <cerrno>

#include "platform/file_system.h"

namespace platform {

bool QueryDiskSpace(const std::string& path, DiskSpace& space, long& errorCode) {
    struct statvfs vfs {};
    if (path.empty() || ::statvfs(path.c_str(), &vfs) != 0) {
        errorCode = path.empty() ? ENOENT : errno;
        return false;
    }
    const uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    space.availableToUser = static_cast<uint64_t>(vfs.f_bavail) * unit;
    space.total = static_cast<uint64_t>(vfs.f_blocks) * unit;
    space.totalFree = static_cast<uint64_t>(vfs.f_bfree) * unit;
    return true;
}

std::string MountPointOf(const std::string& path) {
    if (path.empty() || path[0] != '/') return {};
    std::string current = path;
    struct stat st {};
    while (::stat(current.c_str(), &st) != 0) {
        if (current == "/") return {};
        current = ParentPath(current);
    }
    // Climb while the parent is on the same device.
    for (;;) {
        if (current == "/") return current;
        const std::string parent = ParentPath(current);
        struct stat up {};
        if (::stat(parent.c_str(), &up) != 0 || up.st_dev != st.st_dev) return current;
        current = parent;
    }
}

}  // namespace platform
