// The skin archives, built from the layouts and the generated artwork, are placed in the
// executable's read-only data by the assembler. ZENTRAVO_SKIN_ARCHIVE and
// ZENTRAVO_SKIN_2X_ARCHIVE (the pictures' double-resolution variants) are their paths in the
// build tree.
#include "base/embedded_file.h"
#include "ui/skin_archive.h"

#ifndef ZENTRAVO_SKIN_ARCHIVE
#error "ZENTRAVO_SKIN_ARCHIVE must name the packed skin archive"
#endif
#ifndef ZENTRAVO_SKIN_2X_ARCHIVE
#error "ZENTRAVO_SKIN_2X_ARCHIVE must name the packed archive of double-resolution pictures"
#endif

ZENTRAVO_EMBED_FILE(zentravo_skin_7z, ZENTRAVO_SKIN_ARCHIVE);
ZENTRAVO_EMBED_FILE(zentravo_skin_2x_7z, ZENTRAVO_SKIN_2X_ARCHIVE);

namespace ui {

std::optional<std::string_view> FindEmbeddedResource(std::string_view type, int id) {
    if (type == kSkinResourceType && id == kSkinResourceId)
        return base::EmbeddedBytes(zentravo_skin_7z_begin, zentravo_skin_7z_end);
    if (type == kSkinResourceType && id == kSkinDoubleResolutionResourceId)
        return base::EmbeddedBytes(zentravo_skin_2x_7z_begin, zentravo_skin_2x_7z_end);
    return std::nullopt;
}

}  // namespace ui
