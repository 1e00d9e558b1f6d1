/*
 * Writes to a descriptor while SIGPIPE is blocked for the calling thread, and also offers a
 * process-wide ignore and a terminal test. Within one call the steps run in order: block, note
 * what is pending, write, take back a SIGPIPE this write raised, then restore the old mask.
 */
#include "platform/quiet_write.h"

#include <pthread.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <ctime>

namespace platform {

bool WriteWithoutBrokenPipeSignal(int fd, const void* data, size_t size) {
    sigset_t pipeOnly, previous;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    // If the mask cannot be changed, the write still goes ahead, with no pending check and no
    // signal taken back.
    const bool masked = ::pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous) == 0;
    // A SIGPIPE already waiting belongs to someone else's write and must stay pending.
    sigset_t waiting;
    sigemptyset(&waiting);
    const bool alreadyPending = masked && ::sigpending(&waiting) == 0 && sigismember(&waiting, SIGPIPE) == 1;

    const char* p = static_cast<const char*>(data);
    size_t left = size;
    bool ok = true;
    bool broken = false;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            // EPIPE is noted only to decide whether a signal must be taken back; any error other
            // than EINTR ends with false.
            broken = errno == EPIPE;
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (masked) {
        if (broken && !alreadyPending) {
            // The signal of a failed write to a pipe is directed at this thread.
            const timespec none{0, 0};
            const int saved = errno;
            // With a zero timeout a pending SIGPIPE is taken at once; when none is pending the
            // call fails without EINTR and the loop ends. errno is restored so the caller still
            // sees EPIPE.
            while (::sigtimedwait(&pipeOnly, nullptr, &none) < 0 && errno == EINTR) {}
            errno = saved;
        }
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    return ok;
}

void IgnoreBrokenPipeSignal() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

// isatty returns 1 only for a terminal.
bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

}  // namespace platform
