/*
 * Checks how layout text becomes values: colours in their written forms, integer lists,
 * rectangles, sizes and booleans, and that rectangle intersection never yields an inverted
 * rectangle.
 */
#include "toolkit/types.h"

#include <gtest/gtest.h>

namespace toolkit {
namespace {

TEST(ColorTest, BothWrittenFormsAndOpaqueShortForm) {
    struct Case {
        const char* text;
        std::optional<Color> want;
    } cases[] = {
        {"#FF8991AF", 0xFF8991AFu}, {"0xFF8991AF", 0xFF8991AFu}, {"0Xff8991af", 0xFF8991AFu},
        {"#26003B76", 0x26003B76u}, {"26003B76", 0x26003B76u},   {"#FF0000", 0xFFFF0000u},
        {"0x000000", 0xFF000000u},  {"#00000000", 0x00000000u},  {"", std::nullopt},
        {"#", std::nullopt},        {"#GG0000", std::nullopt},   {"#FF00000000", std::nullopt},
    };
    // The cases show that a "#", "0x" or "0X" prefix, or none, is accepted; six digits get an
    // opaque FF alpha prepended; eight keep their own alpha; an empty string, a bare prefix,
    // non-hex digits or ten digits give nullopt.
    for (const auto& c : cases) EXPECT_EQ(ParseColor(c.text), c.want) << c.text;
}

TEST(ValueParsingTest, ListsRectanglesAndBooleans) {
    EXPECT_EQ(ParseIntList("1,2,3,4"), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(ParseIntList("-20,20"), (std::vector<int>{-20, 20}));
    EXPECT_EQ(ParseIntList("0 3 15 17"), (std::vector<int>{0, 3, 15, 17}));
    // Parsing stops at the first character that is not a number: "12abc" keeps 12 and "x" gives an
    // empty list; spaces separate numbers as commas do.
    EXPECT_EQ(ParseIntList("12abc"), (std::vector<int>{12}));
    EXPECT_EQ(ParseIntList("x"), (std::vector<int>{}));
    EXPECT_EQ(ParseRect("0,3,15,17"), (Rect{0, 3, 15, 17}));
    // Three numbers do not make a rectangle, so the result is nullopt, not a partly filled Rect.
    EXPECT_EQ(ParseRect("1,2,3"), std::nullopt);
    EXPECT_EQ(ParseSize("600,400"), (Size{600, 400}));
    EXPECT_FALSE(ParseBool("false"));
    EXPECT_FALSE(ParseBool("FALSE"));
    EXPECT_TRUE(ParseBool("true"));
    // Only "false", in any case, is false; any other text, "no" included, counts as true.
    EXPECT_TRUE(ParseBool("no"));
}

TEST(RectTest, IntersectionNeverInverts) {
    Rect a{0, 0, 10, 10};
    EXPECT_EQ(a.Intersect({5, 5, 20, 20}), (Rect{5, 5, 10, 10}));
    EXPECT_TRUE(a.Intersect({20, 20, 30, 30}).Empty());
    // Rectangles that only share an edge have no common area, because right and bottom are
    // exclusive.
    EXPECT_FALSE(a.Intersects({10, 0, 20, 10}));
}

}  // namespace
}  // namespace toolkit
