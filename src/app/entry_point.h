#pragma once
#include <string>

#include "platform/instance_lock.h"

// Refuses a second concurrent run of the installer for the same user. The lock lives in the
// user's cache folder ("zentravo", private), where the shipped file also unpacks itself.
class SingleInstanceGuard {
public:
    static constexpr const char* kPrefix = "D1A547DB89C0BC61_";
    static constexpr const char* kInstanceName = "Installer_Zentravo";

    SingleInstanceGuard();
    // Afterwards Held() is true exactly when this process is the first instance. Otherwise
    // one line on standard error says why: another run holds the guard, or the reason it
    // could not be taken.
    void Acquire();
    bool Held() const { return lock_.Held(); }
    void Release() { lock_.Release(); }

private:
    platform::InstanceLock lock_;
};

// Reports an unhandled fault to analytics before the default action ends the process.
void CrashFilter();

// Exit codes besides 0 (the window was shown and has closed) and -1 (another instance).
inline constexpr int kExitNoDisplay = 2;     // no graphical session to show the window in
inline constexpr int kExitNoWindow = 3;      // the window could not be made from the skin
inline constexpr int kExitSignalBase = 128;  // ended by a termination signal: 128 + its number

// The installer's whole run, from start-up to shutdown: 0 after the window closed, -1 when
// another instance holds the guard, or one of the codes above.
int RunInstaller();
