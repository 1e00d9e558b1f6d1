// The desktop's text enlargement as the GTK host reads it on a private Xvfb: the Xft.dpi of the
// X resources (xrdb's RESOURCE_MANAGER on the root window) and GDK_DPI_SCALE, and a window
// made on that host drawing its texts larger.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/prerequisite.h"
#include "toolkit/gtk_host.h"
#include "toolkit/toolkit_test_support.h"
#include "toolkit/xvfb_display.h"

namespace toolkit {
namespace {

using testing::RunCommand;

TEST(DesktopTextScale, FollowsTheFontResolutionOfTheDesktop) {
    static testing::XvfbDisplay display;
    ZENTRAVO_REQUIRE_PREREQUISITE(display.Ok(), "Xvfb could not be started");
    struct Case {
        const char* resources;  // nullptr: none
        const char* dpiScale;   // GDK_DPI_SCALE, nullptr: unset
        double expected;
    } cases[] = {
        {nullptr, nullptr, 1.0},
        {"Xft.dpi: 120", nullptr, 1.25},
        {"Xft.antialias: 1\nXft.dpi:\t144\nXft.hinting: 1", nullptr, 1.5},
        {"Xcursor.size: 24", nullptr, 1.0},
        {nullptr, "1.25", 1.25},
        {"Xft.dpi: 120", "1.2", 1.5},
    };
    for (const auto& c : cases) {
        if (c.resources) {
            ASSERT_EQ(RunCommand(std::string("xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER '") +
                                 c.resources + "'"),
                      0);
        } else {
            RunCommand("xprop -root -remove RESOURCE_MANAGER");
        }
        if (c.dpiScale) setenv("GDK_DPI_SCALE", c.dpiScale, 1);
        else unsetenv("GDK_DPI_SCALE");
        auto host = GtkHost::Create();
        ASSERT_NE(host, nullptr);
        const std::string row = std::string(c.resources ? c.resources : "-") + " / " + (c.dpiScale ? c.dpiScale : "-");
        EXPECT_DOUBLE_EQ(host->TextScale(), c.expected) << row;
        testing::TestWindow window(testing::WindowXml(R"(<Label name="l" text="Zentravo"/>)", R"(size="200,60")"));
        ASSERT_TRUE(window.Create(*host, "t"));
        EXPECT_DOUBLE_EQ(window.TextScale(), c.expected) << row;
        std::vector<DrawnText> texts;
        cairo_surface_destroy(window.RenderToSurface(false, 1.0, &texts));
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].size, static_cast<int>(12 * c.expected + 0.5)) << row;
        window.Close();
        host->Pump(20);
    }
    unsetenv("GDK_DPI_SCALE");
}

}  // namespace
}  // namespace toolkit
