// The optimiser's checks of a frame measure its brightness at the tolerance
// the frame written is measured at, however loose the tolerance of its light
// and its drawing while it is held to a budget; a check made where the frame
// changed does the same.
#include "framePoints.hpp"
#include "light/frameChecks.hpp"
#include "light/frameMeasures.hpp"
#include "light/scannerModel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

constexpr std::uint32_t scanRate = 30000;
constexpr double scanner = 30000;
constexpr double asked = 64;
constexpr double loose = 1000;

// Each hold's brightness as the measures give it at tolerance: NaN where the
// hold is not straight.
std::vector<double> straightAt(const std::vector<IldaPoint>& points, double tolerance)
{
    const ScannerPath path = scannerPathOf(points, scanRate, scanner);
    const FrameLines lines = linesOf(points);
    std::vector<double> brightness;
    for (std::size_t i = 0; i < points.size(); ++i) {
        brightness.push_back(straightBrightness(path, lines, i, tolerance));
    }
    return brightness;
}

void expectSame(const std::vector<double>& got, const std::vector<double>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::isnan(got[i]), std::isnan(want[i]));
        if (!std::isnan(want[i])) {
            EXPECT_NEAR(got[i], want[i], 1e-9 * want[i]);
        }
    }
}

// A square's three sides in steps of 800 units, one of them held as often
// as heldAt says, then a short line of one move, 1,414 units (longer than
// twice the tolerance asked, not than twice the loose one), and a long one
// back: each point a slot.
struct Frame {
    std::vector<IldaPoint> points;
    std::vector<std::size_t> slotStarts{0};
};
Frame squareAndShortLine(std::size_t heldAt)
{
    const Rgb white{255, 255, 255};
    Frame frame;
    const auto add = [&](int x, int y, std::size_t times) {
        for (std::size_t k = 0; k < times; ++k) {
            frame.points.push_back(point(x, y, white));
        }
        frame.slotStarts.push_back(frame.points.size());
    };
    for (int k = 0; k < 150; ++k) {
        const int side = k / 50;
        const int along = -20000 + 800 * (k % 50);
        const int x = side == 0 ? along : side == 1 ? 20000 : -along;
        const int y = side == 0 ? -20000 : side == 1 ? along : 20000;
        add(x, y, k == 75 ? heldAt : 1);
    }
    add(-19000, 19000, 1);
    return frame;
}

TEST(FrameChecksTolerance, StraightHoldsAreFoundAtTheToleranceAskedWhateverTheLights)
{
    const Frame frame = squareAndShortLine(1);
    const std::vector<double> atAsked = straightAt(frame.points, asked);
    const std::vector<double> atLoose = straightAt(frame.points, loose);
    // The short line's hold is straight at the tolerance asked alone.
    const std::size_t shortLine = frame.points.size() - 1;
    ASSERT_FALSE(std::isnan(atAsked[shortLine]));
    ASSERT_TRUE(std::isnan(atLoose[shortLine]));
    const HoldChecks checks =
        wholeChecks(frame.points, frame.slotStarts, scanRate, scanner, loose, loose, asked);
    expectSame(checks.brightness, atAsked);
    // A place on a side held once more, checked where it changed.
    const Frame held = squareAndShortLine(2);
    const std::optional<HoldChecks> local = localChecks(checks, held.points, held.slotStarts);
    ASSERT_TRUE(local.has_value());
    EXPECT_FALSE(local->whole);
    expectSame(local->brightness, straightAt(held.points, asked));
}

} // namespace
