#pragma once
#include <string>

namespace platform {

// Both start their program with the environment of ChildEnvironment.

// Opens an address or a document with the desktop's handler (xdg-open), without waiting
// for it. False when the handler cannot be started.
bool OpenWithDesktop(const std::string& target);

// Starts a program on its own, detached from the installer (its own session, not a child
// the installer must reap), in `workingFolder` or, when that is empty, in the installer's
// current folder. False when the program cannot be started.
bool StartDetached(const std::string& program, const std::string& workingFolder);

}  // namespace platform
