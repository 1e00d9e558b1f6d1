/*
 * Answers who the process and the console user are, and whether a named account may administer the
 * machine, through the reentrant passwd and group lookups. ConsoleUserName tries the active seat0
 * session through the systemd library when one is available, then the audit login uid, then the
 * real user id. AccountIsAdministrator accepts uid 0 or membership, primary group included, in a
 * group named sudo, wheel or admin.
 */
#include "platform/accounts.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <cstdlib>
#include <vector>

#include "platform/file_system.h"
#include "platform/systemd_library.h"

namespace platform {
namespace {

std::optional<std::string> UserNameOf(uid_t uid) {
    // A fixed 16 KiB buffer; an entry needing more makes the lookup fail, and the result is
    // nothing.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
    return std::string(found->pw_name);
}

}  // namespace

unsigned EffectiveUserId() { return static_cast<unsigned>(::geteuid()); }

bool ProcessHasAdminRights() { return ::geteuid() == 0; }

bool AccountIsAdministrator(const std::string& userName) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (userName.empty() || getpwnam_r(userName.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        return false;
    }
    if (found->pw_uid == 0) return true;
    // getgrouplist returns -1 when the user has more than count groups and sets count to the
    // number needed, so one resize and retry is enough.
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (getgrouplist(userName.c_str(), found->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        if (getgrouplist(userName.c_str(), found->pw_gid, groups.data(), &count) < 0) return false;
    }
    // count now holds the actual number of groups, which trims the 64-entry starting size.
    groups.resize(static_cast<size_t>(count));
    for (gid_t gid : groups) {
        std::vector<char> groupBuffer(16384);
        group g{};
        group* hit = nullptr;
        // A group id without a name entry is skipped, not treated as a failure.
        if (getgrgid_r(gid, &g, groupBuffer.data(), groupBuffer.size(), &hit) != 0 || !hit) continue;
        const std::string name = hit->gr_name;
        if (name == "sudo" || name == "wheel" || name == "admin") return true;
    }
    return false;
}

std::optional<std::string> ConsoleUserName() {
    if (const SystemdLibrary* systemd = Systemd()) {
        char* session = nullptr;
        uid_t uid = 0;
        if (systemd->sd_seat_get_active("seat0", &session, &uid) >= 0) {
            // Only the uid is used; the session name is freed at once.
            std::free(session);
            if (auto name = UserNameOf(uid)) return name;
        }
    }
    // The user who logged in to start this process (kept across sudo by the audit login id),
    // else the process's own user.
    if (auto loginUid = ReadWholeFile("/proc/self/loginuid")) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(loginUid->c_str(), &end, 10);
        // (uid_t)-1 is the kernel's value for a process without a login uid, such as a system
        // service, so it falls through to the real user.
        if (end != loginUid->c_str() && value != static_cast<unsigned long>(static_cast<uid_t>(-1))) {
            if (auto name = UserNameOf(static_cast<uid_t>(value))) return name;
        }
    }
    return UserNameOf(::getuid());
}

}  // namespace platform
