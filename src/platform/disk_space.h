#pragma once
#include <cstdint>
#include <string>

namespace platform {

struct DiskSpace {
    uint64_t availableToUser = 0;  // what an unprivileged user may still fill
    uint64_t total = 0;
    uint64_t totalFree = 0;
};

// The space of the file system holding the path. False with errno's value in `errorCode`
// when the path cannot be queried.
bool QueryDiskSpace(const std::string& path, DiskSpace& space, long& errorCode);

// Why a file could not be written in a folder now, judged by looking and by trying.
enum class StorageProblem {
    kNone,
    kFull,         // the file system has (next to) nothing left for the user, or its quota is spent
    kNotWritable,  // the folder is gone, read-only, or refuses a new file
};
// Below this much space left to the user, a file system counts as full.
inline constexpr uint64_t kNearlyFullBytes = 1024 * 1024;
StorageProblem StorageProblemIn(const std::string& folder);

// The "drive part" of a path: the mount point of the file system that holds it (or would
// hold it: a path that does not exist yet is measured at its nearest existing folder).
// Empty when no part of the path exists.
std::string MountPointOf(const std::string& path);

}  // namespace platform
