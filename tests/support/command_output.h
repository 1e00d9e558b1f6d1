#pragma once
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace testsupport {

// What a shell command wrote to its standard output, and its exit code (-1 when it could not
// be started or did not exit on its own).
struct CommandOutput {
    std::string output;
    int exitCode = -1;
};

inline CommandOutput RunCommand(const std::string& command) {
    CommandOutput run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    const int status = ::pclose(pipe);
    if (status != -1 && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}

}  // namespace testsupport
