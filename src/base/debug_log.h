#pragma once
#include <string>
#include <string_view>

// Developer diagnostics: one formatted line per call on the debugger channel, prefixed with
// process, thread, local time, the calling function and the source line:
//   <P%05d><T%05d><%04d-%02d-%02d %02d:%02d:%02d.%03d>(%s)<%04d>: message
// The logger adds no line break; messages that want one end with "\r\n" themselves.
// Messages are printf formats checked by the compiler; a literal percent sign is "%%".
#define MV_LOG_PREFIX "<P%05d><T%05d><%04d-%02d-%02d %02d:%02d:%02d.%03d>(%s)<%04d>: "

#define MV_LOG(message, ...)                                                                                      \
    do {                                                                                                          \
        const ::applog::Stamp mv_log_stamp_ = ::applog::Stamp::Now();                                             \
        ::applog::WriteDebugLog(MV_LOG_PREFIX message, mv_log_stamp_.pid, mv_log_stamp_.tid, mv_log_stamp_.year,  \
                                mv_log_stamp_.month, mv_log_stamp_.day, mv_log_stamp_.hour, mv_log_stamp_.minute, \
                                mv_log_stamp_.second, mv_log_stamp_.millisecond,                                  \
                                ::applog::QualifiedFunctionName(__PRETTY_FUNCTION__).c_str(),                     \
                                __LINE__ __VA_OPT__(, ) __VA_ARGS__);                                             \
    } while (0)

namespace applog {

// Everything the prefix needs, taken at the call.
struct Stamp {
    int pid, tid, year, month, day, hour, minute, second, millisecond;
    static Stamp Now();
};

// Formats and emits one line. Not called directly: use MV_LOG.
void WriteDebugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats one line into a string (the part of WriteDebugLog that tests can see).
std::string FormatDebugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "void Outer::Run(int)" -> "Outer::Run": the qualified name without return type,
// parameters or template bindings, as a debugger shows the function.
std::string QualifiedFunctionName(std::string_view prettyFunction);

}  // namespace applog
