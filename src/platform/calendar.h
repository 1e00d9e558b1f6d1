#pragma once
#include <cstdint>

#include "platform/clock.h"

namespace platform {

// Milliseconds since 1970-01-01 UTC on the wall clock.
int64_t UnixTimeMs();

// The local calendar time of a moment given as seconds since 1970-01-01 UTC; the
// milliseconds are carried through unchanged. A moment the C library cannot convert gives
// the all-zero record.
LocalTime LocalTimeOf(int64_t secondsSinceEpoch, int milliseconds);

}  // namespace platform
