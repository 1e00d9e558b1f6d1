/*
 * Redirects descriptor 2 into a pipe whose read end a background thread drains, splitting the
 * bytes into lines for the callback. Stop restores the saved descriptor and waits for the thread
 * to hand over what is left. Start is a no-op returning the saved descriptor while a relay is
 * already running.
 */
#include "platform/stderr_relay.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

int StderrRelay::Start(std::function<void(const std::string& line)> onLine) {
    if (original_ >= 0) return original_;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    // The saved copy is placed at descriptor 3 or above, never on 0 to 2, and is closed in any
    // program this process execs.
    const int original = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (original < 0 || ::dup2(fds[1], STDERR_FILENO) < 0) {
        if (original >= 0) ::close(original);
        ::close(fds[0]);
        ::close(fds[1]);
        return -1;
    }
    ::close(fds[1]);
    // With fds[1] closed, only descriptor 2 writes into the pipe, so restoring it in Stop gives
    // the reader end of file.
    original_ = original;
    readEnd_ = fds[0];
    onLine_ = std::move(onLine);
    reader_ = std::thread([this] { Read(); });
    return original_;
}

void StderrRelay::Stop() {
    if (original_ < 0) return;
    // Standard error becomes the original again, which closes the pipe's last write end: the
    // reader sees the end once everything written before has been read.
    ::dup2(original_, STDERR_FILENO);
    // The reader must be joined before readEnd_ is closed, or it could read from a closed or
    // reused descriptor.
    if (reader_.joinable()) reader_.join();
    ::close(readEnd_);
    ::close(original_);
    readEnd_ = -1;
    original_ = -1;
}

void StderrRelay::Read() {
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(readEnd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            // A CR before the LF is dropped: "a\r\nb" yields "a" here and "b" after end of file.
            // The callback runs on the reader thread.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            onLine_(line);
        }
    }
    if (!pending.empty()) onLine_(pending);
}

}  // namespace platform
