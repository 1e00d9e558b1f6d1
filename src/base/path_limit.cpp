/*
 * Checks and cuts paths against kMaxPathChars, counting characters with the platform text helpers
 * rather than bytes.
 */
#include "base/path_limit.h"

#include "platform/text.h"

namespace base {

bool FitsPathLimit(const std::string& path) { return platform::CountChars(path) <= kMaxPathChars; }

std::string CutToPathLimit(const std::string& path) { return platform::CutToChars(path, kMaxPathChars); }

}  // namespace base
