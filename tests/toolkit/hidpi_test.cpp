// Screens of more than one pixel per layout pixel, and the desktop's text enlargement: which
// picture is drawn at which scale, how the automation view counts, and how far a text grows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/automation.h"
#include "toolkit/toolkit_test_support.h"

namespace toolkit {
namespace {

using testing::MakePng;
using testing::PixelAt;
using testing::TestWindow;
using testing::WindowXml;

constexpr Color kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kYellow = 0xFFFFFF00u;

// Fills the left `split` pixels with one colour and the rest with another.
std::string SplitPng(int w, int h, int split, Color left, Color right) {
    // The callback paints columns 0 to split-1 of the picture's own pixels over the `right`
    // colour, so each @2x variant below passes a doubled split to keep the colour boundary at the
    // same layout position.
    return MakePng(w, h, right, [&](cairo_t* cr) {
        cairo_rectangle(cr, 0, 0, split, h);
        SetSourceColor(cr, left);
        cairo_fill(cr);
    });
}

TEST(HiDpiPictures, VariantNameSitsBeforeTheExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"res/mainWnd/bg1.png", "res/mainWnd/bg1@2x.png"},
        {"res\\mainWnd\\installBtnAnimate\\025.png", "res\\mainWnd\\installBtnAnimate\\025@2x.png"},
        {"res.dir/logo", "res.dir/logo@2x"},
        {"a.b.png", "a.b@2x.png"},
    };
    // The @2x goes before the last extension of the file name only: the dot in "res.dir" is not an
    // extension, so "logo" gets the suffix at its end, and backslashes count as separators as
    // forward slashes do.
    for (const auto& [plain, variant] : cases) EXPECT_EQ(DoubleResolutionName(plain), variant) << plain;
}

// Four pictures side by side: one with a variant of another colour, one without a variant,
// a part of a picture (its source rectangle in layout pixels) and a picture tiled sideways.
TEST(HiDpiPictures, SurfaceScalePicksTheVariantAndReadsItInLayoutPixels) {
    // Only a.png's variant differs in colour from its picture, so the sampled colour tells which
    // file was drawn; the others keep their colours and double every size, including the split.
    auto resources = std::make_shared<MemoryResources>();
    resources->Add("res/a.png", MakePng(10, 10, kRed));
    resources->Add("res/a@2x.png", MakePng(20, 20, kBlue));
    resources->Add("res/b.png", MakePng(10, 10, kRed));
    resources->Add("res/c.png", SplitPng(10, 10, 5, kYellow, kBlue));
    resources->Add("res/c@2x.png", SplitPng(20, 20, 10, kYellow, kBlue));
    resources->Add("res/t.png", SplitPng(2, 10, 1, kRed, kGreen));
    resources->Add("res/t@2x.png", SplitPng(4, 20, 2, kRed, kGreen));
    // The four 10-wide controls start at layout x 0, 10, 20 and 30 of the 40x10 window, matching
    // the x values of the cases below.
    TestWindow window(WindowXml(R"(<HorizontalLayout>
        <Control width="10" bkimage="res\a.png"/>
        <Control width="10" bkimage="res\b.png"/>
        <Control width="10" bkimage="file='res\c.png' source='5,0,10,10'"/>
        <Control width="10" bkimage="file='res\t.png' tiling='x'"/></HorizontalLayout>)",
                                R"(size="40,10")"),
                      resources);
    HeadlessHost host;
    ASSERT_TRUE(window.Create(host, "t"));
    struct Case {
        double scale;
        // A layout x is turned into a device column by multiplying it by the scale and truncating;
        // e.g. 5 at scale 1.5 gives 7.5 and samples column 7.
        double x;  // layout pixels, at mid height
        Color expected;
        const char* what;
    } cases[] = {
        {1, 5, kRed, "the picture itself at scale 1"},
        {2, 5, kBlue, "its variant at scale 2"},
        {1.5, 5, kBlue, "its variant at a fractional scale"},
        {2, 15, kRed, "a picture without a variant, enlarged"},
        {1, 25, kBlue, "the right half of the part"},
        {2, 22, kBlue, "the same part of the variant"},
        {2, 28, kBlue, "the same part of the variant"},
        {1, 30.5, kRed, "tile 1"},
        {1, 31.5, kGreen, "tile 1"},
        {1, 32.5, kRed, "tile 2"},
        {2, 30.25, kRed, "the variant's tile spans two layout pixels"},
        {2, 31.25, kGreen, "the variant's tile spans two layout pixels"},
        {2, 32.25, kRed, "the variant's tile spans two layout pixels"},
        {2, 33.75, kGreen, "the variant's tile spans two layout pixels"},
    };
    for (const auto& c : cases) {
        cairo_surface_t* s = window.RenderToSurface(false, c.scale);
        // The surface size is rounded to the nearest pixel: 40*1.5+0.5 truncates to 60.
        ASSERT_EQ(cairo_image_surface_get_width(s), static_cast<int>(40 * c.scale + 0.5));
        ASSERT_EQ(cairo_image_surface_get_height(s), static_cast<int>(10 * c.scale + 0.5));
        EXPECT_EQ(PixelAt(s, static_cast<int>(c.x * c.scale), static_cast<int>(5 * c.scale)), c.expected)
            << c.what << " (scale " << c.scale << ", x " << c.x << ")";
        // Each case gets its own surface, owned and destroyed by the test.
        cairo_surface_destroy(s);
    }
}

TEST(HiDpiAutomationView, RectanglesAreScreenPixels) {
    const char* layout = R"(<HorizontalLayout><Control width="10"/><Button name="ok" width="20" height="6"/>
                            </HorizontalLayout>)";
    struct Case {
        double scale;
        const char* window;
        const char* button;
    } cases[] = {
        {1, "\"rect\": [100, 50, 40, 10]", "\"rect\": [110, 50, 20, 6]"},
        {2, "\"rect\": [200, 100, 80, 20]", "\"rect\": [220, 100, 40, 12]"},
        {1.5, "\"rect\": [150, 75, 60, 15]", "\"rect\": [165, 75, 30, 9]"},
    };
    for (const auto& c : cases) {
        // A fresh host is made for each case so the device scale is set before the window is
        // created on it.
        HeadlessHost host;
        host.SetDeviceScale(c.scale);
        TestWindow window(WindowXml(layout, R"(size="40,10")"));
        ASSERT_TRUE(window.Create(host, "t"));
        window.GetNative()->Move({100, 50});
        const std::string view = automation::Snapshot();
        EXPECT_NE(view.find(std::string("\"title\": \"t\", ") + c.window), std::string::npos) << c.scale << view;
        EXPECT_NE(view.find(std::string("\"name\": \"ok\", \"class\": \"Button\", \"text\": \"\", ") + c.button),
                  std::string::npos)
            << c.scale << view;
        // The window's own idea of itself stays in layout pixels.
        EXPECT_EQ(window.GetWindowRect(), Rect::FromXYWH(100, 50, 40, 10));
        window.Close();
        host.RunPending();
    }
}

// 12*1.25 gives 15 and 12*0.8 = 9.6 rounds to 10. A box as wide as the 14 px text allows only 14,
// and a box exactly as high as the 12 px text allows nothing larger. When the scale is above 1,
// the size never goes below 12.
TEST(HiDpiText, FittedSizeGrowsOnlyWhereTheBoxHasRoom) {
    FontSpec font;
    font.size = 12;
    const std::string text = "Zentravo Setup";
    const Size at12 = MeasureText(text, font);
    FontSpec f14 = font;
    f14.size = 14;
    const Size at14 = MeasureText(text, f14);
    const TextStyle line;
    TextStyle wrapped;
    wrapped.multiline = true;
    const std::string paragraph = "安装程序检测到Zentravo正在运行，请退出程序后再安装";
    // para12.cy is the height the paragraph needs when wrapped at 120 px and drawn at 12 px; a box
    // of exactly that height leaves no room to grow.
    const Size para12 = MeasureText(paragraph, font, 120);
    struct Case {
        const char* what;
        std::string text;
        Rect box;
        TextStyle style;
        double scale;
        int expected;
    } cases[] = {
        {"room enough: the full 125 %", text, Rect::FromXYWH(0, 0, 400, 60), line, 1.25, 15},
        {"room for 14 px only", text, Rect::FromXYWH(0, 0, at14.cx, 60), line, 1.25, 14},
        {"only the layout's size fits", text, Rect::FromXYWH(0, 0, at12.cx, 60), line, 1.5, 12},
        {"too low for anything larger", text, Rect::FromXYWH(0, 0, 400, at12.cy), line, 1.25, 12},
        {"never below the layout's size", text, Rect::FromXYWH(0, 0, 10, 5), line, 1.25, 12},
        {"scale 1 is the layout's size", text, Rect::FromXYWH(0, 0, 10, 5), line, 1.0, 12},
        {"a smaller text scale shrinks", text, Rect::FromXYWH(0, 0, 400, 60), line, 0.8, 10},
        {"wrapped text grows into free height", paragraph, Rect::FromXYWH(0, 0, 120, 200), wrapped, 1.25, 15},
        {"wrapped text without free height", paragraph, Rect::FromXYWH(0, 0, 120, para12.cy), wrapped, 1.25, 12},
    };
    for (const auto& c : cases) {
        const int size = FittedTextSize(c.text, font, c.box, c.style, c.scale);
        EXPECT_EQ(size, c.expected) << c.what;
        // The fit is only checked where the text grew, because at the layout's size the text may
        // overflow its box, as in the 10x5 cases.
        if (c.scale <= 1.0 || size == font.size) continue;
        FontSpec drawn = font;
        drawn.size = size;
        // -1 measures a single line without wrapping; wrapped text is measured at the box width,
        // so only its height is checked against the box.
        const Size s = MeasureText(c.text, drawn, c.style.multiline ? c.box.Width() : -1);
        EXPECT_LE(s.cy, c.box.Height()) << c.what;
        if (!c.style.multiline) {
            EXPECT_LE(s.cx, c.box.Width()) << c.what;
        }
    }
}

// What the window draws under a text scale: the texts it enlarged, the ones it kept, and an
// edit whose line grows with the same font its caret is measured with.
TEST(HiDpiText, WindowDrawsEveryTextInsideItsBox) {
    const char* layout = R"(<VerticalLayout>
        <Label name="roomy" text="Zentravo" height="40"/>
        <Label name="tight" text="Zentravo Setup Wizard" width="130" height="24"/>
        <Edit name="edit" text="/home/user/Zentravo" height="30" width="120"/></VerticalLayout>)";
    for (double scale : {1.0, 1.25, 1.5}) {
        HeadlessHost host;
        host.SetTextScale(scale);
        TestWindow window(WindowXml(layout, R"(size="200,100")"));
        ASSERT_TRUE(window.Create(host, "t"));
        EXPECT_EQ(window.TextScale(), scale);
        std::vector<DrawnText> texts;
        // The third argument collects one record per drawn text, in layout order: texts[0] is
        // "roomy", texts[1] is "tight" and texts[2] is the edit.
        cairo_surface_destroy(window.RenderToSurface(false, 1.0, &texts));
        ASSERT_EQ(texts.size(), 3u);
        for (const auto& t : texts) {
            EXPECT_LE(t.extent.cy, t.box.Height()) << t.text << " at " << scale;
            // A text that scrolls may run past its box sideways, so for it only the height and the
            // vertical ink are required to stay inside.
            if (!t.scrolls) {
                EXPECT_LE(t.extent.cx, t.box.Width()) << t.text << " at " << scale;
            }
            EXPECT_GE(t.size, t.layoutSize) << t.text;
            const Rect shown = t.ink.Intersect(t.visible);
            EXPECT_EQ(shown.top, t.ink.top) << t.text << " at " << scale;
            EXPECT_EQ(shown.bottom, t.ink.bottom) << t.text << " at " << scale;
            if (!t.scrolls) {
                EXPECT_EQ(shown, t.ink) << t.text << " at " << scale;
            }
        }
        // 12 is the size the default font has in these layouts, giving 12, 15 and 18 at the three
        // scales.
        const int expectedRoomy = static_cast<int>(12 * scale + 0.5);
        EXPECT_EQ(texts[0].size, expectedRoomy) << "a label with room grows by the full scale";
        EXPECT_EQ(texts[2].size, expectedRoomy) << "an edit with room grows by the full scale";
        if (scale > 1.0) {
            EXPECT_LT(texts[1].size, expectedRoomy) << "a label without the room grows less";
        }
        // Measuring through the window with font id 0 applies its text scale, so the result is
        // taller than the default font only when the scale is above 1.
        EXPECT_EQ(window.MeasureText("Zentravo", 0).cy > MeasureText("Zentravo", FontSpec{}).cy, scale > 1.0);
        // The caret sits after the last character drawn, at the size drawn.
        auto* edit = window.Find<Edit>("edit");
        ASSERT_NE(edit, nullptr);
        FontSpec drawn;
        drawn.size = texts[2].size;
        // An empty selection at 3 puts the caret after "/ho", so its distance from the text's
        // start must match the width of "/ho" at the drawn size, within 1 px of rounding.
        edit->SetSel(3, 3);
        EXPECT_NEAR(edit->CaretRect().left - (edit->GetPos().left + edit->GetTextPadding().left),
                    MeasureText("/ho", drawn).cx, 1)
            << scale;
    }
}

}  // namespace
}  // namespace toolkit
