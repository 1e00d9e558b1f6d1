/*
 * Decides whether the library check of an unpacked program can be skipped. CurrentLibraryStamp
 * renders the loader cache's identity and LD_LIBRARY_PATH as text, StampMatches compares it with
 * the text last saved in the program's folder, and WriteStamp saves it there once a check has
 * passed.
 */
#include "launcher/library_stamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace launcher {
namespace {

constexpr const char* kStampName = "libraries-checked";

}  // namespace

std::string CurrentLibraryStamp() {
    std::string stamp = "ld.so.cache ";
    struct stat info {};
    if (::stat("/etc/ld.so.cache", &info) == 0) {
        // Device, inode, size and nanosecond modification time together change when the cache is
        // rewritten in place or replaced by a new file.
        stamp += std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) +
                 ":" + std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
    } else {
        // A missing cache still gives a fixed stamp that can be compared from run to run.
        stamp += "none";
    }
    const char* path = std::getenv("LD_LIBRARY_PATH");
    stamp += "\nLD_LIBRARY_PATH ";
    stamp += path ? path : "";
    stamp += "\n";
    return stamp;
}

bool StampMatches(const std::string& folder, const std::string& stamp) {
    const int fd = ::open((folder + "/" + kStampName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    // One byte more than the stamp is asked for, so a longer stored file reads as a mismatch: a
    // 40-byte stamp against a 41-byte file gives n = 41.
    std::string stored(stamp.size() + 1, '\0');
    const ssize_t n = ::read(fd, stored.data(), stored.size());
    ::close(fd);
    return n == static_cast<ssize_t>(stamp.size()) && stored.compare(0, stamp.size(), stamp) == 0;
}

void WriteStamp(const std::string& folder, const std::string& stamp) {
    const std::string target = folder + "/" + kStampName;
    const std::string temporary = target + ".new";
    ::unlink(temporary.c_str());
    // With the unlink above, O_EXCL and O_NOFOLLOW make the write go only to a file created here,
    // never through a leftover or a link.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const bool written = ::write(fd, stamp.data(), stamp.size()) == static_cast<ssize_t>(stamp.size());
    ::close(fd);
    // The rename swaps the stamp in one step, so a reader sees the old or the new text and never a
    // partial one; on any failure the temporary file is removed.
    if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) ::unlink(temporary.c_str());
}

}  // namespace launcher
