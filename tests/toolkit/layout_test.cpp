// Layout loading, window attributes and the layout rules.
#include <gtest/gtest.h>

#include "toolkit/toolkit_test_support.h"

namespace toolkit {
namespace {

using testing::TestWindow;
using testing::WindowXml;

// The main window's welcome page as far as the install button: the rows and spacers that
// decide where the button lands.
const char* kWelcomeLayout = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="600,400" caption="35" roundcorner="1,0">
  <Font id="0" name="微软雅黑" size="14"/>
  <Font id="1" name="微软雅黑" size="18" bold="true"/>
  <VerticalLayout name="winCtn" bkimage="res\mainWnd\bg1.png">
    <HorizontalLayout height="45">
      <Control width="10"/>
      <TabLayout name="titleTabLt" width="200"><Control/><HorizontalLayout><Control width="11"/><Button name="backBtn" width="64" height="30"/></HorizontalLayout><Control/></TabLayout>
      <Control/>
      <Control width="10"/>
      <VerticalLayout width="72">
        <Control height="20"/>
        <HorizontalLayout name="titleGrpCtn" height="24">
          <Button name="minbtn" width="24" height="24"/><Control width="24"/><Button name="closebtn" width="24" height="24"/>
        </HorizontalLayout>
        <Control/>
      </VerticalLayout>
      <Control width="20"/>
    </HorizontalLayout>
    <HorizontalLayout>
      <Control width="1"/>
      <TabLayout name="mainTabLt" selectedid="0">
        <VerticalLayout>
          <Control height="1"/><Control height="59"/>
          <HorizontalLayout height="70"><Control/><Label name="logo" width="272"/><Control/></HorizontalLayout>
          <Control height="50"/>
          <HorizontalLayout height="50"><Control/><Button name="defaultInstallBtn" width="234" font="1" text="立即安装"/><Control/></HorizontalLayout>
          <Control/>
        </VerticalLayout>
        <VerticalLayout><Edit name="installDirEdit" width="340" height="36"/></VerticalLayout>
      </TabLayout>
      <Control width="1"/>
    </HorizontalLayout>
  </VerticalLayout>
</Window>)";

struct Fixture {
    HeadlessHost host;
    TestWindow window;
    explicit Fixture(const std::string& xml) : window(xml) { EXPECT_TRUE(window.Create(host, "t")); }
    Rect Pos(const char* name) {
        window.EnsureLayout();
        Control* c = window.FindControl(name);
        EXPECT_NE(c, nullptr) << name;
        return c ? c->GetPos() : Rect{};
    }
};

TEST(LayoutRulesTest, WelcomePageInstallButtonLandsWhereTheRowsPutIt) {
    Fixture f(kWelcomeLayout);
    EXPECT_EQ(f.Pos("winCtn"), (Rect{0, 0, 600, 400}));
    EXPECT_EQ(f.Pos("defaultInstallBtn"), (Rect{183, 225, 417, 275}));
    EXPECT_EQ(f.Pos("logo"), (Rect{164, 105, 436, 175}));
    // The title group sits 20 below the top in a 72-wide column after the flexible spacer.
    EXPECT_EQ(f.Pos("titleGrpCtn"), (Rect{508, 20, 580, 44}));
    EXPECT_EQ(f.Pos("minbtn"), (Rect{508, 20, 532, 44}));
    EXPECT_EQ(f.Pos("closebtn"), (Rect{556, 20, 580, 44}));
}

TEST(LayoutRulesTest, FlexibleChildrenShareWhatFixedSizesLeave) {
    struct Case {
        const char* body;
        std::vector<Rect> want;  // a, b, c
    } cases[] = {
        // 100 - 10 fixed = 90 shared by two: 45 each.
        {R"(<Control name="a"/><Control name="b" width="10"/><Control name="c"/>)",
         {{0, 0, 45, 20}, {45, 0, 55, 20}, {55, 0, 100, 20}}},
        // 100 shared by three: 33, 33 and the last takes the remainder 34.
        {R"(<Control name="a"/><Control name="b"/><Control name="c"/>)",
         {{0, 0, 33, 20}, {33, 0, 66, 20}, {66, 0, 100, 20}}},
        // Paddings take room; a fixed height sits at the top.
        {R"(<Control name="a" padding="5,2,5,0" height="8"/><Control name="b" width="30"/><Control name="c"/>)",
         {{5, 2, 35, 10}, {40, 0, 70, 20}, {70, 0, 100, 20}}},
        // A hidden child takes no space.
        {R"(<Control name="a"/><Control name="b" visible="false" width="50"/><Control name="c"/>)",
         {{0, 0, 50, 20}, {0, 0, 0, 0}, {50, 0, 100, 20}}},
        // Limits: a flexible child with a minimum takes it, the others share the rest.
        {R"(<Control name="a" minwidth="60"/><Control name="b"/><Control name="c" maxwidth="5"/>)",
         {{0, 0, 60, 20}, {60, 0, 95, 20}, {95, 0, 100, 20}}},
        // Fixed sizes wider than the box: flexible children get nothing, never negative.
        {R"(<Control name="a" width="80"/><Control name="b"/><Control name="c" width="40"/>)",
         {{0, 0, 80, 20}, {80, 0, 80, 20}, {80, 0, 120, 20}}},
    };
    for (const auto& c : cases) {
        Fixture f(WindowXml(std::string("<HorizontalLayout>") + c.body + "</HorizontalLayout>", "size=\"100,20\""));
        const char* names[] = {"a", "b", "c"};
        for (int i = 0; i < 3; ++i) {
            Control* ctl = f.window.FindControl(names[i]);
            f.window.EnsureLayout();
            if (!ctl->IsVisible()) continue;
            EXPECT_EQ(ctl->GetPos(), c.want[i]) << c.body << " / " << names[i];
        }
    }
}

TEST(LayoutRulesTest, VerticalInsetChildPaddingAndFloat) {
    Fixture f(WindowXml(R"(<VerticalLayout inset="10,5,10,5" childpadding="4">
        <Control name="a" height="20"/><Control name="b"/><Control name="c" height="10" width="30"/>
        <Control name="f" float="true" pos="3,4,13,24"/></VerticalLayout>)",
                        "size=\"100,100\""));
    EXPECT_EQ(f.Pos("a"), (Rect{10, 5, 90, 25}));
    // 90 high inside; 20 + 10 fixed + 2 gaps of 4 leaves 52.
    EXPECT_EQ(f.Pos("b"), (Rect{10, 29, 90, 81}));
    EXPECT_EQ(f.Pos("c"), (Rect{10, 85, 40, 95}));
    EXPECT_EQ(f.Pos("f"), (Rect{3, 4, 13, 24}));
}

// Numbers near the integer limits in sizes, positions and paddings lay out in order, never
// wrapping around: every number is clamped and the sums are taken in a wider type.
TEST(LayoutRulesTest, ValuesNearTheIntegerLimitsStayInOrder) {
    {
        // Huge gaps between fixed children: each one still starts after the one before.
        Fixture f(WindowXml(R"(<HorizontalLayout childpadding="2147483647">
            <Control name="a" width="10"/><Control name="b" width="10"/><Control name="c" width="10"/>
            </HorizontalLayout>)",
                            "size=\"100,20\""));
        const Rect a = f.Pos("a"), b = f.Pos("b"), c = f.Pos("c");
        EXPECT_EQ(a, (Rect{0, 0, 10, 20}));
        EXPECT_GT(b.left, a.right);
        EXPECT_GT(c.left, b.right);
        EXPECT_EQ(b.Width(), 10);
        EXPECT_EQ(c.Width(), 10);
    }
    {
        // Paddings that add up past the integer range leave the flexible sibling no room,
        // never a negative or enormous share.
        Fixture f(WindowXml(R"(<HorizontalLayout>
            <Control name="a" width="10" padding="2147483647,0,2147483647,0"/><Control name="b"/>
            <Control name="c" padding="0,-2147483648,0,-2147483648"/>
            </HorizontalLayout>)",
                            "size=\"100,20\""));
        const Rect b = f.Pos("b"), c = f.Pos("c");
        EXPECT_EQ(b.Width(), 0);
        EXPECT_GE(c.Width(), 0);
        EXPECT_GE(c.Height(), 0);
    }
    {
        // A floating control spanning the whole integer range keeps a right edge past its left.
        Fixture f(WindowXml(R"(<Container>
            <Control name="f" float="true" pos="-2147483648,-2147483648,2147483647,2147483647"/>
            <Control name="g" float="true" pos="2147483647,2147483647,-2147483648,-2147483648"/>
            </Container>)",
                            "size=\"100,20\""));
        const Rect r = f.Pos("f");
        EXPECT_LT(r.left, 0);
        EXPECT_GT(r.right, 100);
        EXPECT_GT(r.Width(), 0);
        EXPECT_GT(r.Height(), 0);
        const Rect g = f.Pos("g");
        EXPECT_LE(g.Width(), 0);
    }
    {
        // Thousands of the largest children: the running position stays within the range.
        std::string body;
        for (int i = 0; i < 3000; ++i) body += R"(<Control width="2147483647" padding="2147483647,0,2147483647,0"/>)";
        Fixture f(WindowXml("<HorizontalLayout childpadding=\"2147483647\">" + body +
                                "<Control name=\"z\" width=\"5\"/></HorizontalLayout>",
                            "size=\"100,20\""));
        const Rect z = f.Pos("z");
        EXPECT_GT(z.left, 100);
        EXPECT_EQ(z.right - z.left, z.Width());
    }
}

TEST(LayoutRulesTest, VisibilityChangesRelayout) {
    Fixture f(WindowXml(R"(<HorizontalLayout><Control name="a"/><Control name="b" width="40"/></HorizontalLayout>)",
                        "size=\"100,10\""));
    EXPECT_EQ(f.Pos("a"), (Rect{0, 0, 60, 10}));
    f.window.FindControl("b")->SetVisible(false);
    EXPECT_EQ(f.Pos("a"), (Rect{0, 0, 100, 10}));
    f.window.FindControl("b")->SetVisible(true);
    f.window.FindControl("b")->SetFixedWidth(70);
    EXPECT_EQ(f.Pos("a"), (Rect{0, 0, 30, 10}));
}

TEST(LayoutRulesTest, TabLayoutShowsOnlyTheSelectedPageAndReportsTheChange) {
    Fixture f(kWelcomeLayout);
    auto* tab = f.window.Find<TabLayout>("mainTabLt");
    ASSERT_NE(tab, nullptr);
    Control* button = f.window.FindControl("defaultInstallBtn");
    Control* edit = f.window.FindControl("installDirEdit");
    EXPECT_TRUE(button->IsVisibleOnScreen());
    EXPECT_FALSE(edit->IsVisibleOnScreen());
    EXPECT_TRUE(edit->IsVisible());
    f.window.log.clear();
    EXPECT_TRUE(tab->SelectItem(1));
    EXPECT_EQ(f.window.log, (std::vector<std::string>{"tabselect:mainTabLt:1"}));
    EXPECT_FALSE(button->IsVisibleOnScreen());
    EXPECT_TRUE(edit->IsVisibleOnScreen());
    // Selecting the shown page again reports nothing; a page out of range is refused.
    EXPECT_TRUE(tab->SelectItem(1));
    EXPECT_FALSE(tab->SelectItem(2));
    EXPECT_FALSE(tab->SelectItem(-1));
    EXPECT_EQ(tab->GetCurSel(), 1);
    EXPECT_EQ(f.window.log.size(), 1u);
    // Hidden pages take no clicks.
    EXPECT_FALSE(f.host.Click(f.window, "defaultInstallBtn"));
}

TEST(LayoutLoadingTest, WindowAttributesFontsAndShadow) {
    Fixture f(kWelcomeLayout);
    const WindowAttributes& a = f.window.Attributes();
    EXPECT_EQ(a.size, (Size{600, 400}));
    EXPECT_EQ(a.caption, 35);
    EXPECT_EQ(a.roundCorner, (Size{1, 0}));
    EXPECT_EQ(a.fonts.Get(1).size, 18);
    EXPECT_TRUE(a.fonts.Get(1).bold);
    EXPECT_EQ(a.fonts.Get(1).family, "微软雅黑");
    EXPECT_EQ(a.fonts.Get(7).size, 14);  // unknown id: the default font
    EXPECT_EQ(f.window.GetAttribute("ROUNDCORNER"), "1,0");
    EXPECT_FALSE(a.shadow.enabled);
}

// Every rule of the shadow attributes, read from a layout: each case gives the <Window>
// attributes and how the expected shadow differs from the defaults.
TEST(LayoutLoadingTest, ShadowAttributes) {
    using Expect = void (*)(ShadowSettings&);
    const Expect defaults = [](ShadowSettings&) {};
    const Expect enabled = [](ShadowSettings& s) { s.enabled = true; };
    struct Case {
        std::string attrs;
        Expect expect;
    };
    std::vector<Case> cases = {
        // The installer's layouts.
        {R"(showshadow="true" shadowsize="6" shadowsharpness="10" shadowdarkness="20" shadowposition="1,1" shadowcolor="#26003B76")",
         [](ShadowSettings& s) {
             s.enabled = true;
             s.size = 6;
             s.sharpness = 10;
             s.darkness = 20;
             s.offset = {1, 1};
             s.color = 0x26003B76u;
         }},
        {R"(showshadow="TRUE" shadowsize="-20" shadowsharpness="20" shadowdarkness="255" shadowposition="-20,20" shadowcolor="FFEDF0F4")",
         [](ShadowSettings& s) {
             s.enabled = true;
             s.size = -20;
             s.sharpness = 20;
             s.darkness = 255;
             s.offset = {-20, 20};
             s.color = 0xFFEDF0F4u;
         }},
        {R"(showshadow="true" shadowsize="21" shadowsharpness="-1" shadowdarkness="256" shadowposition="21,1")",
         enabled},

        // "showshadow" is the word "true" in any case, nothing else: blanks around it, other
        // spellings of yes, or no attribute at all leave every setting at its default.
        {R"(showshadow="True")", enabled},
        {R"(shadowsize="6" shadowdarkness="20")", defaults},

        // Each value at the ends of its range is taken; one past them, or no number, is not.
        {R"(showshadow="true" shadowsize="20")",
         [](ShadowSettings& s) {
             s.enabled = true;
             s.size = 20;
         }},
        {R"(showshadow="true" shadowsize="-21")", enabled},
        {R"(showshadow="true" shadowsize="abc")", enabled},
        {R"(showshadow="true" shadowsharpness="0")",
         [](ShadowSettings& s) {
             s.enabled = true;
             s.sharpness = 0;
         }},
        {R"(showshadow="true" shadowsharpness="21")", enabled},
        {R"(showshadow="true" shadowdarkness="0")",
         [](ShadowSettings& s) {
             s.enabled = true;
             s.darkness = 0;
         }},
        {R"(showshadow="true" shadowposition="3,21")", enabled},
        {R"(showshadow="true" shadowposition="-21,0")", enabled},
        {R"(showshadow="true" shadowposition="5")", enabled},

        // Colours: eight digits with or without "#" or "0x"; six digits are an opaque colour;
        // anything else keeps the default.
        {R"(showshadow="true" shadowcolor="26003B76")",
         [](ShadowSettings& s) {
             s.enabled = true;
             s.color = 0x26003B76u;
         }},
        {R"(showshadow="true" shadowcolor="0xFF102030")",
         [](ShadowSettings& s) {
             s.enabled = true;
             s.color = 0xFF102030u;
         }},
        {R"(showshadow="true" shadowcolor="#ff0000")",
         [](ShadowSettings& s) {
             s.enabled = true;
             s.color = 0xFFFF0000u;
         }},
        {R"(showshadow="true" shadowcolor="#GG000000")", enabled},
        {R"(showshadow="true" shadowcolor="#")", enabled},
        {R"(showshadow="true" shadowcolor="#123456789")", enabled},

        // Corner and hole go with an image only; any one character separates their numbers.
        {R"(showshadow="true" shadowcorner="1,2,3,4" shadowholeoffset="5,6,7,8")", enabled},
        {R"(ShowShadow="true" shadowimage="res\shadow.png" shadowcorner="10,11,12,13" shadowholeoffset="4;5;6;7")",
         [](ShadowSettings& s) {
             s.enabled = true;
             s.image = "res\\shadow.png";
             s.imageCorner = {10, 11, 12, 13};
             s.imageHole = {4, 5, 6, 7};
         }},
    };
    for (const char* show : {"false", "", "1", "yes", "truee", " true", "true "})
        cases.push_back({std::string("showshadow=\"") + show + R"(" shadowsize="6" shadowdarkness="20")", defaults});

    for (const auto& c : cases) {
        ShadowSettings want;
        c.expect(want);
        Fixture f(WindowXml("<Control/>", "size=\"50,50\" " + c.attrs));
        const ShadowSettings& s = f.window.GetShadow();
        EXPECT_EQ(s.enabled, want.enabled) << c.attrs;
        EXPECT_EQ(s.size, want.size) << c.attrs;
        EXPECT_EQ(s.sharpness, want.sharpness) << c.attrs;
        EXPECT_EQ(s.darkness, want.darkness) << c.attrs;
        EXPECT_EQ(s.offset, want.offset) << c.attrs;
        EXPECT_EQ(s.color, want.color) << c.attrs;
        EXPECT_EQ(s.image, want.image) << c.attrs;
        EXPECT_EQ(s.imageCorner, want.imageCorner) << c.attrs;
        EXPECT_EQ(s.imageHole, want.imageHole) << c.attrs;
    }
}

TEST(LayoutLoadingTest, UnknownClassesGoToTheHookIgnoringCaseOrAreSkipped) {
    struct Sequence : Label {
        std::string GetClass() const override { return "SequenceLabel"; }
        void SetAttribute(const std::string& name, const std::string& value) override {
            if (name == "sequencebkimage") format = value;
            else Label::SetAttribute(name, value);
        }
        std::string format;
    };
    const std::string xml = WindowXml(R"(<HorizontalLayout>
        <sequencelabel name="anim" width="30" sequencebkimage="a\%.3d.png"/>
        <Mystery name="gone"><Button name="inner"/></Mystery>
        <button name="lower" width="10"/>
      </HorizontalLayout>)");
    HeadlessHost host;
    TestWindow window(xml);
    std::vector<std::string> asked;
    window.factory = [&](const std::string& c) -> std::unique_ptr<Control> {
        asked.push_back(c);
        if (c == "sequencelabel" || c == "SequenceLabel") return std::make_unique<Sequence>();
        return nullptr;
    };
    ASSERT_TRUE(window.Create(host, "t"));
    auto* seq = window.Find<Sequence>("anim");
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(seq->format, "a\\%.3d.png");
    EXPECT_EQ(seq->GetFixedWidth(), 30);
    EXPECT_EQ(window.FindControl("gone"), nullptr);
    EXPECT_EQ(window.FindControl("inner"), nullptr);
    EXPECT_NE(window.Find<Button>("lower"), nullptr);  // built-in names ignore case too
    EXPECT_EQ(window.FindControl("absent"), nullptr);
    EXPECT_EQ(asked, (std::vector<std::string>{"sequencelabel", "Mystery"}));
}

// Every control is initialised once: those of the layout when the window is made, one added
// later (with its children) as it joins.
TEST(LayoutLoadingTest, ControlsAreInitialisedOnceWhenTheyJoinTheWindow) {
    struct Counted : Label {
        explicit Counted(int& inits) : inits_(inits) {}
        std::string GetClass() const override { return "Counted"; }
        void Init() override { ++inits_; }
        int& inits_;
    };
    int inits = 0;
    HeadlessHost host;
    TestWindow window(WindowXml(R"(<VerticalLayout name="box"><counted name="a"/></VerticalLayout>)"));
    window.factory = [&](const std::string& c) -> std::unique_ptr<Control> {
        if (c == "counted") return std::make_unique<Counted>(inits);
        return nullptr;
    };
    auto detached = std::make_unique<toolkit::VerticalLayout>();
    detached->Add(std::make_unique<Counted>(inits));
    EXPECT_EQ(inits, 0) << "no window yet";
    ASSERT_TRUE(window.Create(host, "t"));
    EXPECT_EQ(inits, 1);
    auto* box = window.Find<toolkit::Container>("box");
    ASSERT_NE(box, nullptr);
    box->Add(std::make_unique<Counted>(inits));
    EXPECT_EQ(inits, 2);
    box->Add(std::move(detached));
    EXPECT_EQ(inits, 3);
}

// A layout nested deeper than the loader's limit is refused with an error that says so,
// before anything recursive walks it; one within the limit loads.
TEST(LayoutLoadingTest, NestingBeyondTheLimitIsRefused) {
    auto nested = [](int depth) {
        std::string xml = "<Window size=\"10,10\">";
        for (int i = 0; i < depth; ++i) xml += "<Container>";
        xml += "<Control name=\"leaf\"/>";
        for (int i = 0; i < depth; ++i) xml += "</Container>";
        return xml + "</Window>";
    };
    for (const int depth : {20000, 257}) {
        WindowAttributes attributes;
        std::string error;
        EXPECT_EQ(LoadLayout(nested(depth), attributes, nullptr, &error), nullptr) << depth;
        EXPECT_NE(error.find("deeper than 256 levels"), std::string::npos) << error;
    }
    WindowAttributes attributes;
    std::string error;
    EXPECT_NE(LoadLayout(nested(255), attributes, nullptr, &error), nullptr) << error;
}

TEST(LayoutLoadingTest, BrokenLayoutsAreRefused) {
    const char* cases[] = {
        "<Window size=\"10,10\"><Control></Window>",         // malformed
        "<Dialog size=\"10,10\"><Control/></Dialog>",        // not a window
        "<Window size=\"10,10\"><Font id=\"0\"/></Window>",  // no root control
    };
    for (const char* xml : cases) {
        HeadlessHost host;
        TestWindow window(xml);
        EXPECT_FALSE(window.Create(host, "t")) << xml;
        EXPECT_FALSE(window.IsCreated());
    }
    HeadlessHost host;
    struct Missing : SkinWindowBase {
        std::string GetWindowClassName() const override { return "M"; }
        std::string GetSkinFile() const override { return "nowhere.xml"; }
        std::shared_ptr<const ResourceProvider> GetResources() const override {
            return std::make_shared<MemoryResources>();
        }
    } missing;
    EXPECT_FALSE(missing.Create(host, "t"));
}

}  // namespace
}  // namespace toolkit
