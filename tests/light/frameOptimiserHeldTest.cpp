// A frame whose rules need more points than its budget, held to it: drawn
// with the budget's points at the smallest tolerance they meet, better than
// the frame as it came.
#include "light/frameOptimiser.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Lit points at random places (a fixed seed), one closed path of sharp
// corners, each a move across the field.
std::vector<IldaPoint> randomLitPoints(int count)
{
    std::mt19937 random(1);
    std::uniform_int_distribution<int> coordinate(-30000, 30000);
    std::vector<IldaPoint> points;
    for (int i = 0; i < count; ++i) {
        IldaPoint p;
        p.x = static_cast<std::int16_t>(coordinate(random));
        p.y = static_cast<std::int16_t>(coordinate(random));
        p.colour = Rgb{255, 255, 255};
        points.push_back(p);
    }
    return points;
}

// Disabled: such a frame is written as it came today, its corners cut as
// far as ever, though the budget leaves a hundred points for each corner
// (20 points at K 1,000 need some 5,000 to be drawn within 64 units, and
// the flicker budget is 2,000; 100 points need some 25,000, and are given
// 65,535). The held plan finds no fit and gives up.
TEST(FrameOptimiserHeld, DISABLED_ARoomyBudgetDrawsTheFrameBetterThanItCame)
{
    struct Case {
        int points;
        std::size_t maxPoints; // 0: the flicker budget
    };
    for (const Case c : {Case{20, 0}, Case{100, 0}, Case{300, 65535}}) {
        SCOPED_TRACE(std::to_string(c.points) + " points, budget " + std::to_string(c.maxPoints));
        OptimiserSettings s;
        s.scanner = 1000;
        s.maxPoints = c.maxPoints;
        const std::vector<IldaPoint> in = randomLitPoints(c.points);
        const OptimisedFrame out = optimiseFrame(in, s);
        EXPECT_TRUE(out.held);
        EXPECT_LE(out.points.size(), framePointBudget(s, in.size()));
        EXPECT_GT(out.points.size(), framePointBudget(s, in.size()) / 2);
        EXPECT_LT(measuresOf(out.points, s).cornerCut, measuresOf(in, s).cornerCut / 2);
    }
}

} // namespace
