#pragma once
#include <cstdint>
#include <string>

namespace Utils {

// 32 hexadecimal digits of a new GUID: "%08X%04X%04x" then eight "%02X" (the third group
// in lower case), no braces, no hyphens.
std::string CreateGuidString();

bool IsProcessAdmin();
bool IsUserAdminAccount(const std::string& userName);
// The user of the active console session; false leaves name alone.
bool GetConsoleUserName(std::string& name);

// The installer's private temporary folder, "<temp>/~MorvikTemp.92482B06FB471E17.<uid>/", one
// per user of a shared temporary folder, made 0700 if needed. Refused (empty result) when it
// is a symbolic link, belongs to another user, or another user may rename it away.
std::string GetTempFolder();

// A folder name the installer can hand on and record as it is: no double quote (it would end
// a quoted argument of the package's command line) and no control character (a line break
// would split the install record's line).
bool IsAcceptableFolderName(const std::string& path);

// Creates every missing directory of the path. Paths over 260 characters fail at once.
bool CreateDirectoryPath(const std::string& path);

// A stopwatch on the 32-bit millisecond tick counter; a wrap of the counter is harmless.
class TickTimer {
public:
    void Start();
    // Starts as if the tick counter had read `tick` (for tests of the wrap).
    void StartAt(uint32_t tick);
    void Stop() { running_ = false; }
    bool Running() const { return running_; }
    // Seconds since Start while running, 0 otherwise.
    float ElapsedSeconds() const;
    // The same arithmetic for a given tick reading (for tests of the wrap).
    float ElapsedSecondsAt(uint32_t now) const;

private:
    uint32_t startTick_ = 0;
    bool running_ = false;
};

}  // namespace Utils
