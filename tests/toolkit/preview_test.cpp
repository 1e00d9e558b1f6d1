// The preview program renders a layout from a folder, any tab page, to a PNG file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"
#include "toolkit/toolkit_test_support.h"

namespace toolkit {
namespace {

using testing::MakePng;
using testing::PixelAt;

// Runs the preview program as a child process through std::system against a layout written into a
// temporary folder, then reads back the PNG it writes.
TEST(PreviewProgramTest, RendersTheChosenPageOfALayoutFromAFolder) {
    namespace fs = std::filesystem;
    testsupport::TempDir folder;
    const fs::path dir = folder.path();
    fs::create_directories(dir / "res");
    std::ofstream(dir / "res" / "blue.png") << MakePng(4, 4, 0xFF0000FFu);
    // The tab pages are a red control, the blue picture named with a backslash, and a
    // SequenceLabel.
    std::ofstream(dir / "mainWnd.xml") << R"(<Window size="60,40" showshadow="true" shadowsize="4">
      <TabLayout name="tabs"><Control bkcolor="#FFFF0000"/><Control bkimage="res\blue.png"/>
      <SequenceLabel sequencebkimage="res\%d.png"/></TabLayout></Window>)";
    // Each case gives the extra arguments, the expected image width, and the expected colour at
    // the centre point 30,20.
    struct Case {
        std::string args;
        int width;
        Color centre;
    } cases[] = {
        {"", 60, 0xFFFF0000u},
        {"--select tabs=1", 60, 0xFF0000FFu},
        {"--select tabs=2", 60, 0u},  // an unknown class is drawn as a label: nothing here
    };
    for (const auto& c : cases) {
        fs::path out = dir / "out.png";
        // Removing the output first keeps a file left by an earlier case from passing this one.
        fs::remove(out);
        std::string cmd = std::string(PREVIEW_PROGRAM) + " --root " + dir.string() + " --layout MAINWND.XML --out " +
                          out.string() + " " + c.args;
        // The folder provider matches names as the file system does, so the case must match.
        EXPECT_NE(std::system(cmd.c_str()), 0);
        cmd = std::string(PREVIEW_PROGRAM) + " --root " + dir.string() + " --layout mainWnd.xml --out " + out.string() +
              " " + c.args;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        cairo_surface_t* s = cairo_image_surface_create_from_png(out.c_str());
        ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
        EXPECT_EQ(cairo_image_surface_get_width(s), c.width);
        EXPECT_EQ(PixelAt(s, 30, 20), c.centre) << c.args;
        cairo_surface_destroy(s);
    }
    // A page index past the last of the three pages must make the program exit with a nonzero
    // status.
    std::string bad = std::string(PREVIEW_PROGRAM) + " --root " + dir.string() + " --layout mainWnd.xml --out " +
                      (dir / "x.png").string() + " --select tabs=3";
    EXPECT_NE(std::system(bad.c_str()), 0);
    // --shadow adds the shadow margins, so the image comes out wider than the 60-pixel window.
    std::string shadow = std::string(PREVIEW_PROGRAM) + " --root " + dir.string() + " --layout mainWnd.xml --out " +
                         (dir / "s.png").string() + " --shadow";
    ASSERT_EQ(std::system(shadow.c_str()), 0);
    cairo_surface_t* s = cairo_image_surface_create_from_png((dir / "s.png").c_str());
    EXPECT_GT(cairo_image_surface_get_width(s), 60);
    cairo_surface_destroy(s);
}

}  // namespace
}  // namespace toolkit
