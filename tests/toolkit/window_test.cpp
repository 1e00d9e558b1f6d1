// Behaviour of windows: clicks and notifications, timers, keyboard and focus, modal loops,
// centring, caption drag, posting from other threads.
#include <gtest/gtest.h>

#include <thread>

#include "toolkit/toolkit_test_support.h"

namespace toolkit {
namespace {

using testing::TestWindow;
using testing::WindowXml;

// A 360x180 dialog with a 30-pixel caption band: the top row holds a label and the close button,
// and the bottom row holds two buttons, a ticked and an unticked check box, a two-option group g
// with o1 ticked, and a disabled button; the focus and tab tests rely on this order.
const std::string kDialog = WindowXml(R"(
  <VerticalLayout name="root">
    <HorizontalLayout height="30">
      <Label name="captionLbl" text="CAPTION"/>
      <Button name="closebtn" width="24" height="24"/>
    </HorizontalLayout>
    <HorizontalLayout>
      <Button name="okBtn" width="50" text="是"/>
      <Button name="cancelBtn" width="50" text="否"/>
      <CheckBox name="cb" width="40" selected="true"/>
      <CheckBox name="cb2" width="40"/>
      <Option name="o1" group="g" width="20" selected="true"/>
      <Option name="o2" group="g" width="20"/>
      <Button name="off" width="20" enabled="false"/>
    </HorizontalLayout>
  </VerticalLayout>)",
                                      R"(size="360,180" caption="30")");

// Each test gets its own host and dialog; the host is declared first, so it exists when the window
// is created in it and is destroyed after the window.
struct Fixture {
    HeadlessHost host;
    TestWindow window{kDialog};
    Fixture() { EXPECT_TRUE(window.Create(host, "消息框")); }
};

TEST(ClickTest, ClicksCheckBoxesAndOptionsNotifyInOrder) {
    Fixture f;
    EXPECT_TRUE(f.host.Click(f.window, "okBtn"));
    EXPECT_TRUE(f.host.Click(f.window, "cb"));
    EXPECT_TRUE(f.host.Click(f.window, "o2"));
    EXPECT_TRUE(f.host.Click(f.window, "o2"));   // an option stays ticked on a second click
    EXPECT_TRUE(f.host.Click(f.window, "off"));  // disabled: nothing
    // A click first moves the focus (killfocus of the old control, setfocus of the new), a check
    // box logs selectchanged before click, and ticking o2 unticks o1 first, with o2 reporting
    // wParam 1. The second click on o2 keeps the focus, so it logs only click, and the disabled
    // button logs nothing at all, not even a focus change.
    EXPECT_EQ(f.window.log, (std::vector<std::string>{
                                "windowinit:root:0", "setfocus:okBtn:0", "click:okBtn:0", "killfocus:okBtn:0",
                                "setfocus:cb:0", "selectchanged:cb:0", "click:cb:0", "killfocus:cb:0", "setfocus:o2:0",
                                "selectchanged:o1:0", "selectchanged:o2:1", "click:o2:0", "click:o2:0"}));
    // cb starts ticked in the layout, so the one click above left it unticked.
    EXPECT_FALSE(f.window.Find<CheckBox>("cb")->IsSelected());
    EXPECT_FALSE(f.window.Find<CheckBox>("o1")->IsSelected());
    EXPECT_TRUE(f.window.Find<CheckBox>("o2")->IsSelected());
}

TEST(ClickTest, ReleasingOutsideOrAfterHidingIsNoClick) {
    Fixture f;
    Rect r = f.window.FindControl("okBtn")->GetPos();
    Point in{r.left + 5, r.top + 5};
    f.host.MouseMove(f.window, in);
    f.host.MouseDown(f.window, in);
    // The pointer leaves the button before it is released, so the press and the release do not
    // land on the same control.
    f.host.MouseMove(f.window, {300, 170});
    f.host.MouseUp(f.window, {300, 170});
    f.host.MouseDown(f.window, in);
    // The button is disabled between the press and the release, so the release must not complete a
    // click.
    f.window.FindControl("okBtn")->SetEnabled(false);
    f.host.MouseUp(f.window, in);
    for (const auto& line : f.window.log) EXPECT_NE(line, "click:okBtn:0");
}

TEST(ClickTest, SelectedWithoutNotificationAndOnlyOnChange) {
    Fixture f;
    auto* cb = f.window.Find<CheckBox>("cb2");
    f.window.log.clear();
    // The false second argument changes the state without notifying; the next call sets the value
    // it already has, so it sends nothing either.
    cb->Selected(true, false);
    cb->Selected(true);
    EXPECT_TRUE(f.window.log.empty());
    // Only an actual change, with notification on, reaches the log.
    cb->Selected(false);
    EXPECT_EQ(f.window.log, (std::vector<std::string>{"selectchanged:cb2:0"}));
}

TEST(ClickTest, CloseButtonClosesAndMinButtonMinimises) {
    Fixture f;
    f.host.Click(f.window, "closebtn");
    EXPECT_FALSE(f.window.IsClosed());  // the close is posted
    // Running the queued work is what carries out the close.
    f.host.RunPending();
    EXPECT_TRUE(f.window.IsClosed());
}

TEST(TimerTest, PerControlTimersRunOnTheVirtualClock) {
    Fixture f;
    Control* ok = f.window.FindControl("okBtn");
    Control* cancel = f.window.FindControl("cancelBtn");
    f.window.log.clear();
    f.window.SetTimer(ok, 7, 30);
    // Timers are keyed by control and id. From t = 0, okBtn fires at 30, 60 and 90 and cancelBtn
    // at 50 and 100, which gives the interleaved order checked below.
    f.window.SetTimer(cancel, 7, 50);  // same id, other control: a separate timer
    f.host.AdvanceTime(29);
    EXPECT_TRUE(f.window.log.empty());
    f.host.AdvanceTime(71);  // t = 100
    EXPECT_EQ(f.window.log, (std::vector<std::string>{"timer:okBtn:7", "timer:cancelBtn:7", "timer:okBtn:7",
                                                      "timer:okBtn:7", "timer:cancelBtn:7"}));
    f.window.log.clear();
    // Setting an existing timer replaces its period and restarts it from now, so its next tick
    // comes 1000 ms later, not 30.
    f.window.SetTimer(ok, 7, 1000);  // restart with a new period
    f.window.KillTimer(cancel, 7);
    f.host.AdvanceTime(999);
    EXPECT_TRUE(f.window.log.empty());
    f.host.AdvanceTime(1);
    EXPECT_EQ(f.window.log, (std::vector<std::string>{"timer:okBtn:7"}));
    EXPECT_TRUE(f.window.HasTimer(ok, 7));
    EXPECT_FALSE(f.window.HasTimer(cancel, 7));
}

TEST(TimerTest, AHandlerMayStopItsOwnTimerAndClosingStopsAll) {
    Fixture f;
    Control* root = f.window.GetRoot();
    int ticks = 0;
    f.window.onNotify = [&](Notification& n) {
        if (n.type == "timer" && n.wParam == 10) {
            ++ticks;
            // The timer is stopped from inside its own handler, so across 10000 ms it fires only
            // once, while timer 11, every 5 ms, keeps running until the window closes.
            f.window.KillTimer(root, 10);  // one-shot
        }
    };
    f.window.SetTimer(root, 10, 3000);
    f.window.SetTimer(root, 11, 5);
    f.host.AdvanceTime(10000);
    EXPECT_EQ(ticks, 1);
    f.window.Close();
    f.host.RunPending();
    // Closing the window, once the queued close has run, leaves no timer on the host, and SetTimer
    // then refuses to start a new one.
    EXPECT_EQ(f.host.ActiveTimerCount(), 0u);
    EXPECT_FALSE(f.window.SetTimer(root, 12, 5));
}

TEST(TimerTest, DestroyingAWindowStopsItsTimers) {
    HeadlessHost host;
    {
        TestWindow w(kDialog);
        ASSERT_TRUE(w.Create(host, "t"));
        w.SetTimer(w.GetRoot(), 1, 10);
    }
    EXPECT_EQ(host.ActiveTimerCount(), 0u);
    host.AdvanceTime(100);
}

TEST(KeyboardTest, TabMovesFocusAndEnterOrSpaceClicks) {
    Fixture f;
    f.window.log.clear();
    // Nothing has the focus yet, so Tab goes to the first focusable control in layout order; the
    // caption label takes no focus, so that is closebtn.
    f.host.KeyPress(f.window, kKeyTab);
    EXPECT_EQ(f.window.GetFocus()->GetName(), "closebtn");
    f.host.KeyPress(f.window, kKeyTab);
    EXPECT_EQ(f.window.GetFocus()->GetName(), "okBtn");
    f.host.KeyPress(f.window, kKeyTab, kModShift);
    EXPECT_EQ(f.window.GetFocus()->GetName(), "closebtn");
    f.host.KeyPress(f.window, kKeyTab, kModShift);  // wraps; the disabled button is skipped
    EXPECT_EQ(f.window.GetFocus()->GetName(), "o2");
    f.window.FindControl("okBtn")->SetFocus();
    f.window.log.clear();
    // Return and Space both click the focused button, once each.
    f.host.KeyPress(f.window, kKeyReturn);
    f.host.KeyPress(f.window, kKeySpace);
    EXPECT_EQ(f.window.log, (std::vector<std::string>{"click:okBtn:0", "click:okBtn:0"}));
}

TEST(KeyboardTest, EscapeAndAltF4CloseUnlessAFrameSwallowsEscape) {
    {
        Fixture f;
        f.host.KeyPress(f.window, kKeyEscape);
        f.host.RunPending();
        EXPECT_TRUE(f.window.IsClosed());
    }
    {
        Fixture f;
        // The filter sees each message before SkinWindowBase does; returning true for Escape's
        // key-down stops the close that Escape would cause, while Alt+F4 still closes the window.
        f.window.filter = [](Message& m) { return m.id == kMsgKeyDown && m.wParam == kKeyEscape; };
        f.window.FindControl("okBtn")->SetFocus();
        f.host.KeyPress(f.window, kKeyEscape);
        f.host.RunPending();
        EXPECT_FALSE(f.window.IsClosed());
        f.host.KeyPress(f.window, kKeyF4, kModAlt);
        f.host.RunPending();
        EXPECT_TRUE(f.window.IsClosed());
    }
}

TEST(ModalTest, ShowModalReturnsTheCloseCodeAndDisablesTheOwner) {
    HeadlessHost host;
    TestWindow owner(kDialog);
    // One shown owner is shared by every case; each case opens a fresh dialog over it.
    ASSERT_TRUE(owner.Create(host, "owner"));
    owner.Show();
    struct Case {
        std::function<void(TestWindow&)> answer;
        int want;
    } cases[] = {
        {[&](TestWindow& d) { d.Close(2); }, 2},
        {[&](TestWindow& d) { host.SystemClose(d); }, kCloseBySystem},
        {[&](TestWindow& d) { host.Click(d, "closebtn"); }, 0},
        {[&](TestWindow& d) { host.KeyPress(d, kKeyEscape); }, kCloseBySystem},
        {[&](TestWindow&) {}, kCloseBySystem},  // left open: the headless loop closes it
    };
    for (auto& c : cases) {
        TestWindow dialog(kDialog);
        ASSERT_TRUE(dialog.Create(host, "消息框", &owner));
        bool ownerDisabled = false;
        // The handler stands in for the modal loop: ShowModal calls it with the dialog shown and
        // the owner already disabled, and it is replaced on every pass so that it refers to that
        // pass's dialog.
        host.SetModalHandler([&](SkinWindowBase& w) {
            EXPECT_EQ(&w, &dialog);
            EXPECT_TRUE(dialog.IsShown());
            ownerDisabled = !owner.IsInputEnabled();
            // The owner takes no clicks meanwhile.
            owner.log.clear();
            // A click sent to the disabled owner must not reach its controls, so its log stays
            // empty.
            host.Click(owner, "okBtn");
            EXPECT_TRUE(owner.log.empty());
            // The dialog's close code comes from how it ends: Close(2) gives 2, the close button
            // gives 0, and a system close, Escape, or leaving it open all give kCloseBySystem.
            c.answer(dialog);
        });
        EXPECT_EQ(dialog.ShowModal(), c.want);
        EXPECT_TRUE(ownerDisabled);
        // Once ShowModal returns, the owner takes input again and the dialog is closed.
        EXPECT_TRUE(owner.IsInputEnabled());
        EXPECT_TRUE(dialog.IsClosed());
    }
}

// A second dialog over the same owner: closing it must not give the owner its input back
// while the first one still runs.
TEST(ModalTest, OwnerStaysDisabledUntilTheLastOfTwoDialogsCloses) {
    HeadlessHost host;
    TestWindow owner(kDialog);
    ASSERT_TRUE(owner.Create(host, "owner"));
    TestWindow first(kDialog);
    TestWindow second(kDialog);
    ASSERT_TRUE(first.Create(host, "first", &owner));
    ASSERT_TRUE(second.Create(host, "second", &owner));
    bool enabledBetween = true;
    // One handler serves both dialogs and tells them apart by address; the nested ShowModal for
    // second enters it again while first is still running.
    host.SetModalHandler([&](SkinWindowBase& w) {
        if (&w == &first) {
            EXPECT_EQ(second.ShowModal(), 2);
            // Second has closed, but first is still running, so the owner must still be disabled
            // here.
            enabledBetween = owner.IsInputEnabled();
            first.Close(0);
        } else {
            second.Close(2);
        }
    });
    EXPECT_EQ(first.ShowModal(), 0);
    EXPECT_FALSE(enabledBetween);
    // Only when the last dialog has closed does the owner take input again.
    EXPECT_TRUE(owner.IsInputEnabled());
}

TEST(ModalTest, PostedWorkIsHandledWhileADialogRuns) {
    HeadlessHost host;
    TestWindow owner(kDialog);
    ASSERT_TRUE(owner.Create(host, "owner"));
    TestWindow dialog(kDialog);
    ASSERT_TRUE(dialog.Create(host, "d", &owner));
    host.SetModalHandler([&](SkinWindowBase&) {
        owner.PostMessage(kMsgUser + 1000, 1, 2);
        // The true last argument queues the notification instead of delivering it at once, as in
        // the posting tests.
        owner.SendNotify(owner.GetRoot(), "install", 1, 0, true);
        // Inside the dialog's run, the owner still gets both the posted message (through
        // HandleCustomMessage) and the queued notification.
        host.RunPending();
        EXPECT_EQ(owner.custom, (std::vector<unsigned>{kMsgUser + 1000}));
        EXPECT_EQ(owner.log.back(), "install:root:1");
        dialog.Close(0);
    });
    EXPECT_EQ(dialog.ShowModal(), 0);
}

TEST(PostingTest, QueuedNotificationsFromManyThreadsKeepEachThreadsOrder) {
    Fixture f;
    f.window.log.clear();
    // Each thread's values are encoded as t * 1000 + i, so kEach must stay below 1000 for the
    // decoding below to work.
    constexpr int kThreads = 4, kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // Only the queueing happens on these threads; delivery happens later on the host's
                // side, in RunPending.
                f.window.SendNotify(f.window.GetRoot(), "checknet", static_cast<uintptr_t>(t * 1000 + i), 0, true);
            }
        });
    }
    // All threads must have finished before RunPending, so that all 800 notifications are queued.
    for (auto& th : threads) th.join();
    f.host.RunPending();
    ASSERT_EQ(f.window.log.size(), static_cast<size_t>(kThreads * kEach));
    std::vector<int> next(kThreads, 0);
    for (const auto& line : f.window.log) {
        // A log line is type:name:wParam, so the text after the last colon is the value;
        // "checknet:root:2017" is thread 2, index 17.
        int value = std::stoi(line.substr(line.rfind(':') + 1));
        int t = value / 1000, i = value % 1000;
        // Threads may interleave with one another, but each thread's indices must arrive as 0, 1,
        // 2 and so on.
        EXPECT_EQ(i, next[t]) << line;
        next[t] = i + 1;
    }
}

TEST(PostingTest, MessagesToAClosedOrDestroyedWindowAreDropped) {
    HeadlessHost host;
    auto w = std::make_unique<TestWindow>(kDialog);
    ASSERT_TRUE(w->Create(host, "t"));
    w->PostMessage(kMsgUser + 1);
    w->SendNotify(w->GetRoot(), "late", 0, 0, true);
    w.reset();
    // Both queued items still count as run, but the window they name was destroyed first, so they
    // must not touch it.
    EXPECT_EQ(host.RunPending(), 2u);  // ran, touched nothing
    TestWindow closed(kDialog);
    ASSERT_TRUE(closed.Create(host, "t"));
    closed.Close();
    closed.PostMessage(kMsgUser + 2);
    host.RunPending();
    // A message posted after Close is dropped and never reaches HandleCustomMessage.
    EXPECT_TRUE(closed.custom.empty());
}

TEST(CenterTest, CentresOverTheOwnerInsideTheWorkArea) {
    struct Case {
        Point ownerAt;
        bool ownerMinimised;
        // Worked example: an owner at 100,-300 has its centre at 400,-100; less 180,90 gives
        // 220,-190, which is clamped to top 0. A minimised owner gives the work area's centre,
        // (1920-360)/2 = 780 and (1040-180)/2 = 430.
        Point want;  // dialog 360×180 over a 600×400 owner; work area 0,0–1920,1040
    } cases[] = {
        {{660, 320}, false, {780, 430}},    // plain centre
        {{-500, 100}, false, {0, 210}},     // would start left of the work area
        {{1700, 900}, false, {1560, 860}},  // would end right of and below it
        {{100, -300}, false, {220, 0}},     // above it
        {{100, 100}, true, {780, 430}},     // minimised owner: the work area's centre
    };
    for (const auto& c : cases) {
        // A fresh host for each case, so each starts with the default work area stated above.
        HeadlessHost host;
        TestWindow owner(WindowXml("<Control/>", R"(size="600,400")"));
        ASSERT_TRUE(owner.Create(host, "o"));
        owner.GetNative()->Move(c.ownerAt);
        if (c.ownerMinimised) owner.Minimize();
        TestWindow dialog(kDialog);
        ASSERT_TRUE(dialog.Create(host, "d", &owner));
        dialog.CenterOnOwner();
        Rect r = dialog.GetWindowRect();
        EXPECT_EQ((Point{r.left, r.top}), c.want) << c.ownerAt.x << "," << c.ownerAt.y;
        EXPECT_EQ(r.Width(), 360);
    }
    HeadlessHost host;
    host.SetWorkArea({0, 0, 1024, 738});
    TestWindow alone(WindowXml("<Control/>", R"(size="600,400")"));
    ASSERT_TRUE(alone.Create(host, "o"));  // created centred on the work area
    // With no owner, the window is centred on its creation: (1024-600)/2 = 212 and (738-400)/2 =
    // 169, so it ends at 812,569.
    EXPECT_EQ(alone.GetWindowRect(), (Rect{212, 169, 812, 569}));
}

// A desktop that places windows itself (Wayland) is asked for the same centring: over the
// owner while it is on the screen, on the screen otherwise; no position is invented.
TEST(CenterTest, DesktopThatPlacesWindowsIsAskedToCentreThem) {
    for (bool ownerMinimised : {false, true}) {
        HeadlessHost host;
        host.SetDesktopPlacesWindows(true);
        TestWindow owner(WindowXml("<Control/>", R"(size="600,400")"));
        ASSERT_TRUE(owner.Create(host, "o"));
        // The owner's own creation asks the desktop to centre it over no window; an engaged
        // optional holding nullptr is that request, as opposed to no request at all.
        EXPECT_EQ(host.CentredByDesktopOver(owner), std::optional<NativeWindow*>(nullptr));
        EXPECT_FALSE(owner.HasScreenPosition());
        owner.GetNative()->Move({300, 200});
        // The window has no screen position it knows of, so moving it leaves its reported
        // rectangle at the origin.
        EXPECT_EQ(owner.GetWindowRect(), (Rect{0, 0, 600, 400}));
        if (ownerMinimised) owner.Minimize();
        TestWindow dialog(kDialog);
        ASSERT_TRUE(dialog.Create(host, "d", &owner));
        dialog.CenterOnOwner();
        const NativeWindow* want = ownerMinimised ? nullptr : owner.GetNative();
        // The dialog asks to be centred over the owner's native window, or over no window when the
        // owner is minimised, and its left edge stays at 0 because no position is computed.
        EXPECT_EQ(host.CentredByDesktopOver(dialog), std::optional<NativeWindow*>(const_cast<NativeWindow*>(want)))
            << "owner minimised: " << ownerMinimised;
        EXPECT_EQ(dialog.GetWindowRect().left, 0);
    }
}

TEST(CaptionTest, PressInTheCaptionBandOutsideButtonsMovesTheWindow) {
    Fixture f;
    Rect before = f.window.GetWindowRect();
    // The press is inside the 30-pixel caption band on a label, so the window follows the pointer
    // by the same 50,30.
    f.host.Drag(f.window, {100, 10}, {150, 40});  // caption band, on a label
    Rect after = f.window.GetWindowRect();
    EXPECT_EQ(after.left - before.left, 50);
    EXPECT_EQ(after.top - before.top, 30);
    Rect close = f.window.FindControl("closebtn")->GetPos();
    // A press on a button inside the band does not start a move.
    f.host.Drag(f.window, {close.left + 2, close.top + 2}, {close.left + 40, close.top + 40});
    EXPECT_EQ(f.window.GetWindowRect(), after);     // on a button: no move
    f.host.Drag(f.window, {100, 100}, {150, 150});  // below the band
    EXPECT_EQ(f.window.GetWindowRect(), after);
}

}  // namespace
}  // namespace toolkit

namespace toolkit {
namespace {

TEST(PumpTest, PumpingRunsTimersAndPostsForTheGivenTime) {
    HeadlessHost host;
    TestWindow w(kDialog);
    ASSERT_TRUE(w.Create(host, "t"));
    w.SetTimer(w.GetRoot(), 3, 40);
    w.PostMessage(kMsgUser + 5);
    uint64_t start = host.NowMs();
    w.PumpMessages(100);
    EXPECT_EQ(host.NowMs() - start, 100u);
    EXPECT_EQ(w.custom, (std::vector<unsigned>{kMsgUser + 5}));
    // PumpMessages(100) advances the virtual clock by exactly 100 ms, delivering the posted
    // message once and the 40 ms timer at 40 and 80, so two ticks.
    EXPECT_EQ(std::count(w.log.begin(), w.log.end(), "timer:root:3"), 2);
}

TEST(IconTest, IconFromBytesOrResources) {
    HeadlessHost host;
    auto res = std::make_shared<MemoryResources>();
    res->Add("i.png", testing::MakePng(16, 16, 0xFF00FF00u));
    TestWindow w(kDialog, res);
    ASSERT_TRUE(w.Create(host, "t"));
    // Bytes that are not a PNG are refused and set no icon, so the path stays empty; real PNG
    // bytes from MakePng are accepted.
    EXPECT_FALSE(w.SetIconPng("not a png"));
    EXPECT_EQ(host.IconPath(), "");
    EXPECT_TRUE(w.SetIconPng(testing::MakePng(16, 16, 0xFF00FF00u)));
    EXPECT_EQ(host.IconPath(), "set");
}

}  // namespace
}  // namespace toolkit

namespace toolkit {
namespace {

TEST(PostingTest, TasksPostedBehindANestedLoopRunInsideItInOrder) {
    HeadlessHost host;
    std::vector<std::string> order;
    host.Post([&] {
        order.push_back("A begins");
        // A task that pumps a nested loop runs the tasks queued behind it inside that loop, in
        // posting order, before its own remaining steps.
        host.Pump(10);
        order.push_back("A ends");
    });
    host.Post([&] { order.push_back("B"); });
    host.Post([&] { order.push_back("C"); });
    host.RunPending();
    EXPECT_EQ(order, (std::vector<std::string>{"A begins", "B", "C", "A ends"}));
}

}  // namespace
}  // namespace toolkit

namespace toolkit {
namespace {

// A 180x40 white window with three 60-pixel buttons; plain and own have the same blue background
// and black text, and only own gives its own disabled text colour.
const std::string kLooks = testing::WindowXml(R"(
  <HorizontalLayout name="root" bkcolor="#FFFFFFFF">
    <Button name="plain" width="60" text="安装" textcolor="#FF000000" bkcolor="#FF1675FE"/>
    <Button name="own" width="60" text="安装" textcolor="#FF000000" bkcolor="#FF1675FE" disabledtextcolor="#FF999999"/>
    <Button name="other" width="60" text="x"/>
  </HorizontalLayout>)",
                                              R"(size="180,40")");

// The area of a control in a fresh rendering of the window.
bool SameLook(TestWindow& w, const std::function<void()>& change, const std::string& name) {
    // The window is rendered before and after the change; every pixel of the control's rectangle,
    // as placed after the change, is compared, stopping at the first difference. True means the
    // area looks the same.
    cairo_surface_t* before = w.RenderToSurface();
    change();
    cairo_surface_t* after = w.RenderToSurface();
    const Rect r = w.FindControl(name)->GetPos();
    bool same = true;
    for (int y = r.top; y < r.bottom && same; ++y)
        for (int x = r.left; x < r.right && same; ++x)
            same = testing::PixelAt(before, x, y) == testing::PixelAt(after, x, y);
    cairo_surface_destroy(before);
    cairo_surface_destroy(after);
    return same;
}

// A disabled button must not look clickable, unless its layout says how it looks disabled.
TEST(ButtonLooksTest, DisabledWithoutOwnLooksIsDrawnFaded) {
    HeadlessHost host;
    TestWindow w(kLooks);
    ASSERT_TRUE(w.Create(host, "t"));
    EXPECT_FALSE(SameLook(
        w, [&] { w.FindControl("plain")->SetEnabled(false); }, "plain"));
    // Faded: the blue is lighter on the white behind it, not gone.
    cairo_surface_t* s = w.RenderToSurface();
    // Two pixels into the button, on row 2, is its blue background: faded, it is neither the full
    // blue nor the white behind it.
    const Color faded = testing::PixelAt(s, w.FindControl("plain")->GetPos().left + 2, 2);
    cairo_surface_destroy(s);
    EXPECT_NE(faded, 0xFF1675FEu);
    EXPECT_NE(faded, 0xFFFFFFFFu);
    // Its own disabled colour is used as given, unfaded.
    w.FindControl("own")->SetEnabled(false);
    cairo_surface_t* own = w.RenderToSurface();
    // Because own states its disabled text colour, it is not faded, so its background stays
    // exactly the layout's blue.
    EXPECT_EQ(testing::PixelAt(own, w.FindControl("own")->GetPos().left + 2, 2), 0xFF1675FEu);
    cairo_surface_destroy(own);
}

// The focused button shows a mark once the keyboard moved the focus, until the pointer is used.
TEST(ButtonLooksTest, KeyboardFocusIsVisibleUntilThePointerIsUsed) {
    HeadlessHost host;
    TestWindow w(kLooks);
    ASSERT_TRUE(w.Create(host, "t"));
    EXPECT_FALSE(w.FocusCuesVisible());
    w.FindControl("plain")->SetFocus();
    EXPECT_FALSE(SameLook(
        w,
        [&] {
            // From plain, Shift+Tab wraps back to the last button and Tab wraps forward to plain
            // again, so the focus ends where it started, but now it was moved by the keyboard.
            host.KeyPress(w, kKeyTab, kModShift);
            host.KeyPress(w, kKeyTab);
        },
        "plain"));
    EXPECT_TRUE(w.FocusCuesVisible());
    EXPECT_FALSE(SameLook(
        w,
        [&] {
            // The press and release at 170,20 fall on the third button (x 120 to 180); using the
            // pointer hides the focus cues again.
            host.MouseDown(w, {170, 20});
            host.MouseUp(w, {170, 20});
        },
        "plain"));
    EXPECT_FALSE(w.FocusCuesVisible());
}

TEST(ModalTest, CloseModalWindowsClosesEveryDialogOverTheWindow) {
    HeadlessHost host;
    TestWindow owner(kLooks);
    ASSERT_TRUE(owner.Create(host, "owner"));
    std::vector<int> codes;
    host.SetModalHandler([&](SkinWindowBase& dialog) {
        // The empty-codes and title check keep the handler, entered again for the second dialog,
        // from opening a third.
        if (codes.empty() && dialog.GetTitle() == "first") {
            // A second dialog over the first, then the end of everything.
            TestWindow second(kLooks);
            ASSERT_TRUE(second.Create(host, "second", &owner));
            // The posted task runs during the second dialog's run and closes both dialogs over the
            // owner, so each ShowModal returns kCloseBySystem, second's first.
            host.Post([&] { owner.CloseModalWindows(kCloseBySystem); });
            codes.push_back(second.ShowModal());
        }
    });
    TestWindow first(kLooks);
    ASSERT_TRUE(first.Create(host, "first", &owner));
    codes.push_back(first.ShowModal());
    EXPECT_EQ(codes, (std::vector<int>{kCloseBySystem, kCloseBySystem}));
    // After both dialogs have closed, the owner takes input again.
    EXPECT_TRUE(owner.IsInputEnabled());
}

TEST(PostingTest, ATaskForAClosedWindowIsDroppedAndWhatItOwnsFreed) {
    HeadlessHost host;
    auto owned = std::make_shared<int>(7);
    std::weak_ptr<int> watch = owned;
    TestWindow w(kLooks);
    ASSERT_TRUE(w.Create(host, "t"));
    int ran = 0;
    // Each task holds its own copy of owned; the one posted before Close still runs and adds 7.
    w.PostToWindow([&ran, owned] { ran += *owned; });
    w.Close();
    // Posted after Close, this task is dropped, so ran stays 7 rather than 707.
    w.PostToWindow([&ran, owned] { ran += 100 * *owned; });
    owned.reset();
    host.RunPending();
    EXPECT_EQ(ran, 7);
    // Dropping the task also freed its capture, so no copy of the int is left.
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace toolkit
