#pragma once
// A font the program carries for its own texts, used only where the desktop has no font that
// draws them: the desktop's own fonts look as the user expects, and most desktops have one.
#include <string>
#include <string_view>

#include "toolkit/font_coverage.h"

namespace toolkit {

struct CarriedFont {
    std::string_view bytes;  // the font file
    std::string fileName;    // "name.ttf": the file written for it is "name-<digest>.ttf"
    std::string characters;  // UTF-8: every character the program draws, all of them in the font
};

enum class TextFontSource {
    kDesktop,  // the desktop's fonts draw every character
    kCarried,  // the carried font was added for this process
    kMissing,  // neither: some characters show as boxes
};

struct TextFontChoice {
    TextFontSource source = TextFontSource::kMissing;
    std::string file;       // the carried font's file when it was written or found
    FontCoverage coverage;  // how the characters are drawn now
};

// Called once, before the first text is laid out. Keeps the desktop's fonts when they draw
// every character of the carried font; otherwise places the carried font in `folder` and adds
// it for this process, so the painter finds it by its family name. Logs one line saying which
// fonts draw the texts. A folder that cannot be written is logged, and the window still opens
// with what the desktop has.
TextFontChoice PrepareTextFont(const CarriedFont& font, const std::string& folder);

// The carried font's file in `folder`, which is made when missing (with the folders above it)
// and kept to the user alone (mode 0700, the user's own, no link). A file left there by an
// earlier run is used when it holds exactly the font's bytes; otherwise the bytes are written
// under a temporary name and renamed into place, so that no run ever reads half a font. Empty
// when the folder or the file cannot be made.
std::string PlaceCarriedFont(const CarriedFont& font, const std::string& folder);

}  // namespace toolkit
