// Drawing: image options, state looks, text in Chinese, progress fill, the drop shadow.
#include <gtest/gtest.h>

#include "toolkit/toolkit_test_support.h"

namespace toolkit {
namespace {

using testing::MakePng;
using testing::PixelAt;
using testing::TestWindow;
using testing::WindowXml;

// Colours are written with alpha, red, green and blue bytes from high to low, which is the layout
// the checks below take apart with shifts such as half >> 16 and near >> 24.
constexpr Color kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kWhite = 0xFFFFFFFFu;

// A 6×6 picture: a 2-pixel red frame around a green middle.
std::string FramePng() {
    // The callback paints over the red fill: the 2×2 green square covers pixels 2 and 3 on each
    // axis, leaving a red border two pixels wide that matches corner='2,2,2,2' in the tests.
    return MakePng(6, 6, kRed, [](cairo_t* cr) {
        cairo_set_source_rgb(cr, 0, 1, 0);
        cairo_rectangle(cr, 2, 2, 2, 2);
        cairo_fill(cr);
    });
}

// Owns one rendered surface and destroys it in its destructor. Copying is deleted so the surface
// is destroyed only once; Render hands it out through a unique_ptr.
struct Rendered {
    explicit Rendered(cairo_surface_t* s) : surface(s) {}
    Rendered(const Rendered&) = delete;
    cairo_surface_t* surface;
    ~Rendered() { cairo_surface_destroy(surface); }
    Color At(int x, int y) const { return PixelAt(surface, x, y); }
};

// Creates a fresh resource set, host and window for each call, so only the surface outlives it.
// EXPECT_TRUE is used instead of ASSERT_TRUE because gtest's ASSERT macros only compile in
// functions returning void.
std::unique_ptr<Rendered> Render(const std::string& body, int w = 20, int h = 20) {
    auto res = std::make_shared<MemoryResources>();
    res->Add("img/frame.png", FramePng());
    res->Add("img/red.png", MakePng(4, 4, kRed));
    // Columns 0 and 1 become blue and columns 2 and 3 stay red.
    res->Add("img/masked.png", MakePng(4, 4, kRed, [](cairo_t* cr) {
                 cairo_set_source_rgb(cr, 0, 0, 1);
                 cairo_rectangle(cr, 0, 0, 2, 4);
                 cairo_fill(cr);
             }));
    // Pixel 0 stays red and pixel 1 becomes blue.
    res->Add("img/stripe.png", MakePng(2, 1, kRed, [](cairo_t* cr) {
                 cairo_set_source_rgb(cr, 0, 0, 1);
                 cairo_rectangle(cr, 1, 0, 1, 1);
                 cairo_fill(cr);
             }));
    HeadlessHost host;
    TestWindow window(WindowXml(body, "size=\"" + std::to_string(w) + "," + std::to_string(h) + "\""), res);
    EXPECT_TRUE(window.Create(host, "t"));
    return std::make_unique<Rendered>(window.RenderToSurface());
}

TEST(ImageOptionsTest, PlainStretchAndDest) {
    // The name 'img\RED.png' still finds img/red.png, so lookups accept a backslash and other
    // capitals. With dest 5,5,10,10 the picture covers 7,7 but not 10,10, so the right and bottom
    // edges are exclusive.
    auto r = Render(R"(<Control bkcolor="#FFFFFFFF" bkimage="file='img\RED.png' dest='5,5,10,10'"/>)");
    EXPECT_EQ(r->At(7, 7), kRed);
    EXPECT_EQ(r->At(4, 4), kWhite);
    EXPECT_EQ(r->At(10, 10), kWhite);
    // A bare file name with no options stretches over the whole 20×20 control.
    auto whole = Render(R"(<Control bkimage="img/red.png"/>)");
    EXPECT_EQ(whole->At(0, 0), kRed);
    EXPECT_EQ(whole->At(19, 19), kRed);
}

// The 6×6 picture is drawn into 20×20. The 2-pixel corners keep their size, and the remaining
// middle stretches, so red stays at 0–1 and 18–19 on each axis and green fills 2–17.
TEST(ImageOptionsTest, NineGridKeepsCornersAndStretchesTheMiddle) {
    auto r = Render(R"(<Control bkcolor="#FFFFFFFF" bkimage="file='img/frame.png' corner='2,2,2,2'"/>)");
    // Frame stays 2 pixels wide everywhere; the middle is green.
    for (auto [x, y] : {std::pair{0, 0}, {1, 1}, {19, 19}, {10, 0}, {10, 1}, {0, 10}, {18, 10}, {10, 18}}) {
        EXPECT_EQ(r->At(x, y), kRed) << x << "," << y;
    }
    for (auto [x, y] : {std::pair{2, 2}, {10, 10}, {17, 17}, {2, 17}}) EXPECT_EQ(r->At(x, y), kGreen) << x << "," << y;
    // Without the corner option the whole picture is stretched: the frame grows too.
    auto stretched = Render(R"(<Control bkimage="img/frame.png"/>)", 60, 60);
    EXPECT_EQ(stretched->At(5, 30), kRed);
    // hole='true' leaves the middle cell undrawn, so the white background shows at the centre
    // while the border is still drawn.
    auto holed =
        Render(R"(<Control bkcolor="#FFFFFFFF" bkimage="file='img/frame.png' corner='2,2,2,2' hole='true'"/>)");
    EXPECT_EQ(holed->At(10, 10), kWhite);
    EXPECT_EQ(holed->At(10, 0), kRed);
}

TEST(ImageOptionsTest, MaskFadeAndTiling) {
    // Pixels of the mask colour are left out. The 4×4 picture stretched to 20 puts the blue
    // columns at x 0–9, so x=2 shows the white background and x=15 stays red.
    auto masked = Render(R"(<Control bkcolor="#FFFFFFFF" bkimage="file='img/masked.png' mask='#0000FF'"/>)");
    EXPECT_EQ(masked->At(2, 10), kWhite);  // the blue half is see-through
    EXPECT_EQ(masked->At(15, 10), kRed);
    // Red over white at alpha 128/255 keeps red at 0xFF and gives green 255·127/255 ≈ 127, hence
    // the tolerance of 2.
    auto faded = Render(R"(<Control bkcolor="#FFFFFFFF" bkimage="file='img/red.png' fade='128'"/>)");
    Color half = faded->At(10, 10);
    EXPECT_EQ(half >> 16 & 0xFF, 0xFFu);
    EXPECT_NEAR(static_cast<int>(half >> 8 & 0xFF), 127, 2);
    // Tiling repeats the 2-pixel stripe, giving red at even x and blue at odd x. Stretched, each
    // source pixel spans 4, so x 0–3 are red and 4–7 are blue.
    auto tiled = Render(R"(<Control bkimage="file='img/stripe.png' tiling='x'"/>)", 8, 1);
    auto stretched = Render(R"(<Control bkimage="img/stripe.png"/>)", 8, 1);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(tiled->At(x, 0), x % 2 ? kBlue : kRed) << x;
    EXPECT_EQ(stretched->At(1, 0), kRed);
    EXPECT_EQ(stretched->At(6, 0), kBlue);
}

// Both the state picture and the background picture name files that do not exist; rendering still
// succeeds and only the background colour shows.
TEST(ImageOptionsTest, MissingPictureDrawsNothingAndFailsNothing) {
    auto r = Render(
        R"(<Button bkcolor="#FFFFFFFF" normalimage="img/none.png" bkimage="file='img/none.png' corner='1,1,1,1'"/>)");
    EXPECT_EQ(r->At(10, 10), kWhite);
}

TEST(ImageRefTest, ParsesOptionsAndPlainNames) {
    // A string without option syntax is trimmed and taken whole as the file name, with its
    // backslashes kept.
    ImageRef plain = ImageRef::Parse(" res\\mainWnd\\bg1.png ");
    EXPECT_EQ(plain.file, "res\\mainWnd\\bg1.png");
    ImageRef full = ImageRef::Parse(
        "file='res\\mainWnd\\installPrg2.png' corner='2,2,2,2' mask='#FF0000' fade='255' hole='false' xtiled='false'");
    EXPECT_EQ(full.file, "res\\mainWnd\\installPrg2.png");
    EXPECT_EQ(full.corner, (Rect{2, 2, 2, 2}));
    // A six-digit mask gains a full alpha byte.
    EXPECT_EQ(full.mask, 0xFFFF0000u);
    EXPECT_EQ(full.fade, 255);
    EXPECT_FALSE(full.hole);
    EXPECT_FALSE(full.tileX);
    // dest holds four numbers in left, top, right, bottom order.
    EXPECT_EQ(ImageRef::Parse("file='a.png' dest='0,3,15,17'").dest, (Rect{0, 3, 15, 17}));
    // A fade above 255 is clamped to 255.
    EXPECT_EQ(ImageRef::Parse("file='a.png' fade='999'").fade, 255);
}

TEST(StateLooksTest, ButtonPicturesAndColoursFollowHoverPressAndDisable) {
    auto res = std::make_shared<MemoryResources>();
    res->Add("n.png", MakePng(4, 4, kRed));
    res->Add("h.png", MakePng(4, 4, kGreen));
    res->Add("p.png", MakePng(4, 4, kBlue));
    HeadlessHost host;
    // The button takes x 0–19, so the point 10,10 lies on it and 30,10 falls on the plain Control
    // beside it.
    TestWindow window(WindowXml(R"(<HorizontalLayout bkcolor="#FFFFFFFF"><Button name="b" width="20" normalimage="n.png"
        hotimage="h.png" pushedimage="p.png" disabledimage="missing.png"/><Control/></HorizontalLayout>)",
                                "size=\"40,20\""),
                      res);
    ASSERT_TRUE(window.Create(host, "t"));
    // Each call renders anew and frees the surface, so every check sees the current state.
    auto look = [&] {
        cairo_surface_t* s = window.RenderToSurface();
        Color c = PixelAt(s, 10, 10);
        cairo_surface_destroy(s);
        return c;
    };
    EXPECT_EQ(look(), kRed);
    host.MouseMove(window, {10, 10});
    EXPECT_EQ(look(), kGreen);
    host.MouseDown(window, {10, 10});
    EXPECT_EQ(look(), kBlue);
    host.MouseMove(window, {30, 10});  // held, pointer outside: no longer pushed-looking
    EXPECT_EQ(look(), kRed);
    // A release away from the button leaves it looking normal.
    host.MouseUp(window, {30, 10});
    EXPECT_EQ(look(), kRed);
    window.FindControl("b")->SetEnabled(false);
    // Disabling switches to the disabled picture.
    EXPECT_EQ(look(), kWhite);  // the disabled picture is missing: nothing drawn
}

TEST(TextTest, ChineseTextsFindAFontAndAreDrawn) {
    FontSpec yahei{"微软雅黑", 18, false, false, false};
    for (const char* text : {"立即安装", "正在安装中:0%，请稍候...", "《用户许可协议》", "温馨提示", "Zentravo"}) {
        // A count of zero means every character, both Chinese and Latin, got a glyph from some
        // font.
        EXPECT_EQ(CountMissingGlyphs(text, yahei), 0) << text;
    }
    // The result must be wider than 56 pixels for four characters at size 18, that is, more than
    // 14 pixels each.
    EXPECT_GT(MeasureText("立即安装", yahei).cx, 4 * 14);
    EXPECT_GT(MeasureText("立即安装", FontSpec{"微软雅黑", 24}).cx, MeasureText("立即安装", yahei).cx);
    // A right-aligned label puts its ink in the right half only.
    auto r = Render(R"(<Label bkcolor="#FFFFFFFF" text="立即" textcolor="#FF000000" align="right"/>)", 120, 30);
    // Black text on white is counted as ink when the lowest byte, blue, falls below 0x80; x < 60
    // is the left half of the 120-pixel label.
    int leftInk = 0, rightInk = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 120; ++x) {
            if ((r->At(x, y) & 0xFF) < 0x80) (x < 60 ? leftInk : rightInk)++;
        }
    }
    EXPECT_EQ(leftInk, 0);
    EXPECT_GT(rightInk, 20);
}

TEST(TextTest, MultiLineWrapsAndBreaksAtLineEnds) {
    FontSpec font{"微软雅黑", 14};
    Size one = MeasureText("安装程序检测到Zentravo", font);
    // The \r\n forces a second line, so the height must exceed one and a half single lines.
    Size two = MeasureText("安装程序检测到Zentravo\r\n正在运行，请退出程序后再安装", font);
    EXPECT_GT(two.cy, one.cy * 3 / 2);
    // A width limit of 100 makes the text wrap within it onto more than two lines.
    Size wrapped = MeasureText("当前网络环境较差，请在网络通畅时进行重试", font, 100);
    EXPECT_LE(wrapped.cx, 100);
    EXPECT_GT(wrapped.cy, one.cy * 2);
}

TEST(ProgressTest, FillCoversTheShareOfTheValue) {
    auto res = std::make_shared<MemoryResources>();
    res->Add("track.png", MakePng(8, 8, kRed));
    res->Add("fill.png", MakePng(8, 8, kBlue));
    HeadlessHost host;
    TestWindow window(WindowXml(R"(<Progress name="p" bkimage="track.png" foreimage="file='fill.png' corner='2,2,2,2'"
        min="0" max="100" value="25"/>)",
                                "size=\"100,8\""),
                      res);
    ASSERT_TRUE(window.Create(host, "t"));
    auto* p = window.Find<Progress>("p");
    // Track and fill are 100 pixels wide for the range 0–100, so the fill ends at x = value. For
    // example, 25 fills x 0–24. The value 150 must show a full bar and -5 an empty one, hence the
    // clamp.
    for (int value : {25, 0, 100, 150, -5}) {
        p->SetValue(value);
        cairo_surface_t* s = window.RenderToSurface();
        int filled = std::clamp(value, 0, 100);
        // x 24 and 25 lie on either side of the fill's edge at value 25.
        for (int x : {0, 24, 25, 99}) {
            EXPECT_EQ(PixelAt(s, x, 4), x < filled ? kBlue : kRed) << value << " at " << x;
        }
        cairo_surface_destroy(s);
    }
}

TEST(ShadowTest, ComputedShadowSurroundsTheWindowWithinItsMargins) {
    HeadlessHost host;
    TestWindow window(WindowXml(
        R"(<Control bkcolor="#FFFFFFFF"/>)",
        R"(size="40,30" showshadow="true" shadowsize="6" shadowsharpness="10" shadowdarkness="200" shadowposition="1,1" shadowcolor="#FF000000")"));
    ASSERT_TRUE(window.Create(host, "t"));
    // The margins must reach beyond the shadowsize of 6.
    Rect m = window.GetShadow().Margins();
    EXPECT_GT(m.left, 6);
    // Rendering with the shadow widens the surface by both margins and places the window at
    // m.left, m.top.
    cairo_surface_t* s = window.RenderToSurface(true);
    EXPECT_EQ(cairo_image_surface_get_width(s), 40 + m.left + m.right);
    EXPECT_EQ(PixelAt(s, m.left + 20, m.top + 15), kWhite);  // the window itself
    // Two pixels left of the window, the shadow is partly opaque and its colour bytes are zero,
    // matching the black shadowcolor.
    Color near = PixelAt(s, m.left - 2, m.top + 15);         // just left of the window
    EXPECT_GT(near >> 24, 0u);
    EXPECT_EQ(near & 0xFFFFFF, 0u);
    EXPECT_EQ(PixelAt(s, 0, 0) >> 24, 0u);  // fades out before the margin's edge
    // Below-right, where the offset pushes it, the shadow is darker than above-left.
    Color below = PixelAt(s, m.left + 20, m.top + 30 + 2), above = PixelAt(s, m.left + 20, m.top - 3);
    EXPECT_GT(below >> 24, above >> 24);
    cairo_surface_destroy(s);
}

}  // namespace
}  // namespace toolkit
