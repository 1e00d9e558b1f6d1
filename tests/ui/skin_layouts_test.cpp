// The six layouts as the windows load them from the skin built into the program: window
// attributes, control names, geometry, looks, pictures and Chinese text.
#include <cairo.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/headless_host.h"
#include "ui/page_looks.h"
#include "ui/sequence_controls.h"
#include "ui/skin_archive.h"
#include "ui/skin_preview.h"
#include "ui_test_support.h"

namespace {

using toolkit::Rect;
using ui::PreviewWindow;

struct Loaded {
    toolkit::HeadlessHost host;
    std::unique_ptr<PreviewWindow> window;
};

// Loads a layout as window code asks for it; fails the test when it does not load.
std::unique_ptr<Loaded> Load(const std::string& layout) {
    // Allocated on the heap so that the host handed to Create keeps its address when the result is
    // returned. The window is declared after the host in Loaded, so it is destroyed before the
    // host.
    auto l = std::make_unique<Loaded>();
    l->window = std::make_unique<PreviewWindow>(layout);
    // EXPECT rather than ASSERT because ASSERT_* needs a void function. A failed Create is
    // recorded with the layout name, and the window is still returned.
    EXPECT_TRUE(l->window->Create(l->host, "消息框")) << layout;
    // Computes the geometry now, so tests can read GetPos and visibility without rendering first.
    l->window->EnsureLayout();
    return l;
}

// The five dialog layouts. MainWnd.xml is left out and is loaded on its own where a test needs it.
const char* const kDialogs[] = {"InstalledPathTipWnd.xml", "MessageBox1Wnd.xml", "MessageBox2Wnd.xml",
                                "NetworkTipWnd.xml", "ExitTipWnd.xml"};

// Checks each of the six layouts against its row: declared size, actual window rectangle, caption
// height, corner rounding, shadow and font table.
TEST(SkinLayouts, WindowAttributes) {
    struct Case {
        const char* layout;
        toolkit::Size size;
        int caption;
        toolkit::Size round;
        int darkness;
        toolkit::Color shadowColour;
        std::map<int, int> fonts;  // id → pixel size
    } cases[] = {
        {"MainWnd.xml",
         {600, 400},
         35,
         {1, 0},
         20,
         0x26003B76u,
         {{0, 14}, {1, 18}, {2, 14}, {3, 12}, {4, 24}, {5, 32}, {6, 16}}},
        {"InstalledPathTipWnd.xml", {400, 180}, 30, {1, 0}, 10, 0xFFEDF0F4u, {{0, 16}, {1, 16}}},
        {"MessageBox1Wnd.xml", {360, 180}, 30, {2, 2}, 20, 0x26003B76u, {{0, 14}, {1, 16}}},
        {"MessageBox2Wnd.xml", {360, 180}, 30, {2, 2}, 20, 0x26003B76u, {{0, 14}, {1, 14}}},
        {"NetworkTipWnd.xml", {360, 180}, 30, {2, 2}, 20, 0x26003B76u, {{0, 14}, {1, 14}}},
        {"ExitTipWnd.xml",
         {360, 180},
         30,
         {2, 2},
         20,
         0x26003B76u,
         {{0, 14}, {1, 16}, {2, 14}, {3, 14}, {4, 12}, {5, 30}}},
    };
    // Shadow size, sharpness and offset are the same for every layout. Only darkness and colour
    // come from the row.
    for (const auto& c : cases) {
        auto l = Load(c.layout);
        const auto& a = l->window->Attributes();
        EXPECT_EQ(a.size, c.size) << c.layout;
        EXPECT_EQ(l->window->GetWindowRect().Width(), c.size.cx) << c.layout;
        EXPECT_EQ(l->window->GetWindowRect().Height(), c.size.cy) << c.layout;
        EXPECT_EQ(a.caption, c.caption) << c.layout;
        EXPECT_EQ(a.roundCorner, c.round) << c.layout;
        const auto& s = l->window->GetShadow();
        EXPECT_TRUE(s.enabled) << c.layout;
        EXPECT_EQ(s.size, 6) << c.layout;
        EXPECT_EQ(s.sharpness, 10) << c.layout;
        EXPECT_EQ(s.darkness, c.darkness) << c.layout;
        EXPECT_EQ(s.offset, (toolkit::Point{1, 1})) << c.layout;
        EXPECT_EQ(s.color, c.shadowColour) << c.layout;
        // Each listed font must exist and use the same family. The only underlined font is id 3 of
        // ExitTipWnd.xml.
        for (const auto& [id, px] : c.fonts) {
            ASSERT_TRUE(a.fonts.Has(id)) << c.layout << " font " << id;
            EXPECT_EQ(a.fonts.Get(id).size, px) << c.layout << " font " << id;
            EXPECT_EQ(a.fonts.Get(id).family, "微软雅黑") << c.layout << " font " << id;
            EXPECT_EQ(a.fonts.Get(id).underline, std::string(c.layout) == "ExitTipWnd.xml" && id == 3)
                << c.layout << " font " << id;
        }
        // Each row lists ids 0 to n-1, so finding id n absent shows there is no font past the
        // listed ones. For example, MainWnd.xml lists 7 fonts (0–6), so id 7 must be missing.
        EXPECT_FALSE(a.fonts.Has(static_cast<int>(c.fonts.size()))) << c.layout;
        // The window class name is the layout name without its extension.
        const std::string name = c.layout;
        // For example, "ExitTipWnd.xml" has its last '.' at index 10, so substr(0, 10) gives
        // "ExitTipWnd".
        EXPECT_EQ(l->window->GetWindowClassName(), name.substr(0, name.rfind('.')));
    }
}

// Every name in the table must be found in its layout, and GetClass must return exactly the class
// string given.
TEST(SkinLayouts, EveryControlNameIsFoundWithItsClass) {
    const std::map<std::string, std::vector<std::pair<const char*, const char*>>> names = {
        {"MainWnd.xml",
         {{"winCtn", "VerticalLayout"},
          {"titleTabLt", "TabLayout"},
          {"backBtn", "Button"},
          {"titleGrpCtn", "HorizontalLayout"},
          {"minbtn", "Button"},
          {"closebtn", "Button"},
          {"mainTabLt", "TabLayout"},
          {"defaultInstallBtn", "Button"},
          {"tipLbl", "Label"},
          {"treatyCb", "CheckBox"},
          {"treatyBtn", "CheckBox"},
          {"customeBtn", "Button"},
          {"installDirEdit", "Edit"},
          {"chDirBtn", "Button"},
          {"createDSCb", "CheckBox"},
          {"createQSCb", "CheckBox"},
          {"customeInstallBtn", "Button"},
          {"progressAnLb", "SequenceLabel"},
          {"progressLb", "Label"},
          {"installPrg", "Progress"},
          {"openProduceBtn", "Button"}}},
        {"InstalledPathTipWnd.xml", {{"closebtn", "Button"}, {"okBtn", "Button"}, {"cancelBtn", "Button"}}},
        {"MessageBox1Wnd.xml", {{"closebtn", "Button"}, {"textLbl", "Label"}, {"captionLbl", "Label"}}},
        {"MessageBox2Wnd.xml", {{"closebtn", "Button"}, {"textLbl", "Label"}, {"captionLbl", "Label"}}},
        {"NetworkTipWnd.xml", {{"closebtn", "Button"}, {"okBtn", "Button"}, {"cancelBtn", "Button"}}},
        {"ExitTipWnd.xml", {{"closebtn", "Button"}, {"okBtn", "Button"}, {"cancelBtn", "Button"}}},
    };
    // The map visits layouts in key order, not table order; each layout is loaded fresh, so the
    // order does not matter.
    for (const auto& [layout, list] : names) {
        auto l = Load(layout);
        for (const auto& [name, cls] : list) {
            auto* c = l->window->FindControl(name);
            ASSERT_NE(c, nullptr) << layout << " " << name;
            EXPECT_EQ(c->GetClass(), cls) << layout << " " << name;
        }
    }
    // Find<T> also checks the concrete type. The two tab layouts have 4 and 3 pages, and both
    // start on page 0.
    auto main = Load("MainWnd.xml");
    EXPECT_NE(main->window->Find<CSequenceLabelUI>("progressAnLb"), nullptr);
    auto* mainTab = main->window->Find<toolkit::TabLayout>("mainTabLt");
    auto* titleTab = main->window->Find<toolkit::TabLayout>("titleTabLt");
    ASSERT_TRUE(mainTab && titleTab);
    EXPECT_EQ(mainTab->GetCount(), 4u);
    EXPECT_EQ(titleTab->GetCount(), 3u);
    EXPECT_EQ(mainTab->GetCurSel(), 0);
    EXPECT_EQ(titleTab->GetCurSel(), 0);
    // With four pages the valid indices are 0–3, so index 4 is refused and SelectItem returns
    // false.
    EXPECT_FALSE(mainTab->SelectItem(4, false));
}

// Each of these names gives nullptr from FindControl on the loaded main layout.
TEST(SkinLayouts, ControlsTheWindowsLookForButTheLayoutLacksAreAbsent) {
    auto main = Load("MainWnd.xml");
    for (const char* name : {"ableftBtn", "abrightBtn", "softNameLbl", "installLogo", "finishedLbl", "bTitleLbl1",
                             "bTitleLbl2", "bTitleLbl3"})
        EXPECT_EQ(main->window->FindControl(name), nullptr) << name;
    // The message boxes have no ok or cancel button, while the three tip dialogs have no text or
    // caption label.
    for (const char* name : {"MessageBox1Wnd.xml", "MessageBox2Wnd.xml"}) {
        auto l = Load(name);
        EXPECT_EQ(l->window->FindControl("okBtn"), nullptr) << name;
        EXPECT_EQ(l->window->FindControl("cancelBtn"), nullptr) << name;
    }
    for (const char* name : {"InstalledPathTipWnd.xml", "NetworkTipWnd.xml", "ExitTipWnd.xml"}) {
        auto l = Load(name);
        EXPECT_EQ(l->window->FindControl("textLbl"), nullptr) << name;
        EXPECT_EQ(l->window->FindControl("captionLbl"), nullptr) << name;
    }
}

// Each row compares one control's rectangle after selecting the row's page. It also checks that
// the control is shown on screen.
TEST(SkinLayouts, Geometry) {
    struct Case {
        const char* layout;
        int page;  // page of mainTabLt (and of titleTabLt for backBtn), -1: as loaded
        const char* name;
        Rect rect;  // left, top, right, bottom in window coordinates
    } cases[] = {
        {"MainWnd.xml", -1, "winCtn", {0, 0, 600, 400}},
        {"MainWnd.xml", -1, "mainTabLt", {1, 45, 599, 400}},
        {"MainWnd.xml", -1, "titleTabLt", {10, 0, 210, 45}},
        {"MainWnd.xml", -1, "titleGrpCtn", {508, 20, 580, 44}},
        {"MainWnd.xml", -1, "minbtn", {508, 20, 532, 44}},
        {"MainWnd.xml", -1, "closebtn", {556, 20, 580, 44}},
        {"MainWnd.xml", 0, "defaultInstallBtn", {183, 225, 417, 275}},
        {"MainWnd.xml", 0, "treatyCb", {21, 361, 89, 379}},
        {"MainWnd.xml", 0, "treatyBtn", {89, 361, 289, 379}},
        {"MainWnd.xml", 0, "customeBtn", {489, 361, 589, 381}},
        {"MainWnd.xml", 1, "backBtn", {21, 0, 85, 30}},
        {"MainWnd.xml", 1, "installDirEdit", {129, 189, 469, 225}},
        {"MainWnd.xml", 1, "chDirBtn", {479, 189, 560, 225}},
        {"MainWnd.xml", 1, "createDSCb", {125, 245, 263, 263}},
        {"MainWnd.xml", 1, "createQSCb", {283, 245, 421, 263}},
        {"MainWnd.xml", 1, "customeInstallBtn", {183, 312, 417, 362}},
        {"MainWnd.xml", 2, "progressAnLb", {225, 78, 375, 228}},
        {"MainWnd.xml", 2, "progressLb", {120, 300, 480, 324}},
        {"MainWnd.xml", 2, "installPrg", {40, 344, 560, 352}},
        {"MainWnd.xml", 3, "openProduceBtn", {183, 294, 417, 344}},
        {"MessageBox1Wnd.xml", -1, "closebtn", {328, 3, 352, 27}},
        {"MessageBox1Wnd.xml", -1, "textLbl", {1, 30, 359, 180}},
        {"MessageBox2Wnd.xml", -1, "closebtn", {324, 3, 348, 27}},
        {"MessageBox2Wnd.xml", -1, "textLbl", {1, 31, 359, 179}},
        {"NetworkTipWnd.xml", -1, "closebtn", {324, 3, 348, 27}},
        {"NetworkTipWnd.xml", -1, "cancelBtn", {182, 130, 258, 162}},
        {"NetworkTipWnd.xml", -1, "okBtn", {268, 130, 344, 162}},
        {"ExitTipWnd.xml", -1, "closebtn", {324, 8, 348, 32}},
        {"ExitTipWnd.xml", -1, "okBtn", {167, 130, 243, 162}},
        {"ExitTipWnd.xml", -1, "cancelBtn", {263, 130, 339, 162}},
        {"InstalledPathTipWnd.xml", -1, "closebtn", {364, 3, 388, 27}},
        {"InstalledPathTipWnd.xml", -1, "cancelBtn", {131, 128, 231, 160}},
        {"InstalledPathTipWnd.xml", -1, "okBtn", {246, 128, 356, 160}},
    };
    for (const auto& c : cases) {
        auto l = Load(c.layout);
        // Selecting a page sets both tabs. The title tab goes to page 1 only with main page 1,
        // where backBtn lives, and to page 0 otherwise; for example, page 2 gives title page 0.
        // The layout is then recomputed so the new page's controls get positions.
        if (c.page >= 0) {
            ASSERT_TRUE(l->window->Find<toolkit::TabLayout>("mainTabLt")->SelectItem(c.page));
            ASSERT_TRUE(l->window->Find<toolkit::TabLayout>("titleTabLt")->SelectItem(c.page == 1 ? 1 : 0));
            l->window->EnsureLayout();
        }
        auto* control = l->window->FindControl(c.name);
        ASSERT_NE(control, nullptr) << c.name;
        EXPECT_EQ(control->GetPos(), c.rect) << c.layout << " " << c.name;
        EXPECT_TRUE(control->IsVisibleOnScreen()) << c.layout << " " << c.name;
    }
}

// A container draws its children inside its own rectangle, so a control that sticks out of
// its parent is drawn cut off.
TEST(SkinLayouts, EveryControlFitsInsideItsParent) {
    // Only the dialogs are walked; the main window is not in kDialogs.
    for (const char* layout : kDialogs) {
        auto l = Load(layout);
        l->window->GetRoot()->ForEach([&](toolkit::Control& c) {
            // Skips the root (no parent), controls not shown and controls of zero or negative
            // width.
            if (!c.GetParent() || !c.IsVisibleOnScreen() || c.GetPos().Width() <= 0) return;
            const Rect inner = c.GetPos(), outer = c.GetParent()->GetPos();
            // Containment is inclusive on all four sides. For example, a child at {1,45,599,400}
            // fits inside {0,0,600,400}.
            EXPECT_TRUE(inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
                        inner.bottom <= outer.bottom)
                << layout << " " << (c.GetName().empty() ? c.GetClass() : c.GetName()) << " sticks out of its row";
        });
    }
}

// The page previews show each page as the window shows it: no minimise, close or back
// button while installing, the back button only on the custom page.
TEST(SkinLayouts, PagePreviewsShowTheWindowsTitleButtons) {
    // Only main-window pages are checked, and file names containing "tip" are skipped. The tab
    // index left by PreparePreview chooses which looks are expected.
    for (const ui::PreviewPage& page : ui::AllPreviewPages()) {
        if (page.layout != "MainWnd.xml" || page.file.find("tip") != std::string::npos) continue;
        toolkit::HeadlessHost host;
        PreviewWindow window(page.layout);
        // An empty optional means the page was prepared.
        ASSERT_FALSE(ui::PreparePreview(host, window, page).has_value()) << page.file;
        const int index = window.Find<toolkit::TabLayout>("mainTabLt")->GetCurSel();
        // Maps the tab index to whether the title buttons and the back button should show.
        const ui::PageLooks looks = ui::LooksOfPage(index);
        EXPECT_EQ(window.FindControl("closebtn")->IsVisibleOnScreen(), looks.titleButtons) << page.file;
        EXPECT_EQ(window.FindControl("minbtn")->IsVisibleOnScreen(), looks.titleButtons) << page.file;
        EXPECT_EQ(window.FindControl("backBtn")->IsVisibleOnScreen(), looks.backButton) << page.file;
    }
}

// First checks the text and text colour each control has at load. Then it checks states, the
// animation settings and the dialog button looks.
TEST(SkinLayouts, TextsColoursAndStatesAtLoad) {
    struct Case {
        const char* layout;
        const char* name;
        const char* text;
        toolkit::Color textColour;
    } cases[] = {
        {"MainWnd.xml", "defaultInstallBtn", "立即安装", 0xFFFFFFFF},
        {"MainWnd.xml", "customeInstallBtn", "立即安装", 0xFFFFFFFF},
        {"MainWnd.xml", "openProduceBtn", "立即体验", 0xFFFFFFFF},
        {"MainWnd.xml", "treatyCb", "已同意", 0xFF8991AF},
        {"MainWnd.xml", "treatyBtn", "《用户许可协议》", 0xFF00A3FF},
        {"MainWnd.xml", "customeBtn", "自定义安装", 0xFF606178},
        {"MainWnd.xml", "chDirBtn", "修改", 0xFFFFFFFF},
        {"MainWnd.xml", "createDSCb", "创建桌面快捷方式", 0xFF1A1A1A},
        {"MainWnd.xml", "createQSCb", "添加到快速启动栏", 0xFF1A1A1A},
        {"MainWnd.xml", "installDirEdit", "", 0xFF333333},
        {"MainWnd.xml", "progressLb", "正在安装中:0%，请稍候...", 0xFF282A43},
        {"MessageBox1Wnd.xml", "textLbl", "TEXT", 0xFF333333},
        {"MessageBox1Wnd.xml", "captionLbl", "CAPTION", 0xFF666666},
        {"MessageBox2Wnd.xml", "textLbl", "TEXT", 0xFF333333},
        {"MessageBox2Wnd.xml", "captionLbl", "CAPTION", 0xFF666666},
        {"NetworkTipWnd.xml", "cancelBtn", "稍后再试", 0xFF1890FF},
        {"NetworkTipWnd.xml", "okBtn", "重新安装", 0xFFFFFFFF},
        {"ExitTipWnd.xml", "okBtn", "是", 0xFF1890FF},
        {"ExitTipWnd.xml", "cancelBtn", "否", 0xFFFFFFFF},
        {"InstalledPathTipWnd.xml", "cancelBtn", "打开软件", 0xFF1890FF},
        {"InstalledPathTipWnd.xml", "okBtn", "安装最新版本", 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        auto l = Load(c.layout);
        auto* control = l->window->FindControl(c.name);
        ASSERT_NE(control, nullptr) << c.name;
        EXPECT_EQ(control->GetText(), c.text) << c.layout << " " << c.name;
        EXPECT_EQ(control->GetTextColor(), c.textColour) << c.layout << " " << c.name;
    }

    auto main = Load("MainWnd.xml");
    auto& w = *main->window;
    // All four check boxes start ticked.
    for (const char* ticked : {"treatyCb", "treatyBtn", "createDSCb", "createQSCb"})
        EXPECT_TRUE(w.Find<toolkit::CheckBox>(ticked)->IsSelected()) << ticked;
    // tipLbl is loaded hidden.
    EXPECT_FALSE(w.FindControl("tipLbl")->IsVisible());
    EXPECT_EQ(w.FindControl("winCtn")->GetBkImage(), "res\\mainWnd\\bg1.png");
    EXPECT_EQ(w.Find<toolkit::Button>("customeBtn")->GetHotTextColor(), 0xFF282A43u);
    EXPECT_EQ(w.Find<toolkit::Button>("customeBtn")->GetPushedTextColor(), 0xFF606178u);
    EXPECT_EQ(w.Find<toolkit::Progress>("installPrg")->GetValue(), 0);
    // frameFormat is a printf pattern, where %.3d pads the frame number to three digits: frame 7
    // becomes "007.png". There are 26 frames, with a span of 30 between them.
    const auto& anim = w.Find<CSequenceLabelUI>("progressAnLb")->Animation();
    EXPECT_EQ(anim.frameFormat, "res\\mainWnd\\installBtnAnimate\\%.3d.png");
    EXPECT_EQ(anim.frameCount, 26);
    EXPECT_EQ(anim.frameSpan, 30);
    EXPECT_FALSE(anim.round);
    EXPECT_TRUE(anim.loop);
    EXPECT_TRUE(anim.autoStart);
    // It starts by itself once its page is drawn, and costs nothing before.
    auto* progress = w.Find<CSequenceLabelUI>("progressAnLb");
    // Page 0 is selected at load, so the animation on page 2 has not started.
    EXPECT_FALSE(progress->IsSequenceRunning()) << "hidden page";
    ASSERT_TRUE(w.Find<toolkit::TabLayout>("mainTabLt")->SelectItem(2));
    // Only the side effect of drawing page 2 matters here, so the surface is freed at once.
    cairo_surface_destroy(w.RenderToSurface());
    EXPECT_TRUE(progress->IsSequenceRunning()) << "autostart once shown";

    // Outlined and filled dialog buttons.
    auto exit = Load("ExitTipWnd.xml");
    // On ExitTipWnd okBtn is the outlined button, with a one-pixel border, and cancelBtn is the
    // filled one, with a background colour and rounded border.
    auto* outlined = exit->window->Find<toolkit::Button>("okBtn");
    auto* filled = exit->window->Find<toolkit::Button>("cancelBtn");
    EXPECT_EQ(outlined->GetBorderColor(), 0xFF1890FFu);
    EXPECT_EQ(outlined->GetBorderSize(), 1);
    EXPECT_EQ(outlined->GetHotTextColor(), 0xFF5A9DFDu);
    EXPECT_EQ(outlined->GetPushedTextColor(), 0xFF1365DBu);
    EXPECT_EQ(filled->GetBkColor(), 0xFF1675FEu);
    EXPECT_EQ(filled->GetBorderRound(), (toolkit::Size{1, 2}));
}

// The disabled-state pictures are not in the skin: a disabled button draws no picture and
// nothing fails.
TEST(SkinLayouts, MissingDisabledPictureDrawsNothing) {
    struct Case {
        const char* layout;
        const char* button;
    } cases[] = {{"MainWnd.xml", "minbtn"},
                 {"MainWnd.xml", "closebtn"},
                 {"ExitTipWnd.xml", "closebtn"},
                 {"MessageBox2Wnd.xml", "closebtn"}};
    for (const auto& c : cases) {
        auto l = Load(c.layout);
        auto* button = l->window->FindControl(c.button);
        const Rect area = button->GetPos();
        // Three renderings differ by one step each: normal, then disabled, then disabled and
        // hidden.
        cairo_surface_t* normal = l->window->RenderToSurface();
        button->SetEnabled(false);
        cairo_surface_t* disabled = l->window->RenderToSurface();
        button->SetVisible(false);
        cairo_surface_t* hidden = l->window->RenderToSurface();
        // The normal rendering must differ from the hidden one in the button's area, which proves
        // the button normally draws a picture. The disabled rendering must match the hidden one,
        // so nothing is drawn there.
        EXPECT_FALSE(uitest::SameArea(normal, hidden, area)) << c.layout << " " << c.button << ": normal picture";
        EXPECT_TRUE(uitest::SameArea(disabled, hidden, area)) << c.layout << " " << c.button << ": disabled";
        cairo_surface_destroy(normal);
        cairo_surface_destroy(disabled);
        cairo_surface_destroy(hidden);
    }
}

// Every text of every layout, and the texts the installer puts into its dialogs, has a
// glyph for every character in the font the window draws it with (no boxes).
TEST(SkinLayouts, EveryTextHasItsGlyphs) {
    // Counts the texts checked so the end can show the walk found enough of them.
    int checked = 0;
    auto check = [&](const toolkit::FontSpec& font, const std::string& text, const std::string& where) {
        PangoLayout* layout = toolkit::CreateTextLayout(nullptr, font);
        pango_layout_set_text(layout, text.c_str(), -1);
        // Pango counts the characters for which the font gives no glyph; each such character would
        // be drawn as a box.
        EXPECT_EQ(pango_layout_get_unknown_glyphs_count(layout), 0) << where << ": " << text;
        // The layout is a GObject and is released with g_object_unref.
        g_object_unref(layout);
        ++checked;
    };
    for (const char* layout : {"MainWnd.xml", "InstalledPathTipWnd.xml", "MessageBox1Wnd.xml", "MessageBox2Wnd.xml",
                               "NetworkTipWnd.xml", "ExitTipWnd.xml"}) {
        auto l = Load(layout);
        const auto& fonts = l->window->Attributes().fonts;
        // Each control's text is checked in the font that its font id names in that window's
        // table.
        l->window->GetRoot()->ForEach([&](toolkit::Control& c) {
            if (!c.GetText().empty())
                check(fonts.Get(c.GetFont()), c.GetText(), std::string(layout) + " " + c.GetName());
        });
        // Only layouts with a textLbl take this branch. They also check texts set at run time and
        // a caption string.
        if (auto* text = l->window->FindControl("textLbl")) {
            for (const char* t :
                 {"安装程序检测到Zentravo\r\n正在运行，请退出程序后再安装", "无效路径",
                  "当前磁盘剩余空间低于1GB，请修改安装路径", "当前网络环境较差，请在网络通畅时进行安装", "安装失败"})
                check(fonts.Get(text->GetFont()), t, std::string(layout) + " textLbl");
            check(fonts.Get(l->window->FindControl("captionLbl")->GetFont()), "温馨提示消息", layout);
        }
    }
    // More than 30 checks proves the walk reached the layouts' texts rather than passing on
    // nothing.
    EXPECT_GT(checked, 30);
}

// Renders every page of the main window and every dialog (kept as PNG files for review in
// $ZENTRAVO_UI_PAGES_DIR when set), and checks on each that every picture and every text
// of a visible control is drawn: the control's area changes when it is taken away.
TEST(SkinLayouts, RenderedPagesShowEveryPictureAndText) {
    // When the variable is set, each prepared page is also written there as a PNG.
    const char* dir = std::getenv("ZENTRAVO_UI_PAGES_DIR");
    int pictures = 0, texts = 0;
    for (const auto& page : ui::AllPreviewPages()) {
        toolkit::HeadlessHost host;
        PreviewWindow window(page.layout);
        ASSERT_EQ(ui::PreparePreview(host, window, page), std::nullopt) << page.file;
        if (dir) {
            EXPECT_TRUE(window.RenderToPng(std::string(dir) + "/" + page.file, true)) << page.file;
        }
        // Stop the animation so that each rendering below shows the same frame.
        if (auto* anim = window.Find<CSequenceLabelUI>("progressAnLb")) anim->StopSequence();
        // Reference rendering that every removal below is compared against.
        cairo_surface_t* full = window.RenderToSurface();

        // The list is gathered before any control is changed and holds only shown controls with a
        // non-empty rectangle.
        std::vector<toolkit::Control*> controls;
        window.GetRoot()->ForEach([&](toolkit::Control& c) {
            if (c.IsVisibleOnScreen() && !c.GetPos().Empty()) controls.push_back(&c);
        });
        for (toolkit::Control* c : controls) {
            const std::string where = page.file + " " + c->GetClass() + " " + c->GetName() + " at " +
                                      std::to_string(c->GetPos().left) + "," + std::to_string(c->GetPos().top);
            // Clipped to 600×400. For example, {550,380,650,420} becomes {550,380,600,400}. The
            // dialogs are smaller, so clipping does not change their rectangles.
            const Rect area = c->GetPos().Intersect(Rect::FromXYWH(0, 0, 600, 400));
            // Renders again and compares only this control's area with the reference.
            auto drawnDiffers = [&] {
                cairo_surface_t* without = window.RenderToSurface();
                const bool differs = !uitest::SameArea(full, without, area);
                cairo_surface_destroy(without);
                return differs;
            };
            // A check box shows its ticked picture, not its normal one: its text is checked below.
            auto* button = dynamic_cast<toolkit::Button*>(c);
            // Check boxes are Buttons too, but they are excluded from the normal-picture check.
            const bool isCheckBox = dynamic_cast<toolkit::CheckBox*>(c) != nullptr;
            // Removes the normal picture, expects the area to change, then puts the picture back
            // before the next check.
            if (button && !isCheckBox && !button->GetNormalImage().empty()) {
                const std::string saved = button->GetNormalImage();
                button->SetNormalImage("");
                EXPECT_TRUE(drawnDiffers()) << where << " picture " << saved;
                button->SetNormalImage(saved);
                ++pictures;
            }
            // Does the same for the background picture, on any control.
            if (!c->GetBkImage().empty()) {
                const std::string saved = c->GetBkImage();
                c->SetBkImage("");
                EXPECT_TRUE(drawnDiffers()) << where << " picture " << saved;
                c->SetBkImage(saved);
                ++pictures;
            }
            // Does the same for the text: clear it, expect a change, then restore it.
            if (!c->GetText().empty()) {
                const std::string text = c->GetText();
                c->SetText("");
                EXPECT_TRUE(drawnDiffers()) << where << " text " << text;
                c->SetText(text);
                ++texts;
            }
        }
        // After every restore, a whole-window rendering must equal the reference. This shows each
        // control was returned to its first look, so no removal leaked into a later check.
        cairo_surface_t* again = window.RenderToSurface();
        EXPECT_TRUE(
            uitest::SameArea(full, again, Rect::FromXYWH(0, 0, window.GetClientSize().cx, window.GetClientSize().cy)))
            << page.file << ": everything restored";
        cairo_surface_destroy(again);
        cairo_surface_destroy(full);
    }
    // Both counts guard against the loop passing while checking almost nothing.
    EXPECT_GE(pictures, 30);
    EXPECT_GE(texts, 30);
}

}  // namespace
