/*
 * Holds one read-only descriptor for positioned reads. ReadAt uses pread, so no shared file offset
 * moves. Both calls retry when a signal interrupts them.
 */
#include "platform/file_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

FileReader::~FileReader() {
    if (fd_ >= 0) ::close(fd_);
}

bool FileReader::Open(const std::string& path) {
    // A second Open, with any path, keeps the first file and reports success.
    if (fd_ >= 0) return true;
    do {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    return fd_ >= 0;
}

long FileReader::ReadAt(int64_t offset, void* buffer, size_t size) {
    if (fd_ < 0) return -1;
    ssize_t n;
    do {
        n = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

}  // namespace platform
