#pragma once
#include <string_view>

namespace platform {

// Emits one diagnostic line on the debugger channel (standard error here). The whole line
// goes out in a single write so that lines of concurrent threads never interleave; a line
// without its line end gets "\n", as every debugger message is a record of its own.
void DebugOutput(std::string_view line);

// Opens /dev/null on whichever of the standard descriptors 0, 1 and 2 the process was started
// without, so that the next file the process opens cannot take descriptor 2 and receive the
// diagnostic lines. Called first thing at start.
void EnsureStandardStreams();

}  // namespace platform
