// What a screen reader is told about a window, without a display: which controls it sees and
// as what, their names, states, texts and values, what changes between two looks and in which
// order, and the press action, which must do what a click does and nothing when a click would not.
#include "toolkit/accessibility.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "toolkit/toolkit_test_support.h"

namespace toolkit {
namespace {

namespace a11y = accessibility;
using testing::TestWindow;
using testing::WindowXml;

// The tests build one window from kLayout in a headless host through Fixture, take accessibility
// snapshots of it with a11y::Snapshot and compare them as plain text: Tree flattens a model into
// indented lines, States turns a state bit set into names, and Describe renders each entry of
// a11y::Diff as one short line, naming controls through Who. Fixture keeps its last snapshot in
// `before`, so Changes() reports only what happened since its previous call; a case therefore
// calls it once after its setup and again after the act it checks. The press tests compare the
// logs of two identical windows, one clicked and one pressed, and the observer test counts what
// the window reports.
const std::string kLayout = WindowXml(R"(
  <VerticalLayout name="root">
    <HorizontalLayout height="30">
      <Label name="caption" text="温馨提示"/>
      <Button name="closebtn" width="24" tooltip="关闭"/>
      <Button name="bare" width="24"/>
    </HorizontalLayout>
    <TabLayout name="pages" height="120">
      <VerticalLayout tooltip="第一页">
        <Label name="intro" text="说明" tooltip="更多" height="10"/>
        <Label bkimage="logo.png" height="10"/>
        <Label name="tip" bkimage="tip.png" tooltip="请阅读" visible="false" height="10"/>
        <CheckBox name="cb" text="已同意" selected="true" height="10"/>
        <Option name="o1" group="g" text="甲" height="10"/>
        <HorizontalLayout height="20">
          <Label name="pathLbl" text="路径：" width="40"/><Control width="5"/><Edit name="edit" width="60" text="abc"/>
          <Button name="go" text="修改" width="30"/><Edit name="edit2" width="30"/>
        </HorizontalLayout>
      </VerticalLayout>
      <VerticalLayout tooltip="第二页">
        <Progress name="bar" tooltip="进度" value="30" height="8"/>
        <Edit name="pw" password="true" text="秘密" height="20"/>
      </VerticalLayout>
    </TabLayout>
    <TabLayout name="plain" height="20">
      <HorizontalLayout/>
      <HorizontalLayout><Button name="back" tooltip="返回" width="30"/></HorizontalLayout>
    </TabLayout>
    <Control/>
  </VerticalLayout>)",
                                      R"(size="300,200" caption="30")");

// A control as tests name it: its name, else its text, else its tooltip.
std::string Who(const Control* c) {
    // A null control stands for the window itself, which is why a change to the window's own
    // description reads "description window".
    if (!c) return "window";
    if (!c->GetName().empty()) return c->GetName();
    // The fallback chain is name, then text, then tooltip, so the first page's unnamed layout is
    // known by its tooltip '第一页'; a control with none of the three gives an empty string.
    return c->GetText().empty() ? c->GetToolTip() : c->GetText();
}

std::string States(uint32_t states) {
    std::string out;
    // Walks the single bits from 1 upwards, so names always come out in the order of the State
    // bits, whatever order they were set in; the expected strings in StatesFollowTheControls
    // depend on that order.
    for (uint32_t bit = 1; bit <= a11y::kAllStates; bit <<= 1) {
        if (!(states & bit)) continue;
        if (!out.empty()) out += ",";
        out += a11y::StateName(static_cast<a11y::State>(bit));
    }
    return out;
}

// The tree as indented lines: role 'name' (description).
std::string Tree(const a11y::Model& m) {
    // The window is the first line at no indent; each node below it is reached by index into
    // m.nodes and indented two spaces per level.
    std::string out = std::string(a11y::RoleName(m.role)) + " '" + m.name + "'" +
                      (m.description.empty() ? "" : " (" + m.description + ")") + "\n";
    // A std::function rather than a plain lambda so that it can call itself for the children.
    std::function<void(int, int)> add = [&](int index, int depth) {
        const a11y::Node& n = m.nodes[static_cast<size_t>(index)];
        out += std::string(static_cast<size_t>(depth) * 2, ' ') + a11y::RoleName(n.role) + " '" + n.name + "'" +
               (n.description.empty() ? "" : " (" + n.description + ")") + "\n";
        for (int child : n.children) add(child, depth + 1);
    };
    // m.top holds the indices of the nodes directly under the window, printed at depth 1.
    for (int top : m.top) add(top, 1);
    return out;
}

// Each kind has a fixed short form; the `expected` vectors of the change tests are written in
// exactly these forms.
std::string Describe(const a11y::Change& c) {
    using K = a11y::Change;
    const std::string who = Who(c.control);
    switch (c.kind) {
        case K::ChildAdded:
            return "add " + who + "[" + std::to_string(c.index) + "] " + Who(c.child);
        case K::ChildRemoved:
            return "remove " + who + "[" + std::to_string(c.index) + "]";
        case K::Name:
            return "name " + who;
        case K::Description:
            return "description " + who;
        case K::StateChanged:
            return (c.on ? "+" : "-") + std::string(a11y::StateName(c.state)) + " " + who;
        case K::Value:
            return "value " + who;
        case K::TextRemoved:
            // Offsets and lengths are in characters, not bytes: typing "中文" after "abc" reads
            // "insert edit 3,2", where bytes would give 6 for the length.
            return "delete " + who + " " + std::to_string(c.offset) + "," + std::to_string(c.length) + " '" + c.text +
                   "'";
        case K::TextInserted:
            return "insert " + who + " " + std::to_string(c.offset) + "," + std::to_string(c.length) + " '" + c.text +
                   "'";
        case K::Caret:
            return "caret " + who + " " + std::to_string(c.offset);
        case K::TextSelection:
            return "selection " + who;
        case K::Bounds:
            return "bounds " + who;
        case K::PageSelected:
            return "page " + who;
        case K::Announcement:
            return "announce " + who + " '" + c.text + "'";
    }
    // Reached only for a kind the switch does not list; no expected line contains "?".
    return "?";
}

// One window per test, with the host that runs its queued work and the last snapshot Changes()
// compared against.
struct Fixture {
    HeadlessHost host;
    TestWindow window{kLayout};
    a11y::Model before;
    // With show false the window is created but left hidden; RunPending lets queued work finish
    // before the first snapshot, so `before` starts from a settled window.
    explicit Fixture(bool show = true) {
        EXPECT_TRUE(window.Create(host, "标题"));
        if (show) window.Show();
        host.RunPending();
        before = a11y::Snapshot(window);
    }
    template <class T = Control>
    T* Get(const std::string& name) {
        return window.Find<T>(name);
    }
    // Takes a fresh snapshot each call and returns a copy, since the model dies with the call; a
    // name not in the tree fails the expectation and yields an empty Node.
    a11y::Node Node(const std::string& name) {
        const a11y::Model m = a11y::Snapshot(window);
        const a11y::Node* n = m.Find(window.FindControl(name));
        EXPECT_NE(n, nullptr) << name;
        return n ? *n : a11y::Node{};
    }
    // What changed since the last call.
    std::vector<std::string> Changes() {
        // Queued work, such as a press, runs first so that its effects are in the new snapshot.
        host.RunPending();
        a11y::Model after = a11y::Snapshot(window);
        std::vector<std::string> out;
        for (const a11y::Change& c : a11y::Diff(before, after)) out.push_back(Describe(c));
        // The new snapshot becomes the base of the next call.
        before = std::move(after);
        return out;
    }
};

TEST(AccessibilityModel, PresentsControlsByClassAndNamesThem) {
    Fixture f;
    EXPECT_EQ(Tree(a11y::Snapshot(f.window)),
              "frame '标题'\n"
              "  label '温馨提示'\n"
              "  push button '关闭'\n"  // image-only: its tooltip
              "  push button ''\n"      // image-only without a tooltip: nameless, still there
              "  page tab list ''\n"    // a tab layout with named pages
              "    page tab '第一页'\n"
              "      label '说明' (更多)\n"  // a tooltip beside a text describes
              "      image '请阅读'\n"       // a named picture; a nameless one is left out
              "      check box '已同意'\n"
              "      radio button '甲'\n"  // an option with a group
              "      label '路径：'\n"
              "      text '路径：'\n"  // named by the label before it, past a spacer
              "      push button '修改'\n"
              "      text ''\n"  // a button before it is no label
              "    page tab '第二页'\n"
              "      progress bar '进度'\n"
              "      password text ''\n"
              "  push button '返回'\n");  // a tab layout with nameless pages is left out
    // The label link goes both ways: the edit box points to its label and the label to the edit
    // box.
    const a11y::Model m = a11y::Snapshot(f.window);
    EXPECT_EQ(m.Find(f.Get("edit"))->labelledBy, f.Get("pathLbl"));
    EXPECT_EQ(m.Find(f.Get("pathLbl"))->labelFor, f.Get("edit"));
    EXPECT_EQ(m.Find(f.Get("edit2"))->labelledBy, nullptr);
    // Masked, with as many asterisks as "秘密" has characters.
    EXPECT_EQ(m.Find(f.Get("pw"))->text, "**");  // never the password itself
    EXPECT_EQ(m.Find(f.Get("bar"))->value, 30);
    // The layout sets no maximum, so 100 comes from the model or the bar.
    EXPECT_EQ(m.Find(f.Get("bar"))->maximum, 100);
}

TEST(AccessibilityModel, StatesFollowTheControls) {
    Fixture f;
    // Changed before any Node call, since each call takes a fresh snapshot.
    f.Get("go")->SetEnabled(false);
    f.Get<Edit>("edit2")->SetReadOnly(true);
    f.Get("cb")->SetFocus();
    struct Case {
        const char* control;
        const char* states;
    } cases[] = {
        {"cb", "enabled,sensitive,visible,showing,focusable,focused,checkable,checked"},
        {"o1", "enabled,sensitive,visible,showing,focusable,checkable"},
        {"go", "visible,showing,focusable"},
        {"edit", "enabled,sensitive,visible,showing,focusable,editable,single line"},
        {"edit2", "enabled,sensitive,visible,showing,focusable,single line"},
        {"tip", "enabled,sensitive"},                     // hidden: neither visible nor showing
        {"bar", "enabled,sensitive,visible,horizontal"},  // on the page not shown
        {"intro", "enabled,sensitive,visible,showing,single line"},
    };
    // A failing case is named by its control through the streamed message.
    for (const Case& c : cases) EXPECT_EQ(States(f.Node(c.control).states), c.states) << c.control;
    const a11y::Model m = a11y::Snapshot(f.window);
    const a11y::Node& list = *m.Find(f.Get("pages"));
    // Page tabs are the children of the page tab list; the first page is the selected, showing
    // one.
    EXPECT_EQ(States(m.nodes[static_cast<size_t>(list.children[0])].states),
              "enabled,sensitive,visible,showing,focusable,selectable,selected");
    EXPECT_EQ(States(m.nodes[static_cast<size_t>(list.children[1])].states),
              "enabled,sensitive,visible,focusable,selectable");
}

TEST(AccessibilityModel, NothingShowsBeforeTheWindowDoes) {
    Fixture f(false);
    const a11y::Model m = a11y::Snapshot(f.window);
    // While the window is hidden, no node and not the window itself may carry the showing state.
    for (const a11y::Node& n : m.nodes) EXPECT_FALSE(n.states & a11y::kShowing) << Who(n.control);
    EXPECT_FALSE(m.states & a11y::kShowing);
    f.window.Show();
    EXPECT_TRUE(a11y::Snapshot(f.window).Find(f.Get("cb"))->states & a11y::kShowing);
}

TEST(AccessibilityModel, WithoutAFocusedControlThePageHasTheFocus) {
    Fixture f;
    auto focusedOnes = [&] {
        std::vector<std::string> out;
        for (const a11y::Node& n : a11y::Snapshot(f.window).nodes)
            if (n.states & a11y::kFocused) out.push_back(Who(n.control));
        return out;
    };
    // With no control focused, the selected page tab carries the focus.
    EXPECT_EQ(focusedOnes(), std::vector<std::string>{"第一页"});
    f.Get("go")->SetFocus();
    EXPECT_EQ(focusedOnes(), std::vector<std::string>{"go"});
    // The window keeps its focus on a control a layout change hid; a reader hears the page.
    f.Get("go")->GetParent()->SetVisible(false);
    EXPECT_EQ(f.window.GetFocus(), f.Get("go"));
    EXPECT_EQ(focusedOnes(), std::vector<std::string>{"第一页"});
}

TEST(AccessibilityModel, ADialogIsNamedByItsCaptionAndSaysItsText) {
    HeadlessHost host;
    TestWindow owner{kLayout};
    ASSERT_TRUE(owner.Create(host, "标题"));
    TestWindow dialog{WindowXml(R"(
      <VerticalLayout>
        <HorizontalLayout height="40"><Label name="captionLbl" text="温馨提示"/><Button name="closebtn" width="24" tooltip="关闭"/></HorizontalLayout>
        <HorizontalLayout height="40"><Label bkimage="warn.png" width="40"/><Label name="textLbl" text="您确定要退出安装吗？"/></HorizontalLayout>
        <HorizontalLayout height="30"><Label text="路径：" width="40"/><Edit name="edit"/></HorizontalLayout>
        <HorizontalLayout><Button name="okBtn" text="是"/><Button name="cancelBtn" text="否"/></HorizontalLayout>
      </VerticalLayout>)",
                                R"(size="360,180" caption="30")")};
    // Passing the owner is what makes this window a dialog; the owner stays a frame.
    ASSERT_TRUE(dialog.Create(host, "消息框", &owner));
    a11y::Model m = a11y::Snapshot(dialog);
    EXPECT_EQ(m.role, a11y::Role::Dialog);
    // The label in the caption band names it; the others (not the edit box's label) are its text.
    EXPECT_EQ(m.name, "温馨提示");
    EXPECT_EQ(m.description, "您确定要退出安装吗？");
    EXPECT_EQ(a11y::Snapshot(owner).role, a11y::Role::Frame);
    EXPECT_EQ(a11y::Snapshot(owner).name, "标题");

    bool modalSeen = false;
    // The handler runs while the dialog is modal, so the modal state can be seen there; it changes
    // the label and diffs against m, taken before the dialog was shown.
    host.SetModalHandler([&](SkinWindowBase& w) {
        modalSeen = (a11y::Snapshot(w).states & a11y::kModal) != 0;
        w.FindControl("textLbl")->SetText("无效路径");
        std::vector<std::string> changes;
        for (const auto& c : a11y::Diff(m, a11y::Snapshot(w))) changes.push_back(Describe(c));
        // The window's own description changes with its text, besides the label's.
        EXPECT_NE(std::find(changes.begin(), changes.end(), "description window"), changes.end());
        w.Close(0);
    });
    dialog.ShowModal();
    EXPECT_TRUE(modalSeen);
}

// Each change a window goes through, and what a reader is told, in order.
TEST(AccessibilityModel, ChangesComeInTheOrderAReaderNeedsThem) {
    // Each case gets a fresh Fixture, so no case sees another's changes.
    struct Case {
        const char* what;
        std::function<void(Fixture&)> setup;
        std::function<void(Fixture&)> act;
        std::vector<std::string> expected;
    } cases[] = {
        {"a label's text",
         {},
         [](Fixture& f) { f.Get("caption")->SetText("温馨须知"); },
         {"name caption", "delete caption 2,2 '提示'", "insert caption 2,2 '须知'"}},
        {"a bar's value", {}, [](Fixture& f) { f.Get<Progress>("bar")->SetValue(45); }, {"value bar"}},
        {"a tick", {}, [](Fixture& f) { f.Get<CheckBox>("cb")->Selected(false); }, {"-checked cb"}},
        {"a control disabled",
         {},
         [](Fixture& f) { f.Get("go")->SetEnabled(false); },
         {"-enabled go", "-sensitive go"}},
        {"the focus moving",
         [](Fixture& f) { f.Get("cb")->SetFocus(); },
         [](Fixture& f) { f.Get("o1")->SetFocus(); },
         {"-focused cb", "+focused o1"}},
        {"the focus leaving the page",
         {},
         [](Fixture& f) { f.Get("cb")->SetFocus(); },
         {"-focused 第一页", "+focused cb"}},
        {"the page",
         {},
         [](Fixture& f) { f.Get<TabLayout>("pages")->SelectItem(1); },
         {"page pages", "-showing 第一页", "-selected 第一页", "-showing intro", "-showing cb", "-showing o1",
          "-showing pathLbl", "-showing edit", "-showing go", "-showing edit2", "+showing 第二页", "+selected 第二页",
          "+showing bar", "+showing pw", "-focused 第一页", "+focused 第二页"}},
        {"a tip appearing in place",
         {},
         [](Fixture& f) { f.Get("tip")->SetVisible(true); },
         {"+visible tip", "+showing tip", "announce tip '请阅读'"}},
        {"typing",
         [](Fixture& f) { f.Get("edit")->SetFocus(); },
         [](Fixture& f) { f.host.TypeText(f.window, "中文"); },
         {"insert edit 3,2 '中文'", "caret edit 5"}},
        {"a backspace",
         [](Fixture& f) {
             // After the setup the edit box holds "abc中文", five characters; the backspace then
             // removes '文' at character 4 and leaves the caret at 4.
             f.Get("edit")->SetFocus();
             f.host.TypeText(f.window, "中文");
         },
         [](Fixture& f) { f.host.KeyPress(f.window, kKeyBack); },
         {"delete edit 4,1 '文'", "caret edit 4"}},
        {"selecting all",
         [](Fixture& f) { f.Get("edit")->SetFocus(); },
         [](Fixture& f) { f.host.KeyPress(f.window, 'A', kModControl); },
         {"selection edit"}},
        {"a control added",
         {},
         [](Fixture& f) {
             // Floating at a fixed position, the new button joins the second page after bar and
             // pw, as its child at index 2.
             auto button = std::make_unique<Button>();
             for (auto [k, v] : {std::pair{"name", "new"}, {"float", "true"}, {"pos", "0,0,10,10"}, {"text", "新"}})
                 button->SetAttribute(k, v);
             // Item 1 of the tab layout is the second page, a container.
             static_cast<Container*>(f.Get<TabLayout>("pages")->GetItemAt(1))->Add(std::move(button));
         },
         {"add 第二页[2] new"}},
        {"nothing", {}, [](Fixture& f) { f.Get("caption")->SetText("温馨提示"); }, {}},
    };
    for (const Case& c : cases) {
        Fixture f;
        if (c.setup) c.setup(f);
        // Throws away the changes that creating the window and the setup made, so only the act is
        // checked.
        f.Changes();
        c.act(f);
        EXPECT_EQ(f.Changes(), c.expected) << c.what;
    }
}

TEST(AccessibilityModel, TextShownByAPageChangeIsNotAnnounced) {
    Fixture f;
    // The tip is made visible while its page is hidden; going back to the first page shows it
    // without an announcement.
    f.Get<TabLayout>("pages")->SelectItem(1);
    f.Get("tip")->SetVisible(true);
    f.Changes();
    f.Get<TabLayout>("pages")->SelectItem(0);
    for (const std::string& change : f.Changes()) EXPECT_NE(change.rfind("announce", 0), 0u) << change;
}

TEST(AccessibilityModel, CharacterOffsetsOfUtf8Text) {
    const std::string text = "a中文b";
    // "a中文b" is eight bytes: 'a' and 'b' take one each, each Chinese character three.
    EXPECT_EQ(a11y::CharCount(text), 4);
    // Character 2 starts after 'a' and '中', at byte 1 + 3 = 4; character 9 is past the end and
    // gives the byte length.
    EXPECT_EQ(a11y::ByteOffset(text, 2), 4u);
    EXPECT_EQ(a11y::ByteOffset(text, 9), text.size());
    // Byte 7 is where 'b' starts, after three characters.
    EXPECT_EQ(a11y::CharOffset(text, 7), 3);
    // The edit box's caret and selection, in characters.
    Fixture f;
    auto* edit = f.Get<Edit>("edit");
    edit->SetText(text);
    // Bytes 1 to 7 cover '中文', characters 1 to 3; the caret is at the end of the selection,
    // character 3.
    edit->SetSel(1, 7);
    const a11y::Node n = f.Node("edit");
    EXPECT_EQ(n.caret, 3);
    EXPECT_EQ(n.selectionStart, 1);
    EXPECT_EQ(n.selectionEnd, 3);
}

// ---------------------------------------------------------------------------------------
// The press action

TEST(AccessibilityPress, DoesWhatAClickDoesOnceTheLoopRuns) {
    // Two identical windows: one gets pointer clicks, the other reader presses, and their logs are
    // compared.
    Fixture clicked, pressed;
    // Drops what creating and showing the windows logged.
    for (Fixture* f : {&clicked, &pressed}) f->window.log.clear();
    for (const char* name : {"cb", "o1", "go"}) {
        ASSERT_TRUE(clicked.host.Click(clicked.window, name));
        // Press only queues the action and reports whether it was accepted.
        ASSERT_TRUE(a11y::Press(*pressed.Get(name))) << name;
    }
    // Nothing happens inside the reader's call (a click may open a modal dialog).
    EXPECT_TRUE(pressed.window.log.empty());
    pressed.host.RunPending();
    // The same notifications as the clicks, without the focus a pointer press moves.
    std::vector<std::string> expected;
    for (const std::string& line : clicked.window.log) {
        // Only lines that start with setfocus or killfocus are dropped; all other lines must match
        // in order.
        if (line.rfind("setfocus", 0) != 0 && line.rfind("killfocus", 0) != 0) expected.push_back(line);
    }
    EXPECT_EQ(pressed.window.log, expected);
    // The check box starts selected, so one press clears it; the option starts clear, so one press
    // selects it.
    EXPECT_FALSE(pressed.Get<CheckBox>("cb")->IsSelected());
    EXPECT_TRUE(pressed.Get<CheckBox>("o1")->IsSelected());
    EXPECT_EQ(a11y::ActionName(*pressed.Get("cb")), "toggle");
    EXPECT_EQ(a11y::ActionName(*pressed.Get("go")), "press");
    EXPECT_EQ(a11y::ActionName(*pressed.Get("intro")), "");
}

TEST(AccessibilityPress, RefusedWhereAClickWouldDoNothing) {
    Fixture f;
    f.window.log.clear();
    f.Get("go")->SetEnabled(false);
    // Each refusal mirrors a click that would do nothing.
    EXPECT_FALSE(a11y::Press(*f.Get("go")));     // disabled
    EXPECT_FALSE(a11y::Press(*f.Get("back")));   // on a page not shown
    EXPECT_FALSE(a11y::Press(*f.Get("intro")));  // a label
    // Allowed when asked, but the control was disabled before the loop got to it.
    ASSERT_TRUE(a11y::Press(*f.Get("closebtn")));
    f.Get("closebtn")->SetEnabled(false);
    f.host.RunPending();
    EXPECT_TRUE(f.window.log.empty());
    EXPECT_FALSE(f.window.IsClosed());

    // A modal window over the window takes its input, a reader's included.
    TestWindow dialog{WindowXml(R"(<VerticalLayout><Button name="okBtn" text="是"/></VerticalLayout>)")};
    ASSERT_TRUE(dialog.Create(f.host, "消息框", &f.window));
    bool refused = false, allowed = false;
    f.host.SetModalHandler([&](SkinWindowBase& w) {
        // With the dialog modal over the window, a press on the window's own control is refused
        // and one on the dialog's button is accepted; cb is therefore still selected afterwards.
        refused = !a11y::Press(*f.Get("cb"));
        allowed = a11y::Press(*w.FindControl("okBtn"));
        w.Close(0);
    });
    dialog.ShowModal();
    EXPECT_TRUE(refused);
    EXPECT_TRUE(allowed);
    EXPECT_TRUE(f.Get<CheckBox>("cb")->IsSelected());
}

// ---------------------------------------------------------------------------------------
// The observer

struct RecordingObserver : AccessibilityObserver {
    // Counts change reports and keeps every control reported destroyed, duplicates included, which
    // the size check below relies on.
    int changes = 0;
    std::vector<const Control*> destroyed;
    void ControlsChanged() override { ++changes; }
    void ControlDestroyed(Control& c) override { destroyed.push_back(&c); }
};

TEST(AccessibilityObserverTest, TheWindowReportsChangesAndEveryControlItDestroys) {
    RecordingObserver observer;
    std::set<const Control*> all;
    {
        Fixture f;
        f.window.SetAccessibilityObserver(&observer);
        f.Get<Progress>("bar")->SetValue(50);
        f.Get<TabLayout>("pages")->SelectItem(1);
        f.Get("cb")->SetFocus();
        // At least one report for each of the three changes; more are allowed.
        EXPECT_GE(observer.changes, 3);
        // With no observer set, further changes are reported to nobody.
        f.window.SetAccessibilityObserver(nullptr);
        const int seen = observer.changes;
        f.Get<Progress>("bar")->SetValue(60);
        EXPECT_EQ(observer.changes, seen);
        f.window.SetAccessibilityObserver(&observer);
        // Set again before the window goes, and every control in the tree collected to check the
        // destruction reports against.
        f.window.GetRoot()->ForEach([&](Control& c) { all.insert(&c); });
    }
    // The window went with the observer still set: it heard of each control once.
    EXPECT_EQ(std::set<const Control*>(observer.destroyed.begin(), observer.destroyed.end()), all);
    // Equal sizes with equal sets means no control was reported twice.
    EXPECT_EQ(observer.destroyed.size(), all.size());
}

}  // namespace
}  // namespace toolkit
