#include "platform/places.h"

#include <limits.h>
#include <pwd.h>
#include <sys/auxv.h>
#include <unistd.h>
#include <cstdlib>
#include <vector>

#include "platform/file_system.h"
#include "platform/process_origin.h"

namespace platform {

std::optional<std::string> GetEnv(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

namespace {

// A variable that is set to an absolute path (the XDG rule: relative values are ignored).
std::optional<std::string> AbsoluteEnv(const char* name) {
    auto value = GetEnv(name);
    if (!value || value->empty() || value->front() != '/') return std::nullopt;
    return value;
}

}  // namespace

std::string CurrentDirectory() {
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) return {};
    std::string folder(cwd);
    std::free(cwd);
    return folder;
}

std::string HomeDirectory() {
    if (auto home = AbsoluteEnv("HOME")) return *home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
        return found->pw_dir;
    }
    return "/";
}

std::string ConfigHome() {
    if (auto dir = AbsoluteEnv("XDG_CONFIG_HOME")) return *dir;
    return JoinPath(HomeDirectory(), ".config");
}

std::string DataHome() {
    if (auto dir = AbsoluteEnv("XDG_DATA_HOME")) return *dir;
    return JoinPath(HomeDirectory(), ".local/share");
}

std::string CacheHome() {
    if (auto dir = AbsoluteEnv("XDG_CACHE_HOME")) return *dir;
    return JoinPath(HomeDirectory(), ".cache");
}

std::string DocumentsDirectory() {
    if (auto dir = AbsoluteEnv("XDG_DOCUMENTS_DIR")) return *dir;
    return JoinPath(HomeDirectory(), "Documents");
}

std::string TempDirectory() {
    std::string dir = AbsoluteEnv("TMPDIR").value_or("/tmp");
    if (dir.back() != '/') dir += '/';
    return dir;
}

std::string RuntimeDirectory() {
    if (auto dir = AbsoluteEnv("XDG_RUNTIME_DIR"); dir && DirectoryExists(*dir)) return *dir;
    const std::string fallback = "/tmp/zentravo-runtime-" + std::to_string(::getuid());
    return EnsurePrivateDirectory(fallback) ? fallback : std::string();
}

std::string AppDataDirectory() {
    if (auto dir = GetEnv("APPDATA"); dir && !dir->empty()) return *dir;
    return DataHome();
}

std::string ProgramFilesDirectory() { return ::geteuid() == 0 ? std::string("/opt") : DataHome(); }

std::string ModulePath() {
    // Started through the shipped file: the program runs from the user's cache folder, but
    // it is the downloaded file that the user sees and keeps its settings beside.
    if (auto setupFile = CapturedSetupFile()) return *setupFile;
    std::vector<char> buffer(4096);
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n > 0) return std::string(buffer.data(), static_cast<size_t>(n));
    // Without /proc: the name the kernel was given to run, which needs no /proc.
    // The auxiliary vector hands the address over as an integer.
    const char* name = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));  // NOLINT(performance-no-int-to-ptr)
    if (!name) return {};
    char resolved[PATH_MAX];
    return ::realpath(name, resolved) ? std::string(resolved) : std::string(name);
}

}  // namespace platform
