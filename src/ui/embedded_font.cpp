// The carried font and the characters it was cut to, built from the layouts and the sources
// and placed in the executable's read-only data by the assembler. ZENTRAVO_CARRIED_FONT and
// ZENTRAVO_CARRIED_FONT_CHARS are their paths in the build tree.
#include "ui/text_font.h"

#ifndef ZENTRAVO_CARRIED_FONT
#error "ZENTRAVO_CARRIED_FONT must name the cut font"
#endif
#ifndef ZENTRAVO_CARRIED_FONT_CHARS
#error "ZENTRAVO_CARRIED_FONT_CHARS must name the characters the font was cut to"
#endif

asm(".section .rodata.zentravo_font,\"a\",@progbits\n"
    ".balign 16\n"
    ".globl zentravo_carried_font_begin\n"
    ".hidden zentravo_carried_font_begin\n"
    ".type zentravo_carried_font_begin, @object\n"
    "zentravo_carried_font_begin:\n"
    ".incbin \"" ZENTRAVO_CARRIED_FONT
    "\"\n"
    ".globl zentravo_carried_font_end\n"
    ".hidden zentravo_carried_font_end\n"
    ".type zentravo_carried_font_end, @object\n"
    "zentravo_carried_font_end:\n"
    ".globl zentravo_carried_chars_begin\n"
    ".hidden zentravo_carried_chars_begin\n"
    ".type zentravo_carried_chars_begin, @object\n"
    "zentravo_carried_chars_begin:\n"
    ".incbin \"" ZENTRAVO_CARRIED_FONT_CHARS
    "\"\n"
    ".globl zentravo_carried_chars_end\n"
    ".hidden zentravo_carried_chars_end\n"
    ".type zentravo_carried_chars_end, @object\n"
    "zentravo_carried_chars_end:\n"
    ".previous\n");

extern "C" const char zentravo_carried_font_begin[];
extern "C" const char zentravo_carried_font_end[];
extern "C" const char zentravo_carried_chars_begin[];
extern "C" const char zentravo_carried_chars_end[];

namespace ui {

toolkit::CarriedFont CarriedChineseFont() {
    toolkit::CarriedFont font;
    font.bytes = std::string_view(zentravo_carried_font_begin,
                                  static_cast<size_t>(zentravo_carried_font_end - zentravo_carried_font_begin));
    font.fileName = "wqy-microhei-subset.ttf";
    font.characters.assign(zentravo_carried_chars_begin, zentravo_carried_chars_end);
    return font;
}

}  // namespace ui
