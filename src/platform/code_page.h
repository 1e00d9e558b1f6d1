#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// Code pages that a child may announce.
inline constexpr int kCodePageAnsi = 0;  // the locale's character set
inline constexpr int kCodePageUtf8 = 65001;

// Converts the bytes of one chunk from a code page to UTF-8 text. A byte that does not
// start a valid sequence of the code page becomes U+FFFD and decoding goes on after it; a
// code page the system does not know passes ASCII through and replaces every other byte.
// So no line, and no verdict, is ever lost to a bad byte. Keeps the conversion open while
// the code page stays the same.
class CodePageDecoder {
public:
    CodePageDecoder();
    ~CodePageDecoder();
    CodePageDecoder(const CodePageDecoder&) = delete;
    CodePageDecoder& operator=(const CodePageDecoder&) = delete;

    std::string Decode(int codePage, std::string_view bytes);

    // The iconv name of a code page number; 0 is the locale's character set (UTF-8 when the
    // locale names plain ASCII, as the C locale does: no current system writes anything else).
    static std::string CharsetName(int codePage);

private:
    struct Conversion;
    std::unique_ptr<Conversion> conversion_;
};

}  // namespace platform
