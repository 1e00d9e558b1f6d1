#include "platform/code_page.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <cerrno>
#include <clocale>
#include <cstring>

namespace platform {
namespace {

// iconv_open's failure value, as its interface defines it.
const iconv_t kNoConversion = reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)

// U+FFFD in UTF-8: what an undecodable byte becomes.
constexpr char kReplacement[] = "\xEF\xBF\xBD";

std::string LocaleCharset() {
    locale_t loc = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    std::string name;
    if (loc != static_cast<locale_t>(nullptr)) {
        const char* set = ::nl_langinfo_l(CODESET, loc);
        if (set) name = set;
        ::freelocale(loc);
    }
    if (name.empty() || name == "ANSI_X3.4-1968" || name == "ASCII") return "UTF-8";
    return name;
}

}  // namespace

struct CodePageDecoder::Conversion {
    iconv_t cd = kNoConversion;
    int openCodePage = -1;
    bool openFailed = false;
    ~Conversion() {
        if (cd != kNoConversion) ::iconv_close(cd);
    }
};

CodePageDecoder::CodePageDecoder() : conversion_(std::make_unique<Conversion>()) {}

CodePageDecoder::~CodePageDecoder() = default;

std::string CodePageDecoder::CharsetName(int codePage) {
    switch (codePage) {
        case kCodePageAnsi:
            return LocaleCharset();
        case kCodePageUtf8:
            return "UTF-8";
        case 936:
            return "GBK";
        case 54936:
            return "GB18030";
        case 20936:
            return "GB2312";
        case 950:
            return "BIG5";
        case 932:
            return "CP932";
        case 949:
            return "CP949";
        case 1200:
            return "UTF-16LE";
        case 1201:
            return "UTF-16BE";
        case 20127:
            return "ASCII";
        case 28591:
            return "ISO-8859-1";
        default:
            break;
    }
    if (codePage < 0) return {};
    return "CP" + std::to_string(codePage);
}

std::string CodePageDecoder::Decode(int codePage, std::string_view bytes) {
    if (bytes.empty()) return {};
    Conversion& c = *conversion_;
    if (codePage != c.openCodePage) {
        if (c.cd != kNoConversion) ::iconv_close(c.cd);
        c.cd = kNoConversion;
        c.openCodePage = codePage;
        const std::string from = CharsetName(codePage);
        if (!from.empty()) c.cd = ::iconv_open("UTF-8", from.c_str());
        c.openFailed = c.cd == kNoConversion;
    }
    const iconv_t cd = c.cd;
    std::string out;
    if (c.openFailed) {
        // A page the system does not know still lets the protocol's keys through: they are
        // plain ASCII, so the verdict survives an unknown announcement.
        out.reserve(bytes.size());
        for (const char c : bytes) {
            if (static_cast<unsigned char>(c) < 0x80) out += c;
            else out += kReplacement;
        }
        return out;
    }
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);  // fresh shift state
    out.assign(bytes.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char* dst = out.data();
    size_t outLeft = out.size();
    auto makeRoom = [&](size_t need) {
        if (outLeft >= need) return;
        const size_t used = out.size() - outLeft;
        out.resize(out.size() * 2 + need);
        dst = out.data() + used;
        outLeft = out.size() - used;
    };
    while (inLeft > 0) {
        const size_t r = ::iconv(cd, &in, &inLeft, &dst, &outLeft);
        if (r != static_cast<size_t>(-1)) continue;
        if (errno == E2BIG) {
            makeRoom(out.size());
            continue;
        }
        // An invalid sequence, or one cut off at the end of the chunk: one replacement
        // character for its first byte, and decoding goes on after it. Dropping the chunk
        // would drop whatever verdict it carries.
        makeRoom(sizeof kReplacement);
        std::memcpy(dst, kReplacement, sizeof kReplacement - 1);
        dst += sizeof kReplacement - 1;
        outLeft -= sizeof kReplacement - 1;
        ++in;
        --inLeft;
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Flush whatever a stateful page still holds back.
    makeRoom(16);
    ::iconv(cd, nullptr, nullptr, &dst, &outLeft);
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace platform
