#include "platform/folder_trust.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <cstdlib>
#include <vector>

namespace platform {
namespace {

// A group counts as this user's alone when it is root's, or when it is the user's own group
// (named after the user, no other member listed, no other account's primary group).
bool GroupIsPrivate(gid_t gid) {
    if (gid == 0) return true;
    std::vector<char> buffer(16384);
    passwd user{};
    passwd* self = nullptr;
    if (getpwuid_r(::geteuid(), &user, buffer.data(), buffer.size(), &self) != 0 || !self) return false;
    const std::string name = self->pw_name;
    if (self->pw_gid != gid) return false;
    std::vector<char> groupBuffer(16384);
    group entry{};
    group* found = nullptr;
    if (getgrgid_r(gid, &entry, groupBuffer.data(), groupBuffer.size(), &found) != 0 || !found) return false;
    if (name != found->gr_name) return false;
    for (char** member = found->gr_mem; member && *member; ++member) {
        if (name != *member) return false;
    }
    // Another account whose primary group it is may write as the group too.
    bool shared = false;
    setpwent();
    while (passwd* other = getpwent()) {
        if (other->pw_gid == gid && other->pw_uid != self->pw_uid) shared = true;
    }
    endpwent();
    return !shared;
}

bool OthersMayWrite(const struct stat& st) {
    if (st.st_mode & S_IWOTH) return true;
    return (st.st_mode & S_IWGRP) && !GroupIsPrivate(st.st_gid);
}

// Walks the path from "/" down, one entry at a time. `finalStrict`: the last entry is the
// folder itself, which others must not be able to write even with the sticky bit.
std::string CheckChain(const std::string& path, bool finalStrict) {
    std::vector<std::string> prefixes;
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        prefixes.push_back(path.substr(0, slash));
    }
    if (path.size() > 1 && path.back() != '/') prefixes.push_back(path);
    struct stat parent {};
    if (::stat("/", &parent) != 0) return "/ cannot be examined";
    if (!IsTrustedOwner(parent.st_uid)) return "/ belongs to user " + std::to_string(parent.st_uid);
    bool parentOpen = OthersMayWrite(parent);
    bool parentSticky = (parent.st_mode & S_ISVTX) != 0;
    // Others may write a folder that holds the way down: only the sticky bit keeps them from
    // renaming an entry away and putting their own in its place (each entry's owner is
    // checked below).
    if (parentOpen && (prefixes.empty() ? finalStrict || !parentSticky : !parentSticky)) {
        return "/ can be written by other users";
    }
    for (size_t i = 0; i < prefixes.size(); ++i) {
        const std::string& at = prefixes[i];
        struct stat entry {};
        if (::lstat(at.c_str(), &entry) != 0) return at + " cannot be examined";
        if (!IsTrustedOwner(entry.st_uid)) return at + " belongs to user " + std::to_string(entry.st_uid);
        struct stat target = entry;
        if (S_ISLNK(entry.st_mode) && ::stat(at.c_str(), &target) != 0) return at + " points nowhere";
        if (!S_ISDIR(target.st_mode)) return at + " is not a folder";
        if (!IsTrustedOwner(target.st_uid)) return at + " belongs to user " + std::to_string(target.st_uid);
        parentOpen = OthersMayWrite(target);
        parentSticky = (target.st_mode & S_ISVTX) != 0;
        const bool last = i + 1 == prefixes.size();
        if (parentOpen && ((last && finalStrict) || !parentSticky)) return at + " can be written by other users";
    }
    return {};
}

}  // namespace

std::string FolderUnsafeReason(const std::string& folder) {
    if (folder.empty() || folder.front() != '/') return "the folder is not an absolute path";
    // The part of the path that exists; what is missing will be made by this user.
    std::string existing = folder;
    while (existing.size() > 1 && !existing.empty() && existing.back() == '/') existing.pop_back();
    bool finalStrict = true;
    struct stat st {};
    while (::lstat(existing.c_str(), &st) != 0) {
        const size_t slash = existing.find_last_of('/');
        existing = slash == 0 ? std::string("/") : existing.substr(0, slash);
        finalStrict = false;
        if (existing == "/") break;
    }
    if (std::string why = CheckChain(existing, finalStrict); !why.empty()) return why;
    // The same walk over where the links lead.
    char resolved[PATH_MAX];
    if (!::realpath(existing.c_str(), resolved)) return existing + " cannot be resolved";
    return CheckChain(resolved, finalStrict);
}

bool IsTrustedOwner(uid_t uid) { return uid == 0 || uid == ::geteuid(); }

}  // namespace platform
