#include "toolkit/font_coverage.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <strings.h>

#include <memory>

#include "toolkit/painter.h"

namespace toolkit {
namespace {

struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct FontSetDeleter {
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};

// The painter's family list as fontconfig ranks it for Chinese text.
std::unique_ptr<FcPattern, PatternDeleter> ChinesePattern(FcConfig* config) {
    std::unique_ptr<FcPattern, PatternDeleter> pattern(FcPatternCreate());
    const std::string families = FontFamilyList("");
    size_t start = 0;
    while (start <= families.size()) {
        size_t end = families.find(',', start);
        if (end == std::string::npos) end = families.size();
        const std::string family = families.substr(start, end - start);
        if (!family.empty())
            FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        start = end + 1;
    }
    FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>("zh-cn"));
    FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    return pattern;
}

// The painter draws through HarfBuzz, which shapes only SFNT fonts: a bitmap or Type 1 font
// that has a character still leaves it a box.
bool PainterCanDraw(FcPattern* font) {
    FcChar8* format = nullptr;
    if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch) return false;
    const char* name = reinterpret_cast<const char*>(format);
    return strcasecmp(name, "TrueType") == 0 || strcasecmp(name, "CFF") == 0;
}

std::string Describe(FcPattern* font) {
    FcChar8* family = nullptr;
    FcChar8* file = nullptr;
    FcPatternGetString(font, FC_FAMILY, 0, &family);
    FcPatternGetString(font, FC_FILE, 0, &file);
    return std::string(family ? reinterpret_cast<const char*>(family) : "?") + " (" +
           (file ? reinterpret_cast<const char*>(file) : "?") + ")";
}

}  // namespace

FontCoverage InstalledFontCoverage(const std::string& text) {
    FontCoverage coverage;
    FcConfig* config = FcConfigGetCurrent();
    auto pattern = ChinesePattern(config);
    FcResult result = FcResultNoMatch;
    // Untrimmed: trimming drops a font whose characters an earlier one has, and that earlier one
    // may be a font the painter cannot draw.
    std::unique_ptr<FcFontSet, FontSetDeleter> sorted(FcFontSort(config, pattern.get(), FcFalse, nullptr, &result));
    std::vector<FcCharSet*> charsets;
    std::vector<FcPattern*> fonts;
    for (int i = 0; sorted && i < sorted->nfont; ++i) {
        FcCharSet* charset = nullptr;
        if (!PainterCanDraw(sorted->fonts[i]) ||
            FcPatternGetCharSet(sorted->fonts[i], FC_CHARSET, 0, &charset) != FcResultMatch) {
            continue;
        }
        fonts.push_back(sorted->fonts[i]);
        charsets.push_back(charset);
    }
    std::vector<bool> used(fonts.size(), false);
    const auto* bytes = reinterpret_cast<const FcChar8*>(text.data());
    int left = static_cast<int>(text.size());
    while (left > 0) {
        FcChar32 character = 0;
        const int length = FcUtf8ToUcs4(bytes, &character, left);
        if (length <= 0) break;
        size_t i = 0;
        while (i < fonts.size() && !FcCharSetHasChar(charsets[i], character)) ++i;
        if (i < fonts.size()) {
            used[i] = true;
        } else {
            coverage.missing.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
        }
        bytes += length;
        left -= length;
    }
    for (size_t i = 0; i < fonts.size(); ++i) {
        if (used[i]) coverage.fonts.push_back(Describe(fonts[i]));
    }
    return coverage;
}

bool AddApplicationFont(const std::string& file) {
    if (!FcConfigAppFontAddFile(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(file.c_str()))) return false;
    // The font map keeps the fonts it has looked up so far, without the new one.
    PangoFontMap* map = pango_cairo_font_map_get_default();
    if (PANGO_IS_FC_FONT_MAP(map)) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
    return true;
}

}  // namespace toolkit
