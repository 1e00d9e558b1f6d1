#pragma once

namespace platform {

// Installs a handler for the fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) that
// runs on its own stack, calls onCrash once, then lets the signal's default action end the
// process. onCrash runs on the faulting thread and must not rely on locks it might hold.
void InstallCrashHandler(void (*onCrash)());

}  // namespace platform
