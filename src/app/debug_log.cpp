#include "app/debug_log.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <new>

#include "platform/clock.h"
#include "platform/debug_output.h"

namespace applog {

Stamp Stamp::Now() {
    const platform::LocalTime t = platform::LocalTimeNow();
    return Stamp{platform::CurrentProcessId(), platform::CurrentThreadId(), t.year, t.month, t.day,
                 t.hour, t.minute, t.second, t.millisecond};
}

namespace {

// Two passes: count, then format into a buffer of exactly that size. An allocation
// failure drops the line; logging never changes the caller's control flow.
bool FormatInto(std::string& out, const char* format, va_list args) {
    va_list counting;
    va_copy(counting, args);
    const int n = std::vsnprintf(nullptr, 0, format, counting);
    va_end(counting);
    if (n < 0) return false;
    try {
        out.resize(static_cast<size_t>(n) + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(n));
    return true;
}

}  // namespace

void WriteDebugLog(const char* format, ...) {
    std::string line;
    va_list args;
    va_start(args, format);
    const bool ok = FormatInto(line, format, args);
    va_end(args);
    if (ok) platform::DebugOutput(line);
}

std::string FormatDebugLog(const char* format, ...) {
    std::string line;
    va_list args;
    va_start(args, format);
    FormatInto(line, format, args);
    va_end(args);
    return line;
}

std::string QualifiedFunctionName(std::string_view pretty) {
    // Drop a trailing " [with T = ...]" of templates.
    if (size_t with = pretty.find(" [with "); with != std::string_view::npos) pretty = pretty.substr(0, with);
    // The parameter list opens at the first '(' outside template brackets that does not
    // belong to an operator name such as "operator()".
    int angle = 0;
    size_t open = std::string_view::npos;
    for (size_t i = 0; i < pretty.size(); ++i) {
        const char c = pretty[i];
        if (c == '<') ++angle;
        else if (c == '>' && angle > 0) --angle;
        else if (c == '(' && angle == 0) {
            if (i >= 8 && pretty.substr(i - 8, 8) == "operator" && pretty.substr(i, 2) == "()") {
                ++i;  // skip "()" of operator()
                continue;
            }
            open = i;
            break;
        }
    }
    std::string_view head = open == std::string_view::npos ? pretty : pretty.substr(0, open);
    // The name starts after the last blank outside template brackets (the return type and
    // specifiers stand before it).
    angle = 0;
    size_t start = 0;
    for (size_t i = 0; i < head.size(); ++i) {
        const char c = head[i];
        if (c == '<') ++angle;
        else if (c == '>' && angle > 0) --angle;
        else if (c == ' ' && angle == 0) start = i + 1;
    }
    head = head.substr(start);
    while (!head.empty() && (head.front() == '*' || head.front() == '&')) head.remove_prefix(1);
    // Names in unnamed namespaces read as if the namespace were not there.
    std::string name(head);
    constexpr std::string_view anonymous = "{anonymous}::";
    for (size_t at = name.find(anonymous); at != std::string::npos; at = name.find(anonymous)) {
        name.erase(at, anonymous.size());
    }
    return name;
}

}  // namespace applog
