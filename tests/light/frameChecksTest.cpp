// The optimiser's checks made where a frame changed, against the same checks
// made over the whole changed frame. The whole frame's checks are the model
// here on purpose: what is claimed is that a local check says what a whole
// one would, and the whole-frame model is itself held to the plain
// reference of the scanner in the model's and the optimiser's own tests.
#include "light/frameChecks.hpp"
#include "framePoints.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <utility>
#include <vector>

namespace {

const Rgb white{255, 255, 255};

// A frame as the optimiser makes one: slots, each a few points along a
// move and then its place held one or more times, lit or blanked.
struct SlotFrame {
    struct Slot {
        int x = 0;
        int y = 0;
        int steps = 1; // points along the move, the place's first one included
        std::size_t repeats = 0;
        bool lit = true;
    };
    std::vector<Slot> slots;

    std::vector<IldaPoint> points() const
    {
        std::vector<IldaPoint> out;
        for (std::size_t s = 0; s < slots.size(); ++s) {
            const Slot& from = slots[(s + slots.size() - 1) % slots.size()];
            const Slot& to = slots[s];
            for (int k = 1; k < to.steps; ++k) {
                out.push_back(point(from.x + (to.x - from.x) * k / to.steps,
                                    from.y + (to.y - from.y) * k / to.steps, white, to.lit));
            }
            for (std::size_t k = 0; k <= to.repeats; ++k) {
                out.push_back(point(to.x, to.y, white, to.lit));
            }
        }
        return out;
    }
    std::vector<std::size_t> slotStarts() const
    {
        std::vector<std::size_t> starts{0};
        for (const Slot& slot : slots) {
            starts.push_back(starts.back() + static_cast<std::size_t>(slot.steps - 1) + 1 +
                             slot.repeats);
        }
        return starts;
    }
};

SlotFrame randomFrame(std::mt19937& random, std::size_t slots, int spread)
{
    std::uniform_int_distribution<int> place(-spread, spread);
    std::uniform_int_distribution<int> steps(1, 6);
    std::uniform_int_distribution<std::size_t> repeats(0, 8);
    std::bernoulli_distribution dark(0.2);
    SlotFrame frame;
    for (std::size_t s = 0; s < slots; ++s) {
        frame.slots.push_back(
            {place(random), place(random), steps(random), repeats(random), !dark(random)});
    }
    return frame;
}

struct Rates {
    std::uint32_t scanRate;
    double scanner;
};

// Two measures are the same where both lie within the tolerance (there they
// are bounds, not distances), or where both lie beyond it a hair apart.
void expectSameMeasure(double local, double whole, double tolerance, const char* what,
                       std::size_t at)
{
    ASSERT_EQ(local > tolerance, whole > tolerance) << what << " at " << at;
    if (whole > tolerance && std::isfinite(whole)) {
        EXPECT_NEAR(local, whole, 1e-6 * std::max(1.0, whole)) << what << " at " << at;
    }
}

void expectSameChecks(HoldChecks& local, HoldChecks& whole)
{
    const double tolerance = whole.tolerance;
    ASSERT_EQ(local.points.size(), whole.points.size());
    for (std::size_t i = 0; i < whole.points.size(); ++i) {
        const BeamState& a = local.path.holdStarts[i];
        const BeamState& b = whole.path.holdStarts[i];
        ASSERT_NEAR(a.x, b.x, 1e-6) << "hold " << i;
        ASSERT_NEAR(a.y, b.y, 1e-6) << "hold " << i;
        ASSERT_NEAR(local.path.holdLengths[i], whole.path.holdLengths[i], 1e-6) << "hold " << i;
        ASSERT_EQ(local.jumpEnd[i], whole.jumpEnd[i]) << "hold " << i;
        // Light beyond the tolerance is a distance at a jump's end, where it
        // is a streak, and a bound past the tolerance elsewhere.
        if (whole.jumpEnd[i]) {
            expectSameMeasure(local.light[i], whole.light[i], tolerance, "streak", i);
        } else {
            ASSERT_EQ(local.light[i] > tolerance, whole.light[i] > tolerance) << "light at " << i;
        }
        ASSERT_EQ(std::isnan(local.brightness[i]), std::isnan(whole.brightness[i])) << i;
    }
    ASSERT_EQ(local.corners.size(), whole.corners.size());
    for (std::size_t k = 0; k < whole.corners.size(); ++k) {
        ASSERT_EQ(local.corners[k].point, whole.corners[k].point);
        expectSameMeasure(local.cornerCuts[k], whole.cornerCuts[k], tolerance, "corner cut",
                          whole.corners[k].point);
    }
    EXPECT_NEAR(checkedFainter(local), checkedFainter(whole), 1e-9 * checkedFainter(whole));
    // Every slot's place, reached over its repeats and a few holds after.
    const std::vector<std::size_t>& starts = whole.slotStarts;
    for (std::size_t s = 0; s + 1 < starts.size(); ++s) {
        const std::size_t last = starts[s + 1] - 1;
        expectSameMeasure(placeReach(local, last, 3), placeReach(whole, last, 3), tolerance,
                          "reach", last);
    }
}

HoldChecks checksOf(const SlotFrame& frame, Rates rates, double tolerance)
{
    return wholeChecks(frame.points(), frame.slotStarts(), rates.scanRate, rates.scanner, tolerance,
                       tolerance);
}

TEST(FrameChecks, aChangedKnobCheckedLocallyIsCheckedAsTheWholeFrameWouldBe)
{
    std::mt19937 random(29);
    // Extreme ratios of scan rate to scanner, and both near one.
    const std::vector<Rates> rates{
        {30000, 30000}, {200000, 30000}, {1000, 200000}, {200000, 200000}, {30000, 1000}};
    std::size_t local = 0;
    std::size_t tried = 0;
    for (const Rates rate : rates) {
        for (int trial = 0; trial < 12; ++trial) {
            SlotFrame frame = randomFrame(random, 40 + static_cast<std::size_t>(trial) * 5,
                                          trial % 2 == 0 ? 30000 : 3000);
            const double tolerance = trial % 3 == 0 ? 16 : 256;
            HoldChecks checks = checksOf(frame, rate, tolerance);
            // A few single changes in a row, each checked from the one before.
            for (int change = 0; change < 4; ++change) {
                std::uniform_int_distribution<std::size_t> slot(0, frame.slots.size() - 1);
                std::uniform_int_distribution<std::size_t> repeats(0, 12);
                SlotFrame::Slot& changed = frame.slots[slot(random)];
                const std::size_t was = changed.repeats;
                changed.repeats = repeats(random);
                if (changed.repeats == was) {
                    ++changed.repeats;
                }
                ++tried;
                std::optional<HoldChecks> next =
                    localChecks(checks, frame.points(), frame.slotStarts());
                if (!next) {
                    checks = checksOf(frame, rate, tolerance);
                    continue;
                }
                ++local;
                checks = std::move(*next);
                EXPECT_FALSE(checks.whole);
                HoldChecks whole = checksOf(frame, rate, tolerance);
                SCOPED_TRACE(testing::Message() << "R " << rate.scanRate << " K " << rate.scanner
                                                << " trial " << trial << " change " << change);
                expectSameChecks(checks, whole);
            }
        }
    }
    // Most changes reach a small part of a frame where the scanner settles
    // within a few holds.
    EXPECT_GT(local, tried / 2);
}

TEST(FrameChecks, aChangeIsWorkedOutOverTheHoldsItReachesAlone)
{
    std::mt19937 random(7);
    const SlotFrame frame = randomFrame(random, 200, 30000);
    HoldChecks checks = checksOf(frame, {30000, 30000}, 64);
    SlotFrame changed = frame;
    changed.slots[100].repeats += 3;
    std::optional<HoldChecks> local = localChecks(checks, changed.points(), changed.slotStarts());
    ASSERT_TRUE(local);
    checks = std::move(*local);
    // The slot's own holds and the scanner's settling after them: at K = R
    // the beam is within 1e-9 units a few tens of holds after a move of the
    // field.
    const std::vector<std::size_t> starts = changed.slotStarts();
    EXPECT_GE(checks.redoneHolds, starts[101] - starts[100]);
    EXPECT_LT(checks.redoneHolds, starts[101] - starts[100] + 80);
    for (std::size_t i = 0; i < checks.points.size(); ++i) {
        if (checks.redone[i]) {
            EXPECT_GE(i, starts[100]);
            EXPECT_LT(i, starts[101] + 80);
        }
    }
}

TEST(FrameChecks, aFrameNotMadeOfTheSameSlotsIsCheckedWhole)
{
    std::mt19937 random(3);
    const SlotFrame frame = randomFrame(random, 60, 30000);
    const Rates rates{30000, 30000};
    const HoldChecks checks = checksOf(frame, rates, 64);
    // A place moved, a colour changed, a slot more: none is a change of
    // repeats alone.
    SlotFrame moved = frame;
    moved.slots[10].x += 100;
    EXPECT_EQ(changedPointsFrom(checks, moved.points(), moved.slotStarts()), notLocal);
    EXPECT_FALSE(localChecks(checks, moved.points(), moved.slotStarts()));
    std::vector<IldaPoint> recoloured = frame.points();
    recoloured[5].colour = Rgb{255, 0, 0};
    EXPECT_FALSE(localChecks(checks, recoloured, frame.slotStarts()));
    SlotFrame longer = frame;
    longer.slots.push_back(longer.slots.front());
    EXPECT_FALSE(localChecks(checks, longer.points(), longer.slotStarts()));
    // The same frame again is its own checks, with nothing worked out.
    const std::optional<HoldChecks> same = localChecks(checks, frame.points(), frame.slotStarts());
    ASSERT_TRUE(same);
    EXPECT_TRUE(same->whole);
    EXPECT_EQ(same->redoneHolds, 0U);
}

TEST(FrameChecks, aChangeThatNeverSettlesWithinTheFrameIsCheckedWhole)
{
    // A scanner 200 times slower than the scan rate settles over thousands
    // of holds: a frame of a few hundred never lets a change die away.
    std::mt19937 random(11);
    SlotFrame frame = randomFrame(random, 80, 30000);
    const HoldChecks checks = checksOf(frame, {200000, 1000}, 64);
    frame.slots[40].repeats += 1;
    EXPECT_FALSE(localChecks(checks, frame.points(), frame.slotStarts()));
}

} // namespace
