#include "toolkit/window_placement.h"

#include <gtest/gtest.h>

namespace {

using toolkit::CenteredRect;
using toolkit::Rect;

// Each expected rectangle keeps the window's size, goes over the owner's centre (or the work
// area's when there is no owner) using integer halves, and is then pushed back inside the work
// area; a window larger than the area starts at its left edge.
TEST(CenteredRect, CentresOverTheOwnerAndStaysInTheWorkArea) {
    const Rect work{0, 0, 1920, 1040};
    struct Case {
        const char* what;
        Rect window;
        std::optional<Rect> owner;
        // Worked examples: an owner at 660,320 sized 600x400 has its centre at 960,520, less
        // 180,90 gives 780,430; with odd sizes, 100 + 601/2 - 361/2 = 100 + 300 - 180 = 220; an
        // owner at -500 would put the window at -380, so it starts at 0 instead.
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
    // For the owner at 1700,900 the window would end at 2180,1190, so it is moved back to end at
    // 1920,1040, starting at 1560,860.
    for (const auto& c : cases) EXPECT_EQ(CenteredRect(c.window, work, c.owner), c.expected) << c.what;

    // A work area that does not start at the origin (a second monitor, a top panel).
    const Rect second{1920, 30, 3840, 1080};
    // Rect here is left, top, right, bottom, so the area is 1920x1050 starting at 1920,30: 1920 +
    // 960 - 300 = 2580 and 30 + 525 - 200 = 355.
    EXPECT_EQ(CenteredRect(Rect::FromXYWH(0, 0, 600, 400), second, std::nullopt), Rect::FromXYWH(2580, 355, 600, 400));
    // The owner's centre 1950,50 would put the window at 1770,-40, which is outside this area, so
    // it is clamped to the area's top-left corner.
    EXPECT_EQ(CenteredRect(Rect::FromXYWH(0, 0, 360, 180), second, Rect::FromXYWH(1800, 0, 300, 100)),
              Rect::FromXYWH(1920, 30, 360, 180));
}

}  // namespace
