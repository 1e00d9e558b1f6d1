#include "platform/processes.h"

#include <sys/stat.h>

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <vector>

#include "platform/file_system.h"

namespace platform {
namespace {

// Interpreters whose first non-option argument is the program that really runs.
bool IsInterpreter(const std::string& name) {
    static const char* const kNames[] = {"sh", "bash", "dash", "zsh", "python", "python3", "perl", "env"};
    for (const char* known : kNames) {
        if (name == known) return true;
    }
    // python3.11 and the like
    return name.rfind("python3.", 0) == 0;
}

std::vector<std::string> SplitNul(const std::string& data) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < data.size()) {
        const size_t end = data.find('\0', start);
        const size_t stop = end == std::string::npos ? data.size() : end;
        parts.push_back(data.substr(start, stop - start));
        start = stop + 1;
    }
    return parts;
}

std::string ReadLink(const std::string& path) {
    char buffer[4096];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    return std::string(buffer, static_cast<size_t>(n));
}

bool AllDigits(const char* s) {
    if (!*s) return false;
    for (; *s; ++s) {
        if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
    }
    return true;
}

}  // namespace

bool ProcessAnswersTo(const std::string& exeLinkText, const std::string& cmdline, const std::string& executableName) {
    if (executableName.empty()) return false;
    // A program replaced or removed while it runs (an update in progress) shows as
    // "path (deleted)"; it is still that program.
    static const std::string kDeleted = " (deleted)";
    std::string exeLink = exeLinkText;
    if (exeLink.size() > kDeleted.size() &&
        exeLink.compare(exeLink.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
        exeLink.resize(exeLink.size() - kDeleted.size());
    if (!exeLink.empty() && BaseName(exeLink) == executableName) return true;
    const std::vector<std::string> args = SplitNul(cmdline);
    if (args.empty()) return false;
    if (BaseName(args[0]) == executableName) return true;
    const bool interpreted = IsInterpreter(BaseName(args[0])) || (!exeLink.empty() && IsInterpreter(BaseName(exeLink)));
    if (!interpreted) return false;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i].empty() || args[i][0] == '-') continue;  // the interpreter's own options
        return BaseName(args[i]) == executableName;
    }
    return false;
}

bool IsProcessRunning(const std::string& executableName) {
    DIR* proc = ::opendir("/proc");
    if (!proc) return false;
    bool found = false;
    const pid_t self = ::getpid();
    while (!found) {
        const dirent* entry = ::readdir(proc);
        if (!entry) break;
        if (!AllDigits(entry->d_name) || std::atoi(entry->d_name) == self) continue;
        const std::string base = std::string("/proc/") + entry->d_name;
        // Only this user's processes count: another user's program of the same name is theirs
        // to run and says nothing about this user's installation. The entry belongs to the
        // process's effective user.
        struct stat owner {};
        if (::stat(base.c_str(), &owner) != 0 || owner.st_uid != ::geteuid()) continue;
        // comm holds at most 15 characters; it rules out most processes without reading more.
        const std::optional<std::string> comm = ReadWholeFile(base + "/comm");
        if (comm) {
            std::string name = *comm;
            while (!name.empty() && (name.back() == '\n')) name.pop_back();
            const bool couldBe = executableName.compare(0, name.size(), name) == 0 || IsInterpreter(name);
            if (!couldBe) continue;
        }
        const std::optional<std::string> cmdline = ReadWholeFile(base + "/cmdline");
        found = ProcessAnswersTo(ReadLink(base + "/exe"), cmdline.value_or(""), executableName);
    }
    ::closedir(proc);
    return found;
}

}  // namespace platform
