#pragma once
#include <cstdint>

namespace platform {

struct LocalTime {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// The local wall-clock time, to the millisecond.
LocalTime LocalTimeNow();

// Milliseconds of a monotonic counter, truncated to 32 bits like the system tick count.
uint32_t TickCountMs();

int CurrentProcessId();
int CurrentThreadId();

}  // namespace platform
