#include "platform/profile_ini.h"

#include <climits>
#include <optional>
#include <vector>

#include "platform/file_system.h"
#include "platform/text.h"

namespace platform {
namespace {


std::vector<std::string_view> SplitLines(std::string_view content) {
    if (content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string_view::npos) end = content.size();
        std::string_view line = content.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The section name when the line is a header.
std::optional<std::string_view> SectionOf(std::string_view line) {
    line = Trim(line);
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
        if (!Trim(lines[i]).empty()) loc.sectionEnd = i + 1;
        if (loc.keyLine) continue;
        if (auto entry = EntryOf(lines[i]); entry && EqualsIgnoreCase(entry->key, key)) loc.keyLine = i;
    }
    return loc;
}

}  // namespace

std::string ReadProfileString(const std::string& path, std::string_view section, std::string_view key,
                              std::string_view defaultValue, size_t bufferChars) {
    const size_t limit = bufferChars == 0 ? 0 : bufferChars - 1;
    auto content = ReadWholeFile(path);
    if (content) {
        const auto lines = SplitLines(*content);
        const Location loc = Find(lines, section, key);
        if (loc.keyLine) return CutToChars(EntryOf(lines[*loc.keyLine])->value, limit);
    }
    return CutToChars(defaultValue, limit);
}

int ReadProfileInt(const std::string& path, std::string_view section, std::string_view key, int defaultValue) {
    auto content = ReadWholeFile(path);
    if (!content) return defaultValue;
    const auto lines = SplitLines(*content);
    const Location loc = Find(lines, section, key);
    if (!loc.keyLine) return defaultValue;
    std::string_view value = EntryOf(lines[*loc.keyLine])->value;
    size_t i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
    long long number = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        number = number * 10 + (value[i] - '0');
        if (number > static_cast<long long>(UINT_MAX)) number = static_cast<long long>(UINT_MAX);
    }
    // The value is kept as its low 32 bits, as the system's integer reader does.
    return static_cast<int>(static_cast<unsigned int>(negative ? -number : number));
}

bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value) {
    std::string original;
    if (PathExists(path)) {
        auto content = ReadWholeFile(path);
        if (!content) return false;  // never replace a file we could not read
        original = std::move(*content);
    }
    const std::string eol = original.find("\r\n") != std::string::npos || original.empty() ? "\r\n" : "\n";
    const auto lines = SplitLines(original);
    const Location loc = Find(lines, section, key);
    const std::string entry = std::string(key) + "=" + std::string(value);

    std::vector<std::string> out(lines.begin(), lines.end());
    if (loc.keyLine) {
        out[*loc.keyLine] = entry;
    } else if (loc.sectionLine) {
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(loc.sectionEnd), entry);
    } else {
        out.push_back("[" + std::string(section) + "]");
        out.push_back(entry);
    }
    std::string text;
    if (original.substr(0, 3) == "\xEF\xBB\xBF") text = "\xEF\xBB\xBF";
    for (const auto& line : out) text += line + eol;
    return WriteFileAtomically(path, text);
}

}  // namespace platform
