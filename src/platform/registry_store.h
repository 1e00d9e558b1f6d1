#pragma once
#include <optional>
#include <string>

namespace platform {

// The per-user registry: one file per key under $XDG_CONFIG_HOME/morvik-registry/, the key
// path's components as folders (compared ignoring ASCII letter case, as the registry does).
// Values keep their exact bytes, a terminating zero included when the writer stored one.
// Every write replaces the key's file atomically. A key file that is missing, unreadable
// or corrupt reads as a key without values.

// The raw bytes of a value; nothing when the key or the value is missing.
std::optional<std::string> ReadRegistryValue(const std::string& keyPath, const std::string& valueName);

// Creates the key when needed and sets one value, keeping the key's other values.
bool WriteRegistryValue(const std::string& keyPath, const std::string& valueName, const std::string& bytes);

// The file that holds a key ("Software\\MorvikSoft\\Zentravo" -> ".../software/morviksoft/zentravo.key").
std::string RegistryKeyFile(const std::string& keyPath);

}  // namespace platform
