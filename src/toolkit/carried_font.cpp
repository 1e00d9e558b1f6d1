/*
 * Decides once, at startup, which fonts draw the program's texts. PrepareTextFont asks the
 * installed fonts' coverage of every character the program draws and keeps the desktop's fonts
 * when that coverage is complete. Otherwise PlaceCarriedFont writes the carried font into the
 * private folder under a name derived from its bytes, AddApplicationFont adds it for this process,
 * and coverage is measured again. The helpers in the anonymous namespace only build that file name
 * and the single log line.
 */
#include "toolkit/carried_font.h"

#include <glib.h>

#include "base/debug_log.h"
#include "platform/file_system.h"

namespace toolkit {
namespace {

// "name.ttf" -> "name-<first 16 hex digits of the bytes' SHA-256>.ttf". Each build of the
// font gets a file of its own, so that two versions of the program never replace the file the
// other has open.
std::string DigestFileName(const CarriedFont& font) {
    // The checksum comes back as a hex string that glib allocates, so it is freed once its first
    // 16 digits are copied.
    gchar* digest = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(font.bytes.data()),
                                                font.bytes.size());
    const std::string tag(digest, 16);
    g_free(digest);
    const size_t dot = font.fileName.rfind('.');
    // rfind takes the last dot: "a.b.ttf" becomes "a.b-<tag>.ttf", and a name with no dot, such as
    // "font", becomes "font-<tag>".
    if (dot == std::string::npos) return font.fileName + "-" + tag;
    return font.fileName.substr(0, dot) + "-" + tag + font.fileName.substr(dot);
}

std::string Listed(const FontCoverage& coverage) {
    if (coverage.fonts.empty()) return "no font";
    std::string list;
    // Comma-joined: fonts {"A","B"} give "A, B".
    for (const std::string& font : coverage.fonts) list += (list.empty() ? "" : ", ") + font;
    return list;
}

// "233 characters (《》一下不个中为...)": how many, and the first few of them.
std::string Sample(const std::string& characters) {
    constexpr long kShown = 8;
    // Counts characters, not bytes, so each multi-byte UTF-8 character counts once; 1 gives the
    // singular "1 character (x)".
    const long count = g_utf8_strlen(characters.c_str(), static_cast<gssize>(characters.size()));
    std::string text = std::to_string(count) + (count == 1 ? " character (" : " characters (");
    if (count <= kShown) return text + characters + ")";
    // With 10 characters, end points just past the 8th character, so the cut never splits a
    // multi-byte sequence.
    const char* end = g_utf8_offset_to_pointer(characters.c_str(), kShown);
    return text + std::string(characters.c_str(), end) + "...)";
}

}  // namespace

std::string PlaceCarriedFont(const CarriedFont& font, const std::string& folder) {
    if (!platform::EnsureDirectories(platform::ParentPath(folder)) || !platform::EnsurePrivateDirectory(folder)) {
        return {};
    }
    std::string file = platform::JoinPath(folder, DigestFileName(font));
    // A file left by an earlier run is kept only when its bytes match exactly; a short or
    // different file is written again.
    if (const auto existing = platform::ReadWholeFile(file); existing && *existing == font.bytes) return file;
    // The string_view is copied into a string for the write; the file is readable by the user
    // alone.
    if (!platform::WriteFileAtomically(file, std::string(font.bytes), 0600)) return {};
    return file;
}

TextFontChoice PrepareTextFont(const CarriedFont& font, const std::string& folder) {
    TextFontChoice choice;
    choice.coverage = InstalledFontCoverage(font.characters);
    if (choice.coverage.Complete()) {
        choice.source = TextFontSource::kDesktop;
        MV_LOG("texts drawn with the desktop's fonts: %s\r\n", Listed(choice.coverage).c_str());
        return choice;
    }
    const std::string missing = Sample(choice.coverage.missing);
    choice.file = PlaceCarriedFont(font, folder);
    if (choice.file.empty()) {
        MV_LOG("no installed font has %s, and the carried font cannot be written to %s: they show as boxes\r\n",
               missing.c_str(), folder.c_str());
        return choice;
    }
    if (!AddApplicationFont(choice.file)) {
        MV_LOG("no installed font has %s, and fontconfig takes no font from %s: they show as boxes\r\n",
               missing.c_str(), choice.file.c_str());
        return choice;
    }
    // Coverage is measured again after the font is added, because adding it does not by itself
    // prove every character is now drawn; an incomplete result is reported as kMissing.
    choice.coverage = InstalledFontCoverage(font.characters);
    choice.source = choice.coverage.Complete() ? TextFontSource::kCarried : TextFontSource::kMissing;
    MV_LOG("texts drawn with the carried font %s, as no installed font has %s: %s\r\n", choice.file.c_str(),
           missing.c_str(), Listed(choice.coverage).c_str());
    return choice;
}

}  // namespace toolkit
