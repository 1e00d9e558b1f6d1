/*
 * Decides, before the installer runs, whether the system's loader can start it. CheckLibraries
 * finds the program's ELF interpreter through ProgramInterpreter and spawns that interpreter in
 * tracing mode with the program as its argument. It collects the child's merged standard output
 * and error through a pipe, waits for the child, then hands the text and exit code to
 * ClassifyLoaderReport, which scans the report line by line for missing sonames or a glibc version
 * complaint. IsGtkStackLibrary lets callers tell the desktop's GTK libraries apart from others
 * among the missing names.
 */
#include "launcher/library_check.h"

#include <elf.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

// The current process environment, copied into the child's with the tracing variable forced.
extern char** environ;

namespace launcher {
namespace {

// Strips blanks and tabs from both ends; an all-blank line yields empty, which callers use to skip
// it.
std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

// Only 64-bit ELF files whose program header entries have the expected size are searched; anything
// else, or a short read, yields empty.
std::string ProgramInterpreter(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string result;
    Elf64_Ehdr header{};
    if (::pread(fd, &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64 &&
        header.e_phentsize == sizeof(Elf64_Phdr)) {
        for (int k = 0; k < header.e_phnum; ++k) {
            Elf64_Phdr segment{};
            // Computed in 64 bits: entry 3 of headers at offset 64 is read at 64 + 3 * 56 = 232.
            const off_t at = static_cast<off_t>(header.e_phoff + static_cast<uint64_t>(k) * sizeof segment);
            if (::pread(fd, &segment, sizeof segment, at) != static_cast<ssize_t>(sizeof segment)) break;
            // Only the interpreter segment matters; an empty one, or one over 4096 bytes, is
            // passed over rather than allocated.
            if (segment.p_type != PT_INTERP || segment.p_filesz == 0 || segment.p_filesz > 4096) continue;
            std::string name(segment.p_filesz, '\0');
            if (::pread(fd, name.data(), name.size(), static_cast<off_t>(segment.p_offset)) ==
                static_cast<ssize_t>(name.size())) {
                result = name.c_str();  // up to its terminating zero
            }
            // The first interpreter segment ends the search, whether or not its name could be
            // read.
            break;
        }
    }
    ::close(fd);
    return result;
}

bool IsGtkStackLibrary(const std::string& soname) {
    static const char* const kStack[] = {"libgtk-3",    "libgdk-3",      "libgdk_pixbuf", "libpango",   "libcairo",
                                         "libglib",     "libgobject",    "libgio",        "libgmodule", "libatk",
                                         "libharfbuzz", "libfontconfig", "libfreetype",   "libX",       "libxcb",
                                         "libepoxy",    "libfribidi"};
    for (const char* prefix : kStack) {
        // Prefix match, so "libX" covers libX11.so.6 and libXext.so.6 alike; a soname shorter than
        // a prefix never matches it.
        if (soname.compare(0, std::strlen(prefix), prefix) == 0) return true;
    }
    return false;
}

LibraryVerdict ClassifyLoaderReport(const std::string& report, int status) {
    LibraryVerdict verdict;
    std::string firstComplaint;
    // Splits on newlines; a last line without one is still read, and a start past the end stops
    // the loop.
    for (size_t start = 0; start < report.size();) {
        size_t end = report.find('\n', start);
        if (end == std::string::npos) end = report.size();
        const std::string line = report.substr(start, end - start);
        start = end + 1;
        // "\tlibgtk-3.so.0 => not found"
        const size_t arrow = line.find(" => not found");
        if (arrow != std::string::npos) {
            // For "\tlibgtk-3.so.0 => not found" this keeps "libgtk-3.so.0"; every such line is
            // collected, duplicates included.
            verdict.missing.push_back(Trim(line.substr(0, arrow)));
            continue;
        }
        // "...: error while loading shared libraries: libgtk-3.so.0: cannot open shared object file"
        const std::string kCannotLoad = "error while loading shared libraries: ";
        const size_t cannot = line.find(kCannotLoad);
        if (cannot != std::string::npos) {
            const size_t name = cannot + kCannotLoad.size();
            // Takes the name up to the next colon; with none, find returns npos and the rest of
            // the line is taken.
            verdict.missing.push_back(line.substr(name, line.find(':', name) - name));
            continue;
        }
        // "...: /lib64/libc.so.6: version `GLIBC_2.34' not found (required by ...)"
        if (line.find("version `GLIBC_") != std::string::npos && line.find("not found") != std::string::npos) {
            // A glibc version complaint outranks everything else and ends the scan, even when
            // missing names were already collected.
            verdict.kind = LibraryVerdict::Kind::GlibcTooOld;
            return verdict;
        }
        // Remembers the first non-empty line that is neither a found-library line nor an address
        // line, to explain an unclassified failure.
        if (firstComplaint.empty() && line.find("=>") == std::string::npos && line.find("(0x") == std::string::npos &&
            !Trim(line).empty()) {
            firstComplaint = Trim(line);
        }
    }
    // Missing names win over the exit code; a report with none and status 0 stays Ready.
    if (!verdict.missing.empty()) {
        verdict.kind = LibraryVerdict::Kind::MissingLibraries;
    } else if (status != 0) {
        verdict.kind = LibraryVerdict::Kind::Unknown;
        verdict.detail = firstComplaint.empty() ? "the system's loader refused the installer" : firstComplaint;
    }
    return verdict;
}

LibraryVerdict CheckLibraries(const std::string& program) {
    const std::string interpreter = ProgramInterpreter(program);
    if (interpreter.empty()) return {LibraryVerdict::Kind::Unknown, {}, "the unpacked installer is not a program"};
    // An interpreter that is absent or cannot be executed is reported as GlibcTooOld, with its
    // path as the detail.
    if (::access(interpreter.c_str(), X_OK) != 0) return {LibraryVerdict::Kind::GlibcTooOld, {}, interpreter};

    int pipe[2];
    // Close-on-exec, so only the copies placed on descriptors 1 and 2 reach the child.
    if (::pipe2(pipe, O_CLOEXEC) != 0) return {LibraryVerdict::Kind::Unknown, {}, std::strerror(errno)};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 2);
    // The loader's tracing mode, as ldd uses it: it lists every library it finds and every one
    // it does not, and runs nothing of the program.
    std::vector<char*> environment{const_cast<char*>("LD_TRACE_LOADED_OBJECTS=1")};
    // Drops any LD_TRACE_LOADED_OBJECTS the caller already has, so the forced value is the only
    // one.
    for (char** variable = environ; *variable; ++variable) {
        if (std::strncmp(*variable, "LD_TRACE_LOADED_OBJECTS=", 24) != 0) environment.push_back(*variable);
    }
    environment.push_back(nullptr);
    const char* argv[] = {interpreter.c_str(), program.c_str(), nullptr};
    pid_t child = 0;
    const int spawned =
        ::posix_spawn(&child, interpreter.c_str(), &actions, nullptr, const_cast<char**>(argv), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    std::string report;
    if (spawned == 0) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(pipe[0], buffer, sizeof buffer);
            // An interrupted read is retried; an error or end of file stops reading.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            report.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(pipe[0]);
    // posix_spawn returns the error number itself rather than setting errno.
    if (spawned != 0) return {LibraryVerdict::Kind::Unknown, {}, std::strerror(spawned)};
    int status = 0;
    // Waits again after a signal interrupts it, so the child is reaped before its status is read.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    // A death by signal becomes 128 plus its number, so SIGSEGV (11) gives 139 and still counts as
    // a failure.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return ClassifyLoaderReport(report, code);
}

}  // namespace launcher
