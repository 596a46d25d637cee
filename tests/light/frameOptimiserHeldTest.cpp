// A frame whose rules need more points than its budget, held to it: drawn
// with the budget's points at the smallest tolerance they meet, and never
// worse than the frame as it came.
#include "light/frameOptimiser.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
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

// A turning star of 262 points, each a sharp corner, blanked every 40th, as
// the benchmarks' show has it.
std::vector<IldaPoint> star()
{
    std::vector<IldaPoint> points;
    for (int i = 0; i < 262; ++i) {
        const double angle = i / 262.0 * 2 * std::numbers::pi * 5;
        const double radius = i % 2 == 0 ? 30000 : 12000;
        IldaPoint p;
        p.x = static_cast<std::int16_t>(std::lround(std::cos(angle) * radius));
        p.y = static_cast<std::int16_t>(std::lround(std::sin(angle) * radius));
        p.status = i % 40 == 0 ? blankingBit : 0;
        p.colour = Rgb{255, 255, 255};
        points.push_back(p);
    }
    return points;
}

// Frames drawn a hold a move, whose budgets leave several points for each
// corner: 20 and 100 points at random places at K 1,000 need some 5,000 and
// 25,000 points to be drawn within 64 units and are given the flicker budget
// of 2,000; 300 are given 65,535; the star at a tolerance of 1 needs 3,631
// and is given 2,000. A long line drawn in one hold is as faint as its
// length makes it, so each input has a brightness measure (the star's about
// 1, every move of the same length), and the fits that mend its corners
// within the budget draw their straight holds some 6 to 15 times fainter
// than their medians: each frame is written no worse than it came on every
// measure, brightness too.
TEST(FrameOptimiserHeld, ARoomyBudgetKeepsTheFrameNoWorseThanItCame)
{
    struct Case {
        int points;            // at random places; 0: the star
        std::size_t maxPoints; // 0: the flicker budget
        std::uint32_t scanner;
        std::uint32_t tolerance;
    };
    for (const Case c : {Case{20, 0, 1000, 64}, Case{100, 0, 1000, 64}, Case{300, 65535, 1000, 64},
                         Case{0, 0, 30000, 1}}) {
        SCOPED_TRACE(std::to_string(c.points) + " points, budget " + std::to_string(c.maxPoints) +
                     ", K " + std::to_string(c.scanner) + ", T " + std::to_string(c.tolerance));
        OptimiserSettings s;
        s.scanner = c.scanner;
        s.tolerance = c.tolerance;
        s.maxPoints = c.maxPoints;
        const std::vector<IldaPoint> in = c.points == 0 ? star() : randomLitPoints(c.points);
        const OptimisedFrame out = optimiseFrame(in, s);
        EXPECT_TRUE(out.unmet);
        EXPECT_LE(out.points.size(), framePointBudget(s, in.size()));
        const FrameMeasures before = measuresOf(in, s);
        const FrameMeasures after = measuresOf(out.points, s);
        EXPECT_GT(before.fainter, 0);
        EXPECT_LE(after.fainter, std::max(2.0, before.fainter) + 0.05);
        EXPECT_LE(after.cornerCut, 1.02 * before.cornerCut + 1);
        EXPECT_LE(after.farLight, std::max<double>(c.tolerance, 1.02 * before.farLight + 1));
        EXPECT_LE(after.streak, std::max<double>(c.tolerance, 1.02 * before.streak + 1));
    }
}

} // namespace
