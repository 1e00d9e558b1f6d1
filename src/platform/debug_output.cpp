#include "platform/debug_output.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

#include <string>

#include "platform/quiet_write.h"

namespace platform {

void DebugOutput(std::string_view line) {
    // A single write(2) of a pipe-sized line is atomic; the loop inside only finishes partial
    // writes of very long lines and never splits a short one. A standard error whose reader
    // has gone loses the line, never the process.
    if (!line.empty() && line.back() == '\n') {
        (void)WriteWithoutBrokenPipeSignal(STDERR_FILENO, line.data(), line.size());
        return;
    }
    // A debugger keeps every message a record of its own; on a stream, a message written
    // without a line end would run into whatever comes next (another thread's line, a
    // progress line), so it gets one, in the same single write.
    std::string whole(line);
    whole += '\n';
    (void)WriteWithoutBrokenPipeSignal(STDERR_FILENO, whole.data(), whole.size());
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
