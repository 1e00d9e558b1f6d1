// The frame-animated controls in a window of the headless host (virtual clock).
#include "ui/sequence_controls.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "toolkit/headless_host.h"
#include "ui/skin_frame.h"
#include "ui/skin_preview.h"
#include "ui_test_support.h"

namespace {

using toolkit::HeadlessHost;
using toolkit::Rect;

// A frame window whose layout is given as text (controls made by the frame's hook).
class TestFrame : public CSkinFrame {
public:
    // Puts "test.xml" in memory: a window (200 by 100 unless `window` says otherwise), font 0, and
    // a white horizontal layout around `body`.
    explicit TestFrame(const std::string& body, const std::string& window = "size=\"200,100\"")
        : CSkinFrame(SkinSpec::ForLayout("test.xml")), resources_(std::make_shared<toolkit::MemoryResources>()) {
        resources_->Add("test.xml", "<Window " + window + "><Font id=\"0\" name=\"DejaVu Sans\" size=\"20\"/>" +
                                        "<HorizontalLayout bkcolor=\"#FFFFFFFF\">" + body +
                                        "</HorizontalLayout></Window>");
    }
    // The frame loads its layout through this provider, so it reads the in-memory file added by
    // the constructor.
    std::shared_ptr<const toolkit::ResourceProvider> GetResources() const override { return resources_; }
    // Records the sender's name, "" when there is none, before the base handling runs, so tests
    // can check which control was clicked.
    void OnClick(toolkit::Notification& n) override {
        clicked.push_back(n.sender ? n.sender->GetName() : "");
        CSkinFrame::OnClick(n);
    }
    std::vector<std::string> clicked;

private:
    std::shared_ptr<toolkit::MemoryResources> resources_;
};

// The frame number shown ("f7.png" → "7"), "" when none.
std::string Shown(const toolkit::Control& c) {
    const std::string& image = c.GetBkImage();
    // "f7.png" has 6 characters, and substr(1, 6-5) drops the leading letter and ".png" to give
    // "7"; "f12.png" gives "12". Shorter names, "" among them, come back whole.
    if (image.size() < 6) return image;
    return image.substr(1, image.size() - 5);
}

// Shown frames at each of `ticks` periods of `ms`.
std::string Watch(HeadlessHost& host, const toolkit::Control& c, int ticks, unsigned ms) {
    std::string out;
    for (int i = 0; i < ticks; ++i) {
        // Each period moves the virtual clock by `ms` and fires whatever timer falls due. With
        // `ms` equal to the span, each sample sees exactly one new tick.
        host.AdvanceTime(ms);
        out += (out.empty() ? "" : " ") + Shown(c);
    }
    return out;
}

struct Running {
    HeadlessHost host;
    std::unique_ptr<TestFrame> window;
    CSequenceLabelUI* label = nullptr;
    explicit Running(const std::string& attributes) {
        window = std::make_unique<TestFrame>("<SequenceLabel name=\"anim\" " + attributes + "/>");
        EXPECT_TRUE(window->Create(host, "test"));
        label = window->Find<CSequenceLabelUI>("anim");
        EXPECT_NE(label, nullptr);
    }
};

TEST(SequenceLabel, AutostartRunsTheFramesOnTimer2100) {
    Running r("sequencebkimage=\"f%d.png\" sequencecount=\"4\" sequencespan=\"30\" autostart=\"true\"");
    EXPECT_TRUE(r.window->HasTimer(r.label, 2100));
    EXPECT_EQ(r.label->GetBkImage(), "") << "nothing before the first tick";
    // Autostart sets timer 2100 when the window is created, but the first frame waits one full
    // span: nothing shows at 29 ms, and f0.png shows at 30 ms.
    r.host.AdvanceTime(29);
    EXPECT_EQ(r.label->GetBkImage(), "");
    r.host.AdvanceTime(1);
    EXPECT_EQ(r.label->GetBkImage(), "f0.png");
    EXPECT_EQ(Watch(r.host, *r.label, 9, 30), "1 2 3 0 1 2 3 0 1");
}

TEST(SequenceLabel, WithoutAutostartNothingRunsUntilStarted) {
    Running r("sequencebkimage=\"f%d.png\" sequencecount=\"3\" sequencespan=\"20\"");
    EXPECT_FALSE(r.label->IsSequenceRunning());
    r.host.AdvanceTime(500);
    EXPECT_EQ(r.label->GetBkImage(), "");
    r.label->StartSequence();
    EXPECT_EQ(Watch(r.host, *r.label, 4, 20), "0 1 2 0");
}

TEST(SequenceLabel, StartSequenceRestartsFromFrameZeroAndStopKeepsTheLastFrame) {
    Running r("sequencebkimage=\"f%d.png\" sequencecount=\"26\" sequencespan=\"30\" autostart=\"true\"");
    EXPECT_EQ(Watch(r.host, *r.label, 5, 30), "0 1 2 3 4");
    // Five ticks reach frame 4 at 150 ms. The restart at 170 ms resets both the frame and the
    // timer.
    r.host.AdvanceTime(20);
    r.label->StartSequence();
    // The timer starts anew: the next tick is a full span later, and shows frame 0.
    r.host.AdvanceTime(29);
    // The old schedule would have fired at 180 ms, so a "4" still showing at 199 ms proves the old
    // timer is gone.
    EXPECT_EQ(Shown(*r.label), "4");
    r.host.AdvanceTime(1);
    EXPECT_EQ(Shown(*r.label), "0");

    r.label->StopSequence();
    EXPECT_FALSE(r.label->IsSequenceRunning());
    // The stopped label keeps frame 0 as its image while 300 ms go by.
    r.host.AdvanceTime(300);
    EXPECT_EQ(Shown(*r.label), "0");

    // The main window stops it through the window's timer operation.
    r.label->StartSequence();
    // Two ticks after a restart show frame 0 and then frame 1.
    r.host.AdvanceTime(60);
    EXPECT_EQ(Shown(*r.label), "1");
    // Killing timer 2100 from the window stops the label just as StopSequence does.
    r.window->KillTimer(r.label, 2100);
    r.host.AdvanceTime(300);
    EXPECT_EQ(Shown(*r.label), "1");
}

TEST(SequenceLabel, SpanChangeWaitsForTheNextStart) {
    Running r("sequencebkimage=\"f%d.png\" sequencecount=\"10\" sequencespan=\"30\" autostart=\"true\"");
    // The getter reports 100 at once, but the running timer keeps firing every 30 ms until the
    // next start.
    r.label->SetFrameSpan(100);
    EXPECT_EQ(r.label->GetFrameSpan(), 100);
    EXPECT_EQ(Watch(r.host, *r.label, 3, 30), "0 1 2") << "still every 30 ms";
    r.label->StartSequence();
    r.host.AdvanceTime(99);
    EXPECT_EQ(Shown(*r.label), "2");
    r.host.AdvanceTime(1);
    EXPECT_EQ(Shown(*r.label), "0");
    EXPECT_EQ(Watch(r.host, *r.label, 2, 100), "1 2");
}

TEST(SequenceLabel, EmptyFrameFormatLeavesTheControlAlone) {
    // With no sequencebkimage the format stays empty, so no tick yields a frame and the static
    // image remains.
    Running r("bkimage=\"still.png\" sequencecount=\"5\" sequencespan=\"30\" autostart=\"true\"");
    const size_t paints = r.host.InvalidationCount();
    r.host.AdvanceTime(300);
    EXPECT_EQ(r.label->GetBkImage(), "still.png");
    EXPECT_TRUE(r.label->IsSequenceRunning()) << "the timer keeps running";
    EXPECT_EQ(r.host.InvalidationCount(), paints) << "and nothing is repainted";
}

TEST(SequenceLabel, OneRepaintPerTickAndTheRunWithoutLoopEnds) {
    Running r(
        "sequencebkimage=\"f%d.png\" sequencecount=\"3\" sequencespan=\"10\" sequenceloop=\"false\" "
        "autostart=\"true\"");
    size_t before = r.host.InvalidationCount();
    r.host.AdvanceTime(10);
    EXPECT_GE(r.host.InvalidationCount(), before + 1);
    // Three frames without loop: the ticks show 1 and then 2, and the next tick stops the timer
    // with frame 2 still shown, so the last samples repeat "2".
    EXPECT_EQ(Watch(r.host, *r.label, 4, 10), "1 2 2 2");
    EXPECT_FALSE(r.label->IsSequenceRunning()) << "stopped after the last frame";
    before = r.host.InvalidationCount();
    // Once the run has stopped, 100 ms bring no repaints.
    r.host.AdvanceTime(100);
    EXPECT_EQ(r.host.InvalidationCount(), before);
}

TEST(SequenceLabel, FrameCountOfOneShowsFrameZeroOnEveryTick) {
    Running r("sequencebkimage=\"f%d.png\" sequencecount=\"1\" sequencespan=\"10\" autostart=\"true\"");
    EXPECT_EQ(Watch(r.host, *r.label, 5, 10), "0 0 0 0 0");
    EXPECT_TRUE(r.label->IsSequenceRunning());
}

TEST(SequenceLabel, TimersEndWithTheWindow) {
    HeadlessHost host;
    {
        TestFrame window(
            "<SequenceLabel sequencebkimage=\"f%d.png\" sequencecount=\"3\" autostart=\"true\"/>"
            "<SequenceButton sequencebkimage=\"g%d.png\" sequencecount=\"3\" autostart=\"true\"/>");
        ASSERT_TRUE(window.Create(host, "test"));
        // Each autostarting control, label and button alike, owns one timer.
        EXPECT_EQ(host.ActiveTimerCount(), 2u);
        host.AdvanceTime(100);
    }
    // Leaving the scope destroys the window, and that must remove both timers from the host.
    EXPECT_EQ(host.ActiveTimerCount(), 0u);
    host.AdvanceTime(100);  // nothing left to fire into a destroyed window
}

TEST(SequenceLabel, ProgressPageAnimationOfTheSkin) {
    HeadlessHost host;
    ui::PreviewWindow main("MainWnd.xml");
    ASSERT_TRUE(main.Create(host, "Zentravo"));
    auto* anim = main.Find<CSequenceLabelUI>("progressAnLb");
    ASSERT_NE(anim, nullptr);
    // Hidden on the welcome page, the animation waits; drawn on its page, it runs.
    host.AdvanceTime(300);
    EXPECT_EQ(anim->GetBkImage(), "");
    // While its page is hidden, the autostart label has no timer, and 300 ms change nothing.
    EXPECT_EQ(host.ActiveTimerCount(), 0u);
    ASSERT_TRUE(main.Find<toolkit::TabLayout>("mainTabLt")->SelectItem(2));
    // Selecting the tab and drawing the window once starts the label; the rendered surface itself
    // is not needed.
    cairo_surface_destroy(main.RenderToSurface());
    for (int lap = 0; lap < 2; ++lap)
        for (int i = 0; i < 26; ++i) {
            host.AdvanceTime(30);
            char expected[64];
            std::snprintf(expected, sizeof expected, "res\\mainWnd\\installBtnAnimate\\%03d.png", i);
            ASSERT_EQ(anim->GetBkImage(), expected);
        }
    // Every frame the label names is a picture of the skin.
    cairo_surface_t* a = main.RenderToSurface();
    // Seven ticks later another frame shows, so the label's area must differ between the two
    // renders.
    host.AdvanceTime(30 * 7);
    cairo_surface_t* b = main.RenderToSurface();
    EXPECT_FALSE(uitest::SameArea(a, b, anim->GetPos())) << "the arcs turned";
    cairo_surface_destroy(a);
    cairo_surface_destroy(b);
}

TEST(SequenceButton, DefaultsPlayBackAndForthEverySixtyMilliseconds) {
    HeadlessHost host;
    TestFrame window("<SequenceButton name=\"b\" sequencebkimage=\"f%d.png\" sequencecount=\"3\" autostart=\"true\"/>");
    ASSERT_TRUE(window.Create(host, "test"));
    auto* b = window.Find<CSequenceButtonUI>("b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetClass(), "SequenceButton");
    // A span of 60 and round on are the button's own defaults, unlike the label's 30 and off.
    EXPECT_EQ(b->GetFrameSpan(), 60);
    EXPECT_TRUE(b->Animation().round);
    // Three frames back and forth repeat every 2*(3-1)=4 ticks.
    EXPECT_EQ(Watch(host, *b, 8, 60), "0 1 2 1 0 1 2 1");
    // It is still a button.
    EXPECT_TRUE(host.Click(window, "b"));
    EXPECT_EQ(window.clicked, std::vector<std::string>{"b"});
}

// The text of a pressed SequenceButton moves into the rectangle shrunk by its offsets.
TEST(SequenceButton, PressedTextRectangle) {
    struct Case {
        const char* what;
        std::string pushedColour;  // attribute, "" for none
        Rect offsets;
        bool pressed;
        int dx, dy;          // where the text should be relative to the unpressed text
        toolkit::Color ink;  // colour of the text pixels
    } cases[] = {
        {"not pressed", "", {40, 20, 0, 0}, false, 0, 0, 0xFF000000},
        {"pressed, offsets, no pressed colour", "", {40, 20, 0, 0}, true, 40, 20, 0xFF000000},
        {"pressed, offsets, pressed colour", "#FFFF0000", {40, 20, 0, 0}, true, 40, 20, 0xFFFF0000},
        {"pressed, only right and bottom", "", {0, 0, 5, 5}, true, 0, 0, 0xFF000000},
        {"pressed, no offsets: as a button", "#FFFF0000", {0, 0, 0, 0}, true, 0, 0, 0xFFFF0000},
    };
    // Renders the window and measures the box of pixels close to `ink`; the surface is freed
    // before the box is returned.
    auto textBox = [](TestFrame& w, toolkit::Color ink) {
        cairo_surface_t* s = w.RenderToSurface();
        Rect box = uitest::BoundsOfColour(s, Rect::FromXYWH(0, 0, 200, 100), ink, 60);
        cairo_surface_destroy(s);
        return box;
    };
    // The text's position in a plain, unpressed button, measured in a host and window of its own.
    Rect reference;
    {
        HeadlessHost host;
        TestFrame w("<SequenceButton name=\"b\" text=\"MMM\" textcolor=\"#FF000000\" align=\"left\" valign=\"top\"/>");
        ASSERT_TRUE(w.Create(host, "t"));
        reference = textBox(w, 0xFF000000);
        ASSERT_FALSE(reference.Empty());
    }
    // A fresh host and window for each case keep one case's press from reaching the next.
    for (const auto& c : cases) {
        HeadlessHost host;
        std::string attrs = "name=\"b\" text=\"MMM\" textcolor=\"#FF000000\" align=\"left\" valign=\"top\"";
        if (!c.pushedColour.empty()) attrs += " pushedtextcolor=\"" + c.pushedColour + "\"";
        TestFrame w("<SequenceButton " + attrs + "/>");
        ASSERT_TRUE(w.Create(host, "t"));
        auto* b = w.Find<CSequenceButtonUI>("b");
        // Left and top move the pressed text right and down. Right and bottom only shrink the
        // rectangle, which leaves left- and top-aligned text where it was.
        b->SetPushedTextOffsets(c.offsets);
        EXPECT_EQ(b->GetPushedTextOffsets(), c.offsets);
        if (c.pressed) {
            // The press at (150, 80) lies inside the 200 by 100 window; IsPushed confirms it
            // landed on the button.
            host.MouseMove(w, {150, 80});
            host.MouseDown(w, {150, 80});
            ASSERT_TRUE(b->IsPushed()) << c.what;
        }
        const Rect box = textBox(w, c.ink);
        ASSERT_FALSE(box.Empty()) << c.what << ": no text in the expected colour";
        EXPECT_NEAR(box.left, reference.left + c.dx, 1) << c.what;
        EXPECT_NEAR(box.top, reference.top + c.dy, 1) << c.what;
        // Releases the press before the window is destroyed.
        if (c.pressed) host.MouseUp(w, {150, 80});
    }
}

TEST(SequenceControls, AttributesGoToTheAnimationOrTheBase) {
    HeadlessHost host;
    TestFrame window(
        "<SequenceLabel name=\"l\" SequenceCount=\"7\" SEQUENCESPAN=\"45\" SequenceBkImage=\"ignored%d\" "
        "sequencebkimage=\"a%d.png\" sequenceloop=\"False\" sequenceround=\"false\" text=\"hello\" width=\"50\"/>");
    ASSERT_TRUE(window.Create(host, "t"));
    auto* l = window.Find<CSequenceLabelUI>("l");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->GetClass(), "SequenceLabel");
    EXPECT_EQ(l->GetFrameCount(), 7);
    EXPECT_EQ(l->GetFrameSpan(), 45);
    EXPECT_EQ(l->GetFrameFormat(), "a%d.png");
    EXPECT_TRUE(l->Animation().loop);
    EXPECT_FALSE(l->Animation().round);
    EXPECT_FALSE(l->IsSequenceRunning());
    EXPECT_EQ(l->GetText(), "hello");
    EXPECT_EQ(l->GetFixedWidth(), 50);
    l->SetFrameFormat("b%d.png");
    l->SetFrameCount(2);
    EXPECT_EQ(l->GetFrameFormat(), "b%d.png");
    EXPECT_EQ(l->GetFrameCount(), 2);
    EXPECT_FALSE(l->IsSequenceRunning()) << "setters do not start anything";

    // A span below 1 ms starts no timer (a zero-period timer would spin the loop).
    TestFrame zero(
        "<SequenceLabel name=\"z\" sequencebkimage=\"a%d\" sequencecount=\"2\" sequencespan=\"0\" "
        "autostart=\"true\"/>");
    ASSERT_TRUE(zero.Create(host, "t"));
    EXPECT_FALSE(zero.Find<CSequenceLabelUI>("z")->IsSequenceRunning());
}

}  // namespace
