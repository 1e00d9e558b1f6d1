#pragma once
#include <string>

namespace launcher {

// The user's own folder for unpacked installers: $XDG_CACHE_HOME/zentravo, or
// $HOME/.cache/zentravo. It is made 0700 when missing and used only when it is a real folder
// (not a link) owned by the user that no one else can write; otherwise `error` says why and
// the result is empty.
std::string UserCacheFolder(std::string& error);

// Removes a folder and what it holds (no links followed); used for stale and partial unpacks.
void RemoveTree(const std::string& path);

}  // namespace launcher
