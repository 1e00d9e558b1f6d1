#include "base/debug_log.h"

#include <cstdarg>

#include "base/string_format.h"
#include "platform/clock.h"
#include "platform/debug_output.h"

namespace applog {

Stamp Stamp::Now() {
    const platform::LocalTime t = platform::LocalTimeNow();
    return Stamp{platform::CurrentProcessId(),
                 platform::CurrentThreadId(),
                 t.year,
                 t.month,
                 t.day,
                 t.hour,
                 t.minute,
                 t.second,
                 t.millisecond};
}

void WriteDebugLog(const char* format, ...) {
    std::string line;
    va_list args;
    va_start(args, format);
    const bool ok = base::VFormatInto(line, format, args);
    va_end(args);
    if (ok) platform::DebugOutput(line);
}

std::string FormatDebugLog(const char* format, ...) {
    std::string line;
    va_list args;
    va_start(args, format);
    base::VFormatInto(line, format, args);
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
