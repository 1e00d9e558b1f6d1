#pragma once
#include <optional>
#include <string>

namespace platform {

// An environment variable; nothing when it is unset.
std::optional<std::string> GetEnv(const char* name);

std::string CurrentDirectory();       // the process's working folder; empty when it cannot be named
std::string HomeDirectory();          // $HOME, else the password database entry
std::string ConfigHome();             // $XDG_CONFIG_HOME or ~/.config
std::string DataHome();               // $XDG_DATA_HOME or ~/.local/share
std::string CacheHome();              // $XDG_CACHE_HOME or ~/.cache
std::string DocumentsDirectory();     // $XDG_DOCUMENTS_DIR or ~/Documents
std::string TempDirectory();          // $TMPDIR or /tmp, with a trailing separator
std::string RuntimeDirectory();       // $XDG_RUNTIME_DIR, else a private folder under /tmp; empty on failure
std::string AppDataDirectory();       // $APPDATA when set, else DataHome()
std::string ProgramFilesDirectory();  // /opt for root, else DataHome()

// Full path of the running executable.
std::string ModulePath();

}  // namespace platform
