#pragma once
#include <string>

#include "launcher/payload.h"

namespace launcher {

// The installer unpacked once per user: <cache>/<digest>/zentravo-setup, in a folder of the
// user's own, mode 0700, the program 0500. A later run uses it as it is when it still is what
// was unpacked (a regular file of the user's, not writable by anyone, of the payload's size);
// otherwise it is unpacked anew. Unpacking writes into a temporary folder beside it, checks
// the content against its digest as it decompresses, and renames the folder into place, so
// that two runs at once, or a run cut short, never leave a half-written program in use.
struct UnpackResult {
    std::string program;  // empty on failure
    std::string error;
};
UnpackResult UnpackedProgram(int selfFd, const Payload& payload, const std::string& cacheFolder);

// Removes the unpacked installers of other versions from the cache folder.
void RemoveOtherVersions(const std::string& cacheFolder, const std::string& keep);

}  // namespace launcher
