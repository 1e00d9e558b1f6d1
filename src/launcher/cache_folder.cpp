#include "launcher/cache_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace launcher {
namespace {

std::string AbsoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? std::string(value) : std::string();
}

// Makes `path` (its parent must exist) when missing; then checks it is the user's own.
bool EnsureOwnFolder(const std::string& path, std::string& error) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        error = path + " is not a folder";
        return false;
    }
    if (info.st_uid != ::getuid()) {
        error = path + " belongs to another user";
        return false;
    }
    if (info.st_mode & (S_IWGRP | S_IWOTH)) {
        error = path + " can be written by other users";
        return false;
    }
    if (::access(path.c_str(), W_OK | X_OK) != 0) {
        error = path + " is not writable";
        return false;
    }
    return true;
}

}  // namespace

std::string UserCacheFolder(std::string& error) {
    std::string base = AbsoluteEnv("XDG_CACHE_HOME");
    if (base.empty()) {
        const std::string home = AbsoluteEnv("HOME");
        if (home.empty()) {
            error = "neither XDG_CACHE_HOME nor HOME names a folder";
            return {};
        }
        base = home + "/.cache";
    }
    // The cache folder may not exist yet on a new account: it is made as the desktop would
    // make it, each missing level private to the user.
    for (size_t slash = base.find('/', 1); slash != std::string::npos; slash = base.find('/', slash + 1)) {
        ::mkdir(base.substr(0, slash).c_str(), 0700);
    }
    if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) {
        error = base + ": " + std::strerror(errno);
        return {};
    }
    // Where anyone may rename entries, our folder could be swapped for another between its
    // check and its use; a shared folder with the sticky bit (such as /tmp) does not allow it.
    struct stat parent {};
    if (::stat(base.c_str(), &parent) == 0 && (parent.st_mode & S_IWOTH) && !(parent.st_mode & S_ISVTX)) {
        error = base + " can be written by other users";
        return {};
    }
    const std::string folder = base + "/zentravo";
    return EnsureOwnFolder(folder, error) ? folder : std::string();
}

void RemoveTree(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        if (DIR* dir = ::fdopendir(fd)) {
            while (dirent* entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                if (name == "." || name == "..") continue;
                std::string child = path;
                child.append("/").append(name);
                struct stat info {};
                if (::lstat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
                    RemoveTree(child);
                } else {
                    ::unlink(child.c_str());
                }
            }
            ::closedir(dir);
        } else {
            ::close(fd);
        }
    }
    ::rmdir(path.c_str());
}

}  // namespace launcher
