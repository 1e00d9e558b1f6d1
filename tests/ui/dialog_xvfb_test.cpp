// Real dialog windows on a private display server, X11 (Xvfb) or Wayland (a headless weston;
// see TestDisplay): each dialog of the skin opens modally over the main window, and a click on
// a button found through the automation view returns that button's result (on Wayland, where
// no client makes input, the button's accessible action). Key strokes and the screenshot that
// compares the screen with the headless rendering of the same dialog need an X server.
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "support/prerequisite.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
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

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The title the message boxes' windows get.
const char* const kDialogTitle = "消息框";

class DialogWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZENTRAVO_REQUIRE_PREREQUISITE(
            toolkit::testing::SharedDisplay().Ok(),
            std::string(toolkit::testing::SharedDisplay().ServerName()) + " could not be started");
        host_ = toolkit::GtkHost::Create();
        ASSERT_NE(host_, nullptr);
    }

    std::optional<Rect> WaitFor(const std::string& layout, const std::string& name) {
        std::optional<Rect> found;
        testsupport::WaitUntil(
            [&] { return (found = uitest::FindInDump(ReadFile(dump_), layout, name, true)).has_value(); }, 10s, 25ms);
        return found;
    }
    bool WaitForFrames(uint64_t frames) {
        return testsupport::WaitUntil([&] { return host_->FramesDrawn() >= frames; }, 3s, 10ms);
    }
    // A click on the dialog's button: the pointer's on X11, the accessible's action on Wayland.
    bool Click(const std::string& name, const Rect& r) {
        return toolkit::testing::ClickControl(*host_, kDialogTitle, name, r);
    }
    // A driver that cannot do its part must not leave the modal loop waiting forever.
    [[noreturn]] void GiveUp(const std::string& why) {
        std::fprintf(stderr, "dialog driver gave up: %s\nautomation view: %s\n", why.c_str(), ReadFile(dump_).c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }

    testsupport::TempDir folder_;
    const std::string dump_ = folder_ / "dump.json";
    testsupport::ScopedEnv dumpTo_{"ZENTRAVO_UI_DUMP", dump_};
    std::unique_ptr<toolkit::GtkHost> host_;
};

TEST_F(DialogWindowTest, ClickedButtonsReturnTheirResults) {
    struct Case {
        const char* layout;
        const char* button;  // clicked with the mouse
        const char* keys;    // typed first (nullptr: none; X11 only); the dialog must stay open
        int expected;
    } cases[] = {
        {"ExitTipWnd.xml", "okBtn", nullptr, 0},
        {"ExitTipWnd.xml", "cancelBtn", nullptr, 1},
        {"ExitTipWnd.xml", "closebtn", "Escape", 2},
        {"NetworkTipWnd.xml", "okBtn", nullptr, 0},
        {"NetworkTipWnd.xml", "cancelBtn", nullptr, 1},
        {"NetworkTipWnd.xml", "closebtn", nullptr, 2},
        {"InstalledPathTipWnd.xml", "okBtn", nullptr, 0},
        {"InstalledPathTipWnd.xml", "cancelBtn", "Escape", 1},
        {"InstalledPathTipWnd.xml", "closebtn", nullptr, 2},
        {"MessageBox1Wnd.xml", "closebtn", "Escape", 2},
        {"MessageBox2Wnd.xml", "closebtn", nullptr, 2},
    };
    ui::PreviewWindow main("MainWnd.xml");
    ASSERT_TRUE(main.Create(*host_, "Zentravo"));
    main.Show();
    for (const auto& c : cases) {
        std::filesystem::remove(dump_);
        std::atomic<bool> clicked{false}, stayedOpen{true};
        std::thread driver([&] {
            auto r = WaitFor(c.layout, c.button);
            if (!r) GiveUp(std::string(c.layout) + " " + c.button + " never showed");
            WaitForFrames(2);
            if (c.keys && !toolkit::testing::SharedDisplay().IsWayland()) {
                RunCommand(std::string("xdotool key ") + c.keys);
                // A dialog that wrongly closes on the key leaves the view within this time.
                stayedOpen = !testsupport::WaitUntil(
                    [&] { return !uitest::FindInDump(ReadFile(dump_), c.layout, c.button, true).has_value(); }, 300ms,
                    25ms);
            }
            clicked = Click(c.button, *r);
            if (!clicked) GiveUp(std::string("the click on ") + c.button + " failed");
        });
        const int result = ShowMessageBox(&main, c.layout, "安装失败", "温馨提示");
        driver.join();
        EXPECT_TRUE(clicked) << c.layout << " " << c.button;
        EXPECT_TRUE(stayedOpen) << c.layout << ": " << c.keys << " closed the dialog";
        EXPECT_EQ(result, c.expected) << c.layout << " " << c.button;
        EXPECT_TRUE(main.IsInputEnabled());
    }
}

TEST_F(DialogWindowTest, AltF4IsASystemClose) {
    ZENTRAVO_REQUIRE_X11("key strokes");
    ui::PreviewWindow main("MainWnd.xml");
    ASSERT_TRUE(main.Create(*host_, "Zentravo"));
    main.Show();
    std::filesystem::remove(dump_);
    std::thread driver([&] {
        if (!WaitFor("ExitTipWnd.xml", "okBtn")) GiveUp("ExitTipWnd.xml never showed");
        WaitForFrames(2);
        RunCommand("xdotool key alt+F4");
    });
    EXPECT_EQ(ShowMessageBox(&main, "ExitTipWnd.xml"), 1);
    driver.join();
}

// Pixels of the window at `where` on the screen that differ from its headless rendering,
// inside the 1-pixel edge that a dialog gets on a screen without a compositor.
int PixelsDiffering(cairo_surface_t* expected, cairo_surface_t* screen, const Rect& where, int width, int height) {
    int differing = 0;
    for (int y = 1; y < height - 1; ++y)
        for (int x = 1; x < width - 1; ++x) {
            const toolkit::Color e = uitest::PixelAt(expected, x, y) | 0xFF000000u;
            const toolkit::Color s = uitest::PixelAt(screen, where.left + x, where.top + y);
            if (uitest::ColourDistance(e, s) > 48) ++differing;
        }
    return differing;
}

// The screen shows each dialog as the headless rendering of the same dialog draws it.
TEST_F(DialogWindowTest, ScreenMatchesTheHeadlessRendering) {
    ZENTRAVO_REQUIRE_X11("a screenshot of the root window");
    struct Case {
        const char* layout;
        std::optional<std::string> text, caption;
    } cases[] = {
        {"ExitTipWnd.xml", std::nullopt, std::nullopt},
        {"NetworkTipWnd.xml", std::nullopt, std::nullopt},
        {"InstalledPathTipWnd.xml", std::nullopt, std::nullopt},
        {"MessageBox1Wnd.xml", "安装程序检测到Zentravo\r\n正在运行，请退出程序后再安装", "温馨提示"},
        {"MessageBox2Wnd.xml", "当前磁盘剩余空间低于1GB，请修改安装路径", "温馨提示"},
    };
    ui::PreviewWindow main("MainWnd.xml");
    ASSERT_TRUE(main.Create(*host_, "Zentravo"));
    main.Show();
    for (const auto& c : cases) {
        // The reference: the same dialog, drawn without a display.
        toolkit::HeadlessHost headless;
        CMessageBoxWnd reference(c.layout);
        ASSERT_TRUE(reference.Create(headless, "消息框"));
        if (c.text) reference.TextLabel()->SetText(*c.text);
        if (c.caption) reference.CaptionLabel()->SetText(*c.caption);
        cairo_surface_t* expected = reference.RenderToSurface();
        // The automation view is shared by all hosts: let the headless one deliver its part.
        headless.RunPending();

        std::filesystem::remove(dump_);
        const std::string shot = folder_ / "screen.png";
        std::filesystem::remove(shot);
        const auto size = reference.GetClientSize();
        Rect where;
        std::thread driver([&] {
            auto window = WaitFor(c.layout, "");
            auto close = WaitFor(c.layout, "closebtn");
            if (!window || !close) GiveUp(std::string(c.layout) + " never showed");
            where = *window;
            RunCommand("xdotool mousemove 1 1");
            WaitForFrames(2);
            // The server draws in its own time: screenshots until one matches; the last one
            // taken is checked below.
            testsupport::WaitUntil(
                [&] {
                    if (RunCommand("import -window root png:" + shot) != 0) return false;
                    cairo_surface_t* screen = cairo_image_surface_create_from_png(shot.c_str());
                    const bool same =
                        cairo_surface_status(screen) == CAIRO_STATUS_SUCCESS &&
                        PixelsDiffering(expected, screen, where, size.cx, size.cy) < size.cx * size.cy / 200;
                    cairo_surface_destroy(screen);
                    return same;
                },
                10s, 50ms);
            if (!Click("closebtn", *close)) GiveUp("the click on closebtn failed");
        });
        EXPECT_EQ(ShowMessageBox(&main, c.layout, c.text, c.caption), 2);
        driver.join();

        cairo_surface_t* screen = cairo_image_surface_create_from_png(shot.c_str());
        ASSERT_EQ(cairo_surface_status(screen), CAIRO_STATUS_SUCCESS) << c.layout;
        ASSERT_EQ(where.Width(), size.cx) << c.layout;
        ASSERT_EQ(where.Height(), size.cy) << c.layout;
        const int differing = PixelsDiffering(expected, screen, where, size.cx, size.cy);
        int dark = 0;
        for (int y = 1; y < size.cy - 1; ++y)
            for (int x = 1; x < size.cx - 1; ++x) {
                const toolkit::Color s = uitest::PixelAt(screen, where.left + x, where.top + y);
                if (((s >> 8) & 0xFF) < 0x90) ++dark;
            }
        EXPECT_LT(differing, size.cx * size.cy / 200) << c.layout << ": pixels differing from the headless rendering";
        EXPECT_GT(dark, 150) << c.layout << ": text and icons on the screen";
        cairo_surface_destroy(screen);
        cairo_surface_destroy(expected);
    }
}

}  // namespace
