/*
 * Keeps a per-user registry of named byte values as files. RegistryKeyFile maps a
 * backslash-separated key path to a lower-cased file path under the config folder. LoadKey reads
 * and parses that file into a map keyed by the lower-cased value name, and both the read and the
 * write go through these two. A write loads the whole key, sets one value and rewrites every
 * record into a new text that replaces the file, so records come out sorted by lower-cased name. A
 * read or parse failure yields an empty map, so the next write to a corrupt key keeps only the
 * value it sets.
 */
#include "platform/registry_store.h"

#include <cctype>
#include <map>

#include "platform/file_system.h"
#include "platform/places.h"

namespace platform {
namespace {

constexpr const char* kMagic = "MORVIK-REGISTRY 1\n";

std::string LowerAscii(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// A key file: the magic line, then per value "<name bytes> <data bytes>\n", the name, the
// data and a line feed. Names are kept as written; lookups ignore their letter case.
using Values = std::map<std::string, std::pair<std::string, std::string>>;  // lower name -> (name, data)

bool ParseKeyFile(const std::string& text, Values& values) {
    const std::string magic = kMagic;
    // A text that is shorter than the magic line or starts differently is rejected; compare clamps
    // its range, so a short text compares unequal instead of throwing.
    if (text.compare(0, magic.size(), magic) != 0) return false;
    size_t at = magic.size();
    while (at < text.size()) {
        const size_t eol = text.find('\n', at);
        if (eol == std::string::npos) return false;
        const std::string header = text.substr(at, eol - at);
        size_t nameLen = 0, dataLen = 0;
        size_t used = 0;
        try {
            nameLen = std::stoul(header, &used);
            // The header must be a number, one space and a second number with nothing after it.
            // For "4 3", used is 1, header[1] is the space, the second number reads 3 with used2
            // 1, and 1 + 1 + 1 equals the header's length. Exceptions from stoul become a failed
            // parse.
            if (used == 0 || used >= header.size() || header[used] != ' ') return false;
            size_t used2 = 0;
            dataLen = std::stoul(header.substr(used + 1), &used2);
            if (used + 1 + used2 != header.size()) return false;
        } catch (...) {
            return false;
        }
        at = eol + 1;
        // Each length is compared with what is left of the text rather than added to the position,
        // so huge lengths cannot wrap past the bound.
        if (nameLen > text.size() - at || dataLen > text.size() - at - nameLen) return false;
        // The record's own line feed must sit exactly after name and data; the lengths, not line
        // feeds, delimit the data, so data may itself hold line feeds.
        if (at + nameLen + dataLen >= text.size() || text[at + nameLen + dataLen] != '\n') return false;
        std::string name = text.substr(at, nameLen);
        // A later record whose name differs only in letter case replaces an earlier one.
        values[LowerAscii(name)] = {name, text.substr(at + nameLen, dataLen)};
        at += nameLen + dataLen + 1;
    }
    return true;
}

Values LoadKey(const std::string& file) {
    Values values;
    const std::optional<std::string> text = ReadWholeFile(file);
    // Values parsed before a failure halfway through the file are dropped as well.
    if (!text || !ParseKeyFile(*text, values)) values.clear();
    return values;
}

}  // namespace

std::string RegistryKeyFile(const std::string& keyPath) {
    std::string file = JoinPath(ConfigHome(), "morvik-registry");
    size_t start = 0;
    // The <= visits the part after the last backslash; empty, ".", ".." and slash-holding parts
    // are skipped, so "A\\..\\B" maps to the folders a/b.
    while (start <= keyPath.size()) {
        size_t end = keyPath.find('\\', start);
        if (end == std::string::npos) end = keyPath.size();
        std::string part = LowerAscii(keyPath.substr(start, end - start));
        // Nothing in a key name may leave the store.
        if (!part.empty() && part != "." && part != ".." && part.find('/') == std::string::npos) {
            file = JoinPath(file, part);
        }
        start = end + 1;
    }
    return file + ".key";
}

std::optional<std::string> ReadRegistryValue(const std::string& keyPath, const std::string& valueName) {
    const Values values = LoadKey(RegistryKeyFile(keyPath));
    const auto it = values.find(LowerAscii(valueName));
    if (it == values.end()) return std::nullopt;
    return it->second.second;
}

bool WriteRegistryValue(const std::string& keyPath, const std::string& valueName, const std::string& bytes) {
    const std::string file = RegistryKeyFile(keyPath);
    const std::string store = JoinPath(ConfigHome(), "morvik-registry");
    // The store folder is made private before the key's own parent folders are created inside it.
    if (!EnsureDirectories(ConfigHome()) || !EnsurePrivateDirectory(store) || !EnsureDirectories(ParentPath(file))) {
        return false;
    }
    Values values = LoadKey(file);
    values[LowerAscii(valueName)] = {valueName, bytes};
    std::string text = kMagic;
    for (const auto& [lower, entry] : values) {
        // Each record is "<name length> <data length>\n", then the name, the data and a line feed:
        // the value "Path" with data "abc" becomes "4 3\nPathabc\n".
        text += std::to_string(entry.first.size()) + " " + std::to_string(entry.second.size()) + "\n";
        text += entry.first + entry.second + "\n";
    }
    return WriteFileAtomically(file, text, 0600);
}

}  // namespace platform
