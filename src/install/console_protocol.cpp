#include "install/console_protocol.h"

#include <cstdint>
#include <cstdlib>

#include "platform/text.h"

namespace install {
namespace {

// A real number by the formatted-scanning rules: leading blanks skipped, the longest valid
// prefix taken, nothing valid gives 0.
double ReadReal(std::string_view rest) {
    const std::string text(rest);
    return std::strtod(text.c_str(), nullptr);
}

// A "%d" integer: leading blanks, sign and digits; nothing valid gives 0. Out-of-range
// values keep their low 32 bits, as a 32-bit store of the scanned number would.
int32_t ReadInt(std::string_view rest) {
    const std::string text(rest);
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(v)));
}

bool StartsWith(std::string_view line, std::string_view key) { return line.substr(0, key.size()) == key; }

// Calls `handle(line)` for every line of the text, split at line feeds, with one carriage
// return at its end taken off: packages made on Windows end their lines in CR LF, and on this
// system a CR is a legal character of a file name, so a kept one would become part of every
// path the package names (and of the install record). The lines of the read that carries the
// verdict are all handled, except a second verdict: a run has one final report.
template <typename Handle>
void ForEachLineOfTheRead(std::string_view text, const int& verdict, Handle handle) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const bool verdictLine = StartsWith(line, "State=") || StartsWith(line, "Error=");
        if (verdict == kVerdictNone || !verdictLine) handle(line);
        start = end + 1;
    }
}

}  // namespace

std::string LineAssembler::Add(std::string_view chunk) {
    const size_t zero = chunk.find('\0');
    if (zero != std::string_view::npos) chunk = chunk.substr(0, zero);
    const size_t lastFeed = chunk.rfind('\n');
    if (lastFeed == std::string_view::npos) {
        if (!overlong_) {
            const size_t room = kMaxPending - pending_.size();
            pending_.append(chunk.substr(0, room));
            overlong_ = chunk.size() > room;
        }
        return {};
    }
    std::string complete = std::move(pending_);
    pending_.clear();
    const std::string_view head = chunk.substr(0, lastFeed + 1);
    const size_t firstFeed = head.find('\n');
    if (overlong_) {
        complete.append(head.substr(firstFeed));  // the rest of the overlong line is dropped
    } else {
        complete.append(head);
    }
    overlong_ = false;
    const std::string_view tail = chunk.substr(lastFeed + 1);
    pending_.assign(tail.substr(0, kMaxPending));
    overlong_ = tail.size() > kMaxPending;
    return complete;
}

std::string LineAssembler::TakeRest() {
    std::string rest = std::move(pending_);
    pending_.clear();
    overlong_ = false;
    return rest;
}

std::string ReadTextValue(std::string_view rest) {
    if (platform::CountChars(rest) > kMaxValueChars) return {};
    return std::string(rest);
}

int ParsePackageText(std::string_view text, int& codePage, const StatusCallback& report) {
    int verdict = kVerdictNone;
    static const std::string kEmpty;
    ForEachLineOfTheRead(text, verdict, [&](std::string_view line) {
        auto value = [&](std::string_view key) { return ReadTextValue(line.substr(key.size())); };
        auto info = [&](int code, std::string_view key) { report(code, 0.0, value(key)); };
        if (StartsWith(line, "Progress=")) {
            report(IST_CODE_PROGRESS, ReadReal(line.substr(9)), kEmpty);
        } else if (StartsWith(line, "InstPath=")) {
            info(IST_INFO_INST_PATH, "InstPath=");
        } else if (StartsWith(line, "State=")) {
            const std::string v = value("State=");
            const std::string_view state = platform::Trim(v);
            if (state == "Success") {
                report(IST_CODE_SUCCESS, 0.0, kEmpty);
                verdict = kVerdictSuccess;
            } else if (state == "Fail") {
                report(IST_CODE_FAIL, 0.0, kInstallFailText);
                verdict = kVerdictFailure;
            }
        } else if (StartsWith(line, "InstallVersion=")) {
            // The version the package installs; nothing reports it.
        } else if (StartsWith(line, "ExePath=")) {
            info(IST_INFO_EXE_PATH, "ExePath=");
        } else if (StartsWith(line, "StartExe=")) {
            info(IST_INFO_EXE_PATH, "StartExe=");
        } else if (StartsWith(line, "UninstExePath=")) {
            info(IST_INFO_UNINST_EXE, "UninstExePath=");
        } else if (StartsWith(line, "UninstExe=")) {
            info(IST_INFO_UNINST_EXE, "UninstExe=");
        } else if (StartsWith(line, "UninstEp=")) {
            info(IST_INFO_UNINST_EP, "UninstEp=");
        } else if (StartsWith(line, "Error=")) {
            report(IST_CODE_FAIL, 1000.0, value("Error="));
            verdict = kVerdictFailure;
        } else if (StartsWith(line, "TopShowDetention=")) {
            report(IST_INFO_TOP_SHOW_DETENTION, static_cast<double>(static_cast<uint32_t>(ReadInt(line.substr(17)))),
                   kEmpty);
        } else if (StartsWith(line, "FinsihCloseDetention=")) {
            report(IST_INFO_FINISH_CLOSE_DETENTION,
                   static_cast<double>(static_cast<uint32_t>(ReadInt(line.substr(21)))), kEmpty);
        } else if (StartsWith(line, "StartUrl=")) {
            info(IST_INFO_START_URL, "StartUrl=");
        } else if (StartsWith(line, "StartupStyle=")) {
            const std::string v = value("StartupStyle=");
            const std::string_view style = platform::Trim(v);
            double code = 0.0;
            if (style == "AutoStartup") code = 1.0;
            else if (style == "UserStartup") code = 2.0;
            report(IST_INFO_STARTUP_STYLE, code, kEmpty);
        } else if (StartsWith(line, "Encode=")) {
            const std::string v = value("Encode=");
            const std::string name(platform::Trim(v));
            if (name == "UTF8") {
                codePage = kCodePageUtf8;
            } else if (name == "ACP") {
                codePage = kCodePageAnsi;
            } else {
                // A number out of the 32-bit range names no code page: the locale's set.
                errno = 0;
                const long long n = std::strtoll(name.c_str(), nullptr, 10);
                codePage = (errno == ERANGE || n < INT32_MIN || n > INT32_MAX) ? kCodePageAnsi : static_cast<int>(n);
            }
        } else if (StartsWith(line, "Message=")) {
            info(IST_INFO_MESSAGE, "Message=");
        }
    });
    return verdict;
}

int ParseUninstallText(std::string_view text, int& codePage, const StatusCallback& report) {
    int verdict = kVerdictNone;
    static const std::string kEmpty;
    ForEachLineOfTheRead(text, verdict, [&](std::string_view line) {
        if (StartsWith(line, "Progress=")) {
            report(UNIST_CODE_PROGRESS, ReadReal(line.substr(9)), kEmpty);
        } else if (StartsWith(line, "Error=")) {
            report(UNIST_CODE_ERROR, 0.0, ReadTextValue(line.substr(6)));
            verdict = kVerdictFailure;
        } else if (StartsWith(line, "State=")) {
            const std::string v = ReadTextValue(line.substr(6));
            const std::string_view state = platform::Trim(v);
            if (state == "Success") {
                report(UNIST_CODE_SUCCESS, 0.0, kEmpty);
                verdict = kVerdictSuccess;
            } else if (state == "Fail") {
                report(UNIST_CODE_ERROR, 0.0, kUninstallFailText);
                verdict = kVerdictFailure;
            }
        } else if (StartsWith(line, "Encode=")) {
            const std::string v = ReadTextValue(line.substr(7));
            codePage = platform::Trim(v) == "UTF8" ? kCodePageUtf8 : kCodePageAnsi;
        }
    });
    return verdict;
}

}  // namespace install
