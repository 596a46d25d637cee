// The optimiser's checks made where a frame changed, against the same checks
// made over the whole changed frame. The whole frame's checks are the model
// here on purpose: what is claimed is that a local check says what a whole
// one would, and the whole-frame model is itself held to the plain
// reference of the scanner in the model's and the optimiser's own tests.
#include "light/frameChecks.hpp"
#include "framePoints.hpp"
#include "light/frameLight.hpp"
#include "light/frameOptimiser.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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
// move and then its place held one or more times, lit or blanked; or, with
// no steps, the place before held a number of times, none included (as a
// path's start is).
struct SlotFrame {
    struct Slot {
        int x = 0;
        int y = 0;
        int steps = 1; // points along the move, its place included; 0: a hold alone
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
            if (to.steps == 0) {
                out.insert(out.end(), to.repeats, point(from.x, from.y, white, to.lit));
                continue;
            }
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
            starts.push_back(starts.back() + static_cast<std::size_t>(slot.steps) + slot.repeats);
        }
        return starts;
    }
};

// Slots at random places, some of them holds of the place before, some
// going on along the move before (so that a place held longer splits a
// straight line in two).
SlotFrame randomFrame(std::mt19937& random, std::size_t slots, int spread)
{
    std::uniform_int_distribution<int> place(-spread, spread);
    std::uniform_int_distribution<int> steps(0, 6);
    std::uniform_int_distribution<std::size_t> repeats(0, 8);
    std::bernoulli_distribution dark(0.2);
    std::bernoulli_distribution straightOn(0.3);
    std::uniform_real_distribution<double> along(0.3, 1.0);
    SlotFrame frame;
    for (std::size_t s = 0; s < slots; ++s) {
        SlotFrame::Slot slot{place(random), place(random), steps(random), repeats(random),
                             !dark(random)};
        if (s >= 2 && straightOn(random)) {
            const SlotFrame::Slot& a = frame.slots[s - 2];
            const SlotFrame::Slot& b = frame.slots[s - 1];
            const double t = along(random);
            slot.x =
                std::clamp(static_cast<int>(std::lround(b.x + t * (b.x - a.x))), -32000, 32000);
            slot.y =
                std::clamp(static_cast<int>(std::lround(b.y + t * (b.y - a.y))), -32000, 32000);
        }
        if (s == 0 && slot.steps == 0) {
            slot.steps = 1;
        }
        frame.slots.push_back(slot);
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
        // What a local check keeps of a hold is what the measure says of the
        // frame as it is now, on the same path and picture.
        if (givesLight(local.points[i]) && !local.jumpEnd[i]) {
            ASSERT_EQ(local.light[i], farthestWithin(local.points, local.path, i, *local.picture,
                                                     tolerance, tolerance))
                << "light kept at " << i;
        }
        if (!std::isnan(local.brightness[i])) {
            ASSERT_EQ(local.brightness[i],
                      straightBrightness(local.path, local.lines, i, tolerance))
                << "brightness kept at " << i;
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
                       tolerance, tolerance);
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

// The local checks of a frame changed from before, against the whole
// frame's.
void expectChangeCheckedAsWhole(const SlotFrame& before, const SlotFrame& after, Rates rates,
                                double tolerance)
{
    const HoldChecks checks = checksOf(before, rates, tolerance);
    std::optional<HoldChecks> local = localChecks(checks, after.points(), after.slotStarts());
    ASSERT_TRUE(local);
    HoldChecks whole = checksOf(after, rates, tolerance);
    expectSameChecks(*local, whole);
}

TEST(FrameChecks, aPlaceHeldLongerInOneSlotAndNoLongerInTheNextIsCheckedAsTheWholeFrame)
{
    // The beam reaches the next slot as it did before: the slot after,
    // held no more, starts from where the beam now is, not from where it
    // was before those holds.
    std::mt19937 random(13);
    SlotFrame before = randomFrame(random, 60, 30000);
    before.slots[30] = {5000, -7000, 4, 2, true};
    before.slots[31] = {0, 0, 0, 5, true};
    SlotFrame after = before;
    after.slots[30].repeats = 7;
    after.slots[31].repeats = 0;
    expectChangeCheckedAsWhole(before, after, {30000, 30000}, 64);
}

TEST(FrameChecks, aPlaceHeldOnAStraightLineSplitsItForTheBrightness)
{
    // Fine steps along a line and a fast scanner: the holds beside the place
    // now held lie within the tolerance of the line's new end, past the
    // few holds whose beam the change reaches.
    SlotFrame before;
    before.slots = {{-3000, 2000, 1, 0, true},
                    {-3000, 0, 10, 0, true},
                    {0, 0, 150, 0, true},
                    {3000, 0, 150, 0, true},
                    {0, 3000, 10, 0, true}};
    SlotFrame after = before;
    after.slots[2].repeats = 3;
    expectChangeCheckedAsWhole(before, after, {30000, 200000}, 256);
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
    // A slot longer by a place it goes on to, not the one it holds.
    std::vector<IldaPoint> goneOn = frame.points();
    std::vector<std::size_t> goneOnStarts = frame.slotStarts();
    IldaPoint elsewhere = goneOn[goneOnStarts[20] - 1];
    elsewhere.x = static_cast<std::int16_t>(elsewhere.x / 2 + 7);
    goneOn.insert(goneOn.begin() + static_cast<std::ptrdiff_t>(goneOnStarts[20]), elsewhere);
    for (std::size_t s = 20; s < goneOnStarts.size(); ++s) {
        ++goneOnStarts[s];
    }
    EXPECT_FALSE(localChecks(checks, goneOn, goneOnStarts));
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

TEST(FrameChecks, theFrameFoundIsJudgedWholeAsItsLocalChecksJudgedIt)
{
    // Paths of a few corners at random places, at extreme ratios of R to K:
    // the frame each search finds, judged whole, meets the rules as the
    // search's own local checks said, so none is searched again.
    std::mt19937 random(5);
    std::uniform_int_distribution<int> place(-30000, 30000);
    std::uniform_int_distribution<int> corners(2, 12);
    const std::vector<Rates> rates{{30000, 30000}, {200000, 30000}, {30000, 200000}, {1000, 1000}};
    for (const Rates rate : rates) {
        for (int trial = 0; trial < 6; ++trial) {
            std::vector<IldaPoint> points;
            for (int path = 0; path < 1 + trial % 3; ++path) {
                points.push_back(point(place(random), place(random), white, false));
                for (int k = corners(random); k > 0; --k) {
                    points.push_back(point(place(random), place(random), white));
                }
            }
            OptimiserSettings settings;
            settings.scanRate = rate.scanRate;
            settings.scanner = static_cast<std::uint32_t>(rate.scanner);
            settings.tolerance = trial % 2 == 0 ? 64 : 256;
            const OptimisedFrame out = optimiseFrame(points, settings);
            EXPECT_FALSE(out.checkedWhole)
                << "R " << rate.scanRate << " K " << rate.scanner << " trial " << trial;
        }
    }
}

} // namespace
