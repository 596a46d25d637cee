// Frames whose budget leaves the optimiser no room: written from the model's
// first numbers rather than fitted, and still no worse than they came on
// any measure; and the measures the optimiser reports of a frame are those
// a caller works out of it.
#include "light/frameOptimiser.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

IldaPoint placed(int x, int y, bool lit)
{
    IldaPoint point;
    point.x = static_cast<std::int16_t>(x);
    point.y = static_cast<std::int16_t>(y);
    point.status = lit ? 0 : blankingBit;
    point.index = 1;
    point.colour = Rgb{255, 255, 255};
    return point;
}

// Points at random places, blanked and lit by turns: every lit point needs
// a jump held still before it, and the frame has no point to spare for it.
std::vector<IldaPoint> alternating(int count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> coordinate(-30000, 30000);
    std::vector<IldaPoint> points;
    for (int i = 0; i < count; ++i) {
        const int x = coordinate(random);
        points.push_back(placed(x, coordinate(random), i % 2 == 1));
    }
    return points;
}

// Short strokes in rows, a blanked start and a lit end each, as dense text.
std::vector<IldaPoint> strokes(int count)
{
    std::vector<IldaPoint> points;
    for (int s = 0; s < count; ++s) {
        const int x = -30000 + 600 * (s % 100);
        const int y = -30000 + 600 * (s / 100);
        points.push_back(placed(x, y, false));
        points.push_back(placed(x + 150, y + 90, true));
    }
    return points;
}

void expectSameMeasures(const FrameMeasures& a, const FrameMeasures& b)
{
    EXPECT_EQ(a.points, b.points);
    EXPECT_EQ(a.cornerCut, b.cornerCut);
    EXPECT_EQ(a.streak, b.streak);
    EXPECT_EQ(a.farLight, b.farLight);
    EXPECT_EQ(a.fainter, b.fainter);
    EXPECT_EQ(a.blankedTravel, b.blankedTravel);
}

// Beyond the asked tolerance, no measure of what is written is worse than
// the frame's own; a frame still beyond it says so.
void expectWarnedAndNoWorse(const std::vector<IldaPoint>& in, const OptimisedFrame& out,
                            const OptimiserSettings& settings)
{
    const FrameMeasures came = measuresOf(in, settings);
    const FrameMeasures went = measuresOf(out.points, settings);
    const double asked = settings.tolerance;
    // Only a frame written as it came, and said to be, may keep more points.
    if (out.points != in) {
        EXPECT_LE(out.points.size(), framePointBudget(settings, in.size()));
    } else {
        EXPECT_TRUE(out.unmet);
    }
    EXPECT_LE(went.cornerCut, std::max(1.02 * came.cornerCut + 1, asked));
    EXPECT_LE(went.farLight, std::max(1.02 * came.farLight + 1, asked));
    EXPECT_LE(went.streak, std::max(1.02 * came.streak + 1, asked));
    const double worst = std::max({went.cornerCut, went.farLight, went.streak});
    if (worst > asked) {
        EXPECT_TRUE(out.held || out.unmet);
        EXPECT_GE(out.reachedTolerance, std::min(worst, 65535.0) - 1);
    }
    ASSERT_TRUE(out.before.has_value());
    expectSameMeasures(*out.before, came);
    ASSERT_TRUE(out.after.has_value());
    expectSameMeasures(*out.after, went);
}

TEST(FrameOptimiserBudget, AFrameWithNoPointToSpareIsWrittenWarnedAndNoWorse)
{
    OptimiserSettings settings;
    settings.tolerance = 64;
    settings.measured = true;
    for (const unsigned seed : {1U, 2U}) {
        const std::vector<IldaPoint> in = alternating(2000 + 200 * static_cast<int>(seed), seed);
        ASSERT_EQ(framePointBudget(settings, in.size()), in.size());
        expectWarnedAndNoWorse(in, optimiseFrame(in, settings), settings);
    }
    const std::vector<IldaPoint> text = strokes(1200);
    expectWarnedAndNoWorse(text, optimiseFrame(text, settings), settings);
    // Held to fewer points than the frame has, none of it can be kept still.
    settings.maxPoints = 1100;
    const std::vector<IldaPoint> few = alternating(1200, 3);
    const OptimisedFrame held = optimiseFrame(few, settings);
    expectWarnedAndNoWorse(few, held, settings);
}

// Asked for them, the optimiser gives back the measures of the frame as it
// came and as written, the same as a caller would work out; not asked, it
// works out none of the frame written that it did not need.
TEST(FrameOptimiserBudget, TheMeasuresGivenBackAreThoseOfTheFrames)
{
    OptimiserSettings settings;
    std::vector<IldaPoint> square;
    for (const auto& [x, y] :
         {std::pair{-9000, -9000}, {9000, -9000}, {9000, 9000}, {-9000, 9000}}) {
        square.push_back(placed(x, y, true));
    }
    const OptimisedFrame plain = optimiseFrame(square, settings);
    EXPECT_FALSE(plain.held);
    EXPECT_FALSE(plain.after.has_value());
    settings.measured = true;
    for (const std::uint32_t tolerance : {4U, 64U, 256U}) {
        settings.tolerance = tolerance;
        const OptimisedFrame out = optimiseFrame(square, settings);
        EXPECT_GT(out.points.size(), square.size());
        ASSERT_TRUE(out.before.has_value());
        expectSameMeasures(*out.before, measuresOf(square, settings));
        ASSERT_TRUE(out.after.has_value());
        expectSameMeasures(*out.after, measuresOf(out.points, settings));
    }
}

} // namespace

namespace {

// The holds a still beam takes to settle, by the plain search: the step
// response looked at every 0.05 of scaled time until it is within.
std::size_t plainSettlingHolds(double length, double within, double omegaHold)
{
    if (length <= within) {
        return 0;
    }
    double s = 0;
    while ((1 + s) * std::exp(-s) > within / length) {
        s += 0.05;
    }
    return std::min<std::size_t>(static_cast<std::size_t>(std::ceil(s / omegaHold)),
                                 mostFramePoints);
}

TEST(FrameOptimiserBudget, TheSettlingHoldsAreThePlainSearchs)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> logLength(0, std::log(92682.0));
    std::uniform_real_distribution<double> logWithin(std::log(0.05), std::log(40000.0));
    std::uniform_real_distribution<double> logOmega(std::log(0.0078), std::log(315.0));
    for (int k = 0; k < 20000; ++k) {
        const double length = std::exp(logLength(random));
        const double within = std::exp(logWithin(random));
        const double omegaHold = std::exp(logOmega(random));
        ASSERT_EQ(settlingHolds(length, within, omegaHold),
                  plainSettlingHolds(length, within, omegaHold))
            << length << " " << within << " " << omegaHold;
    }
    EXPECT_EQ(settlingHolds(100, 100, 1), 0U);
    EXPECT_GT(settlingHolds(60000, 1, 1.0 / 64), 50 * settlingHolds(60000, 1, 1));
}

} // namespace
