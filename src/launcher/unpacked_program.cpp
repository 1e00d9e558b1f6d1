/*
 * Keeps one unpacked copy of the installer per payload digest under the user's cache folder.
 * UnpackedProgram reuses an existing copy when IsIntact accepts it. Otherwise it decompresses into
 * a fresh temporary folder, moves an unacceptable folder at the target name aside, and renames the
 * temporary folder into place. RemoveOtherVersions deletes the digest-named folders of other
 * payloads and leftover stale folders.
 */
#include "launcher/unpacked_program.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "launcher/cache_folder.h"

namespace launcher {
namespace {

constexpr const char* kProgramName = "zentravo-setup";

// lstat, not stat, so a symbolic link at either path fails the S_ISDIR or S_ISREG test instead of
// being followed. The folder must be the user's and not writable by group or others; the program
// must have exactly mode 0500 and the payload's size.
bool IsIntact(const std::string& folder, const std::string& program, uint64_t size) {
    struct stat dir {};
    struct stat file {};
    if (::lstat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode) || dir.st_uid != ::getuid() ||
        (dir.st_mode & (S_IWGRP | S_IWOTH))) {
        return false;
    }
    return ::lstat(program.c_str(), &file) == 0 && S_ISREG(file.st_mode) && file.st_uid == ::getuid() &&
           (file.st_mode & 07777) == 0500 && static_cast<uint64_t>(file.st_size) == size;
}

// Unpacks into a new temporary folder; returns its path, or empty with `error` set.
std::string UnpackIntoTemporary(int selfFd, const Payload& payload, const std::string& cacheFolder,
                                std::string& error) {
    // mkdtemp creates a uniquely named folder of mode 0700 beside the final one, so the later
    // rename stays within the cache folder.
    std::string pattern = cacheFolder + "/.unpack-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        error = cacheFolder + ": " + std::strerror(errno);
        return {};
    }
    std::string temporary = pattern;
    const std::string program = temporary + "/" + kProgramName;
    const int out = ::open(program.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    bool ok = out >= 0;
    if (!ok) error = program + ": " + std::strerror(errno);
    if (ok) ok = Unpack(selfFd, payload, out, error);
    // fsync before the rename puts the content on disk before the folder can appear under its
    // final name.
    if (ok && ::fsync(out) != 0) {
        error = std::string("writing failed: ") + std::strerror(errno);
        ok = false;
    }
    // The mode drops to 0500, the one IsIntact requires, only after a complete and synced write.
    if (ok) ::fchmod(out, 0500);
    if (out >= 0) ::close(out);
    if (!ok) {
        RemoveTree(temporary);
        return {};
    }
    return temporary;
}

}  // namespace

UnpackResult UnpackedProgram(int selfFd, const Payload& payload, const std::string& cacheFolder) {
    // Each payload gets its own folder, named by the first 32 hex digits of its digest.
    const std::string folder = cacheFolder + "/" + payload.digest.substr(0, 32);
    const std::string program = folder + "/" + kProgramName;
    if (IsIntact(folder, program, payload.unpackedSize)) return {program, {}};

    UnpackResult result;
    const std::string temporary = UnpackIntoTemporary(selfFd, payload, cacheFolder, result.error);
    if (temporary.empty()) return result;
    // Whatever stands in the way is not what this file carries: move it aside first.
    struct stat existing {};
    // The first check failed, but another run may have put a sound copy there since, hence the
    // second IsIntact before moving anything.
    if (::lstat(folder.c_str(), &existing) == 0 && !IsIntact(folder, program, payload.unpackedSize)) {
        std::string aside = cacheFolder + "/.stale-XXXXXX";
        if (::mkdtemp(aside.data())) {
            ::rmdir(aside.c_str());
            if (::rename(folder.c_str(), aside.c_str()) == 0) RemoveTree(aside);
        }
    }
    // The rename fails while a non-empty folder still holds the target name.
    if (::rename(temporary.c_str(), folder.c_str()) != 0) {
        // Another run of the same file may have finished first: use its copy if it is sound.
        RemoveTree(temporary);
        if (!IsIntact(folder, program, payload.unpackedSize)) {
            result.error = folder + ": " + std::strerror(errno);
            return result;
        }
    }
    result.program = program;
    return result;
}

void RemoveOtherVersions(const std::string& cacheFolder, const std::string& keep) {
    DIR* dir = ::opendir(cacheFolder.c_str());
    if (!dir) return;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Matches only names of 32 lower-case hex digits, the form UnpackedProgram gives its
        // folders.
        const bool unpacked = name.size() == 32 && name.find_first_not_of("0123456789abcdef") == std::string::npos;
        const bool leftover = name.rfind(".stale-", 0) == 0;
        if ((unpacked && name != keep) || leftover) RemoveTree(std::string(cacheFolder).append("/").append(name));
    }
    ::closedir(dir);
}

}  // namespace launcher
