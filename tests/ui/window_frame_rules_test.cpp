/*
 * Table tests for ui::CenteredRect and ui::ShadowFromAttributes. The CenteredRect cases check
 * centring over an owner, or over the work area when there is none, and then pushing the result
 * back inside the work area. The shadow tests build WindowAttributes from raw name/value pairs.
 * They check which values are taken, which fall back to a default-constructed ShadowSettings, and
 * that nothing is read unless showshadow is true.
 */
#include "ui/window_frame_rules.h"

#include <gtest/gtest.h>

namespace {

using toolkit::Rect;
using ui::CenteredRect;
using ui::ShadowFromAttributes;

TEST(CenteredRect, CentresOverTheOwnerAndStaysInTheWorkArea) {
    // Rect braces hold left, top, right, bottom, so this is 1920 by 1040 at the origin.
    const Rect work{0, 0, 1920, 1040};
    // For example, an owner at x 1700 puts a 360-wide window at 1700 + (600 - 360) / 2 = 1820,
    // which would end at 2180, past 1920, so it is moved back to 1560.
    struct Case {
        const char* what;
        Rect window;
        std::optional<Rect> owner;
        Rect expected;
    } cases[] = {
        {"no owner: middle of the work area", Rect::FromXYWH(7, 9, 600, 400), std::nullopt,
         Rect::FromXYWH(660, 320, 600, 400)},
        {"over the owner's centre", Rect::FromXYWH(0, 0, 360, 180), Rect::FromXYWH(660, 320, 600, 400),
         Rect::FromXYWH(780, 430, 360, 180)},
        {"integer halves (odd sizes)", Rect::FromXYWH(0, 0, 361, 181), Rect::FromXYWH(100, 100, 601, 401),
         Rect::FromXYWH(220, 210, 361, 181)},
        {"owner off the left edge: starts at the left edge", Rect::FromXYWH(0, 0, 360, 180),
         Rect::FromXYWH(-500, 300, 600, 400), Rect::FromXYWH(0, 410, 360, 180)},
        {"owner off the right and bottom: ends at those edges", Rect::FromXYWH(0, 0, 360, 180),
         Rect::FromXYWH(1700, 900, 600, 400), Rect::FromXYWH(1560, 860, 360, 180)},
        {"owner above the top", Rect::FromXYWH(0, 0, 400, 180), Rect::FromXYWH(300, -390, 600, 400),
         Rect::FromXYWH(400, 0, 400, 180)},
        {"window wider than the work area starts at its left edge", Rect::FromXYWH(0, 0, 2000, 180), std::nullopt,
         Rect::FromXYWH(0, 430, 2000, 180)},
    };
    // An owner at 660,320 sized 600x400 has its centre at 960,520, so a 360x180 window goes to
    // 780,430; the window's own position is ignored, as 7,9 in the first case shows.
    for (const auto& c : cases) EXPECT_EQ(CenteredRect(c.window, work, c.owner), c.expected) << c.what;

    // A work area that does not start at the origin (a second monitor, a top panel).
    const Rect second{1920, 30, 3840, 1080};
    // This area is 1920x1050, so (1920 - 600) / 2 + 1920 = 2580 and (1050 - 400) / 2 + 30 = 355.
    EXPECT_EQ(CenteredRect(Rect::FromXYWH(0, 0, 600, 400), second, std::nullopt), Rect::FromXYWH(2580, 355, 600, 400));
    // Centring gives 1770,-40, which lies left of and above the area, so both edges are pushed to
    // 1920,30.
    EXPECT_EQ(CenteredRect(Rect::FromXYWH(0, 0, 360, 180), second, Rect::FromXYWH(1800, 0, 300, 100)),
              Rect::FromXYWH(1920, 30, 360, 180));
}

// Only raw is filled, so ShadowFromAttributes is exercised on the name/value pairs alone.
toolkit::WindowAttributes Attributes(std::vector<std::pair<std::string, std::string>> raw) {
    toolkit::WindowAttributes a;
    a.raw = std::move(raw);
    return a;
}

TEST(ShadowAttributes, TheInstallerLayoutsComputedShadow) {
    // Every value lies inside its accepted range, so each is taken as written; the colour is
    // hexadecimal ARGB after a "#".
    auto s = ShadowFromAttributes(Attributes({{"showshadow", "true"},
                                              {"shadowsize", "6"},
                                              {"shadowsharpness", "10"},
                                              {"shadowdarkness", "20"},
                                              {"shadowposition", "1,1"},
                                              {"shadowcolor", "#26003B76"}}));
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.size, 6);
    EXPECT_EQ(s.sharpness, 10);
    EXPECT_EQ(s.darkness, 20);
    EXPECT_EQ(s.offset, (toolkit::Point{1, 1}));
    EXPECT_EQ(s.color, 0x26003B76u);
    // No shadowimage was given, so the image stays empty.
    EXPECT_TRUE(s.image.empty());
}

TEST(ShadowAttributes, NothingUnlessShowShadowIsTrue) {
    const toolkit::ShadowSettings defaults;
    // Only "true" in any letter case enables the shadow; while disabled, given sizes and darkness
    // keep their defaults too.
    for (const char* show : {"false", "", "1", "yes", "truee"}) {
        auto s = ShadowFromAttributes(Attributes({{"showshadow", show}, {"shadowsize", "6"}, {"shadowdarkness", "20"}}));
        EXPECT_FALSE(s.enabled) << show;
        EXPECT_EQ(s.size, defaults.size) << show;
        EXPECT_EQ(s.darkness, defaults.darkness) << show;
    }
    for (const char* show : {"true", "TRUE", "True"})
        EXPECT_TRUE(ShadowFromAttributes(Attributes({{"showshadow", show}})).enabled) << show;
    // With no attributes at all the shadow is off.
    EXPECT_FALSE(ShadowFromAttributes(Attributes({})).enabled);
}

TEST(ShadowAttributes, ValuesOutsideTheirRangesAreIgnored) {
    const toolkit::ShadowSettings d;
    // Size and offsets accept -20 to 20, sharpness 0 to 20, darkness 0 to 255. A value outside its
    // range or unparsable keeps the default rather than being clamped. A position needs two
    // numbers, and one bad coordinate rejects both.
    struct Case {
        const char* name;
        const char* value;
        int size, sharpness, darkness, x, y;
    } cases[] = {
        {"shadowsize", "-20", -20, d.sharpness, d.darkness, d.offset.x, d.offset.y},
        {"shadowsize", "20", 20, d.sharpness, d.darkness, d.offset.x, d.offset.y},
        {"shadowsize", "21", d.size, d.sharpness, d.darkness, d.offset.x, d.offset.y},
        {"shadowsize", "-21", d.size, d.sharpness, d.darkness, d.offset.x, d.offset.y},
        {"shadowsharpness", "0", d.size, 0, d.darkness, d.offset.x, d.offset.y},
        {"shadowsharpness", "20", d.size, 20, d.darkness, d.offset.x, d.offset.y},
        {"shadowsharpness", "-1", d.size, d.sharpness, d.darkness, d.offset.x, d.offset.y},
        {"shadowsharpness", "21", d.size, d.sharpness, d.darkness, d.offset.x, d.offset.y},
        {"shadowdarkness", "0", d.size, d.sharpness, 0, d.offset.x, d.offset.y},
        {"shadowdarkness", "255", d.size, d.sharpness, 255, d.offset.x, d.offset.y},
        {"shadowdarkness", "256", d.size, d.sharpness, d.darkness, d.offset.x, d.offset.y},
        {"shadowposition", "-20,20", d.size, d.sharpness, d.darkness, -20, 20},
        {"shadowposition", "3,21", d.size, d.sharpness, d.darkness, d.offset.x, d.offset.y},
        {"shadowposition", "-21,0", d.size, d.sharpness, d.darkness, d.offset.x, d.offset.y},
        {"shadowposition", "5", d.size, d.sharpness, d.darkness, d.offset.x, d.offset.y},
        {"shadowsize", "abc", d.size, d.sharpness, d.darkness, d.offset.x, d.offset.y},
    };
    for (const auto& c : cases) {
        // Each case sets one attribute, so every other field must equal its default.
        auto s = ShadowFromAttributes(Attributes({{"showshadow", "true"}, {c.name, c.value}}));
        EXPECT_EQ(s.size, c.size) << c.name << "=" << c.value;
        EXPECT_EQ(s.sharpness, c.sharpness) << c.name << "=" << c.value;
        EXPECT_EQ(s.darkness, c.darkness) << c.name << "=" << c.value;
        EXPECT_EQ(s.offset, (toolkit::Point{c.x, c.y})) << c.name << "=" << c.value;
    }
}

TEST(ShadowAttributes, ColourAndImage) {
    const toolkit::ShadowSettings d;
    struct Case {
        const char* value;
        toolkit::Color expected;
    } colours[] = {
        {"#26003B76", 0x26003B76u}, {"26003B76", 0x26003B76u}, {"FFEDF0F4", 0xFFEDF0F4u},
        {"0xFF102030", 0xFF102030u}, {"#ff0000", 0x00FF0000u}, {"#GG000000", d.color}, {"#", d.color},
        {"#123456789", d.color},
    };
    // Eight hex digits are accepted with "#", with "0x" or bare; six digits leave alpha at 0.
    // Non-hex text, no digits or more than eight digits keep the default.
    for (const auto& c : colours)
        EXPECT_EQ(ShadowFromAttributes(Attributes({{"showshadow", "true"}, {"shadowcolor", c.value}})).color, c.expected)
            << c.value;

    // Corner and hole go with an image only.
    auto noImage = ShadowFromAttributes(
        Attributes({{"showshadow", "true"}, {"shadowcorner", "1,2,3,4"}, {"shadowholeoffset", "5,6,7,8"}}));
    // Without shadowimage, shadowcorner and shadowholeoffset are ignored.
    EXPECT_EQ(noImage.imageCorner, Rect{});
    EXPECT_EQ(noImage.imageHole, Rect{});
    // "ShowShadow" shows that attribute names match in any case; "4;5;6;7" shows that semicolons
    // also separate the four numbers.
    auto image = ShadowFromAttributes(Attributes({{"ShowShadow", "true"},
                                                  {"shadowimage", "res\\shadow.png"},
                                                  {"shadowcorner", "10,11,12,13"},
                                                  {"shadowholeoffset", "4;5;6;7"}}));
    EXPECT_EQ(image.image, "res\\shadow.png");
    // The four numbers fill left, top, right and bottom in that order.
    EXPECT_EQ(image.imageCorner, (Rect{10, 11, 12, 13}));
    EXPECT_EQ(image.imageHole, (Rect{4, 5, 6, 7}));
}

}  // namespace
