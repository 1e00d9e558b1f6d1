/*
 * Reads the wall clock in milliseconds and splits a moment into local calendar fields by the C
 * library's time-zone rules.
 */
#include "platform/calendar.h"

#include <ctime>

namespace platform {

int64_t UnixTimeMs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // Whole seconds times 1000 plus the truncated nanoseconds: 12 s and 999,999,999 ns give 12999
    // ms.
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

LocalTime LocalTimeOf(int64_t secondsSinceEpoch, int milliseconds) {
    LocalTime out;
    const time_t t = static_cast<time_t>(secondsSinceEpoch);
    tm parts{};
    if (localtime_r(&t, &parts) == nullptr) return out;
    // tm_year counts from 1900 and tm_mon from 0, hence the additions.
    out.year = parts.tm_year + 1900;
    out.month = parts.tm_mon + 1;
    out.day = parts.tm_mday;
    out.hour = parts.tm_hour;
    out.minute = parts.tm_min;
    out.second = parts.tm_sec;
    out.millisecond = milliseconds;
    return out;
}

}  // namespace platform
