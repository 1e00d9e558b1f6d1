/*
 * Reports the space of the file system that holds a path, judges whether a folder can take a new
 * file now, and finds the mount point of a path, using statvfs and stat. StorageProblemIn first
 * looks at the mount flags and the free blocks. Only then does it try creating, writing and
 * removing a probe file, because some refusals appear only on a real write. MountPointOf first
 * walks up to the nearest existing ancestor, then climbs while the device number stays the same.
 */
#include "platform/disk_space.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_system.h"

namespace platform {

bool QueryDiskSpace(const std::string& path, DiskSpace& space, long& errorCode) {
    struct statvfs vfs {};
    if (path.empty() || ::statvfs(path.c_str(), &vfs) != 0) {
        // An empty path is reported as ENOENT without calling statvfs.
        errorCode = path.empty() ? ENOENT : errno;
        return false;
    }
    // statvfs counts blocks in f_frsize units, and f_bsize is used only when f_frsize is zero;
    // 1000 available blocks of 4096 bytes give 4,096,000 bytes.
    const uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    space.availableToUser = static_cast<uint64_t>(vfs.f_bavail) * unit;
    space.total = static_cast<uint64_t>(vfs.f_blocks) * unit;
    space.totalFree = static_cast<uint64_t>(vfs.f_bfree) * unit;
    return true;
}

StorageProblem StorageProblemIn(const std::string& folder) {
    struct statvfs vfs {};
    if (folder.empty() || ::statvfs(folder.c_str(), &vfs) != 0) return StorageProblem::kNotWritable;
    if ((vfs.f_flag & ST_RDONLY) != 0) return StorageProblem::kNotWritable;
    const uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    // With 4096-byte units, fewer than 256 available blocks (1,048,576 bytes) counts as full.
    if (static_cast<uint64_t>(vfs.f_bavail) * unit < kNearlyFullBytes) return StorageProblem::kFull;
    // Permissions, a quota or a full inode table show only when a file is made and written.
    auto problemOf = [](int error) {
        return error == ENOSPC || error == EDQUOT ? StorageProblem::kFull : StorageProblem::kNotWritable;
    };
    // The process id in the name keeps two processes probing one folder apart, O_EXCL fails on an
    // existing name instead of reusing it, and O_NOFOLLOW refuses a link there.
    const std::string probe = JoinPath(folder, ".zentravo-write-probe-" + std::to_string(::getpid()));
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return problemOf(errno);
    const char block[512] = {};
    const ssize_t written = ::write(fd, block, sizeof block);
    // errno is saved before close and unlink can overwrite it.
    const int writeError = errno;
    ::close(fd);
    ::unlink(probe.c_str());
    // Any nonnegative count, a short write included, counts as success.
    if (written < 0) return problemOf(writeError);
    return StorageProblem::kNone;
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
        // An unreadable parent or a different st_dev makes current the top of its file system.
        if (::stat(parent.c_str(), &up) != 0 || up.st_dev != st.st_dev) return current;
        current = parent;
    }
}

}  // namespace platform
