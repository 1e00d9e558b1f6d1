// The command line: the splitter and its inverse, the child splitter with its tail switches,
// and the option parser applied to a settings record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/installer_config.h"
#include "platform/child_process.h"
#include "platform/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);

    // Whatever arguments a line gives, joining and splitting them again gives them back.
    const std::vector<std::string> args = platform::SplitCommandLine(line);
    if (!args.empty()) {
        if (platform::SplitCommandLine(platform::JoinCommandLine(args)) != args) std::abort();
    }
    // The input taken as the argument vector itself (zero bytes separate arguments).
    std::vector<std::string> argv;
    size_t start = 0;
    while (start <= line.size()) {
        size_t end = line.find('\0', start);
        if (end == std::string::npos) end = line.size();
        argv.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    if (platform::SplitCommandLine(platform::JoinCommandLine(argv)) != argv) std::abort();

    for (const char* tail : {"/D=", "_?=", ""}) (void)platform::SplitChildCommandLine(line, tail);

    const CommandLineArgs options = ParseCommandLine(line);
    (void)GetInt(options, "-downloadtype", 0);
    (void)GetDouble(options, "-downloadscale", 0.7);
    InstallerConfig config("");
    ApplyCommandLine(config, line);
    return 0;
}
