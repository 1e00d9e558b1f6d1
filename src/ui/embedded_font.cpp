// The carried font and the characters it was cut to, built from the layouts and the sources
// and placed in the executable's read-only data by the assembler. ZENTRAVO_CARRIED_FONT and
// ZENTRAVO_CARRIED_FONT_CHARS are their paths in the build tree.
#include "base/embedded_file.h"
#include "ui/text_font.h"

#ifndef ZENTRAVO_CARRIED_FONT
#error "ZENTRAVO_CARRIED_FONT must name the cut font"
#endif
#ifndef ZENTRAVO_CARRIED_FONT_CHARS
#error "ZENTRAVO_CARRIED_FONT_CHARS must name the characters the font was cut to"
#endif

ZENTRAVO_EMBED_FILE(zentravo_carried_font, ZENTRAVO_CARRIED_FONT);
ZENTRAVO_EMBED_FILE(zentravo_carried_chars, ZENTRAVO_CARRIED_FONT_CHARS);

namespace ui {

toolkit::CarriedFont CarriedChineseFont() {
    toolkit::CarriedFont font;
    font.bytes = base::EmbeddedBytes(zentravo_carried_font_begin, zentravo_carried_font_end);
    font.fileName = "wqy-microhei-subset.ttf";
    font.characters.assign(zentravo_carried_chars_begin, zentravo_carried_chars_end);
    return font;
}

}  // namespace ui
