// A frame whose rules need more points than its budget, held to it: drawn
// with the budget's points at the smallest tolerance they meet, and never
// worse than the frame as it came, against the plain model too.
#include "light/frameOptimiser.hpp"

#include "scannerReference.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <optional>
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

// The plain model's measures of a frame: its worst corner cut, its farthest
// light from the picture, its streaks and its brightness ratio.
FrameMeasures referenceMeasures(const std::vector<IldaPoint>& points, const OptimiserSettings& s)
{
    const reference::Path path = reference::steadyPath(points, s.scanRate, s.scanner, 24);
    FrameMeasures m;
    for (const std::size_t corner : reference::corners(points)) {
        m.cornerCut = std::max(m.cornerCut, reference::cornerDistance(points, path, corner));
    }
    for (const std::size_t end : reference::jumpEnds(points)) {
        m.streak = std::max(m.streak, reference::jumpDistance(points, path, end));
    }
    m.farLight = reference::farLight(points, path, s.tolerance).distance;
    const std::optional<reference::Faint> faint =
        reference::fainter(points, path, s.scanRate, s.tolerance);
    m.fainter = faint ? faint->fainter : 0;
    return m;
}

void expectNoWorse(const FrameMeasures& after, const FrameMeasures& before, double tolerance)
{
    EXPECT_LE(after.cornerCut, std::max(tolerance, 1.02 * before.cornerCut + 1));
    EXPECT_LE(after.farLight, std::max(tolerance, 1.02 * before.farLight + 1));
    EXPECT_LE(after.streak, std::max(tolerance, 1.02 * before.streak + 1));
    EXPECT_LE(after.fainter, std::max(evenBrightnessRatio, before.fainter) + 0.05);
}

// Frames drawn a hold a move, whose budgets leave several points for each
// corner, but fewer than their rules need: 20 and 100 points at random
// places at K 1,000 need some 5,000 and 25,000 points to be drawn within 64
// units and are given the flicker budget of 2,000; 300 are given 65,535;
// the star at a tolerance of 1 needs 3,631 and is given 2,000. Drawn with
// every move at one step and the rest of the budget at the corners, their
// corners are mended many times over, their light comes nearer the picture,
// and their brightness is no more uneven than it came. The 100 points at K
// 1,000 have 20 holds a move, about one of the mirrors' time constants: every
// plan within the budget puts light farther from the picture than the frame
// as it came, which barely moves the beam, and it is kept as it came. The
// 300 points have room for light within the tolerance, but not for even
// brightness as well: the brightness is given up first.
TEST(FrameOptimiserHeld, ARoomyBudgetDrawsTheFrameBetterThanItCame)
{
    struct Case {
        int points;            // at random places; 0: the star
        std::size_t maxPoints; // 0: the flicker budget
        std::uint32_t scanner;
        std::uint32_t tolerance;
        bool mended;
        bool plainModel; // measured by the plain model too (it is slow on large frames)
        // The budget has room for light within the tolerance, not for even
        // brightness too: light off the picture is given up last.
        bool lightWithin = false;
    };
    std::vector<Case> cases = {
        Case{20, 0, 1000, 64, true, true}, Case{100, 0, 1000, 64, false, true},
        Case{300, 65535, 1000, 64, true, false, true}, Case{0, 0, 30000, 1, true, true}};
    if (std::getenv("POINTS2ILDA_UNDER_VALGRIND") != nullptr) {
        cases = {Case{20, 0, 1000, 64, true, false}};
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.points) + " points, budget " + std::to_string(c.maxPoints) +
                     ", K " + std::to_string(c.scanner) + ", T " + std::to_string(c.tolerance));
        OptimiserSettings s;
        s.scanner = c.scanner;
        s.tolerance = c.tolerance;
        s.maxPoints = c.maxPoints;
        const std::vector<IldaPoint> in = c.points == 0 ? star() : randomLitPoints(c.points);
        const OptimisedFrame out = optimiseFrame(in, s);
        const std::size_t budget = framePointBudget(s, in.size());
        EXPECT_LE(out.points.size(), budget);
        const FrameMeasures before = measuresOf(in, s);
        const FrameMeasures after = measuresOf(out.points, s);
        EXPECT_GT(before.fainter, 0);
        expectNoWorse(after, before, c.tolerance);
        const FrameMeasures plainBefore = c.plainModel ? referenceMeasures(in, s) : before;
        const FrameMeasures plainAfter = c.plainModel ? referenceMeasures(out.points, s) : after;
        expectNoWorse(plainAfter, plainBefore, c.tolerance);
        if (!c.mended) {
            EXPECT_EQ(out.points, in);
            EXPECT_TRUE(out.unmet);
            continue;
        }
        EXPECT_TRUE(out.held);
        EXPECT_GT(out.points.size(), budget * 9 / 10);
        EXPECT_LT(after.cornerCut, before.cornerCut / 10);
        EXPECT_LT(after.farLight, before.farLight);
        EXPECT_EQ(out.unmet, after.fainter > evenBrightnessRatio);
        if (c.lightWithin) {
            EXPECT_LE(after.farLight, c.tolerance + 1);
            EXPECT_TRUE(out.unmet) << "its brightness as uneven as it came, or nearly";
        }
        EXPECT_GE(out.reachedTolerance,
                  std::max({after.cornerCut, after.farLight, after.streak}) - 1);
        EXPECT_LT(plainAfter.cornerCut, plainBefore.cornerCut / 10);
        EXPECT_GE(out.reachedTolerance,
                  std::max({plainAfter.cornerCut, plainAfter.farLight, plainAfter.streak}) - 1);
        // Run again, it adds next to nothing.
        const OptimisedFrame again = optimiseFrame(out.points, s);
        EXPECT_LT(again.points.size(), out.points.size() * 101 / 100 + 1);
    }
}

} // namespace
