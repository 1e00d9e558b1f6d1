// The Chinese texts on desktops with and without a Chinese font. The skin preview program
// prepares its fonts at start-up as the installer does; each run here gets a fontconfig
// configuration of the test's own (FONTCONFIG_FILE) and a cache folder of its own.
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"
#include "ui/skin_preview.h"
#include "ui/text_font.h"
#include "ui_test_support.h"

namespace {

namespace fs = std::filesystem;

// A fontconfig configuration that lists these folders and nothing else.
std::string WriteFontConfig(const testsupport::TempDir& temp, const std::string& name,
                            const std::vector<std::string>& folders) {
    std::string xml =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n";
    for (const std::string& folder : folders) xml += "  <dir>" + folder + "</dir>\n";
    xml += "  <cachedir>" + (temp / "fontconfig-cache") + "</cachedir>\n</fontconfig>\n";
    const std::string path = temp / (name + ".conf");
    testsupport::WriteFile(path, xml);
    return path;
}

struct PreviewRun {
    int status = -1;
    std::string log;
    std::string pages;  // the folder of the pictures
};

// Every page and dialog drawn by the preview program.
PreviewRun RunPreview(const testsupport::TempDir& temp, const std::string& name, const std::string& fontConfig,
                      const std::string& cacheHome) {
    testsupport::ScopedEnv env{{"FONTCONFIG_FILE", fontConfig}, {"XDG_CACHE_HOME", cacheHome}};
    PreviewRun run;
    run.pages = temp / name;
    const std::string log = temp / (name + ".log");
    const std::string command =
        std::string(SKIN_PREVIEW_PROGRAM) + " --all '" + run.pages + "' >/dev/null 2>'" + log + "'";
    run.status = std::system(command.c_str());
    run.log = testsupport::ReadFile(log);
    return run;
}

// How many pixels of two pictures of the same size differ by more than a quarter of a channel's
// range; -1 when a picture cannot be read or the sizes differ.
long DifferingPixels(const std::string& a, const std::string& b) {
    cairo_surface_t* x = cairo_image_surface_create_from_png(a.c_str());
    cairo_surface_t* y = cairo_image_surface_create_from_png(b.c_str());
    long differing = -1;
    if (cairo_surface_status(x) == CAIRO_STATUS_SUCCESS && cairo_surface_status(y) == CAIRO_STATUS_SUCCESS &&
        cairo_image_surface_get_width(x) == cairo_image_surface_get_width(y) &&
        cairo_image_surface_get_height(x) == cairo_image_surface_get_height(y)) {
        differing = 0;
        for (int row = 0; row < cairo_image_surface_get_height(x); ++row) {
            for (int col = 0; col < cairo_image_surface_get_width(x); ++col) {
                if (uitest::ColourDistance(uitest::PixelAt(x, col, row), uitest::PixelAt(y, col, row)) > 64)
                    ++differing;
            }
        }
    }
    cairo_surface_destroy(x);
    cairo_surface_destroy(y);
    return differing;
}

long PixelCount(const std::string& png) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    const long count = static_cast<long>(cairo_image_surface_get_width(s)) * cairo_image_surface_get_height(s);
    cairo_surface_destroy(s);
    return count;
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ignored)) {
        if (entry.is_regular_file()) files.push_back(entry.path().string());
    }
    return files;
}

class TextFontTest : public ::testing::Test {
protected:
    std::string LatinOnly() { return WriteFontConfig(temp, "latin-only", {LATIN_FONT_DIR}); }
    std::string WithChinese() { return WriteFontConfig(temp, "with-chinese", {LATIN_FONT_DIR, CJK_FONT_DIR}); }

    testsupport::TempDir temp;
};

TEST_F(TextFontTest, TheDesktopsChineseFontIsPreferredToTheCarriedOne) {
    const PreviewRun run = RunPreview(temp, "desktop", WithChinese(), temp / "cache");
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_NE(run.log.find("texts drawn with the desktop's fonts: WenQuanYi Micro Hei (" CJK_FONT_DIR),
              std::string::npos)
        << run.log;
    // The carried font is neither written nor added.
    EXPECT_FALSE(fs::exists(temp / "cache")) << run.log;
}

// Against the pages drawn with the whole WenQuanYi Micro Hei installed: a desktop with DejaVu
// alone draws them alike with the carried font, and with boxes where the font cannot be written.
TEST_F(TextFontTest, OnADesktopWithoutAChineseFontTheCarriedFontDrawsThePagesAsTheWholeFontDoes) {
    const PreviewRun reference = RunPreview(temp, "reference", WithChinese(), temp / "reference-cache");
    ASSERT_EQ(reference.status, 0) << reference.log;
    testsupport::WriteFile(temp / "not-a-folder", "a file where the cache folder would go");
    struct Case {
        const char* desktop;
        std::string cacheHome;
        bool alike;
        std::string logged;
    } cases[] = {
        {"carried", temp / "cache", true, "texts drawn with the carried font " + (temp / "cache/zentravo/fonts/")},
        {"boxes", temp / "not-a-folder/cache", false, "the carried font cannot be written to"},
    };
    for (const Case& c : cases) {
        const PreviewRun run = RunPreview(temp, c.desktop, LatinOnly(), c.cacheHome);
        ASSERT_EQ(run.status, 0) << c.desktop << "\n" << run.log;
        EXPECT_NE(run.log.find(c.logged), std::string::npos) << c.desktop << "\n" << run.log;
        for (const ui::PreviewPage& page : ui::AllPreviewPages()) {
            const std::string drawn = run.pages + "/" + page.file;
            const std::string expected = reference.pages + "/" + page.file;
            const long differing = DifferingPixels(drawn, expected);
            ASSERT_GE(differing, 0) << drawn;
            // The carried font is hinted from fewer characters than the whole one, which moves
            // a few strokes by a pixel; a box where a character should be changes hundreds.
            const long tolerance = PixelCount(expected) / 500;
            if (c.alike) {
                EXPECT_LE(differing, tolerance) << c.desktop << ": " << page.file;
            } else {
                EXPECT_GT(differing, tolerance) << c.desktop << ": " << page.file;
            }
        }
    }
    const std::vector<std::string> written = FilesIn(temp / "cache");
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(fs::path(written[0]).parent_path(), temp / "cache/zentravo/fonts");
    EXPECT_EQ(fs::status(temp / "cache/zentravo/fonts").permissions(), fs::perms::owner_all);
    EXPECT_TRUE(testsupport::ReadFile(written[0]) == ui::CarriedChineseFont().bytes);
}

std::u32string Decoded(const std::string& utf8) {
    std::u32string characters;
    const auto* bytes = reinterpret_cast<const FcChar8*>(utf8.data());
    int left = static_cast<int>(utf8.size());
    while (left > 0) {
        FcChar32 c = 0;
        const int n = FcUtf8ToUcs4(bytes, &c, left);
        if (n <= 0) break;
        characters.push_back(c);
        bytes += n;
        left -= n;
    }
    return characters;
}

// The characters of a C++ source's string literals, as the compiler reads them: not those of
// comments or of character literals; \u and \U names decoded.
std::u32string LiteralCharacters(const std::string& source) {
    std::u32string found;
    auto addUtf8 = [&found](const std::string& text) { found += Decoded(text); };
    const size_t size = source.size();
    size_t i = 0;
    while (i < size) {
        if (source.compare(i, 2, "//") == 0) {
            i = source.find('\n', i);
        } else if (source.compare(i, 2, "/*") == 0) {
            i = source.find("*/", i + 2);
            if (i != std::string::npos) i += 2;
        } else if (source[i] == '"' && i > 0 && source[i - 1] == 'R') {
            const size_t open = source.find('(', i);
            const std::string close = ")" + source.substr(i + 1, open - i - 1) + "\"";
            const size_t end = source.find(close, open);
            addUtf8(source.substr(open + 1, end - open - 1));
            i = end + close.size();
        } else if (source[i] == '"' || source[i] == '\'') {
            const char quote = source[i];
            std::string text;
            for (++i; i < size && source[i] != quote && source[i] != '\n'; ++i) {
                if (source[i] != '\\') {
                    text += source[i];
                    continue;
                }
                const char kind = source[++i];
                if (kind == 'u' || kind == 'U') {
                    const size_t digits = kind == 'u' ? 4 : 8;
                    addUtf8(text);
                    text.clear();
                    found.push_back(static_cast<char32_t>(std::stoul(source.substr(i + 1, digits), nullptr, 16)));
                    i += digits;
                }
            }
            if (quote == '"') addUtf8(text);
            ++i;
        } else {
            ++i;
        }
    }
    return found;
}

void AddCharactersOf(const pugi::xml_node& node, std::set<char32_t>& characters) {
    auto add = [&characters](const char* text) {
        for (char32_t c : Decoded(text)) {
            if (c > 0x7F) characters.insert(c);
        }
    };
    for (const pugi::xml_attribute& attribute : node.attributes()) add(attribute.value());
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) add(node.value());
    for (const pugi::xml_node& child : node.children()) AddCharactersOf(child, characters);
}

// Printable ASCII, and every other character of the skin's layouts (their attributes and texts)
// and of the string literals in the program's sources.
std::set<char32_t> CharactersTheProgramCanDraw() {
    std::set<char32_t> characters;
    for (char32_t c = 0x20; c < 0x7F; ++c) characters.insert(c);
    const fs::path src = fs::path(ZENTRAVO_SOURCE_DIR) / "src";
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const fs::path& path = entry.path();
        if (!entry.is_regular_file()) continue;
        if (path.extension() == ".xml" && path.parent_path() == src / "ui" / "skin") {
            pugi::xml_document layout;
            EXPECT_TRUE(layout.load_file(path.c_str())) << path;
            AddCharactersOf(layout, characters);
        } else if (path.extension() == ".cpp" || path.extension() == ".h") {
            for (char32_t c : LiteralCharacters(testsupport::ReadFile(path))) {
                if (c > 0x7F) characters.insert(c);
            }
        }
    }
    return characters;
}

std::string Listed(const std::set<char32_t>& characters) {
    std::string text;
    for (char32_t c : characters) {
        FcChar8 utf8[8] = {};
        text.append(reinterpret_cast<const char*>(utf8), static_cast<size_t>(FcUcs4ToUtf8(c, utf8)));
    }
    return text;
}

// A new text with a character the font lacks fails here (and the build stops first when
// WenQuanYi Micro Hei itself lacks it).
TEST_F(TextFontTest, TheCarriedFontHasExactlyTheCharactersOfTheSkinAndOfTheProgramsTexts) {
    const std::set<char32_t> expected = CharactersTheProgramCanDraw();
    ASSERT_GT(expected.size(), 200u);  // the sources and layouts were found

    const toolkit::CarriedFont font = ui::CarriedChineseFont();
    const std::string file = temp / font.fileName;
    testsupport::WriteFile(file, std::string(font.bytes));
    int faces = 0;
    FcPattern* face = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(file.c_str()), 0, nullptr, &faces);
    ASSERT_NE(face, nullptr);
    FcChar8* family = nullptr;
    FcPatternGetString(face, FC_FAMILY, 0, &family);
    // The family the painter's list names, by which the added font is found.
    EXPECT_STREQ(reinterpret_cast<const char*>(family), "WenQuanYi Micro Hei");
    FcCharSet* charset = nullptr;
    ASSERT_EQ(FcPatternGetCharSet(face, FC_CHARSET, 0, &charset), FcResultMatch);

    std::set<char32_t> missing;
    for (char32_t c : expected) {
        if (!FcCharSetHasChar(charset, c)) missing.insert(c);
    }
    EXPECT_TRUE(missing.empty()) << "not in the carried font: " << Listed(missing);
    EXPECT_EQ(FcCharSetCount(charset), expected.size()) << "the font carries characters no text uses";
    FcPatternDestroy(face);

    // The desktop's fonts are asked for the same characters.
    const std::u32string asked = Decoded(font.characters);
    EXPECT_EQ(Listed({asked.begin(), asked.end()}), Listed(expected));
}

}  // namespace
