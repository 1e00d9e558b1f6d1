// The ATK objects of real windows on a private Xvfb, asked in process as the accessibility
// bridge asks them: the tree and which interfaces each role offers, actions, text in
// characters, values, positions on the screen, the events each change raises, and objects
// that outlive their controls turning defunct instead of reaching freed memory.
#include "toolkit/gtk_accessible.h"

#include <atk/atk.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "support/prerequisite.h"
#include "toolkit/gtk_host.h"
#include "toolkit/test_display.h"
#include "toolkit/toolkit_test_support.h"

namespace toolkit {
namespace {

using testing::TestWindow;
using testing::WindowXml;

// A container that can let go of a child, as window code might.
class RemovableBox : public VerticalLayout {
public:
    // Returns the class name the fixture's factory matches, so the layout's RemovableBox element
    // builds this class.
    std::string GetClass() const override { return "RemovableBox"; }
    // Takes the child at index out of the list and asks for a new layout; its accessible turns
    // defunct at once, while the next sibling's index only catches up once the loop runs.
    void RemoveAt(size_t index) {
        children_.erase(children_.begin() + static_cast<long>(index));
        NeedUpdate();
    }
};

// The layout feeds the checks below: tooltips name the tab pages and the progress bar, the label
// "pathLbl" names the edit box beside it, the edit's maxchar of 8 is what the typing test meets,
// the second page starts hidden, and "box" needs the factory's RemovableBox. The layouts and the
// closing bare Control leave no object of their own in the accessible tree.
const std::string kLayout = WindowXml(R"(
  <VerticalLayout name="root" bkcolor="#FFFFFFFF">
    <HorizontalLayout height="30">
      <Label name="caption" text="温馨提示"/>
      <Button name="closebtn" width="24" tooltip="关闭"/>
    </HorizontalLayout>
    <TabLayout name="pages" height="150">
      <VerticalLayout tooltip="第一页">
        <HorizontalLayout height="24">
          <Label name="pathLbl" text="路径：" width="50"/><Edit name="edit" width="150" text="a中文 b" maxchar="8"/>
          <Edit name="locked" width="60" text="固定" readonly="true"/>
        </HorizontalLayout>
        <CheckBox name="cb" text="已同意" selected="true" height="20"/>
        <Button name="go" text="修改" height="30"/>
        <Progress name="bar" tooltip="进度" value="30" height="8"/>
        <RemovableBox name="box" height="40">
          <Button name="first" text="一" height="20"/><Button name="second" text="二" height="20"/>
        </RemovableBox>
      </VerticalLayout>
      <VerticalLayout tooltip="第二页"><Button name="later" text="下一步" height="30"/></VerticalLayout>
    </TabLayout>
    <Control/>
  </VerticalLayout>)",
                                      R"(size="360,260" caption="30")");

// Each test gets a new GtkHost and its window shown on the shared test display.
class GtkAccessibleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skips the test, rather than failing it, when that display server could not be started.
        ZENTRAVO_REQUIRE_PREREQUISITE(testing::SharedDisplay().Ok(),
                                      std::string(testing::SharedDisplay().ServerName()) + " could not be started");
        host_ = GtkHost::Create();
        ASSERT_NE(host_, nullptr);
        window_ = std::make_unique<TestWindow>(kLayout);
        // Builds the RemovableBox by its class name and returns null for every other class.
        window_->factory = [](const std::string& c) -> std::unique_ptr<Control> {
            if (c == "RemovableBox") return std::make_unique<RemovableBox>();
            return nullptr;
        };
        // The title given here is the name the root accessible reports.
        ASSERT_TRUE(window_->Create(*host_, "标题"));
        window_->StartWatchdog();
        window_->Show();
        // Waits up to 100 pumps of 20 ms, two seconds, for the window to be shown before any test
        // asks its accessibles.
        for (int i = 0; i < 100 && !window_->IsShown(); ++i) host_->Pump(20);
        ASSERT_TRUE(window_->IsShown());
    }
    void TearDown() override {
        // The window goes first, then the loop is pumped once more while the host still exists.
        window_.reset();
        if (host_) host_->Pump(10);
    }

    // Records a failure without stopping the test when a control has no accessible; the tests
    // never unref what this returns and take a reference of their own when they keep an object
    // past a change.
    AtkObject* Of(const std::string& name) {
        AtkObject* object = AccessibleOf(*window_, *window_->FindControl(name));
        EXPECT_NE(object, nullptr) << name;
        return object;
    }
    // atk_object_ref_state_set hands back a new reference, released once the one state is read.
    bool Has(AtkObject* object, AtkStateType state) {
        AtkStateSet* set = atk_object_ref_state_set(object);
        const bool has = atk_state_set_contains_state(set, state);
        g_object_unref(set);
        return has;
    }
    // Lets the window's loop run, where the accessibles catch up with the controls.
    void Settle() { host_->Pump(30); }

    std::unique_ptr<GtkHost> host_;
    std::unique_ptr<TestWindow> window_;
};

// Records the ATK signals of one object as text.
struct Signals {
    // Each handler appends one line here in the order ATK emits the signals, which is what the
    // tests compare.
    std::vector<std::string> seen;
    std::vector<std::pair<gpointer, gulong>> handlers;
    std::vector<gpointer> watched;
    // Disconnecting every handler before dropping the references means no signal can reach a
    // Signals that is gone; a Signals must stay where it is once watching, as its address is the
    // handlers' user data.
    ~Signals() {
        for (auto [object, id] : handlers) g_signal_handler_disconnect(object, id);
        for (gpointer object : watched) g_object_unref(object);
    }
    void Watch(gpointer object) {
        // The reference keeps the watched object alive as long as the Signals, even after its
        // control is gone.
        watched.push_back(g_object_ref(object));
        handlers.emplace_back(
            object,
            g_signal_connect(object, "state-change", G_CALLBACK(+[](AtkObject*, gchar* name, gboolean on, Signals* s) {
                                 s->seen.push_back(std::string(on ? "+" : "-") + name);
                             }),
                             this));
        handlers.emplace_back(object,
                              g_signal_connect(object, "children-changed::add",
                                               G_CALLBACK(+[](AtkObject*, guint index, gpointer child, Signals* s) {
                                                   // Records the index and the child's name, e.g. "add
                                                   // 0 须知" when the caption comes back.
                                                   s->seen.push_back("add " + std::to_string(index) + " " +
                                                                     atk_object_get_name(ATK_OBJECT(child)));
                                               }),
                                               this));
        handlers.emplace_back(object,
                              g_signal_connect(object, "children-changed::remove",
                                               G_CALLBACK(+[](AtkObject*, guint index, gpointer child, Signals* s) {
                                                   s->seen.push_back("remove " + std::to_string(index) + " " +
                                                                     atk_object_get_name(ATK_OBJECT(child)));
                                               }),
                                               this));
        // The text, value and selection signals belong to those interfaces, so they are connected
        // only on objects that offer them.
        if (ATK_IS_TEXT(object))
            handlers.emplace_back(object,
                                  g_signal_connect(object, "text-insert",
                                                   G_CALLBACK(+[](AtkText*, gint at, gint n, gchar* text, Signals* s) {
                                                       // Offset and length are in characters: "insert 5,1
                                                       // 中" is one character inserted at offset 5.
                                                       s->seen.push_back("insert " + std::to_string(at) + "," +
                                                                         std::to_string(n) + " " + text);
                                                   }),
                                                   this));
        if (ATK_IS_VALUE(object))
            handlers.emplace_back(object, g_signal_connect(object, "property-change::accessible-value",
                                                           G_CALLBACK(+[](AtkObject*, AtkPropertyValues*, Signals* s) {
                                                               s->seen.push_back("value property");
                                                           }),
                                                           this));
        if (ATK_IS_VALUE(object))
            handlers.emplace_back(
                object,
                g_signal_connect(object, "value-changed", G_CALLBACK(+[](AtkValue*, gdouble v, gchar*, Signals* s) {
                                     // The value is cut to an int, so 70.0 reads "value 70".
                                     s->seen.push_back("value " + std::to_string(static_cast<int>(v)));
                                 }),
                                 this));
        if (ATK_IS_SELECTION(object))
            handlers.emplace_back(
                object,
                g_signal_connect(object, "selection-changed",
                                 G_CALLBACK(+[](AtkSelection*, Signals* s) { s->seen.push_back("selection"); }), this));
    }
};

// Joins the interfaces an object offers in a fixed order, e.g. "component,text,editable" for an
// edit box.
std::string Interfaces(AtkObject* o) {
    std::string out;
    auto add = [&](bool has, const char* name) {
        if (has) out += std::string(out.empty() ? "" : ",") + name;
    };
    add(ATK_IS_COMPONENT(o), "component");
    add(ATK_IS_ACTION(o), "action");
    add(ATK_IS_TEXT(o), "text");
    add(ATK_IS_EDITABLE_TEXT(o), "editable");
    add(ATK_IS_VALUE(o), "value");
    add(ATK_IS_SELECTION(o), "selection");
    return out;
}

TEST_F(GtkAccessibleTest, TheTreeOffersEachRoleItsInterfaces) {
    AtkObject* root = AccessibleOf(*window_);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(atk_object_get_role(root), ATK_ROLE_FRAME);
    EXPECT_STREQ(atk_object_get_name(root), "标题");
    std::string tree;
    // std::function lets the lambda call itself for the children.
    std::function<void(AtkObject*, int)> walk = [&](AtkObject* parent, int depth) {
        for (int i = 0; i < atk_object_get_n_accessible_children(parent); ++i) {
            // The child comes with a reference of its own, dropped once its subtree is walked.
            AtkObject* child = atk_object_ref_accessible_child(parent, i);
            EXPECT_EQ(atk_object_get_parent(child), parent);
            EXPECT_EQ(atk_object_get_index_in_parent(child), i);
            // Two spaces of indent per level, then role, quoted name and interfaces.
            tree += std::string(static_cast<size_t>(depth) * 2, ' ') + atk_role_get_name(atk_object_get_role(child)) +
                    " '" + atk_object_get_name(child) + "' " + Interfaces(child) + "\n";
            walk(child, depth + 1);
            g_object_unref(child);
        }
    };
    walk(root, 0);
    // Controls in layouts hang straight from the nearest page or from the frame, so the box's two
    // buttons sit on the first page; the hidden second page is still listed, the read-only edit
    // has no name, and the edit box takes its name from its label.
    EXPECT_EQ(tree,
              "label '温馨提示' component,text\n"
              "push button '关闭' component,action\n"
              "page tab list '' component,selection\n"
              "  page tab '第一页' component\n"
              "    label '路径：' component,text\n"
              "    text '路径：' component,text,editable\n"
              "    text '' component,text,editable\n"
              "    check box '已同意' component,action\n"
              "    push button '修改' component,action\n"
              "    progress bar '进度' component,value\n"
              "    push button '一' component,action\n"
              "    push button '二' component,action\n"
              "  page tab '第二页' component\n"
              "    push button '下一步' component,action\n");
    // Tests and readers find controls by their layout names.
    EXPECT_STREQ(atk_object_get_accessible_id(Of("go")), "go");
    // The edit box and its label point at each other.
    AtkRelationSet* relations = atk_object_ref_relation_set(Of("edit"));
    AtkRelation* labelled = atk_relation_set_get_relation_by_type(relations, ATK_RELATION_LABELLED_BY);
    ASSERT_NE(labelled, nullptr);
    // The first target of the labelled-by relation is the label's own accessible.
    EXPECT_EQ(g_ptr_array_index(atk_relation_get_target(labelled), 0), Of("pathLbl"));
    g_object_unref(relations);
}

TEST_F(GtkAccessibleTest, AnActionClicksOnceTheLoopRunsAndNotWhenDisabled) {
    AtkAction* go = ATK_ACTION(Of("go"));
    AtkAction* cb = ATK_ACTION(Of("cb"));
    // Each of these offers one action, a button's named "press" and a check box's "toggle".
    EXPECT_EQ(atk_action_get_n_actions(go), 1);
    EXPECT_STREQ(atk_action_get_name(go, 0), "press");
    EXPECT_STREQ(atk_action_get_name(cb, 0), "toggle");
    window_->log.clear();
    // do_action only accepts the request: the log stays empty until the loop runs, so no window
    // code runs inside the reader's call.
    EXPECT_TRUE(atk_action_do_action(go, 0));
    EXPECT_TRUE(atk_action_do_action(cb, 0));
    EXPECT_TRUE(window_->log.empty());  // not inside the reader's call
    Settle();
    // After the loop the go click comes first, then the check box reports its selection change
    // before its click; it started selected, so the toggle clears ATK's checked state.
    EXPECT_EQ(window_->log, (std::vector<std::string>{"click:go:0", "selectchanged:cb:0", "click:cb:0"}));
    EXPECT_FALSE(Has(Of("cb"), ATK_STATE_CHECKED));

    // Disabled, the button refuses its action, as do the button on the hidden page and any action
    // index but 0, and nothing reaches the log.
    window_->FindControl("go")->SetEnabled(false);
    window_->log.clear();
    EXPECT_FALSE(atk_action_do_action(go, 0));
    EXPECT_FALSE(atk_action_do_action(ATK_ACTION(Of("later")), 0));  // on the page not shown
    EXPECT_FALSE(atk_action_do_action(go, 1));                       // no second action
    Settle();
    EXPECT_TRUE(window_->log.empty());
}

TEST_F(GtkAccessibleTest, TextIsCountedInCharacters) {
    AtkText* text = ATK_TEXT(Of("edit"));
    auto* edit = window_->Find<Edit>("edit");
    auto take = [](gchar* s) {
        std::string out = s ? s : "";
        g_free(s);
        return out;
    };
    // "a中文 b" is five characters but nine bytes in UTF-8, as each of its two Chinese characters
    // takes three; ATK counts characters, the edit box bytes.
    EXPECT_EQ(atk_text_get_character_count(text), 5);
    EXPECT_EQ(take(atk_text_get_text(text, 1, 3)), "中文");
    EXPECT_EQ(take(atk_text_get_text(text, 0, -1)), "a中文 b");
    EXPECT_EQ(atk_text_get_character_at_offset(text, 2), g_utf8_get_char("文"));
    EXPECT_EQ(atk_text_get_caret_offset(text), 5);
    // Character offset 2 lies after "a中", which is 1 + 3 = 4 bytes into the edit box's text.
    EXPECT_TRUE(atk_text_set_caret_offset(text, 2));
    EXPECT_EQ(edit->GetCaret(), 4u);  // bytes in the edit box
    gint start, end;
    // The word at offset 2 runs from 0 to 4 and includes the space after it.
    EXPECT_EQ(take(atk_text_get_string_at_offset(text, 2, ATK_TEXT_GRANULARITY_WORD, &start, &end)), "a中文 ");
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 4);
    // By character, offset 4 is the "b"; by line, the single line is the whole text.
    EXPECT_EQ(take(atk_text_get_string_at_offset(text, 4, ATK_TEXT_GRANULARITY_CHAR, &start, &end)), "b");
    EXPECT_EQ(take(atk_text_get_string_at_offset(text, 0, ATK_TEXT_GRANULARITY_LINE, &start, &end)), "a中文 b");
    // Old readers still ask this way (AT-SPI's GetTextAfterOffset).
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    EXPECT_EQ(take(atk_text_get_text_after_offset(text, 0, ATK_TEXT_BOUNDARY_WORD_START, &start, &end)), "b");
    G_GNUC_END_IGNORE_DEPRECATIONS
    edit->SetSel(1, 7);
    EXPECT_EQ(atk_text_get_n_selections(text), 1);
    EXPECT_EQ(take(atk_text_get_selection(text, 0, &start, &end)), "中文");
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 3);

    // Typing as a reader: the edit box's limits hold, a read-only box refuses.
    AtkEditableText* editable = ATK_EDITABLE_TEXT(text);
    // Eight characters fit maxchar 8 though they take 22 bytes, so the limit counts characters.
    atk_editable_text_set_text_contents(editable, "路径/很长的名字");
    EXPECT_EQ(edit->GetText(), "路径/很长的名字");
    // Nine characters are cut to the first eight.
    atk_editable_text_set_text_contents(editable, "123456789");
    EXPECT_EQ(edit->GetText(), "12345678");  // maxchar 8
    gint at = 2;
    // The text is full at eight characters, so the insert changes nothing.
    atk_editable_text_insert_text(editable, "中", -1, &at);
    EXPECT_EQ(edit->GetText(), "12345678");  // full
    // Deleting characters 6 to 8 leaves "123456", room for the "中" at offset 2, and at then moves
    // past it to 3.
    atk_editable_text_delete_text(editable, 6, 8);
    atk_editable_text_insert_text(editable, "中", -1, &at);
    EXPECT_EQ(edit->GetText(), "12中3456");
    EXPECT_EQ(at, 3);
    // Characters 0 to 2 are the "12".
    atk_editable_text_delete_text(editable, 0, 2);
    EXPECT_EQ(edit->GetText(), "中3456");
    // The read-only box refuses and keeps its text.
    atk_editable_text_set_text_contents(ATK_EDITABLE_TEXT(Of("locked")), "x");
    EXPECT_EQ(window_->FindControl("locked")->GetText(), "固定");
}

TEST_F(GtkAccessibleTest, ChangesRaiseTheirEvents) {
    Signals edit, bar, cb, list, box, go;
    edit.Watch(Of("edit"));
    bar.Watch(Of("bar"));
    cb.Watch(Of("cb"));
    list.Watch(Of("pages"));
    box.Watch(Of("first"));
    go.Watch(Of("go"));
    window_->FindControl("edit")->SetFocus();
    window_->OnTextInput("中");
    window_->Find<Progress>("bar")->SetValue(70);
    window_->Find<CheckBox>("cb")->Selected(false);
    Settle();
    // Typing "中" after the five characters raises an insert at offset 5 of length 1, and it is
    // recorded before the focus change though the focus was set first.
    EXPECT_EQ(edit.seen, (std::vector<std::string>{"insert 5,1 中", "+focused"}));
    // The progress bar raises its property change before value-changed.
    EXPECT_EQ(bar.seen, (std::vector<std::string>{"value property", "value 70"}));
    EXPECT_EQ(cb.seen, (std::vector<std::string>{"-checked"}));
    double value = 0;
    gchar* valueText = nullptr;
    // The text comes back allocated and is freed right after.
    atk_value_get_value_and_text(ATK_VALUE(Of("bar")), &value, &valueText);
    EXPECT_EQ(value, 70);
    g_free(valueText);

    edit.seen.clear();
    window_->FindControl("go")->SetFocus();
    Settle();
    window_->Find<TabLayout>("pages")->SelectItem(1);
    Settle();
    EXPECT_EQ(list.seen, (std::vector<std::string>{"selection"}));
    // With edit's record cleared, only what the focus move and the page change do to it remain: it
    // loses the focus to go, then stops showing with its page.
    EXPECT_EQ(edit.seen, (std::vector<std::string>{"-focused", "-showing"}));
    // The focus goes to the page shown, as its button was on the page that went.
    EXPECT_EQ(go.seen, (std::vector<std::string>{"+focused", "-showing", "-focused"}));
    // The selection comes back as a new reference, released below; the selected tab is named by
    // the second page's tooltip and now holds the focus.
    AtkObject* selected = atk_selection_ref_selection(ATK_SELECTION(Of("pages")), 0);
    EXPECT_STREQ(atk_object_get_name(selected), "第二页");
    EXPECT_TRUE(Has(selected, ATK_STATE_FOCUSED));
    g_object_unref(selected);
}

TEST_F(GtkAccessibleTest, ExtentsAreWhereTheControlIsOnTheScreen) {
    const Rect w = window_->GetWindowRect();
    for (const char* name : {"go", "edit", "bar", "first"}) {
        const Rect r = window_->FindControl(name)->GetPos();
        gint x, y, width, height;
        // Screen extents are the window's screen position plus the control's position inside it,
        // e.g. a control at 10,40 in a window at 100,200 lies at 110,240.
        atk_component_get_extents(ATK_COMPONENT(Of(name)), &x, &y, &width, &height, ATK_XY_SCREEN);
        EXPECT_EQ(x, w.left + r.left) << name;
        EXPECT_EQ(y, w.top + r.top) << name;
        EXPECT_EQ(width, r.Width()) << name;
        EXPECT_EQ(height, r.Height()) << name;
        // Relative to the window (which has no shadow here): the same on any display server,
        // also where the screen position is unknown (Wayland).
        gint wx, wy;
        atk_component_get_extents(ATK_COMPONENT(Of(name)), &wx, &wy, &width, &height, ATK_XY_WINDOW);
        EXPECT_EQ(wx, r.left) << name;
        EXPECT_EQ(wy, r.top) << name;
        gint px, py;
        // Parent coordinates are the screen position less the parent's, here the first page,
        // parent of all four.
        atk_component_get_extents(ATK_COMPONENT(Of(name)), &px, &py, &width, &height, ATK_XY_PARENT);
        gint pageX, pageY;
        atk_component_get_extents(ATK_COMPONENT(atk_object_get_parent(Of(name))), &pageX, &pageY, &width, &height,
                                  ATK_XY_SCREEN);
        EXPECT_EQ(px, x - pageX) << name;
        EXPECT_EQ(py, y - pageY) << name;
    }
    // What lies under a point of the page: the deepest control there.
    const Rect go = window_->FindControl("go")->GetPos();
    AtkObject* page = atk_object_get_parent(Of("go"));
    // A point 3 pixels inside go's top-left corner, in screen coordinates; the page answers with
    // go, the deepest control there, as a new reference.
    AtkObject* hit = atk_component_ref_accessible_at_point(ATK_COMPONENT(page), w.left + go.left + 3,
                                                           w.top + go.top + 3, ATK_XY_SCREEN);
    EXPECT_EQ(hit, Of("go"));
    if (hit) g_object_unref(hit);
    // Grabbing the focus gives the control the keyboard.
    EXPECT_TRUE(atk_component_grab_focus(ATK_COMPONENT(Of("cb"))));
    EXPECT_EQ(window_->GetFocus(), window_->FindControl("cb"));
    EXPECT_FALSE(atk_component_grab_focus(ATK_COMPONENT(Of("pathLbl"))));
}

// A label without text says nothing and leaves the tree; with text again it comes back as a
// new accessible.
TEST_F(GtkAccessibleTest, ALabelLosingItsTextLeavesTheTreeAndComesBack) {
    AtkObject* root = AccessibleOf(*window_);
    // The extra reference keeps the old object alive so its defunct state can be read after it
    // left the tree.
    AtkObject* caption = ATK_OBJECT(g_object_ref(Of("caption")));
    Signals windowSignals;
    windowSignals.Watch(root);
    const gint count = atk_object_get_n_accessible_children(root);
    // The caption was the frame's first child, hence "remove 0", and the frame has one child
    // fewer.
    window_->FindControl("caption")->SetText("");
    Settle();
    EXPECT_EQ(windowSignals.seen, (std::vector<std::string>{"remove 0 温馨提示"}));
    EXPECT_TRUE(Has(caption, ATK_STATE_DEFUNCT));
    EXPECT_EQ(atk_object_get_n_accessible_children(root), count - 1);
    windowSignals.seen.clear();
    // New text brings the caption back at index 0 as a different object that is not defunct.
    window_->FindControl("caption")->SetText("须知");
    Settle();
    EXPECT_EQ(windowSignals.seen, (std::vector<std::string>{"add 0 须知"}));
    AtkObject* back = Of("caption");
    EXPECT_NE(back, caption);
    EXPECT_FALSE(Has(back, ATK_STATE_DEFUNCT));
    g_object_unref(caption);
}

// A reader hears a dialog when it becomes the active window, and its user answers it with
// the keyboard: the dialog must take the keyboard as it opens, also from an owner that had it.
TEST_F(GtkAccessibleTest, ADialogIsTheActiveWindowOnceItShows) {
    // The test's headless compositor has no seat: with no keyboard, it activates no window.
    ZENTRAVO_REQUIRE_X11("window activation");
    AtkObject* owner = AccessibleOf(*window_);
    window_->BringToFront();
    // Up to 100 pumps of 20 ms for the owner to become the active window.
    for (int i = 0; i < 100 && !Has(owner, ATK_STATE_ACTIVE); ++i) host_->Pump(20);
    ASSERT_TRUE(Has(owner, ATK_STATE_ACTIVE));
    TestWindow dialog{WindowXml(R"(
      <VerticalLayout bkcolor="#FFFFFFFF">
        <HorizontalLayout height="30"><Label text="温馨提示"/></HorizontalLayout>
        <Label text="您确定要退出安装吗？"/>
        <HorizontalLayout height="30"><Button name="okBtn" text="是"/></HorizontalLayout>
      </VerticalLayout>)",
                                R"(size="300,120" caption="30")")};
    // Created with the main window as its owner, which gives up the active state to it.
    ASSERT_TRUE(dialog.Create(*host_, "消息框", window_.get()));
    bool active = false;
    std::string heard;
    // ShowModal runs its own loop until Close, so this 20 ms timer polls from inside it: once the
    // dialog is active it records what a reader hears and closes with 0, which ShowModal then
    // returns.
    Host::TimerHandle poll = host_->StartTimer(20, [&] {
        AtkObject* accessible = AccessibleOf(dialog);
        if (!accessible || !Has(accessible, ATK_STATE_ACTIVE)) return;
        active = true;
        // The name comes from the title label and the description from the message label, not from
        // the caption "消息框" passed to Create.
        heard = std::string(atk_role_get_name(atk_object_get_role(accessible))) + " " +
                atk_object_get_name(accessible) + " " + atk_object_get_description(accessible);
        dialog.Close(0);
    });
    dialog.StartWatchdog(3000);
    EXPECT_EQ(dialog.ShowModal(), 0);
    // Stopped once ShowModal has returned, so it no longer polls a dialog that has closed.
    host_->StopTimer(poll);
    EXPECT_TRUE(active);
    EXPECT_EQ(heard, "dialog 温馨提示 您确定要退出安装吗？");
    // Right after the modal loop returns the owner is not active.
    EXPECT_FALSE(Has(owner, ATK_STATE_ACTIVE));
}

TEST_F(GtkAccessibleTest, AccessiblesOutlivingTheirControlsTurnDefunct) {
    AtkObject* second = Of("second");
    AtkObject* first = Of("first");
    AtkObject* go = Of("go");
    AtkObject* page = atk_object_get_parent(go);
    // Extra references keep all four objects valid after their controls and the window are gone.
    for (AtkObject* o : {first, second, go, page}) g_object_ref(o);
    Signals pageSignals;
    pageSignals.Watch(page);

    // A control the window code destroys leaves the tree at once.
    window_->Find<RemovableBox>("box")->RemoveAt(0);
    EXPECT_TRUE(Has(first, ATK_STATE_DEFUNCT));
    EXPECT_EQ(atk_object_get_parent(first), nullptr);
    EXPECT_FALSE(atk_action_do_action(ATK_ACTION(first), 0));
    EXPECT_EQ(pageSignals.seen, (std::vector<std::string>{"remove 6 一"}));
    Settle();
    // Once the loop has run, "second" takes the freed index 6.
    EXPECT_FALSE(Has(second, ATK_STATE_DEFUNCT));
    EXPECT_EQ(atk_object_get_index_in_parent(second), 6);

    // The window closing leaves every accessible defunct; asking them is safe.
    window_->Close(0);
    // Up to 50 pumps of 10 ms for the window to close.
    for (int i = 0; i < 50 && !window_->IsClosed(); ++i) host_->Pump(10);
    ASSERT_TRUE(window_->IsClosed());
    for (AtkObject* o : {second, go, page}) {
        EXPECT_TRUE(Has(o, ATK_STATE_DEFUNCT));
        EXPECT_EQ(atk_object_get_n_accessible_children(o), 0);
        // A defunct object still answers: no children, a name that is not null, a refused action
        // and a width of -1.
        EXPECT_NE(atk_object_get_name(o), nullptr);
    }
    EXPECT_FALSE(atk_action_do_action(ATK_ACTION(go), 0));
    gint x, y, w, h;
    atk_component_get_extents(ATK_COMPONENT(go), &x, &y, &w, &h, ATK_XY_SCREEN);
    EXPECT_EQ(w, -1);
    // The objects outlive the window itself and stay defunct; the references taken at the start
    // are only dropped now.
    window_.reset();  // the controls are gone now
    EXPECT_TRUE(Has(go, ATK_STATE_DEFUNCT));
    for (AtkObject* o : {first, second, go, page}) g_object_unref(o);
}

}  // namespace
}  // namespace toolkit
