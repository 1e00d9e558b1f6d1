// The real window on a screen of scale factor 2 (GDK_SCALE=2 on a private Xvfb): the screen
// shows what the off-screen rendering at 2 shows, the automation view gives the window and
// its controls in screen pixels, and a click made there with xdotool hits the control.
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "support/prerequisite.h"
#include "toolkit/gtk_host.h"
#include "toolkit/headless_host.h"
#include "toolkit/test_display.h"
#include "ui/message_box.h"
#include "ui/skin_preview.h"
#include "ui_test_support.h"

namespace {

using namespace std::chrono_literals;
using toolkit::Rect;
using toolkit::testing::RunCommand;

// A screen large enough for the main window at twice its size.
toolkit::testing::TestDisplay& Display() { return toolkit::testing::SharedDisplay(); }

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class ScaledScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZENTRAVO_REQUIRE_PREREQUISITE(Display().Ok(), "Xvfb could not be started");
        setenv("GDK_SCALE", "2", 1);
        folder_ = ::testing::TempDir() + "ui-hidpi-" + std::to_string(::getpid());
        std::filesystem::create_directories(folder_);
        dump_ = folder_ + "/dump.json";
        setenv("ZENTRAVO_UI_DUMP", dump_.c_str(), 1);
        host_ = toolkit::GtkHost::Create();
        ASSERT_NE(host_, nullptr);
    }
    void TearDown() override {
        unsetenv("ZENTRAVO_UI_DUMP");
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }

    std::unique_ptr<toolkit::GtkHost> host_;
    std::string folder_, dump_;
};

TEST_F(ScaledScreenTest, ScreenShowsTheRenderingAtScale2) {
    ui::PreviewWindow main("MainWnd.xml");
    ASSERT_TRUE(main.Create(*host_, "Zentravo"));
    main.Show();
    std::optional<Rect> where;
    for (int i = 0; i < 200 && !where; ++i) {
        host_->Pump(25);
        where = uitest::FindInDump(ReadFile(dump_), "MainWnd.xml", "", false);
    }
    ASSERT_TRUE(where) << ReadFile(dump_);
    EXPECT_EQ(main.DeviceScale(), 2.0);
    EXPECT_EQ(host_->TextScale(), 1.0) << "no font resolution set on this screen";
    // Screen pixels: twice the layout's size, from twice the layout position.
    const Rect layout = main.GetWindowRect();
    EXPECT_EQ(*where, Rect::FromXYWH(2 * layout.left, 2 * layout.top, 1200, 800));
    const auto close = uitest::FindInDump(ReadFile(dump_), "MainWnd.xml", "closebtn", false);
    ASSERT_TRUE(close);
    const Rect closeLayout = main.FindControl("closebtn")->GetPos().Offset(layout.left, layout.top);
    EXPECT_EQ(*close, Rect::FromXYWH(2 * closeLayout.left, 2 * closeLayout.top, 2 * closeLayout.Width(),
                                     2 * closeLayout.Height()));

    RunCommand("xdotool mousemove 1 1");
    host_->Pump(300);
    const std::string shot = folder_ + "/screen.png";
    ASSERT_EQ(RunCommand("import -window root -crop " + std::to_string(where->Width()) + "x" +
                         std::to_string(where->Height()) + "+" + std::to_string(where->left) + "+" +
                         std::to_string(where->top) + " +repage png:" + shot),
              0);

    // The reference: the same window drawn without a display at scale 2.
    toolkit::HeadlessHost headless;
    ui::PreviewWindow reference("MainWnd.xml");
    ASSERT_TRUE(reference.Create(headless, "Zentravo"));
    reference.Show();
    headless.RunPending();
    cairo_surface_t* expected = reference.RenderToSurface(false, 2.0);
    cairo_surface_t* screen = cairo_image_surface_create_from_png(shot.c_str());
    ASSERT_EQ(cairo_surface_status(screen), CAIRO_STATUS_SUCCESS);
    ASSERT_EQ(cairo_image_surface_get_width(screen), cairo_image_surface_get_width(expected));
    ASSERT_EQ(cairo_image_surface_get_height(screen), cairo_image_surface_get_height(expected));
    const int w = cairo_image_surface_get_width(screen), h = cairo_image_surface_get_height(screen);
    long differing = 0, total = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int d = uitest::ColourDistance(uitest::PixelAt(expected, x, y) | 0xFF000000u,
                                                 uitest::PixelAt(screen, x, y) | 0xFF000000u);
            total += d;
            if (d > 48) ++differing;
        }
    std::printf("screen at scale 2 against the rendering at 2: %ld of %d pixels differ by more than 48, mean %.3f\n",
                differing, w * h, double(total) / (w * h));
    EXPECT_LT(differing, w * h / 500);
    EXPECT_LT(double(total) / (w * h), 1.0);
    cairo_surface_destroy(screen);
    cairo_surface_destroy(expected);
}

// Where the automation view says a button is, xdotool finds it: the dialog's answer is the
// button's.
TEST_F(ScaledScreenTest, ClickAtTheViewsRectangleHitsTheControl) {
    ui::PreviewWindow main("MainWnd.xml");
    ASSERT_TRUE(main.Create(*host_, "Zentravo"));
    main.Show();
    std::atomic<bool> clicked{false};
    std::thread driver([&] {
        std::optional<Rect> ok;
        for (int i = 0; i < 400 && !ok; ++i) {
            ok = uitest::FindInDump(ReadFile(dump_), "ExitTipWnd.xml", "okBtn", true);
            if (!ok) std::this_thread::sleep_for(25ms);
        }
        if (!ok) {
            std::fprintf(stderr, "the dialog never showed: %s\n", ReadFile(dump_).c_str());
            std::_Exit(1);
        }
        std::this_thread::sleep_for(300ms);
        clicked = RunCommand("xdotool mousemove " + std::to_string((ok->left + ok->right) / 2) + " " +
                             std::to_string((ok->top + ok->bottom) / 2) + " click 1") == 0;
        // A click that missed leaves the dialog open: Alt+F4 (a system close, answering 1)
        // ends it, so that the test fails instead of hanging.
        std::this_thread::sleep_for(1500ms);
        RunCommand("xdotool key alt+F4");
    });
    const int result = ShowMessageBox(&main, "ExitTipWnd.xml");
    driver.join();
    EXPECT_TRUE(clicked);
    EXPECT_EQ(result, 0) << "okBtn answers 0";
}

}  // namespace
