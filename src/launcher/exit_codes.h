#pragma once

// What the shipped file says when the computer lacks something, before the installer itself
// runs. The codes stay clear of the installer's own (0, 2, 3, 10-16, 128 + N, 255).
namespace launcher {

enum ExitCode {
    kMissingLibraries = 20,  // GTK 3 or another library of the desktop is not installed
    kGlibcTooOld = 21,       // the C library is older than 2.34, or not glibc at all
    kNoCacheFolder = 22,     // no folder of the user's own to unpack the installer into
    kDamagedFile = 23,       // the file itself is damaged, or unpacking it failed (disk full)
};

// Writes "zentravo-setup: <text>" as one line on standard error.
void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace launcher
