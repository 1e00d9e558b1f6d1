/*
 * Reads and writes INI-style settings files made of [section] headers and key=value lines. Reading
 * runs ReadProfileBytes, which loads a bounded regular file, then ToUtf8, which converts UTF-16 to
 * UTF-8, then SplitLines and Find. Find locates the first matching section and the first matching
 * key in it, both compared without regard to case. Writing reads and converts the same way and
 * applies WithKey to the text once per entry. It saves the result in the file's original encoding
 * through WriteFileAtomically, or, when the text is unchanged, only narrows the file's mode.
 */
#include "platform/profile_ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/file_system.h"
#include "platform/own_files.h"
#include "platform/text.h"

namespace platform {
namespace {

// Byte-order marks and how the file's text is stored.
enum class ProfileEncoding : int { kUtf8 = 0, kUtf16Le = 1, kUtf16Be = 2 };

// Reads the file only when it is a regular file of at most kMaxProfileBytes: the settings
// are read during start-up, where a FIFO or a device at the file's name would block or
// never end. Opening does not wait for a FIFO's writer.
std::optional<std::string> ReadProfileBytes(const std::string& path) {
    // fstat on the opened descriptor, not on the path, decides the kind and size, so the checks
    // and the read concern the same file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> content;
    // A file that is not regular, or larger than kMaxProfileBytes, gives nothing, as does a read
    // error.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxProfileBytes) {
        std::string data;
        char buffer[16384];
        bool ok = true;
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) ok = false;
            if (n <= 0) break;
            data.append(buffer, static_cast<size_t>(n));
            // A file that passed the size check but grows past the limit is refused whole rather
            // than cut short.
            if (data.size() > static_cast<size_t>(kMaxProfileBytes)) {  // grew while being read
                ok = false;
                break;
            }
        }
        // A failed or oversized read leaves content empty, so callers never receive part of a
        // file.
        if (ok) content = std::move(data);
    }
    ::close(fd);
    return content;
}

// Encodes one code point in one to four bytes. For example, U+00E9 takes the two-byte branch:
// 0xC0|(0xE9>>6) = 0xC3 and 0x80|(0xE9&0x3F) = 0xA9.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Only the two UTF-16 marks are recognised here. A UTF-8 mark stays in the text, and SplitLines
// removes it.
ProfileEncoding EncodingOf(std::string_view raw) {
    if (raw.size() >= 2 && raw[0] == '\xFF' && raw[1] == '\xFE') return ProfileEncoding::kUtf16Le;
    if (raw.size() >= 2 && raw[0] == '\xFE' && raw[1] == '\xFF') return ProfileEncoding::kUtf16Be;
    return ProfileEncoding::kUtf8;
}

// The file's text as UTF-8. A UTF-16 file (the system's editors write them, marked by a
// byte-order mark) is converted; an unpaired surrogate becomes U+FFFD.
std::string ToUtf8(std::string_view raw, ProfileEncoding encoding) {
    if (encoding == ProfileEncoding::kUtf8) return std::string(raw);
    const bool little = encoding == ProfileEncoding::kUtf16Le;
    // unit reads the 16-bit value at a byte offset, in the file's byte order. The callers keep
    // at+1 inside raw.
    auto unit = [&](size_t at) -> uint32_t {
        const auto lo = static_cast<unsigned char>(raw[at + (little ? 0 : 1)]);
        const auto hi = static_cast<unsigned char>(raw[at + (little ? 1 : 0)]);
        return static_cast<uint32_t>(hi) << 8 | lo;
    };
    std::string out;
    out.reserve(raw.size());
    // The loop starts at 2 to skip the mark, and a trailing odd byte is dropped.
    for (size_t i = 2; i + 1 < raw.size(); i += 2) {
        uint32_t cp = unit(i);
        // A high surrogate is joined with a following low one. D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < raw.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

// UTF-8 text back into the file's encoding, byte-order mark included.
std::string FromUtf8(std::string_view text, ProfileEncoding encoding) {
    if (encoding == ProfileEncoding::kUtf8) return std::string(text);
    const bool little = encoding == ProfileEncoding::kUtf16Le;
    std::string out;
    auto put = [&](uint32_t u) {
        const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
        out += little ? lo : hi;
        out += little ? hi : lo;
    };
    // The mark is written in the chosen byte order, so EncodingOf recognises the file on the next
    // read.
    put(0xFEFF);
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A byte that starts no sequence, or a sequence cut off by the end of the text, becomes
        // U+FFFD and consumes one byte.
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < text.size()) {
            cp = (c & 0x1Fu) << 6 | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
            len = 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < text.size()) {
            cp = (c & 0x0Fu) << 12 | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6 |
                 (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
            len = 3;
        } else if ((c & 0xF8) == 0xF0 && i + 3 < text.size()) {
            cp = (c & 0x07u) << 18 | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 12 |
                 (static_cast<unsigned char>(text[i + 2]) & 0x3Fu) << 6 |
                 (static_cast<unsigned char>(text[i + 3]) & 0x3Fu);
            len = 4;
        }
        i += len;
        // Code points above 0xFFFF are split into a surrogate pair, the reverse of ToUtf8's join:
        // 0x1F600 gives D83D, then DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(0xD800 + (cp >> 10));
            put(0xDC00 + (cp & 0x3FF));
        } else {
            put(cp);
        }
    }
    return out;
}

std::optional<std::string> ReadProfileText(const std::string& path) {
    auto raw = ReadProfileBytes(path);
    if (!raw) return std::nullopt;
    return ToUtf8(*raw, EncodingOf(*raw));
}

std::vector<std::string_view> SplitLines(std::string_view content) {
    // A leading UTF-8 mark is dropped so it does not become part of the first line's text. WithKey
    // puts it back on writing.
    if (content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string_view::npos) end = content.size();
        std::string_view line = content.substr(start, end - start);
        // The trailing carriage return is cut, so CRLF and LF files give the same lines. A final
        // newline produces no empty last line.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The section name when the line is a header.
std::optional<std::string_view> SectionOf(std::string_view line) {
    line = Trim(line);
    // A header is any trimmed line that starts with '['. When ']' is missing, the rest of the line
    // is taken as the name, so "[ Main " gives "Main".
    if (line.empty() || line.front() != '[') return std::nullopt;
    line.remove_prefix(1);
    const size_t close = line.find(']');
    if (close != std::string_view::npos) line = line.substr(0, close);
    return Trim(line);
}

struct Entry {
    std::string_view key;
    std::string_view value;
};

std::optional<Entry> EntryOf(std::string_view line) {
    std::string_view trimmed = Trim(line);
    // Lines starting with ';' are comments. A line such as "=x" still counts as an entry, with an
    // empty key.
    if (trimmed.empty() || trimmed.front() == ';') return std::nullopt;
    const size_t eq = trimmed.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    Entry e{Trim(trimmed.substr(0, eq)), Trim(trimmed.substr(eq + 1))};
    if (e.value.size() >= 2 && (e.value.front() == '"' || e.value.front() == '\'') &&
        e.value.back() == e.value.front()) {
        e.value = e.value.substr(1, e.value.size() - 2);
    }
    return e;
}

struct Location {
    std::optional<size_t> sectionLine;  // header of the first matching section
    std::optional<size_t> keyLine;      // first matching key inside it
    size_t sectionEnd = 0;              // one past the last non-blank line of the section
};

// Only the first section with the given name counts. Once inside it, the scan stops at the next
// header, so a later section with the same name is never searched. The first matching key wins
// over later duplicates.
Location Find(const std::vector<std::string_view>& lines, std::string_view section, std::string_view key) {
    Location loc;
    bool inside = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (auto name = SectionOf(lines[i])) {
            if (inside) break;  // the first matching section ends here
            if (EqualsIgnoreCase(*name, section)) {
                inside = true;
                loc.sectionLine = i;
                loc.sectionEnd = i + 1;
            }
            continue;
        }
        if (!inside) continue;
        // sectionEnd trails the last non-blank line, so a new key goes before the blank lines
        // between sections. In "[A]\nx=1\n\n[B]", sectionEnd is 2, and the key is inserted ahead
        // of the blank line.
        if (!Trim(lines[i]).empty()) loc.sectionEnd = i + 1;
        if (loc.keyLine) continue;
        if (auto entry = EntryOf(lines[i]); entry && EqualsIgnoreCase(entry->key, key)) loc.keyLine = i;
    }
    return loc;
}

}  // namespace

std::string ReadProfileString(const std::string& path, std::string_view section, std::string_view key,
                              std::string_view defaultValue, size_t bufferChars) {
    // bufferChars counts room for a terminator, so 0 and 1 both allow no characters and 10 allows
    // 9. The same limit is passed to CutToChars for a found value and for the default.
    const size_t limit = bufferChars == 0 ? 0 : bufferChars - 1;
    auto content = ReadProfileText(path);
    if (content) {
        const auto lines = SplitLines(*content);
        const Location loc = Find(lines, section, key);
        // Find set keyLine only where EntryOf returned an entry, so EntryOf returns one again for
        // that line.
        if (loc.keyLine) return CutToChars(EntryOf(lines[*loc.keyLine])->value, limit);
    }
    return CutToChars(defaultValue, limit);
}

int ReadProfileInt(const std::string& path, std::string_view section, std::string_view key, int defaultValue) {
    auto content = ReadProfileText(path);
    if (!content) return defaultValue;
    const auto lines = SplitLines(*content);
    const Location loc = Find(lines, section, key);
    if (!loc.keyLine) return defaultValue;
    std::string_view value = EntryOf(lines[*loc.keyLine])->value;
    size_t i = 0;
    bool negative = false;
    // One sign is accepted, and digits are read up to the first non-digit: "12abc" gives 12, and
    // "abc" gives 0.
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
    long long number = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        number = number * 10 + (value[i] - '0');
        // Capping at UINT_MAX keeps the long long from overflowing. Through the 32-bit conversion
        // below, both "4294967295" and "-1" read as -1.
        if (number > static_cast<long long>(UINT_MAX)) number = static_cast<long long>(UINT_MAX);
    }
    // The value is kept as its low 32 bits, as the system's integer reader does.
    return static_cast<int>(static_cast<unsigned int>(negative ? -number : number));
}

namespace {

// The profile's text with one key set, every other line kept as it was.
std::string WithKey(const std::string& original, std::string_view section, std::string_view key,
                    std::string_view value) {
    // The line ending follows the file: CRLF when any CRLF appears or the text is empty, else LF.
    // Every line, the last included, is written with it.
    const std::string eol = original.find("\r\n") != std::string::npos || original.empty() ? "\r\n" : "\n";
    const auto lines = SplitLines(original);
    const Location loc = Find(lines, section, key);
    const std::string entry = std::string(key) + "=" + std::string(value);

    // The views are copied into owned strings so that lines can be replaced and inserted.
    std::vector<std::string> out(lines.begin(), lines.end());
    if (loc.keyLine) {
        // An existing key line is replaced whole, so its spacing and quotes are not kept. All
        // other lines stay as they were.
        out[*loc.keyLine] = entry;
    } else if (loc.sectionLine) {
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(loc.sectionEnd), entry);
    } else {
        // With no matching section, a new one is appended at the end, followed by the key.
        out.push_back("[" + std::string(section) + "]");
        out.push_back(entry);
    }
    std::string text;
    // The mark that SplitLines removed is restored, so the file keeps its form.
    if (original.substr(0, 3) == "\xEF\xBB\xBF") text = "\xEF\xBB\xBF";
    for (const auto& line : out) text += line + eol;
    return text;
}

}  // namespace

bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value) {
    // A single key goes through the same path as several, so both share the read, the comparison
    // and the atomic write.
    return WriteProfileStrings(path, section, {{std::string(key), std::string(value)}});
}

bool WriteProfileStrings(const std::string& path, std::string_view section,
                         const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string original;
    ProfileEncoding encoding = ProfileEncoding::kUtf8;
    // A missing file starts as empty UTF-8 text and is created on write.
    const bool existed = PathExists(path);
    if (existed) {
        auto raw = ReadProfileBytes(path);
        if (!raw) return false;  // never replace a file we could not read
        encoding = EncodingOf(*raw);
        original = ToUtf8(*raw, encoding);
    }
    std::string text = original;
    // Each entry is applied to the text the previous one produced. A key repeated in entries ends
    // with its last value, and a missing section is created by the first entry and reused by the
    // rest.
    for (const auto& [key, value] : entries) text = WithKey(text, section, key, value);
    // Every write is flushed to disk; a write that changes nothing is not made at all.
    // Settings and records are the user's own: no one else reads them (a file an older
    // version made wider is narrowed even when its text stays).
    if (existed && text == original) return NarrowOwnFileMode(path, 0600);
    // The text is written back in the encoding it was read in, so a UTF-16 file stays UTF-16 with
    // its mark.
    return WriteFileAtomically(path, FromUtf8(text, encoding), 0600);
}

}  // namespace platform
