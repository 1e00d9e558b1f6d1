/*
 * Keeps what main was started with in one function-local static Origin. CaptureProcessOrigin
 * writes it, and each getter returns a copy of its field. Before the first capture, both getters
 * return nothing.
 */
#include "platform/process_origin.h"

#include <sys/stat.h>

#include <cstdlib>

namespace platform {
namespace {

struct Origin {
    std::optional<std::vector<std::string>> arguments;
    std::optional<std::string> setupFile;
};

Origin& Captured() {
    static Origin origin;
    return origin;
}

}  // namespace

void CaptureProcessOrigin(int argc, char** argv) {
    Origin& origin = Captured();
    origin.arguments.emplace(argv, argv + argc);
    origin.setupFile.reset();
    if (const char* file = std::getenv(kSetupFileVariable)) {
        struct stat info {};
        // A relative path, or one that is not a regular file, is not kept, but the variable is
        // still removed.
        if (file[0] == '/' && ::stat(file, &info) == 0 && S_ISREG(info.st_mode)) origin.setupFile = file;
        ::unsetenv(kSetupFileVariable);
    }
}

std::optional<std::vector<std::string>> CapturedArguments() { return Captured().arguments; }

std::optional<std::string> CapturedSetupFile() { return Captured().setupFile; }

}  // namespace platform
