/*
 * Provides path tests, folder creation, whole-file reads, atomic writes and string helpers for
 * slash-separated paths, built on POSIX calls. Folder modes are capped by kSharedFolderMode, and a
 * private folder is checked through a descriptor opened on it. WriteFileAtomically and
 * CreateEmptyFile first go through own_files (OwnFileReplaceRefusal, OpenOwnFile) before touching
 * a name. ParentPath, BaseName and JoinPath do pure string work, which the other functions use to
 * build temporary names and to climb paths.
 */
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/debug_output.h"
#include "platform/own_files.h"

namespace platform {

bool PathExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The umask can only take bits away from the mode that mkdir asks for, so a folder made with
// a narrow mode stays narrow under any umask.
bool CreateOneDirectory(const std::string& path, unsigned mode) {
    // The mode is ANDed with 0755, so asking for 0777 makes at most 0755 and 0700 stays 0700.
    return !path.empty() && ::mkdir(path.c_str(), static_cast<mode_t>(mode & kSharedFolderMode)) == 0;
}

bool EnsureDirectories(const std::string& path, unsigned mode) {
    if (path.empty()) return false;
    if (DirectoryExists(path)) return true;
    const std::string parent = ParentPath(path);
    // parent != path stops the recursion at "/", whose parent is itself; a name without a slash
    // has an empty parent and is made in the working folder.
    if (!parent.empty() && parent != path && !EnsureDirectories(parent, mode)) return false;
    // A failed mkdir still succeeds when the folder exists now, for instance when another process
    // made it after the check.
    return CreateOneDirectory(path, mode) || DirectoryExists(path);
}

bool EnsurePrivateDirectory(const std::string& path) {
    if (path.empty()) return false;
    // EEXIST is accepted so that an existing entry goes on to the checks below.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    // Open without following links, then check the opened object, so that a link swapped
    // in between the two steps cannot pass the checks.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    // Any group or other bit resets the mode to exactly 0700; a mode without them is left
    // unchanged.
    if (ok && (st.st_mode & 0077) != 0) ok = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return ok;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::string content;
    std::vector<char> buffer(64 * 1024);
    size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) content.append(buffer.data(), n);
    // fread returns 0 both at the end and on an error, so ferror tells a complete read from a
    // failed one.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return std::nullopt;
    return content;
}

bool WriteFileAtomically(const std::string& path, const std::string& content, unsigned mode) {
    if (const std::string refusal = OwnFileReplaceRefusal(path); !refusal.empty()) {
        DebugOutput("refused to write " + path + ": " + refusal);
        return false;
    }
    struct stat existing {};
    // An existing entry narrows the requested mode: asking for 0644 over a 0600 file keeps 0600.
    if (::lstat(path.c_str(), &existing) == 0) mode &= existing.st_mode;
    mode &= 0777;
    std::string folder = ParentPath(path);
    // The temporary file sits in the same folder, so the rename stays on one file system; mkstemp
    // replaces the six X's with a unique suffix.
    std::string temp = JoinPath(folder.empty() ? "." : folder, "." + BaseName(path) + ".XXXXXX");
    // mkstemp rewrites the template in place, so it needs a writable NUL-terminated copy.
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) return false;
    bool ok = true;
    const char* data = content.data();
    size_t left = content.size();
    while (ok && left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    // The data is flushed before the rename, so the name never points at bytes not yet on disk.
    ok = ok && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    // close runs even after an earlier failure, and its own error also fails the write.
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(name.data(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(name.data());
        return false;
    }
    // Flushing the folder makes the rename durable; a failure here does not undo the completed
    // replacement.
    int dirfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd >= 0) {
        ::fsync(dirfd);
        ::close(dirfd);
    }
    return true;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

std::optional<int64_t> SizeOfFilesNamedLike(const std::string& folder, const std::string& namePrefix) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::nullopt;
    int64_t total = 0;
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        // substr stops at the name's end, so a name shorter than the prefix just differs; an empty
        // prefix matches all entries, and "." and ".." are dropped as non-regular.
        if (std::string_view(entry->d_name).substr(0, namePrefix.size()) != namePrefix) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        total += static_cast<int64_t>(st.st_size);
        found = true;
    }
    ::closedir(dir);
    // Matching files of size zero still count as found and give 0, not none.
    if (!found) return std::nullopt;
    return total;
}

bool MakeExecutableForOwnerOnly(const std::string& path) { return ::chmod(path.c_str(), 0700) == 0; }

bool CreateEmptyFile(const std::string& path) {
    const int fd = OpenOwnFile(path, OwnFileOpen::kReplace);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

std::string ParentPath(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    // A trailing slash on the folder is reused so that no doubled separator appears.
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

std::string FindFileIgnoringCase(const std::string& folder, const std::string& name) {
    std::string exact = JoinPath(folder, name);
    // The exact spelling is tried first, so it wins without a scan when several spellings exist.
    if (FileExists(exact)) return exact;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return std::string();
    std::string found;
    while (const dirent* entry = ::readdir(dir)) {
        // The first regular file that matches in readdir's unsorted order is returned.
        if (::strcasecmp(entry->d_name, name.c_str()) != 0) continue;
        const std::string candidate = JoinPath(folder, entry->d_name);
        if (FileExists(candidate)) {
            found = candidate;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

}  // namespace platform
