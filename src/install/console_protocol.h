#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "install/status_codes.h"
#include "platform/code_page.h"

// The console line protocol that the package installer and the earlier version's
// uninstaller print on their standard output: lines of "Key=value", decoded from the code
// page the child announces with "Encode=".
namespace install {

// Child output is decoded by the platform's code page decoder.
using platform::kCodePageAnsi;
using platform::kCodePageUtf8;
using CodePageDecoder = platform::CodePageDecoder;

// Keeps the unfinished last line of each read and hands out complete lines only, so that a
// line that arrives in two reads is parsed once, whole. A chunk counts up to its first zero
// byte. A line longer than kMaxPending bytes keeps only its start: every protocol value is at
// most 771 characters, so what is dropped can never be read.
class LineAssembler {
public:
    static constexpr size_t kMaxPending = 64 * 1024;

    // Adds one read and returns every line it completes, each with its line feed.
    std::string Add(std::string_view chunk);
    // The unfinished line at the end of the output (no line feed), and forgets it.
    std::string TakeRest();

private:
    std::string pending_;
    bool overlong_ = false;
};

// A text value: everything after the key to the end of the line (one carriage return at the
// end of the line is not part of it), empty when it is longer than 771 characters.
inline constexpr size_t kMaxValueChars = 771;
std::string ReadTextValue(std::string_view rest);

// Parses decoded lines of the package installer's protocol, reporting each line at once.
// "Encode=" changes `codePage` (it applies to the next chunk). Returns the verdict of the
// first verdict line (kVerdictNone when none); the other lines of the same text are handled
// too, but never a second verdict, so a run makes one final report. One carriage return at
// the end of a line is dropped (packages made on Windows write CR LF).
int ParsePackageText(std::string_view text, int& codePage, const StatusCallback& report);

// The uninstaller's subset: "Progress=", "Error=", "State=" and "Encode=" ("UTF8" or the
// locale's character set only), with the same rules for verdicts and line ends.
int ParseUninstallText(std::string_view text, int& codePage, const StatusCallback& report);

}  // namespace install
