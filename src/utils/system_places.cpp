/*
 * Small system helpers for the installer: a GUID as 32 hex digits, administrator and console-user
 * queries handed to the platform, a per-user private temporary folder, a check on folder names, a
 * recursive directory maker, and a stopwatch. The free functions share no state. TickTimer keeps
 * its start tick and running flag from Start or StartAt until Stop.
 */
#include "utils/system_places.h"

#include <cstdio>

#include "base/debug_log.h"
#include "base/path_limit.h"
#include "platform/accounts.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/folder_trust.h"
#include "platform/guid.h"
#include "platform/places.h"
#include "platform/text.h"

namespace Utils {

std::string CreateGuidString() {
    const platform::Guid g = platform::NewGuid();
    // 8 + 4 + 4 + 8×2 = 32 digits, plus the terminator.
    char text[33];
    std::snprintf(text, sizeof text, "%08X%04X%04x%02X%02X%02X%02X%02X%02X%02X%02X", g.data1, g.data2, g.data3,
                  g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
    return text;
}

bool IsProcessAdmin() { return platform::ProcessHasAdminRights(); }

bool IsUserAdminAccount(const std::string& userName) { return platform::AccountIsAdministrator(userName); }

bool GetConsoleUserName(std::string& name) {
    auto user = platform::ConsoleUserName();
    if (!user) return false;
    name = *user;
    return true;
}

std::string GetTempFolder() {
    // Users who share the temporary folder each get their own; the first one's must not
    // stand in the way of the others.
    const std::string folder =
        platform::TempDirectory() + "~MorvikTemp.92482B06FB471E17." + std::to_string(platform::EffectiveUserId());
    // Every refusal reaches the caller as an empty string. The trailing slash is added only on
    // success, so callers can append a file name directly.
    if (!platform::EnsurePrivateDirectory(folder)) return {};
    if (const std::string why = platform::FolderUnsafeReason(folder); !why.empty()) {
        MV_LOG("the work folder is not used: %s\r\n", why.c_str());
        return {};
    }
    return folder + "/";
}

bool IsAcceptableFolderName(const std::string& path) {
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        // The cast keeps bytes above 0x7f from reading as negative, so UTF-8 names pass. Only C0
        // controls, DEL and the double quote fail.
        if (c == '"' || byte < 0x20 || byte == 0x7f) return false;
    }
    return true;
}

bool CreateDirectoryPath(const std::string& path) {
    if (path.empty() || !base::FitsPathLimit(path)) return false;
    // The search starts at index 1, so a leading root slash is never tried as a prefix. For
    // "/a/b/c" the prefixes are "/a/" and "/a/b/", and then "/a/b/c" itself is handled by the next
    // step.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash + 1);
        if (!platform::PathExists(prefix) && !platform::CreateOneDirectory(prefix)) return false;
    }
    if (path.back() != '/' && !platform::PathExists(path) && !platform::CreateOneDirectory(path)) return false;
    // The result comes from this final check rather than from the create calls, so a path that
    // already existed can still succeed.
    return platform::DirectoryExists(path);
}

void TickTimer::Start() { StartAt(platform::TickCountMs()); }

void TickTimer::StartAt(uint32_t tick) {
    startTick_ = tick;
    running_ = true;
}

float TickTimer::ElapsedSeconds() const { return ElapsedSecondsAt(platform::TickCountMs()); }

float TickTimer::ElapsedSecondsAt(uint32_t now) const {
    if (!running_) return 0.0f;
    // Unsigned subtraction absorbs the counter's wrap. A start of 0xFFFFFC18 (1000 ms before the
    // wrap) and a reading of 500 give 1500, that is, 1.5 seconds.
    return static_cast<float>(static_cast<uint32_t>(now - startTick_)) / 1000.0f;
}

}  // namespace Utils
