/*
 * Reads the system clocks: the real-time clock turned into local calendar time, a monotonic
 * millisecond count cut to 32 bits, and the kernel's process and thread numbers.
 */
#include "platform/clock.h"

#include <sys/syscall.h>
#include <unistd.h>
#include <ctime>

#include "platform/calendar.h"

namespace platform {

LocalTime LocalTimeNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return LocalTimeOf(static_cast<int64_t>(ts.tv_sec), static_cast<int>(ts.tv_nsec / 1000000));
}

uint32_t TickCountMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec / 1000000);
    // Keeps the low 32 bits, so the count wraps to 0 after 2^32 ms, about 49.7 days.
    return static_cast<uint32_t>(ms);
}

int CurrentProcessId() { return static_cast<int>(::getpid()); }

int CurrentThreadId() { return static_cast<int>(::syscall(SYS_gettid)); }

}  // namespace platform
