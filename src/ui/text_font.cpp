/*
 * Puts the carried font's folder under the user cache and hands both to the toolkit's font choice.
 */
#include "ui/text_font.h"

#include "platform/file_system.h"
#include "platform/places.h"

namespace ui {

std::string CarriedFontFolder() { return platform::JoinPath(platform::CacheHome(), "zentravo/fonts"); }

toolkit::TextFontChoice PrepareTextFont() {
    return toolkit::PrepareTextFont(CarriedChineseFont(), CarriedFontFolder());
}

}  // namespace ui
