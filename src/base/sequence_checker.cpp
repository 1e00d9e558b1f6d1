/*
 * Writes one diagnostic line naming the file, line and checker expression, then aborts the
 * process.
 */
#include "base/sequence_checker.h"

#include <cstdlib>

#include "base/string_format.h"
#include "platform/debug_output.h"

namespace base {

void SequenceViolation(const char* file, int line, const char* what) {
    platform::DebugOutput(StringPrintf("%s:%d: %s used from a thread it does not belong to\n", file, line, what));
    std::abort();
}

}  // namespace base
