// The console line protocol with its decoder: the child's output cut into reads of any size,
// under any announced code page, through the line assembler, the decoder and both parsers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "install/console_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    // The first bytes choose the starting code page and the read size; the rest is output.
    static const int kPages[] = {0, 65001, 936, 54936, 950, 932, 1252, 1200, 1201, 123456, -5};
    int packagePage = kPages[data[0] % (sizeof kPages / sizeof kPages[0])];
    int uninstallPage = packagePage;
    const size_t readSize = 1 + data[1] % 64;
    const std::string_view output(reinterpret_cast<const char*>(data) + 2, size - 2);

    const StatusCallback report = [](int code, double, const std::string& text) {
        if (code == IST_CODE_PROGRESS || code == UNIST_CODE_PROGRESS) return;
        if (text.size() > install::kMaxValueChars * 4 + 16) std::abort();  // values are cut at 771 characters
    };
    install::LineAssembler packageLines, uninstallLines;
    install::CodePageDecoder packageDecoder, uninstallDecoder;
    int finals = 0;
    for (size_t at = 0; at < output.size(); at += readSize) {
        const std::string_view chunk = output.substr(at, readSize);
        const std::string complete = packageLines.Add(chunk);
        if (!complete.empty()) {
            const int page = packagePage;
            const std::string text = packageDecoder.Decode(page, complete);
            // Decoding with replacement never loses a line.
            size_t feedsIn = 0, feedsOut = 0;
            for (char c : complete) feedsIn += c == '\n';
            for (char c : text) feedsOut += c == '\n';
            if (page == 65001 && feedsIn != feedsOut) std::abort();
            if (install::ParsePackageText(text, packagePage, report) != kVerdictNone) ++finals;
        }
        const std::string completeU = uninstallLines.Add(chunk);
        if (!completeU.empty()) {
            const int page = uninstallPage;
            (void)install::ParseUninstallText(uninstallDecoder.Decode(page, completeU), uninstallPage, report);
        }
    }
    const std::string rest = packageLines.TakeRest();
    if (!rest.empty()) (void)install::ParsePackageText(packageDecoder.Decode(packagePage, rest), packagePage, report);
    (void)finals;
    return 0;
}
