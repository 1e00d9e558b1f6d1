#pragma once
#include <string_view>

namespace platform {

// Emits one diagnostic line on the debugger channel (standard error here). The whole line
// goes out in a single write so that lines of concurrent threads never interleave.
void DebugOutput(std::string_view line);

}  // namespace platform
