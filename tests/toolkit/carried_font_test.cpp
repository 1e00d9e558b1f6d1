// The carried font on a desktop whose fontconfig knows DejaVu alone (the program's environment
// names such a configuration): which installed fonts draw a text, where the carried font's file
// goes and when it is reused, and that the painter draws with it once it is added.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "support/files.h"
#include "support/temp_dir.h"
#include "toolkit/carried_font.h"
#include "toolkit/painter.h"

namespace toolkit {
namespace {

const char* const kChineseText = "立即安装";

// The whole WenQuanYi Micro Hei collection stands in for the program's cut of it.
const std::string& ChineseFontBytes() {
    static const std::string bytes = testsupport::ReadFile(CJK_FONT_FILE);
    return bytes;
}

CarriedFont ChineseFont(const std::string& characters = kChineseText) {
    return {ChineseFontBytes(), "wqy.ttc", characters};
}

struct stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

class CarriedFontTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(ChineseFontBytes().empty()) << CJK_FONT_FILE; }
    void TearDown() override {
        // A font added for the process stays for the rest of it: the next case would find
        // Chinese installed.
        FcConfigAppFontClear(FcConfigGetCurrent());
        pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(pango_cairo_font_map_get_default()));
    }

    // The cache folder of the cases, below folders that do not exist yet.
    std::string Folder() const { return temp / "cache/zentravo/fonts"; }

    testsupport::TempDir temp;
};

TEST_F(CarriedFontTest, CoverageNamesTheFontOfEachCharacterAndThoseNoFontHas) {
    struct Case {
        const char* text;
        const char* missing;
        const char* font;  // part of the one font that draws the rest; nullptr: none
    } cases[] = {
        {"", "", nullptr},
        {"Zentravo 1.7", "", "DejaVu"},
        {kChineseText, kChineseText, nullptr},
        {"A立B即", "立即", "DejaVu"},
    };
    for (const Case& c : cases) {
        const FontCoverage coverage = InstalledFontCoverage(c.text);
        EXPECT_EQ(coverage.missing, c.missing) << c.text;
        EXPECT_EQ(coverage.Complete(), std::string(c.missing).empty()) << c.text;
        if (c.font) {
            ASSERT_EQ(coverage.fonts.size(), 1u) << c.text;
            EXPECT_NE(coverage.fonts[0].find(c.font), std::string::npos) << coverage.fonts[0];
        } else {
            EXPECT_TRUE(coverage.fonts.empty()) << c.text;
        }
    }
}

TEST_F(CarriedFontTest, ThePainterDrawsTheTextsWithTheCarriedFontOnceItIsAdded) {
    const FontSpec font{"微软雅黑", 14};
    // Drawn once before, so that the painter has looked its fonts up without the carried one.
    ASSERT_EQ(CountMissingGlyphs(kChineseText, font), 4);

    const TextFontChoice choice = PrepareTextFont(ChineseFont(), Folder());
    EXPECT_EQ(choice.source, TextFontSource::kCarried);
    EXPECT_EQ(std::filesystem::path(choice.file).parent_path(), Folder());
    EXPECT_TRUE(choice.coverage.Complete()) << choice.coverage.missing;
    ASSERT_EQ(choice.coverage.fonts.size(), 1u);
    EXPECT_NE(choice.coverage.fonts[0].find(choice.file), std::string::npos) << choice.coverage.fonts[0];
    EXPECT_EQ(CountMissingGlyphs(kChineseText, font), 0);
}

TEST_F(CarriedFontTest, TheDesktopsFontsAreKeptWhenTheyDrawEveryCharacter) {
    // DejaVu has every character of a Latin text: nothing is written, nothing added.
    const TextFontChoice choice = PrepareTextFont(ChineseFont("Zentravo"), Folder());
    EXPECT_EQ(choice.source, TextFontSource::kDesktop);
    EXPECT_TRUE(choice.file.empty());
    EXPECT_FALSE(std::filesystem::exists(temp / "cache"));
    EXPECT_EQ(CountMissingGlyphs(kChineseText, FontSpec{"微软雅黑", 14}), 4);
}

TEST_F(CarriedFontTest, AFolderThatCannotBeWrittenLeavesTheTextsAsTheDesktopDrawsThem) {
    testsupport::WriteFile(temp / "cache", "a file where the cache folder should be");
    const TextFontChoice choice = PrepareTextFont(ChineseFont(), Folder());
    EXPECT_EQ(choice.source, TextFontSource::kMissing);
    EXPECT_TRUE(choice.file.empty());
    EXPECT_EQ(choice.coverage.missing, kChineseText);
    EXPECT_EQ(CountMissingGlyphs(kChineseText, FontSpec{"微软雅黑", 14}), 4);
}

// What an earlier run may have left in the folder, and whether the file is written anew.
TEST_F(CarriedFontTest, AFileLeftByAnEarlierRunIsReusedOnlyWhenItHoldsTheFontsBytes) {
    struct Case {
        const char* left;
        std::function<void(const std::string& file)> leave;
        bool rewritten;
    } cases[] = {
        {"the same bytes", [](const std::string&) {}, false},
        {"a truncated copy", [](const std::string& f) { std::filesystem::resize_file(f, 1000); }, true},
        {"another font of the same size",
         [](const std::string& f) {
             std::string bytes = ChineseFontBytes();
             bytes[bytes.size() / 2] ^= 0x5A;
             testsupport::WriteFile(f, bytes, 0600);
         },
         true},
        {"an empty file", [](const std::string& f) { testsupport::WriteFile(f, "", 0600); }, true},
    };
    for (const Case& c : cases) {
        testsupport::TempDir caseTemp;
        const std::string folder = caseTemp / "cache/zentravo/fonts";
        const std::string file = PlaceCarriedFont(ChineseFont(), folder);
        ASSERT_FALSE(file.empty()) << c.left;
        c.leave(file);
        const ino_t before = StatOf(file).st_ino;

        EXPECT_EQ(PlaceCarriedFont(ChineseFont(), folder), file) << c.left;
        EXPECT_EQ(StatOf(file).st_ino != before, c.rewritten) << c.left;
        EXPECT_TRUE(testsupport::ReadFile(file) == ChineseFontBytes()) << c.left;
        EXPECT_EQ(StatOf(folder).st_mode & 0777, 0700u) << c.left;
        EXPECT_EQ(StatOf(file).st_mode & 0077, 0u) << c.left;
        // Written under a temporary name and renamed: nothing else is left beside it.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << c.left;
    }
}

TEST_F(CarriedFontTest, EachBuildOfTheFontHasAFileOfItsOwn) {
    const std::string other = ChineseFontBytes().substr(0, 4096);
    const std::string first = PlaceCarriedFont(ChineseFont(), Folder());
    const std::string second = PlaceCarriedFont({other, "wqy.ttc", kChineseText}, Folder());
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_NE(first, second);
    EXPECT_TRUE(testsupport::ReadFile(first) == ChineseFontBytes());
    EXPECT_EQ(testsupport::ReadFile(second), other);
    EXPECT_EQ(std::filesystem::path(first).extension(), ".ttc");
}

TEST_F(CarriedFontTest, TheFolderIsKeptToTheUserOrRefused) {
    namespace fs = std::filesystem;
    // Each makes what is found at the folder's place and returns the folder asked for.
    struct Case {
        const char* found;
        std::function<std::string(const testsupport::TempDir&)> make;
        bool placed;
    } cases[] = {
        {"a folder open to others",
         [](const testsupport::TempDir& t) {
             fs::create_directories(t / "fonts");
             fs::permissions(t / "fonts", fs::perms(0755));
             return t / "fonts";
         },
         true},
        {"a link to another folder",
         [](const testsupport::TempDir& t) {
             fs::create_directories(t / "elsewhere");
             fs::create_directory_symlink(t / "elsewhere", t / "fonts");
             return t / "fonts";
         },
         false},
        {"a file",
         [](const testsupport::TempDir& t) {
             testsupport::WriteFile(t / "fonts", "x");
             return t / "fonts";
         },
         false},
        {"a file above it",
         [](const testsupport::TempDir& t) {
             testsupport::WriteFile(t / "cache", "x");
             return t / "cache/fonts";
         },
         false},
    };
    for (const Case& c : cases) {
        testsupport::TempDir caseTemp;
        const std::string folder = c.make(caseTemp);
        const std::string file = PlaceCarriedFont(ChineseFont(), folder);
        EXPECT_EQ(!file.empty(), c.placed) << c.found;
        if (c.placed) {
            EXPECT_EQ(StatOf(folder).st_mode & 0777, 0700u) << c.found;
        }
        if (fs::exists(caseTemp / "elsewhere")) {
            EXPECT_TRUE(fs::is_empty(caseTemp / "elsewhere")) << c.found;
        }
    }
}

}  // namespace
}  // namespace toolkit
