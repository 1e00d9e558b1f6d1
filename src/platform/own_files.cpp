/*
 * Opens, checks and rewrites files that the installer owns. OpenOwnFile opens without following
 * links and without blocking, and creates the file exclusively when the name is missing. Every
 * descriptor it opens goes through AcceptExisting, which checks it with fstat through
 * ForeignReason, empties it for kReplace and turns blocking back on. OpenOwnFileStream and
 * RewriteOwnFileInPlace build on OpenOwnFile. OwnFileReplaceRefusal, NarrowOwnFileMode and
 * SettingsFileDistrust each look at a path by themselves.
 */
#include "platform/own_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "platform/debug_output.h"
#include "platform/folder_trust.h"

namespace platform {
namespace {

void LogRefusal(const std::string& path, const char* reason) {
    DebugOutput("refused to write " + path + ": " + reason);
}

// Why an opened (or looked-at) file is not one that the installer may write; null when it is.
const char* ForeignReason(const struct stat& st) {
    // This catches a link only when given an lstat result. After fstat on a descriptor opened with
    // O_NOFOLLOW, a link cannot appear here.
    if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
    if (!S_ISREG(st.st_mode)) return "it is not a regular file";
    if (st.st_uid != ::geteuid()) return "it belongs to another user";
    // A link count of 2 or more means the same data is reachable under another name, so it is
    // refused.
    if (st.st_nlink > 1) return "it has another name (a hard link)";
    return nullptr;
}

int AccessFlags(OwnFileOpen how) {
    switch (how) {
        case OwnFileOpen::kAppend:
            return O_RDWR | O_APPEND;
        case OwnFileOpen::kUpdate:
            return O_RDWR;
        case OwnFileOpen::kReplace:
            return O_WRONLY;
    }
    return O_WRONLY;
}

// An opened existing file, checked; the descriptor is closed when it is refused.
int AcceptExisting(int fd, const std::string& path, OwnFileOpen how) {
    struct stat st {};
    const char* reason = ::fstat(fd, &st) != 0 ? "its kind cannot be told" : ForeignReason(st);
    // The file is emptied only after the checks pass, so a refused file keeps its content. This is
    // why AccessFlags gives kReplace no O_TRUNC.
    if (reason == nullptr && how == OwnFileOpen::kReplace && ::ftruncate(fd, 0) != 0) reason = "it cannot be emptied";
    if (reason != nullptr) {
        LogRefusal(path, reason);
        ::close(fd);
        // errno is set after close, so the caller sees EPERM rather than whatever close left
        // behind.
        errno = EPERM;
        return -1;
    }
    // Opened without waiting (a FIFO would block); writes to a regular file wait as usual.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

}  // namespace

int OpenOwnFile(const std::string& path, OwnFileOpen how, unsigned newMode) {
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    // With O_NOFOLLOW, a link at the name makes open fail with ELOOP, which is refused below.
    const int flags = AccessFlags(how) | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    // Twice at most: a file that appears between the look and the creation is looked at again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ::open(path.c_str(), flags);
        if (fd >= 0) return AcceptExisting(fd, path, how);
        if (errno == ELOOP) {
            LogRefusal(path, "it is a symbolic link");
            return -1;
        }
        if (errno != ENOENT) return -1;
        // O_EXCL makes creation fail with EEXIST if anything, a link included, took the name after
        // the first open. The loop then opens that file and checks it.
        fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, newMode & 0777);
        if (fd >= 0) return AcceptExisting(fd, path, how);
        if (errno != EEXIST) return -1;
    }
    // Reached only when both rounds saw ENOENT and then EEXIST.
    LogRefusal(path, "another file keeps taking its name");
    errno = EEXIST;
    return -1;
}

FILE* OpenOwnFileStream(const std::string& path, OwnFileOpen how, unsigned newMode) {
    const int fd = OpenOwnFile(path, how, newMode);
    if (fd < 0) return nullptr;
    // The stream mode mirrors AccessFlags. "wb" does not empty the file again, because fdopen does
    // not truncate; for kReplace, AcceptExisting has already emptied it.
    const char* mode = how == OwnFileOpen::kAppend ? "ab+" : how == OwnFileOpen::kUpdate ? "rb+" : "wb";
    FILE* stream = ::fdopen(fd, mode);
    if (stream == nullptr) {
        // errno is saved across close, so the caller learns why fdopen failed.
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
    return stream;
}

std::string OwnFileReplaceRefusal(const std::string& path) {
    struct stat st {};
    // A path that lstat cannot look at, a missing one included, gives an empty reason, so the
    // rename may go ahead.
    if (::lstat(path.c_str(), &st) != 0) return {};
    // A second name of our own file is no danger here: the rename replaces this name only.
    if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) return {};
    const char* reason = ForeignReason(st);
    // At this point the path is a link, not a regular file, or another user's, and ForeignReason
    // names which.
    return reason != nullptr ? reason : "it cannot be replaced";
}

bool NarrowOwnFileMode(const std::string& path, unsigned mode) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
    // fchmod is called only when bits outside mode are set. The new mode is the old one masked by
    // mode and 0777, so 0644 narrowed by 0600 becomes 0600, and setuid, setgid and sticky bits are
    // dropped.
    if (ok && (st.st_mode & 07777 & ~mode) != 0) ok = ::fchmod(fd, st.st_mode & mode & 0777) == 0;
    ::close(fd);
    return ok;
}

bool RewriteOwnFileInPlace(const std::string& path, const std::string& content) {
    const int fd = OpenOwnFile(path, OwnFileOpen::kUpdate);
    if (fd < 0) return false;
    bool ok = true;
    // pwrite at explicit offsets makes the descriptor's position irrelevant. A short write
    // continues where it stopped, EINTR retries, and a zero or failed write ends the loop with
    // false.
    for (size_t done = 0; ok && done < content.size();) {
        const ssize_t n = ::pwrite(fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        if (n > 0) done += static_cast<size_t>(n);
    }
    // Cutting to the new length drops the tail of a longer old content: 10 old bytes overwritten
    // by 4 leave 4. fsync flushes the result before true is returned.
    ok = ok && ::ftruncate(fd, static_cast<off_t>(content.size())) == 0 && ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::string SettingsFileDistrust(const std::string& path) {
    struct stat st {};
    // Unlike OwnFileReplaceRefusal, a path that cannot be lstat'ed, a missing one included, yields
    // a reason. The owner test is IsTrustedOwner's, not a plain effective-user comparison.
    if (::lstat(path.c_str(), &st) != 0) return "it cannot be looked at";
    if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
    if (!IsTrustedOwner(st.st_uid)) return "it belongs to another user";
    // Group or other write permission is refused even for a trusted owner: mode 0664 yields a
    // reason, while 0644 does not.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "other users may change it";
    return {};
}

}  // namespace platform
