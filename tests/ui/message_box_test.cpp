// The dialogs as the installer shows them: modal over the main window, answered through
// the headless host.
#include "ui/message_box.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "support/temp_dir.h"
#include "toolkit/headless_host.h"
#include "ui/skin_preview.h"

namespace {

using toolkit::HeadlessHost;
using toolkit::Rect;
using toolkit::SkinWindowBase;

// The main window the dialogs belong to (created, as at start-up, centred and not yet shown).
struct Fixture {
    HeadlessHost host;
    // The window is only created here, not shown, so it keeps the centred rectangle it gets at
    // creation, which CentredOverItsOwner checks as 660,320 600x400.
    ui::PreviewWindow main{"MainWnd.xml"};
    Fixture() { EXPECT_TRUE(main.Create(host, "Zentravo")); }
};

// What a test does to the dialog once it runs modally.
using Action = std::function<void(HeadlessHost&, SkinWindowBase&)>;

// The name is a string literal captured by pointer, so it outlives the lambda; a failed ASSERT
// only returns from the lambda, and the missing click then surfaces as a wrong result.
Action ClickOn(const char* name) {
    return [name](HeadlessHost& host, SkinWindowBase& w) { ASSERT_TRUE(host.Click(w, name)) << name; };
}
// Asks the host to close the window as the system would, without going through any control of the
// layout.
Action SystemClose() {
    return [](HeadlessHost& host, SkinWindowBase& w) { host.SystemClose(w); };
}
Action AltF4() {
    return [](HeadlessHost& host, SkinWindowBase& w) { host.KeyPress(w, toolkit::kKeyF4, toolkit::kModAlt); };
}

// The expected codes are 0 for okBtn, 2 for closebtn, and 1 for every way of closing without a
// button (system close, Alt+F4).
TEST(MessageBox, ResultByButton) {
    struct Case {
        const char* layout;
        const char* what;
        Action action;
        // The code ShowMessageBox must return for this case.
        int expected;
    } cases[] = {
        {"ExitTipWnd.xml", "是", ClickOn("okBtn"), 0},
        {"ExitTipWnd.xml", "否", ClickOn("cancelBtn"), 1},
        {"ExitTipWnd.xml", "close button", ClickOn("closebtn"), 2},
        {"ExitTipWnd.xml", "system close", SystemClose(), 1},
        {"ExitTipWnd.xml", "Alt+F4", AltF4(), 1},
        {"NetworkTipWnd.xml", "重新安装", ClickOn("okBtn"), 0},
        {"NetworkTipWnd.xml", "稍后再试", ClickOn("cancelBtn"), 1},
        {"NetworkTipWnd.xml", "close button", ClickOn("closebtn"), 2},
        {"NetworkTipWnd.xml", "system close", SystemClose(), 1},
        {"InstalledPathTipWnd.xml", "安装最新版本", ClickOn("okBtn"), 0},
        {"InstalledPathTipWnd.xml", "打开软件", ClickOn("cancelBtn"), 1},
        {"InstalledPathTipWnd.xml", "close button", ClickOn("closebtn"), 2},
        {"InstalledPathTipWnd.xml", "system close", SystemClose(), 1},
        {"MessageBox1Wnd.xml", "close button", ClickOn("closebtn"), 2},
        {"MessageBox1Wnd.xml", "system close", SystemClose(), 1},
        {"MessageBox2Wnd.xml", "close button", ClickOn("closebtn"), 2},
        {"MessageBox2Wnd.xml", "Alt+F4", AltF4(), 1},
    };
    for (const auto& c : cases) {
        // A new fixture per case, so the owner's enabled state and the modal handler never carry
        // over between cases.
        Fixture f;
        bool ran = false;
        f.host.SetModalHandler([&](SkinWindowBase& w) {
            ran = true;
            EXPECT_EQ(w.GetTitle(), "消息框");
            EXPECT_EQ(w.GetOwner(), &f.main);
            // Checked from inside the handler because that is the only point where the dialog is
            // running modally.
            EXPECT_FALSE(f.main.IsInputEnabled()) << "the owner is disabled while the dialog runs";
            c.action(f.host, w);
        });
        // The handler runs the action synchronously while ShowMessageBox is inside its modal loop,
        // so the return value reflects that action.
        EXPECT_EQ(ShowMessageBox(&f.main, c.layout, "text", "caption"), c.expected) << c.layout << " " << c.what;
        EXPECT_TRUE(ran);
        // Input must be enabled again on the owner once the dialog has returned, whatever way it
        // was closed.
        EXPECT_TRUE(f.main.IsInputEnabled()) << c.layout << " " << c.what;
    }
}

// Escape must neither close the dialog nor press a button, in any of the five layouts.
TEST(MessageBox, EscapeChangesNothing) {
    for (const char* layout : {"ExitTipWnd.xml", "NetworkTipWnd.xml", "InstalledPathTipWnd.xml", "MessageBox1Wnd.xml",
                               "MessageBox2Wnd.xml"}) {
        Fixture f;
        f.host.SetModalHandler([&](SkinWindowBase& w) {
            f.host.KeyPress(w, toolkit::kKeyEscape);
            // Pending work is run first, so a close that was only queued by the key press would
            // already show in IsClosed.
            f.host.RunPending();
            EXPECT_FALSE(w.IsClosed()) << layout;
            // Escape with the focus on a button does not reach the button either.
            w.SetFocus(w.FindControl("closebtn"));
            f.host.KeyPress(w, toolkit::kKeyEscape);
            f.host.RunPending();
            EXPECT_FALSE(w.IsClosed()) << layout;
            // Clicking closebtn is what ends the dialog here, so the expected result is 2.
            ASSERT_TRUE(f.host.Click(w, "closebtn"));
        });
        EXPECT_EQ(ShowMessageBox(&f.main, layout), 2) << layout;
    }
    // Nor in the main window.
    Fixture f;
    // The main window is shown first so the key press reaches a live window.
    f.main.Show();
    f.host.KeyPress(f.main, toolkit::kKeyEscape);
    f.host.RunPending();
    EXPECT_FALSE(f.main.IsClosed());
}

TEST(MessageBox, TextAndCaptionReplaceThePlaceholders) {
    struct Case {
        const char* layout;
        // nullopt leaves the layout's own placeholder text in place, while an empty string
        // replaces it with nothing; the last two kinds of case keep the two apart.
        std::optional<std::string> text, caption;
        const char* shownText;
        const char* shownCaption;
    } cases[] = {
        {"MessageBox1Wnd.xml", "安装程序检测到Zentravo\r\n正在运行，请退出程序后再安装", "温馨提示",
         "安装程序检测到Zentravo\r\n正在运行，请退出程序后再安装", "温馨提示"},
        {"MessageBox2Wnd.xml", "无效路径", "温馨提示", "无效路径", "温馨提示"},
        {"MessageBox2Wnd.xml", std::nullopt, std::nullopt, "TEXT", "CAPTION"},
        {"MessageBox2Wnd.xml", "安装失败", std::nullopt, "安装失败", "CAPTION"},
        {"MessageBox1Wnd.xml", std::nullopt, "消息", "TEXT", "消息"},
        {"MessageBox1Wnd.xml", "", "", "", ""},
    };
    for (const auto& c : cases) {
        Fixture f;
        std::string text, caption;
        f.host.SetModalHandler([&](SkinWindowBase& w) {
            text = w.FindControl("textLbl")->GetText();
            caption = w.FindControl("captionLbl")->GetText();
            ASSERT_TRUE(f.host.Click(w, "closebtn"));
        });
        // Every case is closed through closebtn, so the result is always 2 and only the label
        // texts differ.
        EXPECT_EQ(ShowMessageBox(&f.main, c.layout, c.text, c.caption), 2);
        EXPECT_EQ(text, c.shownText) << c.layout;
        EXPECT_EQ(caption, c.shownCaption) << c.layout;
    }
    // Layouts without those labels ignore a given text and caption and keep their own.
    Fixture f;
    std::vector<std::string> texts;
    f.host.SetModalHandler([&](SkinWindowBase& w) {
        // Collects every non-empty control text in traversal order, so the expected list also
        // fixes the order of the controls in the layout.
        w.GetRoot()->ForEach([&](toolkit::Control& c) {
            if (!c.GetText().empty()) texts.push_back(c.GetText());
        });
        ASSERT_TRUE(f.host.Click(w, "okBtn"));
    });
    EXPECT_EQ(ShowMessageBox(&f.main, "ExitTipWnd.xml", "ignored", "ignored too"), 0);
    EXPECT_EQ(texts, (std::vector<std::string>{"温馨提示", "您确定要退出安装吗？", "是", "否"}));
}

// Each expected origin is the owner's origin plus half the size difference, e.g. 660 + (600 - 360)
// / 2 = 780 and 320 + (400 - 180) / 2 = 430.
TEST(MessageBox, CentredOverItsOwner) {
    struct Case {
        const char* what;
        std::function<void(ui::PreviewWindow&)> prepare;
        const char* layout;
        Rect expected;
    } cases[] = {
        // Opened while the main window is being created: over its already centred rectangle.
        {"main window centred, not shown", [](ui::PreviewWindow&) {}, "ExitTipWnd.xml",
         Rect::FromXYWH(780, 430, 360, 180)},
        {"wider dialog", [](ui::PreviewWindow&) {}, "InstalledPathTipWnd.xml", Rect::FromXYWH(760, 430, 400, 180)},
        {"owner moved",
         [](ui::PreviewWindow& m) {
             m.Show();
             // Moved to 100,50, the dialog lands at 100 + 120 = 220 and 50 + 110 = 160.
             m.GetNative()->Move({100, 50});
         },
         "MessageBox2Wnd.xml", Rect::FromXYWH(220, 160, 360, 180)},
        {"owner half off the screen: kept inside the work area",
         [](ui::PreviewWindow& m) {
             m.Show();
             // Plain centring would give 1820,-190; the expected 1560,0 clamps the top to 0 and
             // the right edge to 1560 + 360 = 1920.
             m.GetNative()->Move({1700, -300});
         },
         "MessageBox2Wnd.xml", Rect::FromXYWH(1560, 0, 360, 180)},
        {"owner minimised: middle of the work area",
         [](ui::PreviewWindow& m) {
             m.Show();
             m.GetNative()->Move({0, 0});
             // A minimised owner is not centred over; the expected 780,430 is the middle of the
             // same 1920x1040 area the main window is centred in.
             m.Minimize();
         },
         "NetworkTipWnd.xml", Rect::FromXYWH(780, 430, 360, 180)},
    };
    for (const auto& c : cases) {
        Fixture f;
        // Confirms the starting rectangle the expected values are derived from, before prepare
        // moves or minimises the window.
        EXPECT_EQ(f.main.GetWindowRect(), Rect::FromXYWH(660, 320, 600, 400));
        c.prepare(f.main);
        Rect placed;
        f.host.SetModalHandler([&](SkinWindowBase& w) {
            placed = w.GetWindowRect();
            f.host.SystemClose(w);
        });
        ShowMessageBox(&f.main, c.layout);
        EXPECT_EQ(placed, c.expected) << c.what;
    }
}

TEST(MessageBox, WithoutOwnerInTheMiddleOfTheWorkArea) {
    HeadlessHost host;
    // The rectangle is given as left, top, right, bottom: a 1280x994 area starting at y 30.
    host.SetWorkArea(Rect{0, 30, 1280, 1024});
    Rect placed;
    host.SetModalHandler([&](SkinWindowBase& w) {
        EXPECT_EQ(w.GetOwner(), nullptr);
        placed = w.GetWindowRect();
        ASSERT_TRUE(host.Click(w, "okBtn"));
    });
    EXPECT_EQ(ShowMessageBox(host, nullptr, "NetworkTipWnd.xml"), 0);
    // x is (1280 - 360) / 2 = 460 and y is 30 + (994 - 180) / 2 = 437.
    EXPECT_EQ(placed, Rect::FromXYWH(460, 437, 360, 180));
}

// A frame can take its layouts from a folder on disk instead of the archive.
TEST(SkinFrame, SkinFolderInsteadOfTheArchive) {
    testsupport::TempDir skin;
    const std::string& folder = skin.path();
    {
        // The stream is closed at the end of this block, so the file is complete on disk before
        // Create reads it.
        std::ofstream out(folder + "/Folder.xml");
        out << "<Window size=\"120,60\" showshadow=\"TRUE\" shadowsize=\"3\"><VerticalLayout>"
               "<Button name=\"okBtn\" text=\"ok\"/></VerticalLayout></Window>";
    }
    SkinSpec skinSpec = SkinSpec::ForLayout("Folder.xml");
    skinSpec.skinFolder = folder;
    // A local subclass that inherits CSkinFrame's constructors, so a plain frame can be built
    // straight from the spec.
    struct Frame : CSkinFrame {
        using CSkinFrame::CSkinFrame;
    } frame(skinSpec);
    HeadlessHost host;
    ASSERT_TRUE(frame.Create(host, "t"));
    EXPECT_NE(frame.FindControl("okBtn"), nullptr);
    EXPECT_EQ(frame.GetClientSize(), (toolkit::Size{120, 60}));
    // The shadow settings come from the Window element's showshadow and shadowsize attributes in
    // the folder's file.
    EXPECT_TRUE(frame.GetShadow().enabled);
    EXPECT_EQ(frame.GetShadow().size, 3);
    // The archive's layouts are not in that folder.
    SkinSpec other = SkinSpec::ForLayout("MainWnd.xml");
    other.skinFolder = folder;
    // With skinFolder set, the layout is looked up only in that folder, so a layout that exists
    // only in the archive fails to load.
    Frame missing(other);
    EXPECT_FALSE(missing.Create(host, "t"));
}

TEST(MessageBox, DialogObjectAndFrame) {
    HeadlessHost host;
    CMessageBoxWnd dialog("MessageBox2Wnd.xml");
    // Before the dialog is created or clicked, the result already holds 1, the same code a close
    // without a button yields.
    EXPECT_EQ(dialog.GetResult(), 1) << "closed without a click";
    EXPECT_EQ(dialog.GetSkinSpec().resourceType, "ZIPRES");
    EXPECT_EQ(dialog.GetResourceId(), 147);
    EXPECT_EQ(dialog.GetSkinFolder(), "");
    EXPECT_EQ(dialog.GetSkinFile(), "MessageBox2Wnd.xml");
    EXPECT_EQ(dialog.GetWindowClassName(), "MessageBox2Wnd");
    ASSERT_TRUE(dialog.Create(host, "消息框"));
    // MessageBox2Wnd has no ok or cancel button but does have both labels, so only the label
    // accessors find controls.
    EXPECT_EQ(dialog.OkButton(), nullptr);
    EXPECT_EQ(dialog.CancelButton(), nullptr);
    EXPECT_NE(dialog.TextLabel(), nullptr);
    EXPECT_NE(dialog.CaptionLabel(), nullptr);

    // A layout that is not in the skin: no window, nothing shown, the "no click" result.
    Fixture f;
    bool ran = false;
    f.host.SetModalHandler([&](SkinWindowBase&) { ran = true; });
    // A layout that fails to load returns 1 without ever reaching the modal handler.
    EXPECT_EQ(ShowMessageBox(&f.main, "NoSuchWnd.xml", "x", "y"), 1);
    EXPECT_FALSE(ran);
    // A null owner with no host also returns 1 at once, unlike the host overload that
    // WithoutOwnerInTheMiddleOfTheWorkArea uses.
    EXPECT_EQ(ShowMessageBox(nullptr, "ExitTipWnd.xml"), 1);
    EXPECT_FALSE(ran);
}

TEST(SkinSpec, ClassNameIsTheTextBeforeTheLastDot) {
    struct Case {
        const char* file;
        const char* cls;
    } cases[] = {{"MainWnd.xml", "MainWnd"},
                 {"MessageBox2Wnd.xml", "MessageBox2Wnd"},
                 {"a.b.xml", "a.b"},
                 {"noextension", "noextension"},
                 {".xml", ""}};
    for (const auto& c : cases) {
        // Only the class name depends on the file name; the resource id, resource type and empty
        // skin folder are the same for every layout.
        const SkinSpec skinSpec = SkinSpec::ForLayout(c.file);
        // The class name is the text before the last dot, or the whole name when there is no dot,
        // so ".xml" gives an empty name.
        EXPECT_EQ(skinSpec.windowClassName, c.cls) << c.file;
        EXPECT_EQ(skinSpec.layoutFile, c.file);
        EXPECT_EQ(skinSpec.resourceId, 147);
        EXPECT_EQ(skinSpec.resourceType, "ZIPRES");
        EXPECT_TRUE(skinSpec.skinFolder.empty());
    }
}

}  // namespace
