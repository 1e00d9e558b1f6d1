#pragma once
#include <sys/types.h>

#include <string>

namespace platform {

// Why another ordinary user could change what lies in `folder`: it, or a folder above it,
// belongs to a user other than this process's user and root, or others may write into it (a
// folder above it only counts when it lacks the sticky bit, or when what it holds on the way
// down is not this user's or root's). Symbolic links on the way count as what they point to,
// and the link itself must be this user's or root's. A folder that does not exist yet is
// judged by the folders it will be made in. Empty when only this user and root can change it.
std::string FolderUnsafeReason(const std::string& folder);

// Whether a file or folder of owner `uid` is one that only this process's user and root could
// have placed: the owner is one of them.
bool IsTrustedOwner(uid_t uid);

}  // namespace platform
