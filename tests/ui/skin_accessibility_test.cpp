// What a screen reader hears of the installer's own windows, as the skin built into the
// program makes them: each page of the main window and each dialog as the installer opens it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/accessibility.h"
#include "toolkit/headless_host.h"
#include "ui/message_box.h"
#include "ui/skin_preview.h"

namespace {

namespace a11y = toolkit::accessibility;
using a11y::Role;

bool Actionable(Role role) {
    return role == Role::PushButton || role == Role::CheckBox || role == Role::RadioButton || role == Role::Text ||
           role == Role::ProgressBar || role == Role::PageTab;
}

// The controls a reader can reach on the screen now, as "role 'name'" in reading order.
std::vector<std::string> Showing(const a11y::Model& m) {
    std::vector<std::string> out;
    for (const a11y::Node& n : m.nodes) {
        if (n.states & a11y::kShowing) out.push_back(std::string(a11y::RoleName(n.role)) + " '" + n.name + "'");
    }
    return out;
}

TEST(SkinAccessibility, EachPageOfTheMainWindowReadsAsItShows) {
    struct Case {
        const char* file;
        std::vector<std::string> expected;
    } cases[] = {
        {"mainWnd-page0.png",
         {"push button '最小化'", "push button '关闭'", "page tab list ''", "page tab '欢迎'", "push button '立即安装'",
          "check box '已同意'", "check box '《用户许可协议》'", "push button '自定义安装'"}},
        {"mainWnd-page1.png",
         {"push button '返回'", "push button '最小化'", "push button '关闭'", "page tab list ''",
          "page tab '自定义安装'", "label '安装路径：'", "text '安装路径：'", "push button '修改'",
          "label '其他选项：'", "check box '创建桌面快捷方式'", "check box '添加到快速启动栏'",
          "push button '立即安装'"}},
        // While it installs the window cannot be closed: no title buttons.
        {"mainWnd-page2.png",
         {"page tab list ''", "page tab '正在安装'", "label '正在安装中:0%，请稍候...'", "progress bar '安装进度'"}},
        {"mainWnd-page3.png",
         {"push button '最小化'", "push button '关闭'", "page tab list ''", "page tab '安装完成'", "label '安装完成'",
          "push button '立即体验'"}},
        // The tip over the agreement, shown when install is pressed without it.
        {"mainWnd-page0-tip.png",
         {"push button '最小化'", "push button '关闭'", "page tab list ''", "page tab '欢迎'", "push button '立即安装'",
          "image '请阅读后勾选同意'", "check box '已同意'", "check box '《用户许可协议》'",
          "push button '自定义安装'"}},
    };
    for (const ui::PreviewPage& page : ui::AllPreviewPages()) {
        if (page.layout != "MainWnd.xml") continue;
        const Case* c = nullptr;
        for (const Case& candidate : cases) {
            if (page.file == candidate.file) c = &candidate;
        }
        ASSERT_NE(c, nullptr) << "a page of the main window without a case: " << page.file;
        toolkit::HeadlessHost host;
        ui::PreviewWindow window(page.layout);
        ASSERT_EQ(ui::PreparePreview(host, window, page), std::nullopt) << page.file;
        window.Show();
        const a11y::Model m = a11y::Snapshot(window);
        EXPECT_EQ(m.role, Role::Frame);
        EXPECT_EQ(Showing(m), c->expected) << page.file;
    }
}

// Every control a reader can act on or move to has a name, on every page and in every
// dialog, whether it shows now or not: an image-only button needs its tooltip.
TEST(SkinAccessibility, EveryControlAReaderReachesHasAName) {
    for (const ui::PreviewPage& page : ui::AllPreviewPages()) {
        toolkit::HeadlessHost host;
        ui::PreviewWindow window(page.layout);
        ASSERT_EQ(ui::PreparePreview(host, window, page), std::nullopt) << page.file;
        for (const a11y::Node& n : a11y::Snapshot(window).nodes) {
            if (Actionable(n.role)) {
                EXPECT_FALSE(n.name.empty())
                    << page.file << ": " << a11y::RoleName(n.role) << " " << n.control->GetName();
            }
        }
    }
}

// A keyboard user reaches by Tab, in reading order, exactly the controls a reader presents as
// focusable on the page shown, and Tab comes round again; in every page and dialog.
TEST(SkinAccessibility, TabReachesEveryControlAReaderOffers) {
    for (const ui::PreviewPage& page : ui::AllPreviewPages()) {
        toolkit::HeadlessHost host;
        ui::PreviewWindow window(page.layout);
        ASSERT_EQ(ui::PreparePreview(host, window, page), std::nullopt) << page.file;
        window.Show();
        std::vector<const toolkit::Control*> offered;
        for (const a11y::Node& n : a11y::Snapshot(window).nodes) {
            const uint32_t wanted = a11y::kFocusable | a11y::kShowing | a11y::kEnabled;
            if (n.role != Role::PageTab && (n.states & wanted) == wanted) offered.push_back(n.control);
        }
        if (offered.empty()) {  // the progress page: nothing to act on, Tab leaves the focus on the page
            host.KeyPress(window, toolkit::kKeyTab);
            EXPECT_EQ(window.GetFocus(), nullptr) << page.file;
            continue;
        }
        std::vector<const toolkit::Control*> reached;
        for (size_t i = 0; i < offered.size() + 1; ++i) {
            host.KeyPress(window, toolkit::kKeyTab);
            reached.push_back(window.GetFocus());
        }
        EXPECT_EQ(reached.back(), reached.front()) << page.file << ": Tab does not come round";
        reached.pop_back();
        EXPECT_EQ(reached, offered) << page.file;
    }
}

TEST(SkinAccessibility, EachDialogOpensWithItsCaptionAndText) {
    const std::string running = "安装程序检测到Zentravo\r\n正在运行，请退出程序后再安装";
    struct Case {
        const char* layout;
        std::optional<std::string> text, caption;
        const char* name;
        std::string description;
        std::vector<std::string> buttons;
    } cases[] = {
        {"ExitTipWnd.xml", {}, {}, "温馨提示", "您确定要退出安装吗？", {"关闭", "是", "否"}},
        {"InstalledPathTipWnd.xml",
         {},
         {},
         "温馨提示",
         "检测到计算机中已存在此软件，是否为您更新为最新版本？",
         {"关闭", "打开软件", "安装最新版本"}},
        {"NetworkTipWnd.xml",
         {},
         {},
         "温馨提示",
         "当前网络环境较差，请在网络通畅时进行重试",
         {"关闭", "稍后再试", "重新安装"}},
        {"MessageBox1Wnd.xml", running, "温馨提示", "温馨提示", running, {"关闭"}},
        {"MessageBox2Wnd.xml", "无效路径", "温馨提示", "温馨提示", "无效路径", {"关闭"}},
        {"MessageBox2Wnd.xml", "安装失败", "消息", "消息", "安装失败", {"关闭"}},
    };
    for (const Case& c : cases) {
        toolkit::HeadlessHost host;
        ui::PreviewWindow main("MainWnd.xml");
        ASSERT_TRUE(main.Create(host, "Zentravo"));
        main.Show();
        a11y::Model seen;
        host.SetModalHandler([&](toolkit::SkinWindowBase& dialog) {
            seen = a11y::Snapshot(dialog);
            dialog.Close(0);
        });
        ShowMessageBox(&main, c.layout, c.text, c.caption);
        EXPECT_EQ(seen.role, Role::Dialog) << c.layout;
        EXPECT_TRUE(seen.states & a11y::kModal) << c.layout;
        EXPECT_EQ(seen.name, c.name) << c.layout;
        EXPECT_EQ(seen.description, c.description) << c.layout;
        std::vector<std::string> buttons;
        for (const a11y::Node& n : seen.nodes) {
            if (n.role == Role::PushButton && (n.states & a11y::kShowing)) buttons.push_back(n.name);
        }
        EXPECT_EQ(buttons, c.buttons) << c.layout;
    }
}

}  // namespace
