#pragma once
#include <optional>
#include <string>

namespace platform {

// The user the process acts as (its effective user id).
unsigned EffectiveUserId();

// The process runs with administrator rights: its effective user is root.
bool ProcessHasAdminRights();

// The named local account may administer the machine: it is root or a member of one of
// the groups "sudo", "wheel" or "admin". False when the account does not exist.
bool AccountIsAdministrator(const std::string& userName);

// The user of the active session on seat0; when no session manager answers, the user the
// process runs as. Nothing when neither can be told.
std::optional<std::string> ConsoleUserName();

}  // namespace platform
