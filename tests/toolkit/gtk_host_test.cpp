// Real windows on a private display server, X11 (Xvfb) or Wayland (a headless weston; see
// TestDisplay): a click on a control found through the automation view reaches the window, the
// screen shows what the headless painter draws, modal loops disable their owner, and posting
// from threads keeps its order on the GLib loop. What needs input or screenshots that only an X
// server gives a client (key strokes, pointer moves, drags, the root window, other programs'
// selections) is X11's alone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include <gtk/gtk.h>

#include "support/prerequisite.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "toolkit/gtk_host.h"
#include "toolkit/test_display.h"
#include "toolkit/toolkit_test_support.h"

namespace toolkit {
namespace {

using namespace std::chrono_literals;
using testing::MakePng;
using testing::PixelAt;
using testing::RunCommand;
using testing::TestWindow;
using testing::WindowXml;

const std::string kDialogXml = WindowXml(
    R"(
  <Font id="0" name="微软雅黑" size="14"/><Font id="1" name="微软雅黑" size="16"/>
  <VerticalLayout name="root" bkcolor="#FFFFFFFF">
    <HorizontalLayout height="30" bkcolor="#FFF5FAFE">
      <Label name="captionLbl" padding="10,0,0,0" text="温馨提示" font="1" textcolor="#FF666666"/>
      <VerticalLayout width="24"><Control/><Button name="closebtn" height="24" normalimage="close.png"/><Control/></VerticalLayout>
      <Control width="12"/>
    </HorizontalLayout>
    <HorizontalLayout height="60">
      <Control width="34"/><Label width="40" height="40" bkimage="icon.png"/><Control width="20"/>
      <Label name="textLbl" text="您确定要退出安装吗？" font="1" textcolor="#FF555C78"/>
    </HorizontalLayout>
    <HorizontalLayout height="32">
      <Control/>
      <Button name="okBtn" width="76" text="是" textcolor="#FF1890FF" bordercolor="#FF1890FF" bordersize="1" borderround="1,2" hottextcolor="#FF5A9DFD"/>
      <Control width="20"/>
      <Button name="cancelBtn" width="76" text="否" textcolor="#FFFFFFFF" bkcolor="#FF1675FE" hotbkcolor="#FF5A9DFD" borderround="1,2"/>
      <Control width="20"/>
    </HorizontalLayout>
    <HorizontalLayout height="30"><Control width="20"/><Edit name="edit" width="200" text="abc" bordercolor="#FFCCCCCC" bordersize="1" textpadding="4,0,4,0"/></HorizontalLayout>
    <Control/>
  </VerticalLayout>)",
    R"(size="360,180" caption="30" roundcorner="2,2" showshadow="true" shadowsize="6" shadowsharpness="10" shadowdarkness="20" shadowposition="1,1" shadowcolor="#26003B76")");

std::shared_ptr<MemoryResources> DialogResources() {
    auto res = std::make_shared<MemoryResources>();
    res->Add("close.png", MakePng(24, 24, 0xFFE0E0E0u, [](cairo_t* cr) {
                 cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
                 cairo_set_line_width(cr, 2);
                 cairo_move_to(cr, 7, 7);
                 cairo_line_to(cr, 17, 17);
                 cairo_move_to(cr, 17, 7);
                 cairo_line_to(cr, 7, 17);
                 cairo_stroke(cr);
             }));
    res->Add("icon.png", MakePng(40, 40, 0x00000000u, [](cairo_t* cr) {
                 cairo_set_source_rgb(cr, 0.1, 0.5, 1.0);
                 cairo_arc(cr, 20, 20, 18, 0, 6.283);
                 cairo_fill(cr);
             }));
    return res;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The screen rectangle of a named control in the automation view of the window titled so.
std::optional<Rect> FindInDump(const std::string& json, const std::string& title, const std::string& name) {
    size_t w = json.find("\"title\": \"" + title + "\"");
    if (w == std::string::npos) return std::nullopt;
    size_t shown = json.find("\"shown\": true", w);
    size_t controls = json.find("\"controls\"", w);
    if (shown == std::string::npos || shown > controls) return std::nullopt;
    size_t end = json.find("]}", controls);
    size_t at = json.find("{\"name\": \"" + name + "\"", controls);
    if (at == std::string::npos || at > end) return std::nullopt;
    size_t r = json.find("\"rect\": [", at);
    auto v = ParseIntList(std::string_view(json).substr(r + 9));
    if (v.size() < 4) return std::nullopt;
    return Rect::FromXYWH(v[0], v[1], v[2], v[3]);
}

class GtkHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZENTRAVO_REQUIRE_PREREQUISITE(testing::SharedDisplay().Ok(),
                                      std::string(testing::SharedDisplay().ServerName()) + " could not be started");
        host_ = GtkHost::Create();
        ASSERT_NE(host_, nullptr);
    }

    // Waits (off the main thread) until the automation view shows the control.
    std::optional<Rect> WaitFor(const std::string& title, const std::string& name) {
        std::optional<Rect> found;
        testsupport::WaitUntil([&] { return (found = FindInDump(ReadFile(dump_), title, name)).has_value(); }, 5s,
                               25ms);
        return found;
    }
    bool WaitShown(const std::string& title) {
        return testsupport::WaitUntil(
            [&] {
                const std::string json = ReadFile(dump_);
                const size_t at = json.find("\"title\": \"" + title + "\"");
                return at != std::string::npos && json.find("\"shown\": true", at) < json.find("\"controls\"", at);
            },
            5s, 25ms);
    }
    // Runs the main loop until the screen's compositing state is `composited`: a compositor
    // that starts or exits is seen only through events, so a case that stopped one waits
    // here before the next case reads the state.
    bool WaitComposited(bool composited) {
        return testsupport::WaitUntil(
            [&] {
                while (g_main_context_iteration(nullptr, FALSE)) {}
                return host_->IsComposited() == composited;
            },
            3s, 10ms);
    }
    bool WaitForFrames(uint64_t frames) {
        return testsupport::WaitUntil([&] { return host_->FramesDrawn() >= frames; }, 2s, 10ms);
    }
    // Takes screenshots into `shot` until `shows` finds on one what it looks for.
    static bool ScreenShows(const std::string& shot, const std::function<bool(cairo_surface_t*)>& shows) {
        return testsupport::WaitUntil(
            [&] {
                if (RunCommand("import -window root png:" + shot) != 0) return false;
                cairo_surface_t* screen = cairo_image_surface_create_from_png(shot.c_str());
                const bool ok = cairo_surface_status(screen) == CAIRO_STATUS_SUCCESS && shows(screen);
                cairo_surface_destroy(screen);
                return ok;
            },
            10s, 50ms);
    }
    // A click on the control: the pointer's on X11, the accessible's action on Wayland.
    bool Click(const std::string& title, const std::string& name, const Rect& r) {
        return testing::ClickControl(*host_, title, name, r);
    }
    // A real pointer click in the middle of r (X11 only).
    static int ClickAt(const Rect& r) {
        return RunCommand("xdotool mousemove " + std::to_string((r.left + r.right) / 2) + " " +
                          std::to_string((r.top + r.bottom) / 2) + " click 1");
    }

    testsupport::TempDir folder_;
    const std::string dump_ = folder_ / "dump.json";
    testsupport::ScopedEnv dumpTo_{"ZENTRAVO_UI_DUMP", dump_};
    std::unique_ptr<GtkHost> host_;
};

class ResultDialog : public TestWindow {
public:
    ResultDialog() : TestWindow(kDialogXml, DialogResources()) {}
    void OnClick(Notification& n) override {
        if (n.sender->GetName() == "okBtn") Close(0);
        else if (n.sender->GetName() == "cancelBtn") Close(1);
        else if (n.sender->GetName() == "closebtn") Close(2);
        else SkinWindowBase::OnClick(n);
    }
};

TEST_F(GtkHostTest, ClicksFoundThroughTheAutomationViewReturnTheirButtonsResult) {
    struct Case {
        const char* button;
        int want;
    } cases[] = {{"okBtn", 0}, {"cancelBtn", 1}, {"closebtn", 2}};
    for (const auto& c : cases) {
        ResultDialog dialog;
        ASSERT_TRUE(dialog.Create(*host_, "消息框"));
        dialog.StartWatchdog();
        std::atomic<bool> clicked{false};
        std::thread driver([&] {
            auto r = WaitFor("消息框", c.button);
            if (r && Click("消息框", c.button, *r)) clicked = true;
            else dialog.Close(99);  // never hang the test
        });
        int result = dialog.ShowModal();
        driver.join();
        EXPECT_TRUE(clicked) << c.button;
        EXPECT_EQ(result, c.want) << c.button;
    }
}

// A white window under everything, so that a black box around a window would show.
class Backdrop : public TestWindow {
public:
    Backdrop() : TestWindow(WindowXml(R"(<Control bkcolor="#FFFFFFFF"/>)", R"(size="1024,768")")) {}
};

// Pixels of the 360 x 180 window at `where` on the screen that differ from its headless
// rendering by more than a quarter of a channel.
int PixelsDiffering(cairo_surface_t* reference, cairo_surface_t* screen, const Rect& where) {
    int differing = 0;
    for (int y = 0; y < 180; ++y) {
        for (int x = 0; x < 360; ++x) {
            Color a = PixelAt(reference, x, y), b = PixelAt(screen, where.left + x, where.top + y);
            int worst = 0;
            for (int shift : {0, 8, 16}) {
                worst = std::max(
                    worst, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
            }
            if (worst > 64) ++differing;
        }
    }
    return differing;
}

TEST_F(GtkHostTest, ScreenShowsWhatTheHeadlessPainterDraws) {
    ZENTRAVO_REQUIRE_X11("a screenshot of the root window");
    Backdrop backdrop;
    ASSERT_TRUE(backdrop.Create(*host_, "backdrop"));
    backdrop.GetNative()->Move({0, 0});
    backdrop.Show();
    ResultDialog dialog;
    ASSERT_TRUE(dialog.Create(*host_, "消息框"));
    dialog.StartWatchdog();
    EXPECT_TRUE(WaitComposited(false));  // plain Xvfb: no shadow, no black box around the window
    cairo_surface_t* reference = dialog.RenderToSurface();
    std::string shot = folder_ / "screen.png";
    std::atomic<bool> taken{false};
    Rect where;
    std::thread driver([&] {
        auto r = WaitFor("消息框", "okBtn");
        RunCommand("xdotool mousemove 1 1");
        WaitForFrames(2);
        std::string json = ReadFile(dump_);
        json = json.substr(json.find("消息框"));
        size_t at = json.find("\"rect\": [");
        if (r && at != std::string::npos) {
            auto v = ParseIntList(std::string_view(json).substr(at + 9));
            where = Rect::FromXYWH(v[0], v[1], v[2], v[3]);
            // The server draws in its own time: the last screenshot is the one checked below,
            // the first that matches or the one taken at the deadline.
            ScreenShows(shot, [&](cairo_surface_t* screen) {
                return PixelsDiffering(reference, screen, where) < 360 * 180 / 100;
            });
            taken = std::filesystem::exists(shot);
        }
        dialog.Close(0);
    });
    dialog.ShowModal();
    driver.join();
    ASSERT_TRUE(taken);
    cairo_surface_t* screen = cairo_image_surface_create_from_png(shot.c_str());
    ASSERT_EQ(cairo_surface_status(screen), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(where.Width(), 360);
    EXPECT_EQ(where.Height(), 180);
    const int differing = PixelsDiffering(reference, screen, where);
    int inked = 0;
    for (int y = 0; y < 180; ++y) {
        for (int x = 0; x < 360; ++x) {
            if ((PixelAt(screen, where.left + x, where.top + y) & 0xFF) < 0x80) ++inked;
        }
    }
    EXPECT_LT(differing, 360 * 180 / 100) << "pixels differing from the headless rendering";
    EXPECT_GT(inked, 100);  // text and icon are really on the screen
    // Without a compositor no shadow is drawn, and nothing dark surrounds the window.
    for (auto [x, y] : {std::pair{where.left - 1, where.top + 90},
                        {where.left - 5, where.top + 90},
                        {where.right + 2, where.bottom + 2},
                        {where.left + 100, where.top - 3}}) {
        EXPECT_EQ(PixelAt(screen, x, y), 0xFFFFFFFFu) << x << "," << y;
    }
    cairo_surface_destroy(screen);
    cairo_surface_destroy(reference);
}

TEST_F(GtkHostTest, ModalDialogDisablesItsOwnerAndTypingReachesTheEdit) {
    ZENTRAVO_REQUIRE_X11("key strokes");
    ResultDialog owner;
    ASSERT_TRUE(owner.Create(*host_, "Zentravo"));
    owner.GetNative()->Move({0, 0});
    owner.Show();
    ResultDialog dialog;
    ASSERT_TRUE(dialog.Create(*host_, "消息框", &owner));
    dialog.StartWatchdog();
    dialog.GetNative()->Move({500, 400});
    // The paste arrives after a round trip through the clipboard: Escape must wait for it.
    std::atomic<bool> pasted{false};
    dialog.onNotify = [&](Notification& n) {
        if (n.type == "textchanged" && n.sender->GetText() == "abcxyzabcxyz") pasted = true;
    };
    std::atomic<bool> done{false};
    std::thread driver([&] {
        auto ownerOk = WaitFor("Zentravo", "okBtn");
        auto edit = WaitFor("消息框", "edit");
        auto ok = WaitFor("消息框", "okBtn");
        WaitForFrames(2);
        if (ownerOk && edit && ok) {
            ClickAt(*ownerOk);  // refused: the owner is disabled
            ClickAt(*edit);
            RunCommand("xdotool key End type xyz");
            // Through the system clipboard: select all, copy, paste at the end.
            RunCommand("xdotool key ctrl+a ctrl+c End ctrl+v");
            testsupport::WaitUntil([&] { return pasted.load(); }, 5s);
            RunCommand("xdotool key Escape");  // without a frame that swallows it, Escape closes
            done = true;
        } else {
            dialog.Close(99);
        }
    });
    int result = dialog.ShowModal();
    driver.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(result, kCloseBySystem);
    EXPECT_EQ(dialog.Find<Edit>("edit")->GetText(), "abcxyzabcxyz");
    for (const auto& line : owner.log) EXPECT_NE(line, "click:okBtn:0");
    EXPECT_TRUE(owner.IsInputEnabled());
}

TEST_F(GtkHostTest, PostsFromThreadsKeepOrderAndTimersTick) {
    ResultDialog window;
    ASSERT_TRUE(window.Create(*host_, "t"));
    std::vector<int> seen;
    int ticks = 0;
    window.onNotify = [&](Notification& n) {
        if (n.type == "seq") seen.push_back(static_cast<int>(n.wParam));
        if (n.type == "timer") ++ticks;
        if (seen.size() == 3000 && ticks >= 3) window.Close(0);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i) window.SendNotify(window.GetRoot(), "seq", t * 10000 + i, 0, true);
        });
    }
    window.SetTimer(window.GetRoot(), 5, 20);
    window.StartWatchdog();
    int result = window.ShowModal();
    for (auto& th : threads) th.join();
    EXPECT_EQ(result, 0);
    std::vector<int> next(3, 0);
    for (int v : seen) {
        EXPECT_EQ(v % 10000, next[v / 10000]);
        next[v / 10000] = v % 10000 + 1;
    }
}

}  // namespace
}  // namespace toolkit

namespace toolkit {
namespace {

TEST_F(GtkHostTest, WindowIconIsSet) {
    ZENTRAVO_REQUIRE_X11("another program's window properties (xprop)");
    auto res = DialogResources();
    res->Add("app.png", MakePng(32, 32, 0xFF1675FEu));
    TestWindow window(WindowXml("<Control/>", R"(size="50,50" icon="app.png")"), res);
    ASSERT_TRUE(window.Create(*host_, "IconTest"));
    window.StartWatchdog();
    std::string out = folder_ / "icon.txt";
    std::thread driver([&] {
        WaitShown("IconTest");
        RunCommand("xprop -name IconTest _NET_WM_ICON > " + out);
        window.Close(0);
    });
    window.ShowModal();
    driver.join();
    std::string icon = ReadFile(out);
    EXPECT_NE(icon.find("Icon (32 x 32)"), std::string::npos) << icon.substr(0, 200);
}

// With a compositing manager the window gets an RGBA visual and a drawn shadow, and clicks
// still reach its buttons (the shadow takes no input).
TEST_F(GtkHostTest, CompositedWindowDrawsItsShadow) {
    ZENTRAVO_REQUIRE_X11("a compositing manager of our own and a screenshot");
    testing::BackgroundProcess compositor("xcompmgr -n");
    ASSERT_TRUE(compositor.Ok());
    ZENTRAVO_REQUIRE_PREREQUISITE(WaitComposited(true), "xcompmgr did not take over the screen");
    Backdrop backdrop;
    ASSERT_TRUE(backdrop.Create(*host_, "backdrop"));
    backdrop.GetNative()->Move({0, 0});
    backdrop.Show();
    ResultDialog dialog;
    ASSERT_TRUE(dialog.Create(*host_, "消息框"));
    dialog.StartWatchdog();
    ShadowSettings dark = dialog.GetShadow();
    dark.darkness = 160;
    dark.color = 0xFF000000u;
    dialog.SetShadow(dark);
    std::string shot = folder_ / "composited.png";
    Rect where;
    bool taken = false, clicked = false;
    std::thread driver([&] {
        auto ok = WaitFor("消息框", "okBtn");
        RunCommand("xdotool mousemove 1 1");
        WaitForFrames(2);
        std::string json = ReadFile(dump_);
        json = json.substr(json.find("消息框"));
        auto v = ParseIntList(std::string_view(json).substr(json.find("\"rect\": [") + 9));
        where = Rect::FromXYWH(v[0], v[1], v[2], v[3]);
        // Until the compositor has drawn the shadow beside the window (checked below on the
        // last screenshot taken).
        ScreenShows(shot, [&](cairo_surface_t* screen) {
            return (PixelAt(screen, where.right + 2, where.top + 90) & 0xFF) < 0xF0u;
        });
        taken = std::filesystem::exists(shot);
        clicked = ok && Click("消息框", "okBtn", *ok);
        if (!clicked) dialog.Close(99);
    });
    int result = dialog.ShowModal();
    driver.join();
    compositor.Stop();
    EXPECT_TRUE(WaitComposited(false));
    ASSERT_TRUE(taken);
    EXPECT_TRUE(clicked);
    EXPECT_EQ(result, 0);
    cairo_surface_t* screen = cairo_image_surface_create_from_png(shot.c_str());
    ASSERT_EQ(cairo_surface_status(screen), CAIRO_STATUS_SUCCESS);
    Color inside = PixelAt(screen, where.left + 5, where.top + 100);
    Color edge = PixelAt(screen, where.right + 2, where.top + 90);  // the shadow, offset to the right
    Color far = PixelAt(screen, where.right + 40, where.top + 90);
    EXPECT_EQ(inside, 0xFFFFFFFFu);
    EXPECT_EQ(far, 0xFFFFFFFFu);
    EXPECT_LT(edge & 0xFF, 0xF0u) << std::hex << edge;  // darker than the backdrop ...
    EXPECT_GT(edge & 0xFF, 0x20u) << std::hex << edge;  // ... but no black box
    cairo_surface_destroy(screen);
}

}  // namespace
}  // namespace toolkit

namespace toolkit {
namespace {

TEST_F(GtkHostTest, DraggingTheCaptionBandMovesTheWindow) {
    ZENTRAVO_REQUIRE_X11("a pointer drag");
    ResultDialog dialog;
    ASSERT_TRUE(dialog.Create(*host_, "消息框"));
    dialog.StartWatchdog();
    dialog.GetNative()->Move({100, 100});
    Rect before{}, after{};
    std::thread driver([&] {
        auto caption = WaitFor("消息框", "captionLbl");
        WaitForFrames(1);
        if (caption) {
            before = *caption;
            int x = caption->left + 100, y = caption->top + 10;
            RunCommand("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1");
            // A drag as a hand makes it: several motions, some time apart.
            for (int step = 1; step <= 5; ++step) {
                RunCommand("xdotool mousemove " + std::to_string(x + 20 * step) + " " + std::to_string(y + 10 * step));
                std::this_thread::sleep_for(30ms);
            }
            RunCommand("xdotool mouseup 1");
            // Until the automation view shows the window where the drag left it (checked below).
            testsupport::WaitUntil(
                [&] {
                    after = FindInDump(ReadFile(dump_), "消息框", "captionLbl").value_or(Rect{});
                    return after.left - before.left == 100 && after.top - before.top == 50;
                },
                5s, 25ms);
        }
        dialog.Close(0);
    });
    dialog.ShowModal();
    driver.join();
    EXPECT_EQ(after.left - before.left, 100);
    EXPECT_EQ(after.top - before.top, 50);
}

}  // namespace
}  // namespace toolkit

namespace toolkit {
namespace {

// The window's entry in the automation view: its rectangle and what its coordinates are.
struct ViewedWindow {
    Rect rect;
    std::string coordinates;
};
std::optional<ViewedWindow> WindowInDump(const std::string& json, const std::string& title) {
    const size_t w = json.find("\"title\": \"" + title + "\"");
    if (w == std::string::npos) return std::nullopt;
    const size_t r = json.find("\"rect\": [", w);
    size_t c = json.find("\"coordinates\": \"", w);
    if (r == std::string::npos || c == std::string::npos) return std::nullopt;
    auto v = ParseIntList(std::string_view(json).substr(r + 9));
    if (v.size() < 4) return std::nullopt;
    c += 16;
    return ViewedWindow{Rect::FromXYWH(v[0], v[1], v[2], v[3]), json.substr(c, json.find('"', c) - c)};
}

// The title of the window that the window titled `title` is transient for ("" for none); from
// a thread other than the host's.
std::string TransientParentOf(Host& host, const std::string& title) {
    auto parent = std::make_shared<std::promise<std::string>>();
    std::future<std::string> answer = parent->get_future();
    host.Post([parent, title] {
        std::string found;
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w; w = w->next) {
            const char* t = gtk_window_get_title(GTK_WINDOW(w->data));
            GtkWindow* p = gtk_window_get_transient_for(GTK_WINDOW(w->data));
            if (t && title == t && p && gtk_window_get_title(p)) found = gtk_window_get_title(p);
        }
        g_list_free(windows);
        parent->set_value(found);
    });
    return answer.wait_for(10s) == std::future_status::ready ? answer.get() : "(no answer)";
}

// A dialog is centred over its owner: by us where the display lets a client place its windows
// (X11), by the compositor as the owner's transient otherwise (Wayland), where the view gives
// what a client can know (the client area inside its surface, behind the shadow the compositor
// blends) rather than a made-up screen position. Its buttons take clicks in both.
TEST_F(GtkHostTest, DialogIsCentredOverItsOwnerByWhoeverPlacesWindows) {
    TestWindow owner(WindowXml(R"(<Control bkcolor="#FFFFFFFF"/>)", R"(size="600,400")"));
    ASSERT_TRUE(owner.Create(*host_, "Zentravo"));
    owner.GetNative()->Move({40, 30});
    owner.Show();
    ResultDialog dialog;
    ASSERT_TRUE(dialog.Create(*host_, "消息框", &owner));
    dialog.StartWatchdog();
    dialog.CenterOnOwner();
    std::optional<ViewedWindow> ownerSeen, dialogSeen;
    std::string transientFor;
    bool clicked = false;
    std::thread driver([&] {
        auto ok = WaitFor("消息框", "okBtn");
        WaitForFrames(2);
        const std::string json = ReadFile(dump_);
        ownerSeen = WindowInDump(json, "Zentravo");
        dialogSeen = WindowInDump(json, "消息框");
        transientFor = TransientParentOf(*host_, "消息框");
        clicked = ok && Click("消息框", "okBtn", *ok);
        if (!clicked) dialog.Close(99);
    });
    const int result = dialog.ShowModal();
    driver.join();
    EXPECT_TRUE(clicked);
    EXPECT_EQ(result, 0);
    ASSERT_TRUE(ownerSeen && dialogSeen);
    EXPECT_EQ(dialogSeen->rect.Width(), 360);
    EXPECT_EQ(dialogSeen->rect.Height(), 180);
    EXPECT_EQ(transientFor, "Zentravo");  // what a compositor centres it over
    if (testing::SharedDisplay().IsWayland()) {
        // A compositor always blends the alpha, so the shadow is drawn around the dialog.
        EXPECT_TRUE(host_->IsComposited());
        const Rect margins = dialog.GetShadow().Margins();
        EXPECT_GT(margins.left, 0);
        EXPECT_EQ(dialogSeen->coordinates, "window");
        EXPECT_EQ(ownerSeen->coordinates, "window");
        EXPECT_EQ(dialogSeen->rect, Rect::FromXYWH(margins.left, margins.top, 360, 180));
    } else {
        EXPECT_EQ(dialogSeen->coordinates, "screen");
        EXPECT_EQ(ownerSeen->rect, Rect::FromXYWH(40, 30, 600, 400));
        EXPECT_EQ(dialogSeen->rect, Rect::FromXYWH(160, 140, 360, 180));
    }
}

// A posted task that runs a nested loop (a modal dialog) must not hold back the tasks posted
// after it: they run inside the nested loop, still in order.
TEST_F(GtkHostTest, TasksPostedBehindANestedLoopRunInsideItInOrder) {
    std::vector<std::string> order;
    bool finished = false;
    host_->Post([&] {
        order.push_back("A begins");
        host_->Pump(50);
        order.push_back("A ends");
    });
    host_->Post([&] { order.push_back("B"); });
    host_->Post([&] {
        order.push_back("C");
        finished = true;
    });
    for (int i = 0; i < 1000 && !(finished && order.size() == 4); ++i) g_main_context_iteration(nullptr, TRUE);
    EXPECT_EQ(order, (std::vector<std::string>{"A begins", "B", "C", "A ends"}));
}

}  // namespace
}  // namespace toolkit

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace toolkit {
namespace {

// The picture of the pointer as the X server shows it now.
std::vector<unsigned long> PointerPicture() {
    std::vector<unsigned long> picture;
    ::Display* display = XOpenDisplay(nullptr);
    if (!display) return picture;
    if (XFixesCursorImage* image = XFixesGetCursorImage(display)) {
        picture.push_back(image->width);
        picture.push_back(image->height);
        picture.insert(picture.end(), image->pixels, image->pixels + image->width * image->height);
        XFree(image);
    }
    XCloseDisplay(display);
    return picture;
}

// Moves the pointer to the middle of r and waits until the pointer's picture settles on one
// that differs from before (or gives up and returns the last one).
std::vector<unsigned long> PointerOver(const Rect& r, const std::vector<unsigned long>& before) {
    RunCommand("xdotool mousemove " + std::to_string((r.left + r.right) / 2) + " " +
               std::to_string((r.top + r.bottom) / 2));
    std::vector<unsigned long> now;
    for (int i = 0; i < 100; ++i) {
        now = PointerPicture();
        if (now != before) break;
        std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(100ms);
    return PointerPicture();
}

// Over an edit the pointer is the desktop's text pointer (the one over GTK's own text
// field), and the arrow again over anything else.
TEST_F(GtkHostTest, PointerOverAnEditIsTheDesktopsTextPointer) {
    ZENTRAVO_REQUIRE_X11("the pointer's picture from the X server (XFixes)");
    // The reference: GTK's own text field, in a window of its own at the bottom right.
    GtkWidget* reference = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* entry = gtk_entry_new();
    gtk_container_add(GTK_CONTAINER(reference), entry);
    gtk_window_set_default_size(GTK_WINDOW(reference), 200, 40);
    gtk_window_move(GTK_WINDOW(reference), 700, 600);
    gtk_widget_show_all(reference);
    ResultDialog dialog;
    ASSERT_TRUE(dialog.Create(*host_, "消息框"));
    dialog.StartWatchdog();
    dialog.GetNative()->Move({100, 100});
    std::vector<unsigned long> overLabel, overEdit, overEntry, overLabelAgain;
    std::thread driver([&] {
        auto label = WaitFor("消息框", "textLbl");
        auto edit = WaitFor("消息框", "edit");
        WaitForFrames(2);
        if (label && edit) {
            overLabel = PointerOver(*label, {});
            overEdit = PointerOver(*edit, overLabel);
            overEntry = PointerOver(Rect::FromXYWH(720, 610, 20, 10), {});
            overLabelAgain = PointerOver(*label, overEntry);
        }
        dialog.Close(0);
    });
    dialog.ShowModal();
    driver.join();
    gtk_widget_destroy(reference);
    ASSERT_FALSE(overLabel.empty()) << "no pointer picture from the server";
    EXPECT_EQ(overEdit, overEntry) << "not the text pointer over the edit";
    EXPECT_NE(overEdit, overLabel);
    EXPECT_EQ(overLabelAgain, overLabel);
}

// The system clipboard and the primary selection, against another program (xclip): copying
// and selecting in the edit offer the text to it, and its texts paste with Ctrl+V, the
// middle button and the right-click menu.
TEST_F(GtkHostTest, ClipboardAndPrimarySelectionRoundTripWithAnotherProgram) {
    ZENTRAVO_REQUIRE_X11("key strokes and another program (xclip) on the selections");
    ZENTRAVO_REQUIRE_PREREQUISITE(RunCommand("command -v xclip >/dev/null") == 0, "xclip is not installed");
    ResultDialog dialog;
    ASSERT_TRUE(dialog.Create(*host_, "消息框"));
    dialog.StartWatchdog(30000);
    dialog.GetNative()->Move({100, 100});
    Edit* edit = dialog.Find<Edit>("edit");
    std::string out = folder_ / "out.txt";
    std::vector<std::pair<std::string, std::string>> seen;  // what, text
    auto note = [&](const std::string& what, const std::string& command) {
        RunCommand(command + " > " + out + " 2>/dev/null");
        seen.emplace_back(what, ReadFile(out));
    };
    std::thread driver([&] {
        auto e = WaitFor("消息框", "edit");
        WaitForFrames(2);
        if (!e) {
            dialog.Close(99);
            return;
        }
        std::string x = std::to_string(e->left + 3), y = std::to_string((e->top + e->bottom) / 2);
        std::string xEnd = std::to_string(e->right - 3);
        ClickAt(*e);
        // Selecting offers the text as the primary selection; Ctrl+C puts it on the clipboard.
        RunCommand("xdotool key ctrl+a");
        std::this_thread::sleep_for(100ms);
        note("primary after select all", "xclip -o -selection primary");
        RunCommand("xdotool key ctrl+c");
        std::this_thread::sleep_for(100ms);
        note("clipboard after copy", "xclip -o -selection clipboard");
        // Another program's texts: the clipboard at the end with Ctrl+V, the primary
        // selection where the middle button presses.
        RunCommand("printf CLIP | xclip -i -selection clipboard 2>/dev/null");
        RunCommand("printf PRIM | xclip -i -selection primary 2>/dev/null");
        RunCommand("xdotool key End ctrl+v");
        std::this_thread::sleep_for(200ms);
        RunCommand("xdotool mousemove " + x + " " + y + " click 2");
        std::this_thread::sleep_for(300ms);
        dialog.PostToWindow([&] { seen.emplace_back("after ctrl+v and middle click", edit->GetText()); });
        // The right-click menu: Select All, then Paste over the selection (its mnemonics).
        RunCommand("printf MENU | xclip -i -selection clipboard 2>/dev/null");
        RunCommand("xdotool mousemove " + xEnd + " " + y + " click 3");
        std::this_thread::sleep_for(400ms);
        RunCommand("xdotool key a");
        std::this_thread::sleep_for(300ms);
        RunCommand("xdotool mousemove " + xEnd + " " + y + " click 3");
        std::this_thread::sleep_for(400ms);
        RunCommand("xdotool key p");
        std::this_thread::sleep_for(400ms);
        dialog.PostToWindow([&] {
            seen.emplace_back("after the menu", edit->GetText());
            dialog.Close(0);
        });
    });
    int result = dialog.ShowModal();
    driver.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{{"primary after select all", "abc"},
                                                                      {"clipboard after copy", "abc"},
                                                                      {"after ctrl+v and middle click", "PRIMabcCLIP"},
                                                                      {"after the menu", "MENU"}}));
}

bool IsGrey(Color c) { return (c & 0xFF) > 0x60 && (c & 0xFF) < 0xC0 && ((c >> 8) & 0xFF) == (c & 0xFF); }

// Without a compositor a dialog has no shadow, so a line around it keeps it apart from the
// window it is over; a window of its own (no owner) has none.
TEST_F(GtkHostTest, PlainDialogHasAOnePixelEdge) {
    ZENTRAVO_REQUIRE_X11("a screen without a compositor");
    Backdrop backdrop;
    ASSERT_TRUE(backdrop.Create(*host_, "backdrop"));
    backdrop.GetNative()->Move({0, 0});
    backdrop.Show();
    ResultDialog lone;
    ASSERT_TRUE(lone.Create(*host_, "lone"));
    lone.GetNative()->Move({600, 500});
    lone.Show();
    ResultDialog dialog;
    ASSERT_TRUE(dialog.Create(*host_, "消息框", &backdrop));
    dialog.StartWatchdog();
    dialog.GetNative()->Move({100, 100});
    ASSERT_TRUE(WaitComposited(false));
    std::string shot = folder_ / "plain.png";
    bool taken = false;
    std::thread driver([&] {
        WaitFor("消息框", "okBtn");
        WaitShown("lone");
        RunCommand("xdotool mousemove 1 1");
        WaitForFrames(3);
        taken = RunCommand("import -window root png:" + shot) == 0;
        dialog.Close(0);
    });
    dialog.ShowModal();
    driver.join();
    ASSERT_TRUE(taken);
    cairo_surface_t* screen = cairo_image_surface_create_from_png(shot.c_str());
    ASSERT_EQ(cairo_surface_status(screen), CAIRO_STATUS_SUCCESS);
    // Around the dialog (100,100 360x180): the edge on each side, white inside and outside.
    const Rect d = Rect::FromXYWH(100, 100, 360, 180);
    for (auto [x, y] : {std::pair{d.left, d.top + 100},
                        {d.right - 1, d.top + 100},
                        {d.left + 40, d.top},
                        {d.left + 40, d.bottom - 1},
                        {d.left, d.top},
                        {d.right - 1, d.bottom - 1}}) {
        EXPECT_TRUE(IsGrey(PixelAt(screen, x, y))) << x << "," << y << " " << std::hex << PixelAt(screen, x, y);
    }
    for (auto [x, y] : {std::pair{d.left - 1, d.top + 100},
                        {d.left + 1, d.top + 100},
                        {d.right, d.top + 100},
                        {d.right - 2, d.top + 100},
                        {d.left + 40, d.bottom}}) {
        EXPECT_EQ(PixelAt(screen, x, y), 0xFFFFFFFFu) << x << "," << y;
    }
    // The lone window (600,500) has no edge.
    EXPECT_EQ(PixelAt(screen, 600, 600), 0xFFFFFFFFu);
    EXPECT_EQ(PixelAt(screen, 959, 600), 0xFFFFFFFFu);
    cairo_surface_destroy(screen);
}

// A compositor starting turns the open dialog's plain look into the shadowed one, and its
// stopping turns it back, never leaving black where the shadow was.
TEST_F(GtkHostTest, CompositorStartingAndStoppingSwitchesTheLook) {
    ZENTRAVO_REQUIRE_X11("a compositing manager that starts and stops");
    ZENTRAVO_REQUIRE_PREREQUISITE(RunCommand("command -v xcompmgr >/dev/null") == 0, "xcompmgr is not installed");
    ASSERT_TRUE(WaitComposited(false));
    Backdrop backdrop;
    ASSERT_TRUE(backdrop.Create(*host_, "backdrop"));
    backdrop.GetNative()->Move({0, 0});
    backdrop.Show();
    ResultDialog dialog;
    ASSERT_TRUE(dialog.Create(*host_, "消息框", &backdrop));
    dialog.StartWatchdog(40000);
    ShadowSettings dark = dialog.GetShadow();
    dark.darkness = 160;
    dark.color = 0xFF000000u;
    dialog.SetShadow(dark);
    dialog.GetNative()->Move({100, 100});
    const Rect d = Rect::FromXYWH(100, 100, 360, 180);
    // One look of the screen around the dialog.
    struct Look {
        Color edge = 0, shadow = 0, far = 0, inside = 0;
        int black = 0;  // near-black pixels in the band 12 pixels wide around the dialog
    };
    auto lookNow = [&](const std::string& name, Look& look) {
        std::string shot = folder_ / (name + ".png");
        if (RunCommand("import -window root png:" + shot) != 0) return false;
        cairo_surface_t* screen = cairo_image_surface_create_from_png(shot.c_str());
        bool ok = cairo_surface_status(screen) == CAIRO_STATUS_SUCCESS;
        if (ok) {
            look.edge = PixelAt(screen, d.left, d.top + 100);
            look.shadow = PixelAt(screen, d.right + 2, d.top + 90);
            look.far = PixelAt(screen, d.right + 40, d.top + 90);
            look.inside = PixelAt(screen, d.left + 5, d.top + 100);
            look.black = 0;
            for (int y = d.top - 12; y < d.bottom + 12; ++y) {
                for (int x = d.left - 12; x < d.right + 12; ++x) {
                    if (d.Contains({x, y})) continue;
                    Color c = PixelAt(screen, x, y);
                    if ((c & 0xFF) < 0x18 && ((c >> 8) & 0xFF) < 0x18 && ((c >> 16) & 0xFF) < 0x18) ++look.black;
                }
            }
        }
        cairo_surface_destroy(screen);
        return ok;
    };
    auto shadowed = [](const Look& l) {
        return (l.shadow & 0xFF) < 0xF0 && l.far == 0xFFFFFFFFu && l.edge == 0xFFFFFFFFu;
    };
    auto plain = [](const Look& l) { return IsGrey(l.edge) && l.shadow == 0xFFFFFFFFu; };
    // Waits (up to 10 s) for a look; the last look is kept.
    auto waitFor = [&](const std::string& name, const std::function<bool(const Look&)>& wanted, Look& look) {
        for (int i = 0; i < 50; ++i) {
            if (lookNow(name, look) && wanted(look)) return true;
            std::this_thread::sleep_for(200ms);
        }
        return false;
    };
    Look before, composited, after;
    bool sawBefore = false, sawComposited = false, sawAfter = false;
    std::thread driver([&] {
        WaitFor("消息框", "okBtn");
        RunCommand("xdotool mousemove 1 1");
        WaitForFrames(2);
        sawBefore = waitFor("before", plain, before);
        {
            testing::BackgroundProcess compositor("xcompmgr -n");
            sawComposited = compositor.Ok() && waitFor("composited", shadowed, composited);
        }
        sawAfter = waitFor("after", plain, after);
        dialog.Close(0);
    });
    int result = dialog.ShowModal();
    driver.join();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(sawBefore) << std::hex << before.edge << " " << before.shadow;
    EXPECT_TRUE(sawComposited) << std::hex << composited.edge << " " << composited.shadow << " " << composited.far;
    EXPECT_TRUE(sawAfter) << std::hex << after.edge << " " << after.shadow;
    for (const Look* l : {&before, &composited, &after}) {
        EXPECT_EQ(l->black, 0);
        EXPECT_EQ(l->inside, 0xFFFFFFFFu) << std::hex << l->inside;
    }
    EXPECT_GT(composited.shadow & 0xFF, 0x20u);  // a shadow, not a black box
}

}  // namespace
}  // namespace toolkit
