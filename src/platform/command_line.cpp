#include "platform/command_line.h"

#include "platform/file_system.h"

namespace platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view text) {
    std::vector<std::string> args;
    size_t i = 0;
    const size_t n = text.size();
    if (n == 0) return args;

    // The program path.
    std::string program;
    if (text[0] == '"') {
        i = 1;
        while (i < n && text[i] != '"') program += text[i++];
        if (i < n) ++i;  // closing quote
    } else {
        while (i < n && !IsBlank(text[i])) program += text[i++];
    }
    args.push_back(std::move(program));
    while (i < n && IsBlank(text[i])) ++i;

    std::string current;
    bool inArgument = false;
    int quotes = 0;  // 1 while inside a quoted group
    size_t backslashes = 0;
    while (i < n) {
        const char c = text[i];
        if (IsBlank(c) && quotes == 0) {
            current.append(backslashes, '\\');
            backslashes = 0;
            args.push_back(std::move(current));
            current.clear();
            inArgument = false;
            while (i < n && IsBlank(text[i])) ++i;
            continue;
        }
        inArgument = true;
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
    if (inArgument) args.push_back(std::move(current));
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
        if (k == 0) {
            // The program path cannot carry escapes: quote it plainly when it has blanks.
            const std::string& program = arguments[0];
            line += program.find_first_of(" \t") == std::string::npos && !program.empty() ? program
                                                                                          : "\"" + program + "\"";
        } else {
            line += ' ';
            line += QuoteArgument(arguments[k]);
        }
    }
    return line;
}

std::string ProcessCommandLine() {
    auto raw = ReadWholeFile("/proc/self/cmdline");
    std::vector<std::string> arguments;
    if (raw) {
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
