#pragma once
// Which installed fonts draw a text, asked of fontconfig directly: cheap enough to ask before
// the first text is laid out, and without laying anything out.
#include <string>
#include <vector>

namespace toolkit {

// How the installed fonts cover a text when it falls back as the painter's texts do: through
// the fonts fontconfig ranks for the painter's family list in Chinese, each character drawn
// by the first of them that has it. Only fonts the painter can draw (TrueType and CFF outlines)
// count.
struct FontCoverage {
    std::vector<std::string> fonts;  // "family (file)" of each font that draws a character, by rank
    std::string missing;             // the characters (UTF-8) that no font has: drawn as boxes
    bool Complete() const { return missing.empty(); }
};
FontCoverage InstalledFontCoverage(const std::string& text);

// Adds a font file to fontconfig's application fonts of the current configuration, for this
// process alone, and has the painter look its fonts up afresh. False when fontconfig finds no
// font in the file.
bool AddApplicationFont(const std::string& file);

}  // namespace toolkit
