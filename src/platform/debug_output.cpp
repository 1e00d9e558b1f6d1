#include "platform/debug_output.h"

#include <cerrno>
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

}  // namespace platform
