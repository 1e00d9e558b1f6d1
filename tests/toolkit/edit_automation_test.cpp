// The single-line edit, and the automation view.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/text.h"
#include "support/temp_dir.h"
#include "toolkit/automation.h"
#include "toolkit/toolkit_test_support.h"

namespace toolkit {
namespace {

using testing::TestWindow;
using testing::WindowXml;

// Edit "e" starts with a 11-character path and takes at most 20 characters, "ro" cannot be
// changed, and button "b" exists only to take focus away from the edits.
const std::string kEditWindow = WindowXml(R"(<VerticalLayout>
    <Edit name="e" height="30" text="C:\Zentravo" textpadding="9,0,9,3" maxchar="20"/>
    <Edit name="ro" height="30" text="fixed" readonly="true"/>
    <Button name="b" height="20"/></VerticalLayout>)",
                                          R"(size="340,100")");

// Each case gets a fresh window in a headless host with "e" already focused by a click, so the
// caret sits wherever that click put it and the cases press Home or End before typing.
struct EditFixture {
    HeadlessHost host;
    TestWindow window{kEditWindow};
    Edit* edit = nullptr;
    EditFixture() {
        EXPECT_TRUE(window.Create(host, "t"));
        edit = window.Find<Edit>("e");
        host.Click(window, "e");
    }
    // Every key in the list is pressed in order with the same modifiers held.
    void Keys(std::initializer_list<unsigned> keys, unsigned mods = 0) {
        for (unsigned k : keys) host.KeyPress(window, k, mods);
    }
};

TEST(EditTest, TypingEditingKeysAndCharacterLimit) {
    EditFixture f;
    ASSERT_EQ(f.window.GetFocus(), f.edit);
    f.Keys({kKeyEnd});
    f.host.TypeText(f.window, "\\安装");
    EXPECT_EQ(f.edit->GetText(), "C:\\Zentravo\\安装");
    // "安" is three bytes in UTF-8 but one character, and all three bytes go.
    f.Keys({kKeyBack});  // one whole Chinese character
    EXPECT_EQ(f.edit->GetText(), "C:\\Zentravo\\安");
    f.Keys({kKeyHome, kKeyDelete, kKeyDelete});
    EXPECT_EQ(f.edit->GetText(), "\\Zentravo\\安");
    f.host.TypeText(f.window, "D:");
    EXPECT_EQ(f.edit->GetText(), "D:\\Zentravo\\安");
    // 13 characters now; the limit of 20 cuts what is typed, by characters.
    f.Keys({kKeyEnd});
    f.host.TypeText(f.window, "一二三四五六七八九十");
    EXPECT_EQ(platform::CountChars(f.edit->GetText()), 20u);
    // 13 characters plus seven typed ones reach 20, so 一 to 七 enter and 八九十 are dropped.
    EXPECT_EQ(f.edit->GetText(), "D:\\Zentravo\\安一二三四五六七");
    // Line breaks never enter a single-line edit.
    f.edit->SetText("a");
    f.Keys({kKeyEnd});
    // The "\r\n" in the middle is thrown away while the characters on both sides are kept.
    f.host.TypeText(f.window, "b\r\nc");
    EXPECT_EQ(f.edit->GetText(), "abc");
    // The last logged event is the text change of "e" made by the typing.
    EXPECT_EQ(f.window.log.back(), "textchanged:e:0");
}

TEST(EditTest, SelectionClipboardAndReadOnly) {
    EditFixture f;
    f.edit->SetText("hello world");
    f.Keys({kKeyHome});
    // From Home, five Shift+Right presses select exactly the five letters of "hello".
    f.Keys({kKeyRight, kKeyRight, kKeyRight, kKeyRight, kKeyRight}, kModShift);
    EXPECT_EQ(f.edit->GetSelectedText(), "hello");
    f.Keys({'X'}, kModControl);
    EXPECT_EQ(f.host.Clipboard(), "hello");
    EXPECT_EQ(f.edit->GetText(), " world");
    f.Keys({kKeyEnd});
    f.Keys({'V'}, kModControl);
    f.host.RunPending();  // the clipboard answers later
    EXPECT_EQ(f.edit->GetText(), " worldhello");
    // Ctrl+A selects everything, so the next typed text replaces the whole content.
    f.Keys({'A'}, kModControl);
    f.host.TypeText(f.window, "x");
    EXPECT_EQ(f.edit->GetText(), "x");
    // A read-only edit keeps its text but still copies.
    f.host.Click(f.window, "ro");
    f.Keys({'A'}, kModControl);
    f.Keys({'C'}, kModControl);
    // Typing and Backspace both reach the read-only edit after it is focused, and neither changes
    // it.
    f.host.TypeText(f.window, "zz");
    f.Keys({kKeyBack});
    EXPECT_EQ(f.window.Find<Edit>("ro")->GetText(), "fixed");
    EXPECT_EQ(f.host.Clipboard(), "fixed");
}

TEST(EditTest, CompositionShowsUntilCommittedAndClickPlacesTheCaret) {
    EditFixture f;
    f.edit->SetText("ab");
    // The composition "an" is held apart from the text and only shown, so the text stays "ab"
    // until something is committed.
    f.host.Preedit(f.window, "an", 2);
    EXPECT_EQ(f.edit->GetPreedit(), "an");
    EXPECT_EQ(f.edit->GetText(), "ab");
    // An empty composition ends it before "安" is committed as ordinary typed text.
    f.host.Preedit(f.window, "", 0);
    f.host.TypeText(f.window, "安");
    EXPECT_EQ(f.edit->GetText(), "ab安");
    // A click left of the text puts the caret first.
    Rect r = f.edit->GetPos();
    f.host.MouseDown(f.window, {r.left + 1, r.top + 5});
    f.host.MouseUp(f.window, {r.left + 1, r.top + 5});
    EXPECT_EQ(f.edit->GetCaret(), 0u);
    f.host.MouseDown(f.window, {r.right - 2, r.top + 5});
    f.host.MouseUp(f.window, {r.right - 2, r.top + 5});
    // The caret is compared with the byte size, so it counts bytes: "ab安" puts it at 5.
    EXPECT_EQ(f.edit->GetCaret(), f.edit->GetText().size());
    // Only while an edit has focus does the window ask for text input; focusing the button ends
    // that.
    EXPECT_TRUE(f.window.WantsTextInput());
    f.host.Click(f.window, "b");
    EXPECT_FALSE(f.window.WantsTextInput());
}

// Reads the whole file as text; a file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(AutomationTest, DumpListsVisibleNamedControlsOfOpenWindowsAndIsRewrittenAtomically) {
    testsupport::TempDir folder;
    const std::string path = folder / "dump.json";
    // The view is written to the path in ZENTRAVO_UI_DUMP, which is set only for the life of this
    // scope.
    testsupport::ScopedEnv dumpTo("ZENTRAVO_UI_DUMP", path);
    {
        HeadlessHost host;
        TestWindow main(WindowXml(R"(<VerticalLayout name="winCtn"><TabLayout name="tabs">
            <HorizontalLayout><Button name="go" width="50" text="立即安装"/><Control/></HorizontalLayout>
            <Progress name="bar" value="35"/></TabLayout>
            <CheckBox name="agree" height="10" selected="true" text="已同意 &quot;x&quot;"/>
            <Label name="hidden" visible="false"/><Label height="5"/></VerticalLayout>)",
                                  R"(size="200,100")"));
        ASSERT_TRUE(main.Create(host, "Zentravo"));
        main.GetNative()->Move({10, 20});
        // The dump is written from pending work, not at once, so each change needs RunPending
        // before reading the file.
        host.RunPending();
        std::string json = ReadFile(path);
        // The rect is x, y, width, height: the window moved to 10,20 keeps its 200 by 100 size.
        EXPECT_NE(json.find(R"("layout": "test.xml", "title": "Zentravo", "rect": [10, 20, 200, 100], "modal": false)"),
                  std::string::npos)
            << json;
        EXPECT_NE(json.find(R"("shown": false, "coordinates": "screen")"), std::string::npos) << json;
        // The height 85 is the window's 100 less the 10 of the check box and the 5 of the unnamed
        // label; the hidden label takes none.
        EXPECT_NE(
            json.find(
                R"({"name": "go", "class": "Button", "text": "立即安装", "rect": [10, 20, 50, 85], "visible": true, "enabled": true, "selected": false, "value": 0, "page": -1})"),
            std::string::npos)
            << json;
        // "page" gives the selected page of a TabLayout and is -1 for every other control.
        EXPECT_NE(
            json.find(
                R"("name": "tabs", "class": "TabLayout", "text": "", "rect": [10, 20, 200, 85], "visible": true, "enabled": true, "selected": false, "value": 0, "page": 0})"),
            std::string::npos);
        EXPECT_NE(json.find(R"("text": "已同意 \"x\"")"), std::string::npos) << json;
        EXPECT_NE(json.find(R"("name": "agree", "class": "CheckBox")"), std::string::npos);
        EXPECT_NE(json.find(R"("selected": true)"), std::string::npos);
        EXPECT_EQ(json.find("\"hidden\""), std::string::npos);
        EXPECT_EQ(json.find("\"bar\""), std::string::npos);  // on a page not shown
        // Showing page 1 hides the button row, so "go" leaves the dump and "bar" appears with its
        // value.
        main.Find<TabLayout>("tabs")->SelectItem(1);
        host.RunPending();
        json = ReadFile(path);
        EXPECT_NE(json.find(R"("name": "bar", "class": "Progress")"), std::string::npos);
        EXPECT_NE(json.find(R"("value": 35, "page": -1)"), std::string::npos);
        EXPECT_EQ(json.find("\"go\""), std::string::npos);
        // A modal dialog comes last while it runs.
        TestWindow dialog(WindowXml(R"(<Button name="okBtn"/>)", R"(size="50,20")"));
        ASSERT_TRUE(dialog.Create(host, "消息框", &main));
        // The handler runs in place of the modal loop, so the dump can be read while the dialog is
        // open; closing the dialog inside it lets ShowModal return.
        host.SetModalHandler([&](SkinWindowBase&) {
            host.RunPending();
            std::string during = ReadFile(path);
            size_t mainAt = during.find("\"Zentravo\""), dialogAt = during.find("\"消息框\"");
            EXPECT_NE(dialogAt, std::string::npos);
            EXPECT_LT(mainAt, dialogAt);
            EXPECT_NE(during.find(R"("modal": true)"), std::string::npos);
            dialog.Close(0);
        });
        dialog.ShowModal();
        host.RunPending();
        json = ReadFile(path);
        EXPECT_EQ(json.find("消息框"), std::string::npos);
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            EXPECT_EQ(entry.path().filename(), "dump.json");  // no temporary file left behind
        }
    }
    // Once the host and windows are destroyed at the end of the scope, the dump is rewritten to an
    // empty list of windows.
    EXPECT_EQ(ReadFile(path), "{\"windows\": []}\n");
}

// Where the desktop tells no client where its windows are (Wayland), the view says so and
// gives the rectangles in the window's own coordinates rather than a made-up screen position.
TEST(AutomationTest, WindowPlacedByTheDesktopIsDescribedInItsOwnCoordinates) {
    // The process id in the folder name keeps concurrent runs of the test from sharing a dump
    // file.
    std::string folder = ::testing::TempDir() + "ui-dump-own-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    std::string path = folder + "/dump.json";
    setenv("ZENTRAVO_UI_DUMP", path.c_str(), 1);
    {
        HeadlessHost host;
        // With the desktop placing windows, the Move to 10,20 is not reflected, and the window
        // reports 0,0.
        host.SetDesktopPlacesWindows(true);
        TestWindow main(
            WindowXml(R"(<VerticalLayout><Control height="30"/><Button name="go" height="20"/></VerticalLayout>)",
                      R"(size="200,100")"));
        ASSERT_TRUE(main.Create(host, "Zentravo"));
        main.GetNative()->Move({10, 20});
        host.RunPending();
        std::string json = ReadFile(path);
        EXPECT_NE(json.find(R"("rect": [0, 0, 200, 100], "modal": false, "shown": false, "coordinates": "window")"),
                  std::string::npos)
            << json;
        // "go" starts at y 30 below the 30-high control and spans the full 200 width.
        EXPECT_NE(json.find(R"("name": "go", "class": "Button", "text": "", "rect": [0, 30, 200, 20])"),
                  std::string::npos)
            << json;
    }
    unsetenv("ZENTRAVO_UI_DUMP");
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace toolkit
