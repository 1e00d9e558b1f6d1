#include "platform/command_line.h"

#include "platform/file_system.h"
#include "platform/process_origin.h"

namespace platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

namespace {

// Reads one argument from `i` to the next blank outside quotes, undoing quotes and escapes.
std::string ReadArgument(std::string_view text, size_t& i) {
    const size_t n = text.size();
    std::string current;
    int quotes = 0;  // 1 while inside a quoted group
    size_t backslashes = 0;
    while (i < n) {
        const char c = text[i];
        if (IsBlank(c) && quotes == 0) break;
        if (c == '\\') {
            ++backslashes;
            ++i;
            continue;
        }
        if (c == '"') {
            current.append(backslashes / 2, '\\');
            const bool escaped = backslashes % 2 == 1;
            backslashes = 0;
            ++i;
            if (escaped) {
                current += '"';
                continue;
            }
            ++quotes;
            // A run of further quotes: every third one counting the group's opening quote
            // is literal and closes the group.
            while (i < n && text[i] == '"') {
                if (++quotes == 3) {
                    current += '"';
                    quotes = 0;
                }
                ++i;
            }
            if (quotes == 2) quotes = 0;
            continue;
        }
        current.append(backslashes, '\\');
        backslashes = 0;
        current += c;
        ++i;
    }
    current.append(backslashes, '\\');
    return current;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view text) {
    std::vector<std::string> args;
    const size_t n = text.size();
    if (n == 0) return args;
    size_t i = 0;
    // The program path is read by the same rules as every other argument, so that any path
    // (one with quotes in its folder names included) can be written so that it comes back
    // whole and cannot spill over into options.
    args.push_back(ReadArgument(text, i));
    for (;;) {
        while (i < n && IsBlank(text[i])) ++i;
        if (i >= n) break;
        args.push_back(ReadArgument(text, i));
    }
    return args;
}

std::string QuoteArgument(std::string_view argument) {
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string_view::npos) {
        return std::string(argument);
    }
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            out.append(backslashes * 2 + 1, '\\');
            out += '"';
        } else {
            out.append(backslashes, '\\');
            out += c;
        }
        backslashes = 0;
    }
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

std::string JoinCommandLine(const std::vector<std::string>& arguments) {
    std::string line;
    for (size_t k = 0; k < arguments.size(); ++k) {
        if (k > 0) line += ' ';
        line += QuoteArgument(arguments[k]);
    }
    return line;
}

std::string ProcessCommandLine() {
    auto raw = ReadWholeFile("/proc/self/cmdline");
    std::vector<std::string> arguments;
    if (!raw) {
        // Without /proc (some containers and chroots) the arguments main was given.
        if (auto captured = CapturedArguments()) arguments = *captured;
    } else {
        size_t start = 0;
        while (start < raw->size()) {
            size_t end = raw->find('\0', start);
            if (end == std::string::npos) end = raw->size();
            arguments.push_back(raw->substr(start, end - start));
            start = end + 1;
        }
    }
    return JoinCommandLine(arguments);
}

}  // namespace platform
