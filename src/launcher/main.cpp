// The front of the shipped file: finds the installer carried behind it, unpacks it once per
// user, checks that the computer has what it needs, and runs it in its own place. Everything
// that can go wrong here is said in one line a person can act on, with its own exit code
// (launcher/exit_codes.h); the system loader's own messages never reach the user.
#include <fcntl.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/cache_folder.h"
#include "launcher/exit_codes.h"
#include "launcher/library_check.h"
#include "launcher/library_stamp.h"
#include "launcher/payload.h"
#include "launcher/unpacked_program.h"

namespace launcher {

void Say(const char* format, ...) {
    char line[1024];
    int used = std::snprintf(line, sizeof line, "zentravo-setup: ");
    va_list args;
    va_start(args, format);
    std::vsnprintf(line + used, sizeof line - static_cast<size_t>(used) - 1, format, args);
    va_end(args);
    std::string text = line;
    text += '\n';
    ssize_t ignored = ::write(2, text.data(), text.size());
    (void)ignored;
}

namespace {

// The path this file was started by: the kernel's link when /proc is there, else the name
// the kernel was given to run (the auxiliary vector needs no /proc).
std::string SelfPath() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n > 0) return std::string(buffer, static_cast<size_t>(n));
    // The auxiliary vector hands the address over as an integer.
    const char* name = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));  // NOLINT(performance-no-int-to-ptr)
    if (!name) return {};
    char resolved[4096];
    return ::realpath(name, resolved) ? std::string(resolved) : std::string(name);
}

// The package that brings GTK 3, as the running distribution names it.
std::string GtkPackageName() {
    std::string ids;
    if (FILE* release = std::fopen("/etc/os-release", "re")) {
        char line[512];
        while (std::fgets(line, sizeof line, release)) {
            if (std::strncmp(line, "ID=", 3) == 0 || std::strncmp(line, "ID_LIKE=", 8) == 0) ids += line;
        }
        std::fclose(release);
    }
    if (ids.find("fedora") != std::string::npos || ids.find("rhel") != std::string::npos ||
        ids.find("arch") != std::string::npos) {
        return "gtk3";
    }
    return "libgtk-3-0";
}

int ReportLibraries(const LibraryVerdict& verdict) {
    switch (verdict.kind) {
        case LibraryVerdict::Kind::GlibcTooOld:
            Say("this computer's C library is too old: glibc 2.34 or later is needed "
                "(Debian 12, Ubuntu 22.04, Fedora 36, RHEL 9 or later)");
            return kGlibcTooOld;
        case LibraryVerdict::Kind::MissingLibraries: {
            std::string names;
            bool gtk = false;
            for (const std::string& soname : verdict.missing) {
                if (!names.empty()) names += ", ";
                names += soname;
                gtk = gtk || IsGtkStackLibrary(soname);
            }
            if (gtk) {
                Say("GTK 3 is not installed (missing %s); install the package %s", names.c_str(),
                    GtkPackageName().c_str());
            } else {
                Say("libraries are missing on this computer: %s", names.c_str());
            }
            return kMissingLibraries;
        }
        case LibraryVerdict::Kind::Unknown:
            Say("the installer cannot start on this computer: %s", verdict.detail.c_str());
            return kDamagedFile;
        case LibraryVerdict::Kind::Ready:
            break;
    }
    return 0;
}

}  // namespace

int Run(int argc, char** argv) {
    const std::string self = SelfPath();
    const int selfFd = self.empty() ? -1 : ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
    Payload payload;
    if (selfFd < 0 || !ReadPayload(selfFd, payload)) {
        Say("this file is damaged or incomplete; download it again");
        return kDamagedFile;
    }
    // The licences of what the file carries; the installer itself has no option of this form.
    if (argc == 2 && std::strcmp(argv[1], "--notices") == 0) {
        const std::string notices = ReadNotices(selfFd, payload);
        std::fwrite(notices.data(), 1, notices.size(), stdout);
        return notices.empty() ? kDamagedFile : 0;
    }
    std::string error;
    const std::string cache = UserCacheFolder(error);
    if (cache.empty()) {
        Say("no cache folder of your own to unpack into (%s); set XDG_CACHE_HOME to a folder you can write",
            error.c_str());
        return kNoCacheFolder;
    }
    const UnpackResult unpacked = UnpackedProgram(selfFd, payload, cache);
    ::close(selfFd);
    if (unpacked.program.empty()) {
        Say("the installer could not be unpacked into %s: %s", cache.c_str(), unpacked.error.c_str());
        return kDamagedFile;
    }
    const std::string folder = unpacked.program.substr(0, unpacked.program.rfind('/'));
    const std::string stamp = CurrentLibraryStamp();
    if (!StampMatches(folder, stamp)) {
        if (const int code = ReportLibraries(CheckLibraries(unpacked.program))) return code;
        WriteStamp(folder, stamp);
        RemoveOtherVersions(cache, payload.digest.substr(0, 32));
    }
    // The installer reads its settings file from beside the file the user started, not from
    // the cache; it takes this variable once and removes it from its environment.
    ::setenv("ZENTRAVO_SETUP_FILE", self.c_str(), 1);
    ::execv(unpacked.program.c_str(), argv);
    Say("the installer could not be started: %s", std::strerror(errno));
    return kDamagedFile;
}

}  // namespace launcher

int main(int argc, char** argv) { return launcher::Run(argc, argv); }
