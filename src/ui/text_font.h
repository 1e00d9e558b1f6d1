#pragma once
// The installer's texts are Chinese. Where the desktop has no font for them, the program draws
// them with a font it carries: WenQuanYi Micro Hei cut to the characters of its texts.
#include <string>

#include "toolkit/carried_font.h"

namespace ui {

// The font built into the program, and the characters it was cut to (printable ASCII and every
// other character of the skin's layouts and of the program's string literals).
toolkit::CarriedFont CarriedChineseFont();

// Where the carried font is written when it is needed: $XDG_CACHE_HOME/zentravo/fonts, or
// ~/.cache/zentravo/fonts.
std::string CarriedFontFolder();

// Before the first text of a window or a preview is laid out: the desktop's own fonts when
// they draw every character of the texts, else the carried font (toolkit::PrepareTextFont).
toolkit::TextFontChoice PrepareTextFont();

}  // namespace ui
