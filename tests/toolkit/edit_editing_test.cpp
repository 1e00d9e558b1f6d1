// Editing in the single-line edit through the headless host: keys, mouse buttons and the
// right-click menu against text, selection, clipboard, primary selection and undo; the caret's
// blink on the virtual clock; the pointer's shape.
#include <gtest/gtest.h>

#include <sstream>

#include "toolkit/toolkit_test_support.h"

namespace toolkit {
namespace {

using testing::TestWindow;
using testing::WindowXml;

// Five controls stacked in one 300 by 160 window, each standing for one kind of edit the cases
// name: "e" is the ordinary one, and its maxchar of 12 is what the limit case runs into; "ro" is
// read-only, "pw" hides its text, "off" is disabled, and the button "b" gives a place that is no
// edit, for clicks and for the pointer.
const std::string kWindow = WindowXml(R"(<VerticalLayout>
    <Edit name="e" height="30" textpadding="4,0,4,0" maxchar="12"/>
    <Edit name="ro" height="30" readonly="true"/>
    <Edit name="pw" height="30" password="true"/>
    <Edit name="off" height="30" enabled="false"/>
    <Button name="b" height="20"/></VerticalLayout>)",
                                      R"(size="300,160")");

// Each Fixture builds its own host and window, so the table-driven tests make one per case and no
// clipboard, primary selection, focus or undo history carries over from one case into the next.
struct Fixture {
    HeadlessHost host;
    TestWindow window{kWindow};
    // A failed Create is reported here as a non-fatal failure; the test body still runs.
    Fixture() { EXPECT_TRUE(window.Create(host, "t")); }
    Edit* Get(const std::string& name) { return window.Find<Edit>(name); }
    // A point one pixel in from the left edge, inside the 4-pixel text padding; the middle-click
    // case that turns "hello" into "Phello" shows that a click here puts the caret before the
    // first character.
    Point Start(Edit* e) { return {e->GetPos().left + 1, e->GetPos().top + 5}; }
    // Two pixels in from the right edge, past the end of the short texts the cases use, so a click
    // here lands after the last character, as "hi" becoming "hihi" shows.
    Point End(Edit* e) { return {e->GetPos().right - 2, e->GetPos().top + 5}; }

    // Runs a sequence of space-separated steps on the edit: key names ("Home", "Shift+Left",
    // "Ctrl+Z"), "type:TEXT", "menu:cut|copy|paste|all" (a right click, then the entry),
    // "middle:start|end" (a middle click there) and "drag" (the mouse over the whole text).
    // The loop runs after every step, as the clipboard answers through it.
    void Run(Edit* e, const std::string& steps) {
        // Steps are split on whitespace, so the text after "type:" can hold no spaces.
        std::istringstream in(steps);
        std::string step;
        while (in >> step) {
            Step(e, step);
            host.RunPending();
        }
    }

    void Step(Edit* e, const std::string& step) {
        // Letters map to their upper-case character codes and are meant to be pressed with Ctrl;
        // without a modifier they still go out as key presses, not as typed text, which needs
        // "type:".
        static const std::map<std::string, unsigned> keys = {
            {"Left", kKeyLeft}, {"Right", kKeyRight}, {"Home", kKeyHome}, {"End", kKeyEnd},
            {"Back", kKeyBack}, {"Del", kKeyDelete},  {"A", 'A'},         {"C", 'C'},
            {"V", 'V'},         {"X", 'X'},           {"Z", 'Z'}};
        // Menu entry names map to the edit's command ids that ChooseMenuItem takes; an unknown
        // name makes at() throw std::out_of_range, which gtest reports as a failure of the whole
        // test.
        static const std::map<std::string, int> entries = {{"cut", Edit::kMenuCut},
                                                           {"copy", Edit::kMenuCopy},
                                                           {"paste", Edit::kMenuPaste},
                                                           {"all", Edit::kMenuSelectAll}};
        // rfind with a start position of 0 only matches at the very start, so this is a
        // starts-with test; the same idiom tells the other prefixes apart.
        if (step.rfind("type:", 0) == 0) {
            host.TypeText(window, step.substr(5));
        } else if (step.rfind("menu:", 0) == 0) {
            // The right click opens the menu and, as MenuOffersWhatMakesSense checks, also focuses
            // the edit; the pending work has to run before the menu exists.
            host.RightClick(window, End(e));
            host.RunPending();
            // An ASSERT in this helper only returns from Step, so Run goes on with the next step
            // and the case's own checks then report the damage.
            ASSERT_NE(host.OpenMenu(), nullptr) << step;
            EXPECT_TRUE(host.ChooseMenuItem(entries.at(step.substr(5)))) << step;
        } else if (step.rfind("middle:", 0) == 0) {
            // Any "middle:" step other than "middle:start" clicks at the end, so "middle:end" and
            // a misspelt step act the same.
            host.MiddleClick(window, step == "middle:start" ? Start(e) : End(e));
        } else if (step == "drag") {
            // The pointer is moved onto the start before the press so the edit sees it enter
            // first; pressing at the start and releasing at the end selects everything for texts
            // that fit, which is why "drag" over "hello" selects "hello".
            host.MouseMove(window, Start(e));
            host.MouseDown(window, Start(e));
            host.MouseMove(window, End(e));
            host.MouseUp(window, End(e));
        } else {
            // Prefixes are stripped in the order Shift, then Ctrl: "Shift+Ctrl+Z" works, but
            // "Ctrl+Shift+Left" loses only "Ctrl+", leaves "Shift+Left", finds no such key and
            // fails below.
            unsigned mods = 0;
            std::string name = step;
            for (auto [prefix, bit] : {std::pair{"Shift+", kModShift}, {"Ctrl+", kModControl}}) {
                if (name.rfind(prefix, 0) == 0) {
                    mods |= bit;
                    name = name.substr(std::string(prefix).size());
                }
            }
            ASSERT_TRUE(keys.count(name)) << step;
            host.KeyPress(window, keys.at(name), mods);
        }
    }
};

TEST(EditEditingTest, KeyAndMouseSequencesGiveTextSelectionClipboardAndUndo) {
    // One row per behaviour: the edit to use, its text, clipboard and primary selection before the
    // steps, then the text, selected text, clipboard and primary expected after them; an empty
    // wantSelected means no selection at all.
    struct Case {
        const char* what;
        const char* edit;
        const char* text;
        const char* clipboardBefore;
        const char* primaryBefore;
        const char* steps;
        const char* wantText;
        const char* wantSelected;
        const char* wantClipboard;
        const char* wantPrimary;
    } cases[] = {
        {"a run of typing is taken back at once", "e", "ab", "", "", "End type:c type:d type:e Ctrl+Z", "ab", "", "",
         ""},
        {"a run of deleting is taken back at once", "e", "abcd", "", "", "End type:x Back Back Back Ctrl+Z", "abcdx",
         "", "", ""},
        {"Delete runs too", "e", "abcd", "", "", "Home Del Del Ctrl+Z", "abcd", "", "", ""},
        {"undo steps back edit by edit", "e", "ab", "", "", "End type:c Back Ctrl+Z Ctrl+Z", "ab", "", "", ""},
        {"moving the caret ends a run", "e", "ab", "", "", "End type:x Home type:y Ctrl+Z", "abx", "", "", ""},
        {"nothing to take back", "e", "abc", "", "", "Ctrl+Z Ctrl+Z", "abc", "", "", ""},
        {"a paste is a step of its own", "e", "ab", "QR", "", "End type:x Ctrl+V Ctrl+Z", "abx", "", "QR", ""},
        {"cut, then undo brings text and selection back", "e", "hello", "", "",
         "Home Shift+Right Shift+Right Ctrl+X Ctrl+Z", "hello", "he", "he", "he"},
        {"typing over a selection is undone with the selection", "e", "hello", "", "", "Ctrl+A type:x Ctrl+Z", "hello",
         "hello", "", "hello"},
        {"undo restores what the character limit cut off", "e", "abcdefghij", "", "",
         "Ctrl+A Back type:0123456789abcdef Ctrl+Z Ctrl+Z", "abcdefghij", "abcdefghij", "", "abcdefghij"},
        {"select all and copy", "e", "abc", "", "", "Ctrl+A Ctrl+C", "abc", "abc", "abc", "abc"},
        {"selecting with the keyboard sets the primary selection", "e", "hello", "", "old", "Home Shift+Right", "hello",
         "h", "", "h"},
        {"selecting with the mouse sets the primary selection", "e", "hello", "", "old", "drag", "hello", "hello", "",
         "hello"},
        {"a caret without a selection leaves the primary alone", "e", "hello", "", "old", "Home Right", "hello", "", "",
         "old"},
        {"menu: cut", "e", "hello", "", "", "Ctrl+A menu:cut", "", "", "hello", "hello"},
        {"menu: copy", "e", "hello", "", "", "Home Shift+Right menu:copy", "hello", "h", "h", "h"},
        {"menu: paste", "e", "hello", "XY", "", "End menu:paste", "helloXY", "", "XY", ""},
        {"menu: select all", "e", "hello", "", "", "Home menu:all", "hello", "hello", "", "hello"},
        {"menu paste is undone", "e", "hello", "XY", "", "End menu:paste Ctrl+Z", "hello", "", "XY", ""},
        {"middle click pastes the primary where it is clicked", "e", "hello", "", "P", "End middle:start", "Phello", "",
         "", "P"},
        {"middle click pastes the edit's own selection", "e", "hi", "", "", "Ctrl+A middle:end", "hihi", "", "", "hi"},
        {"middle click with an empty primary changes nothing", "e", "hello", "", "", "End middle:start", "hello", "",
         "", ""},
        {"read-only: copies, but neither cuts, pastes nor undoes", "ro", "fixed", "XY", "",
         "Ctrl+A Ctrl+X Ctrl+V Back Ctrl+Z middle:end", "fixed", "fixed", "fixed", "fixed"},
        {"password: never copied, never the primary selection", "pw", "secret", "XY", "old", "Ctrl+A Ctrl+C Ctrl+X",
         "secret", "secret", "XY", "old"},
        {"password: pasting over the selection works", "pw", "secret", "XY", "", "Ctrl+A Ctrl+V", "XY", "", "XY", ""},
    };
    // Worked through "a run of deleting is taken back at once": "abcd", End and "x" give "abcdx";
    // three Backs give "ab"; one Ctrl+Z gives "abcdx" again, because the three deletions were one
    // step and typing the x was another.
    for (const auto& c : cases) {
        Fixture f;
        Edit* e = f.Get(c.edit);
        // The program sets the text before the focus moves, and a program SetText starts a fresh
        // history, so no case can undo past this starting text.
        e->SetText(c.text);
        f.host.Clipboard() = c.clipboardBefore;
        f.host.Primary() = c.primaryBefore;
        // Keys and typed text only reach the edit once it has the focus.
        f.window.SetFocus(e);
        f.Run(e, c.steps);
        // The four checks run even when an earlier one fails, so one failing row shows every field
        // that differs, tagged with its description.
        EXPECT_EQ(e->GetText(), c.wantText) << c.what;
        EXPECT_EQ(e->GetSelectedText(), c.wantSelected) << c.what;
        EXPECT_EQ(f.host.Clipboard(), c.wantClipboard) << c.what;
        EXPECT_EQ(f.host.Primary(), c.wantPrimary) << c.what;
    }
}

TEST(EditEditingTest, ProgramSetTextStartsANewHistory) {
    Fixture f;
    Edit* e = f.Get("e");
    f.window.SetFocus(e);
    f.Run(e, "type:abc");
    ASSERT_TRUE(e->CanUndo());
    e->SetText("/opt/x");
    EXPECT_FALSE(e->CanUndo());
    // The first Ctrl+Z takes back the y; the second finds nothing older than the SetText and
    // leaves "/opt/x".
    f.Run(e, "End type:y Ctrl+Z Ctrl+Z");
    EXPECT_EQ(e->GetText(), "/opt/x");
    // Each undo is reported like any other change of the text.
    EXPECT_EQ(f.window.log.back(), "textchanged:e:0");
}

TEST(EditEditingTest, UndoKeepsOnlyTheLastEdits) {
    Fixture f;
    Edit* e = f.Get("e");
    // Raises maxchar from the layout's 12, so the limit plays no part in the count below.
    e->SetMaxChar(1000);
    f.window.SetFocus(e);
    // Typing after a deletion starts a new step each time: x, Back, y, Back, ...
    const size_t steps = Edit::kUndoDepth + 10;
    // Even i types an x and odd i presses Back, so the text swaps between "x" and "" and every
    // step is an undo step of its own; kUndoDepth + 10 steps overflow the history by ten.
    for (size_t i = 0; i < steps; ++i) f.Run(e, i % 2 ? "Back" : "type:x");
    size_t undone = 0;
    // Undoing until CanUndo turns false counts the steps the history kept; each undo flips the
    // text between "" and "x".
    while (e->CanUndo()) {
        f.Run(e, "Ctrl+Z");
        ++undone;
    }
    // kUndoDepth and not kUndoDepth + 10: the ten oldest steps were dropped.
    EXPECT_EQ(undone, Edit::kUndoDepth);
    EXPECT_EQ(e->GetText(), "");  // the oldest steps kept still undo an x typed or deleted
}

TEST(EditEditingTest, MenuOffersWhatMakesSense) {
    struct Case {
        const char* what;
        const char* edit;
        const char* text;
        bool selectAll;
        const char* clipboard;
        // Entries as "id:enabled", separators left out; "" when no menu may open.
        const char* want;
    } cases[] = {
        {"nothing selected, empty clipboard", "e", "abc", false, "", "1:0 2:0 3:0 4:1"},
        {"a selection and text to paste", "e", "abc", true, "x", "1:1 2:1 3:1 4:1"},
        {"empty field", "e", "", false, "x", "1:0 2:0 3:1 4:0"},
        {"read-only: only copy and select all", "ro", "abc", true, "x", "2:1 4:1"},
        {"password: never cut or copied", "pw", "abc", true, "x", "1:0 2:0 3:1 4:1"},
        {"disabled: no menu", "off", "abc", false, "x", ""},
    };
    for (const auto& c : cases) {
        Fixture f;
        Edit* e = f.Get(c.edit);
        e->SetText(c.text);
        f.host.Clipboard() = c.clipboard;
        // Ctrl+A only reaches a focused edit; rows without selectAll leave the focus unset, so the
        // focus check below shows that the right click itself gave it.
        if (c.selectAll) {
            f.window.SetFocus(e);
            f.Run(e, "Ctrl+A");
        }
        // A right click at the end of the text, the same point Step uses; RunPending lets the menu
        // open.
        f.host.RightClick(f.window, f.End(e));
        f.host.RunPending();
        std::string got;
        // OpenMenu gives null when no menu opened, as for the disabled edit, and got then stays
        // empty to match that row's "".
        if (const auto* menu = f.host.OpenMenu()) {
            for (const MenuItem& item : *menu) {
                // Separators carry empty labels and are skipped, so the string lists only real
                // entries, e.g. "1:0 2:0 3:0 4:1" for four entries with only the last enabled.
                if (item.label.empty()) continue;
                got += (got.empty() ? "" : " ") + std::to_string(item.id) + ":" + (item.enabled ? "1" : "0");
            }
            // A menu opened by a click opens where the click was.
            EXPECT_EQ(f.host.OpenMenuAt(), f.End(e)) << c.what;
            EXPECT_EQ(f.window.GetFocus(), e) << c.what;  // the right click focused the edit
        }
        EXPECT_EQ(got, c.want) << c.what;
    }
}

TEST(EditEditingTest, MenuKeysOpenAtTheCaretAndAStaleChoiceDoesNothing) {
    Fixture f;
    Edit* e = f.Get("e");
    e->SetText("hello");
    f.window.SetFocus(e);
    // The Apps key alone and Shift+F10 both count as menu keys; each round dismisses the previous
    // menu first, so OpenMenu can only see one the key just opened.
    for (auto [key, mods] : {std::pair{kKeyApps, 0u}, {kKeyF10, kModShift}}) {
        f.host.DismissMenu();
        f.host.KeyPress(f.window, key, mods);
        f.host.RunPending();
        ASSERT_NE(f.host.OpenMenu(), nullptr) << key;
        Rect caret = e->CaretRect();
        // A menu opened from the keyboard has no click point, so it opens at the caret's
        // bottom-left corner.
        EXPECT_EQ(f.host.OpenMenuAt(), (Point{caret.left, caret.bottom})) << key;
    }
    // Plain F10 is no menu key.
    f.host.DismissMenu();
    f.host.KeyPress(f.window, kKeyF10, 0);
    f.host.RunPending();
    EXPECT_EQ(f.host.OpenMenu(), nullptr);
    // The choice comes after the focus went elsewhere: the edit is left as it is.
    f.host.RightClick(f.window, f.End(e));
    f.host.RunPending();
    // ChooseMenuItem returns false for a greyed entry; with nothing selected, cut is greyed.
    EXPECT_FALSE(f.host.ChooseMenuItem(Edit::kMenuCut));  // greyed: nothing selected
    // The choice is accepted but acted on from the loop; moving the focus before RunPending means
    // the edit only sees it after losing the focus, and it then neither selects nor sets the
    // primary selection.
    ASSERT_TRUE(f.host.ChooseMenuItem(Edit::kMenuSelectAll));
    f.window.SetFocus(f.Get("ro"));
    f.host.RunPending();
    EXPECT_EQ(e->GetSelectedText(), "");
    EXPECT_EQ(f.host.Primary(), "");
    // A right or middle click on a button neither opens a menu nor takes the focus there.
    const Rect& b = f.window.FindControl("b")->GetPos();
    f.host.RightClick(f.window, {b.left + 2, b.top + 2});
    f.host.MiddleClick(f.window, {b.left + 2, b.top + 2});
    f.host.RunPending();
    EXPECT_EQ(f.host.OpenMenu(), nullptr);
    EXPECT_EQ(f.window.GetFocus(), f.Get("ro"));
}

TEST(EditEditingTest, CaretBlinksOnTheClockAndStaysShownAfterInput) {
    // Steps: "+N" advances the clock by N ms, "key" types a letter, "off"/"on" take the
    // desktop's focus from the window and give it back, "blur" moves the focus to the button;
    // each is followed by whether the caret is drawn and whether its timer runs.
    struct Case {
        const char* what;
        // The rows give the blink as {blinking on, cycle in ms, timeout in ms with 0 for none}: a
        // 1200 ms cycle shows the caret for 600 ms and hides it for 600 ms.
        CaretBlink blink;
        std::vector<std::tuple<std::string, bool, bool>> steps;
    } cases[] = {
        {"half a cycle shown, half hidden",
         {true, 1200, 0},
         {{"+0", true, true}, {"+599", true, true}, {"+1", false, true}, {"+600", true, true}, {"+600", false, true}}},
        {"a keystroke shows it and restarts the cycle",
         {true, 1200, 0},
         {{"+700", false, true}, {"key", true, true}, {"+599", true, true}, {"+1", false, true}}},
        {"no blinking while the window is inactive",
         {true, 1200, 0},
         {{"off", false, false}, {"+5000", false, false}, {"on", true, true}, {"+600", false, true}}},
        {"the desktop turned blinking off",
         {false, 1200, 0},
         {{"+0", true, false}, {"+5000", true, false}, {"key", true, false}}},
        {"blinking stops, shown, after the timeout",
         {true, 1000, 3000},
         {{"+2500", false, true},
          {"+500", true, false},
          {"+5000", true, false},
          {"key", true, true},
          {"+500", false, true}}},
        {"the focus leaving stops it", {true, 1200, 0}, {{"blur", false, false}, {"+5000", false, false}}},
    };
    // Worked through the timeout row: a 1000 ms cycle shows and hides for 500 ms each, so at 2500
    // ms the caret is in a hidden half; at 3000 ms the timeout stops the timer with the caret
    // shown, and a key restarts the cycle, hiding it 500 ms later.
    for (const auto& c : cases) {
        Fixture f;
        f.host.SetCaretBlink(c.blink);
        Edit* e = f.Get("e");
        // Time in the rows counts from this focus: in the first row the caret is still shown at
        // 599 ms and hidden one millisecond later.
        f.window.SetFocus(e);
        int at = 0;
        for (const auto& [step, shown, timer] : c.steps) {
            // std::stoul parses the milliseconds after "+"; "+0" checks the state without moving
            // the clock.
            if (step[0] == '+') f.host.AdvanceTime(std::stoul(step.substr(1)));
            else if (step == "key") f.host.TypeText(f.window, "k");
            else if (step == "off") f.host.SetActive(f.window, false);
            else if (step == "on") f.host.SetActive(f.window, true);
            else if (step == "blur") f.window.SetFocus(f.Get("ro"));
            // at is the step's position in the row, so a failure names the row, the position and
            // the step's text.
            EXPECT_EQ(e->IsCaretShown(), shown) << c.what << ", step " << at << " " << step;
            EXPECT_EQ(f.window.HasTimer(e, Edit::kCaretTimer), timer) << c.what << ", step " << at << " " << step;
            ++at;
        }
    }
}

TEST(EditEditingTest, PointerIsTheTextShapeOverEnabledEditsAndDuringASelection) {
    Fixture f;
    Edit* e = f.Get("e");
    Edit* off = f.Get("off");
    auto centre = [](Control* c) {
        const Rect& r = c->GetPos();
        return Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    };
    auto button = centre(f.window.FindControl("b"));
    f.host.MouseMove(f.window, centre(e));
    // Over an enabled edit the pointer has the text shape; over the button and over the disabled
    // edit it is the arrow.
    EXPECT_EQ(f.host.PointerShapeOf(f.window), PointerShape::Text);
    f.host.MouseMove(f.window, button);
    EXPECT_EQ(f.host.PointerShapeOf(f.window), PointerShape::Arrow);
    f.host.MouseMove(f.window, centre(off));
    EXPECT_EQ(f.host.PointerShapeOf(f.window), PointerShape::Arrow);
    // A selection dragged out over the button keeps the text shape until the release.
    f.host.MouseMove(f.window, centre(e));
    // Pressing inside the edit starts a selection; while the button is held the pointer keeps the
    // text shape even over the button, and the release there gives back the arrow.
    f.host.MouseDown(f.window, centre(e));
    f.host.MouseMove(f.window, button);
    EXPECT_EQ(f.host.PointerShapeOf(f.window), PointerShape::Text);
    f.host.MouseUp(f.window, button);
    EXPECT_EQ(f.host.PointerShapeOf(f.window), PointerShape::Arrow);
}

}  // namespace
}  // namespace toolkit
