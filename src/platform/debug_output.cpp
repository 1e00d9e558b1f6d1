#include "platform/debug_output.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

void DebugOutput(std::string_view line) {
    const char* data = line.data();
    size_t left = line.size();
    // A single write(2) of a pipe-sized line is atomic; the loop only finishes partial
    // writes of very long lines and never splits a short one.
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
}

void EnsureStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open() takes the lowest free descriptor, which is this one.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) ::close(opened);
    }
}

}  // namespace platform
