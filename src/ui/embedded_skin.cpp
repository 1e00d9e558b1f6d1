// The skin archives, built from the layouts and the generated artwork, are placed in the
// executable's read-only data by the assembler. ZENTRAVO_SKIN_ARCHIVE and
// ZENTRAVO_SKIN_2X_ARCHIVE (the pictures' double-resolution variants) are their paths in the
// build tree.
#include "ui/skin_archive.h"

#ifndef ZENTRAVO_SKIN_ARCHIVE
#error "ZENTRAVO_SKIN_ARCHIVE must name the packed skin archive"
#endif
#ifndef ZENTRAVO_SKIN_2X_ARCHIVE
#error "ZENTRAVO_SKIN_2X_ARCHIVE must name the packed archive of double-resolution pictures"
#endif

asm(".section .rodata.zentravo_skin,\"a\",@progbits\n"
    ".balign 16\n"
    ".globl zentravo_skin_7z_begin\n"
    ".hidden zentravo_skin_7z_begin\n"
    ".type zentravo_skin_7z_begin, @object\n"
    "zentravo_skin_7z_begin:\n"
    ".incbin \"" ZENTRAVO_SKIN_ARCHIVE
    "\"\n"
    ".globl zentravo_skin_7z_end\n"
    ".hidden zentravo_skin_7z_end\n"
    ".type zentravo_skin_7z_end, @object\n"
    "zentravo_skin_7z_end:\n"
    ".balign 16\n"
    ".globl zentravo_skin_2x_7z_begin\n"
    ".hidden zentravo_skin_2x_7z_begin\n"
    ".type zentravo_skin_2x_7z_begin, @object\n"
    "zentravo_skin_2x_7z_begin:\n"
    ".incbin \"" ZENTRAVO_SKIN_2X_ARCHIVE
    "\"\n"
    ".globl zentravo_skin_2x_7z_end\n"
    ".hidden zentravo_skin_2x_7z_end\n"
    ".type zentravo_skin_2x_7z_end, @object\n"
    "zentravo_skin_2x_7z_end:\n"
    ".previous\n");

extern "C" const char zentravo_skin_7z_begin[];
extern "C" const char zentravo_skin_7z_end[];
extern "C" const char zentravo_skin_2x_7z_begin[];
extern "C" const char zentravo_skin_2x_7z_end[];

namespace ui {

std::optional<std::string_view> FindEmbeddedResource(std::string_view type, int id) {
    if (type == kSkinResourceType && id == kSkinResourceId)
        return std::string_view(zentravo_skin_7z_begin,
                                static_cast<size_t>(zentravo_skin_7z_end - zentravo_skin_7z_begin));
    if (type == kSkinResourceType && id == kSkinDoubleResolutionResourceId)
        return std::string_view(zentravo_skin_2x_7z_begin,
                                static_cast<size_t>(zentravo_skin_2x_7z_end - zentravo_skin_2x_7z_begin));
    return std::nullopt;
}

}  // namespace ui
