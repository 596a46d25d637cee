// The scanner model against the mirrors' equation, solved here two plain
// ways: the closed form of a step from rest, and a fine fourth-order
// Runge-Kutta integration of x'' = w^2 (u - x) - 2 w x' for anything else.
#include "light/scannerModel.hpp"
#include "framePoints.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

const Rgb white{255, 255, 255};

double omegaFor(double scannerRate)
{
    return std::numbers::pi * scannerRate / 2;
}

// One axis of the equation, integrated in small steps of time.
struct AxisReference {
    double position = 0;
    double speed = 0;

    void run(double held, double omega, double seconds, int steps = 2000)
    {
        const double h = seconds / steps;
        const auto accel = [&](double x, double v) {
            return omega * omega * (held - x) - 2 * omega * v;
        };
        for (int i = 0; i < steps; ++i) {
            const double k1x = speed;
            const double k1v = accel(position, speed);
            const double k2x = speed + h / 2 * k1v;
            const double k2v = accel(position + h / 2 * k1x, speed + h / 2 * k1v);
            const double k3x = speed + h / 2 * k2v;
            const double k3v = accel(position + h / 2 * k2x, speed + h / 2 * k2v);
            const double k4x = speed + h * k3v;
            const double k4v = accel(position + h * k3x, speed + h * k3v);
            position += h / 6 * (k1x + 2 * k2x + 2 * k3x + k4x);
            speed += h / 6 * (k1v + 2 * k2v + 2 * k3v + k4v);
        }
    }
};

struct BeamReference {
    AxisReference x;
    AxisReference y;
    void run(const IldaPoint& held, double omega, double seconds)
    {
        x.run(held.x, omega, seconds);
        y.run(held.y, omega, seconds);
    }
};

IldaPoint at(int x, int y, bool lit = true)
{
    return point(x, y, white, lit);
}

std::vector<IldaPoint> square(int half)
{
    return {at(-half, -half), at(half, -half), at(half, half), at(-half, half)};
}

std::vector<IldaPoint> star()
{
    std::vector<IldaPoint> points;
    for (int i = 0; i < 5; ++i) {
        const double angle = 2 * std::numbers::pi * (2 * i) / 5;
        points.push_back(at(static_cast<int>(std::lround(20000 * std::sin(angle))),
                            static_cast<int>(std::lround(20000 * std::cos(angle)))));
    }
    return points;
}

TEST(ScannerModel, AStepFromRestFollowsTheClosedForm)
{
    // At R = K a small step is 46 % done after one point, 82 % after two, 95 % after three.
    const double omega = omegaFor(30000);
    const double expectedDone[] = {0.465, 0.821, 0.949};
    for (int points = 1; points <= 3; ++points) {
        const double t = points / 30000.0;
        const BeamState state = beamAfter({}, {1000, -2000}, omega, t);
        const double done = 1 - (1 + omega * t) * std::exp(-omega * t);
        EXPECT_NEAR(state.x, 1000 * done, 1e-9) << points;
        EXPECT_NEAR(state.y, -2000 * done, 1e-9) << points;
        EXPECT_NEAR(state.speedX, 1000 * omega * omega * t * std::exp(-omega * t), 1e-6) << points;
        EXPECT_NEAR(done, expectedDone[points - 1], 0.001) << points;
    }
}

TEST(ScannerModel, MovingStartsAndTurnsFollowTheEquation)
{
    struct Case {
        std::string name;
        BeamState start;
        std::vector<IldaPoint> held; // one hold each, at R
        double scanRate;
        double scanner;
    };
    const std::vector<Case> cases = {
        {"a ramp: the beam already moving, held where it is",
         {0, 0, 3e8, -1e8},
         {at(0, 0)},
         30000,
         30000},
        {"a ramp along a line of points",
         {0, 0, 0, 0},
         {at(1000, 0), at(2000, 0), at(3000, 0), at(4000, 0), at(5000, 0)},
         30000,
         20000},
        {"a corner",
         {0, 0, 0, 0},
         {at(8000, 0), at(8000, 0), at(8000, 8000), at(8000, 8000)},
         30000,
         30000},
        {"a slow scanner", {100, 100, 0, 5e6}, {at(-30000, 30000), at(30000, -30000)}, 20000, 1000},
        {"a fast scanner", {0, 0, 0, 0}, {at(32767, -32768), at(-32768, 32767)}, 1000, 200000},
    };
    for (const Case& c : cases) {
        const double omega = omegaFor(c.scanner);
        BeamState state = c.start;
        BeamReference reference;
        reference.x = {c.start.x, c.start.speedX};
        reference.y = {c.start.y, c.start.speedY};
        for (const IldaPoint& held : c.held) {
            // Halfway and at the end of each hold.
            for (const double part : {0.5, 1.0}) {
                const BeamState mid =
                    beamAfter(state, {1.0 * held.x, 1.0 * held.y}, omega, part / c.scanRate);
                BeamReference check = reference;
                check.run(held, omega, part / c.scanRate);
                EXPECT_NEAR(mid.x, check.x.position, 1e-3) << c.name;
                EXPECT_NEAR(mid.y, check.y.position, 1e-3) << c.name;
                EXPECT_NEAR(mid.speedX, check.x.speed, 1e-3 * omega) << c.name;
                EXPECT_NEAR(mid.speedY, check.y.speed, 1e-3 * omega) << c.name;
            }
            state = beamAfter(state, {1.0 * held.x, 1.0 * held.y}, omega, 1 / c.scanRate);
            reference.run(held, omega, 1 / c.scanRate);
        }
    }
}

struct FrameCase {
    std::string name;
    std::vector<IldaPoint> points;
};

std::vector<FrameCase> frames()
{
    std::vector<IldaPoint> jump = {at(-20000, 0, false),   at(-20000, 0),   at(-10000, 0),
                                   at(20000, 5000, false), at(20000, 5000), at(20000, 15000)};
    std::vector<IldaPoint> many;
    for (int i = 0; i < 300; ++i) {
        many.push_back(at(static_cast<int>(20000 * std::cos(i * 0.3)),
                          static_cast<int>(20000 * std::sin(i * 0.7)), i % 7 != 0));
    }
    return {{"one point", {at(1234, -5678)}}, {"two points", {at(-30000, 0), at(30000, 0)}},
            {"a square", square(10000)},      {"a star", star()},
            {"a jump into a path", jump},     {"300 points", many}};
}

TEST(ScannerModel, TheSteadyStateRepeatsItselfAndIsWhereRepeatedScansSettle)
{
    const double rates[][2] = {
        {30000, 30000}, {30000, 12000}, {12000, 60000}, {200000, 1000}, {1000, 200000}};
    for (const FrameCase& frame : frames()) {
        for (const auto& rate : rates) {
            const std::string label =
                frame.name + " at R " + std::to_string(rate[0]) + " K " + std::to_string(rate[1]);
            const auto scanRate = static_cast<std::uint32_t>(rate[0]);
            const ScannerPath path = scannerPathOf(frame.points, scanRate, rate[1]);
            ASSERT_EQ(path.holdStarts.size(), frame.points.size()) << label;
            const double omega = omegaFor(rate[1]);
            // Each hold ends where the next begins, and the last where the first does.
            for (std::size_t i = 0; i < frame.points.size(); ++i) {
                const IldaPoint& p = frame.points[i];
                const BeamState end =
                    beamAfter(path.holdStarts[i], {1.0 * p.x, 1.0 * p.y}, omega, 1 / rate[0]);
                const BeamState& next = path.holdStarts[(i + 1) % frame.points.size()];
                EXPECT_NEAR(end.x, next.x, 1e-6) << label << " hold " << i;
                EXPECT_NEAR(end.y, next.y, 1e-6) << label << " hold " << i;
                EXPECT_NEAR(end.speedX, next.speedX, 1e-6 * omega) << label << " hold " << i;
            }
            // Scanning again and again from rest comes to the same state, with
            // the reference integrator, where the scans settle quickly enough.
            const double scan = omega * static_cast<double>(frame.points.size()) / rate[0];
            if (scan < 1 || frame.points.size() > 10) {
                continue;
            }
            BeamReference reference;
            for (int scans = 0; scans < 60; ++scans) {
                for (const IldaPoint& p : frame.points) {
                    reference.run(p, omega, 1 / rate[0]);
                }
            }
            EXPECT_NEAR(reference.x.position, path.holdStarts[0].x, 1e-3) << label;
            EXPECT_NEAR(reference.y.position, path.holdStarts[0].y, 1e-3) << label;
        }
    }
}

// The distance from a place to the move from a to b.
double distanceToMove(BeamPlace p, const IldaPoint& a, const IldaPoint& b)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    const double t =
        length2 == 0 ? 0 : std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0);
    return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

TEST(ScannerModel, AVeryFastScannerDrawsTheIdealPath)
{
    for (const FrameCase& frame : frames()) {
        const ScannerPath path = scannerPathOf(frame.points, 30000, 1e9);
        std::vector<BeamPlace> samples;
        const std::size_t count = frame.points.size();
        for (std::size_t i = 0; i < count; ++i) {
            const IldaPoint& from = frame.points[(i + count - 1) % count];
            const IldaPoint& to = frame.points[i];
            holdSamples(path, i, samples);
            ASSERT_GE(samples.size(), 2U);
            for (const BeamPlace& sample : samples) {
                EXPECT_LT(distanceToMove(sample, from, to), 1.0) << frame.name << " hold " << i;
            }
            EXPECT_NEAR(samples.front().x, from.x, 1.0) << frame.name << " hold " << i;
            EXPECT_NEAR(samples.back().x, to.x, 1.0) << frame.name << " hold " << i;
            EXPECT_NEAR(samples.back().y, to.y, 1.0) << frame.name << " hold " << i;
            EXPECT_NEAR(path.holdLengths[i], std::hypot(to.x - from.x, to.y - from.y), 1.0)
                << frame.name << " hold " << i;
        }
    }
}

TEST(ScannerModel, SamplesFollowTheCurveAndBrightnessIsLightOverLength)
{
    const std::vector<IldaPoint> points = square(10000);
    const ScannerPath path = scannerPathOf(points, 30000, 30000);
    std::vector<BeamPlace> samples;
    for (std::size_t i = 0; i < points.size(); ++i) {
        holdSamples(path, i, samples);
        EXPECT_NEAR(samples.front().x, path.holdStarts[i].x, 1e-9);
        EXPECT_NEAR(samples.back().y, holdEnd(path, i).y, 1e-9);
        // The chords are as long as the curve, to a thousandth, checked by
        // summing the closed form in 4,000 steps.
        double fine = 0;
        BeamState state = path.holdStarts[i];
        for (int k = 1; k <= 4000; ++k) {
            const BeamState next =
                beamAfter(path.holdStarts[i], {1.0 * points[i].x, 1.0 * points[i].y}, path.omega,
                          k * path.holdSeconds / 4000);
            fine += std::hypot(next.x - state.x, next.y - state.y);
            state = next;
        }
        EXPECT_NEAR(path.holdLengths[i], fine, 1e-3 * fine);
        EXPECT_DOUBLE_EQ(holdBrightness(path, i), 1 / (30000 * path.holdLengths[i]));
    }
    // All four holds alike: the median is any one of them.
    EXPECT_NEAR(medianBrightness(path, points), holdBrightness(path, 0), 1e-15);
    // A beam held still draws no length, and is not compared.
    const std::vector<IldaPoint> dot = {at(5, 5), at(5, 5)};
    const ScannerPath still = scannerPathOf(dot, 30000, 30000);
    EXPECT_LT(still.holdLengths[0], 1e-9);
    EXPECT_EQ(medianBrightness(still, dot), 0);
}

TEST(ScannerModel, TheMedianTakesTheLitHoldsThatGiveLight)
{
    // Moves of 1000, 2000, 4000 and 8000 units along a line, at a very fast
    // scanner; the blanked and the black holds don't count.
    std::vector<IldaPoint> points = {at(0, 0),    at(1000, 0),  at(3000, 0),
                                     at(7000, 0), at(15000, 0), at(15000, 9000, false)};
    points.push_back(point(0, 0, {0, 0, 0}));
    const ScannerPath path = scannerPathOf(points, 30000, 1e9);
    const double median = medianBrightness(path, points);
    // Lit holds 1 to 4 (1000 to 8000 units); hold 0 has no length: the median
    // of four is between 2000 and 4000 units.
    EXPECT_NEAR(median, (1 / (30000 * 2000.0) + 1 / (30000 * 4000.0)) / 2, 1e-12);
}

} // namespace

namespace {

// A hold is drawn at the share of its colour its CIE lightness is of 100,
// in a few steps, never fainter than the faintest: a line 5 times fainter
// than the median reads at about half, not a fifth.
TEST(ScannerModel, ShadesFollowLightness)
{
    const auto share = [](double ratio) { return scannerShadeLight(scannerShade(ratio, 1.0)); };
    const auto lightness = [](double y) { return (116 * std::cbrt(y) - 16) / 100; };
    for (const double ratio : {1.0, 0.95, 0.9, 0.8, 0.7, 0.6, 0.5, 0.45, 0.4, 0.3}) {
        SCOPED_TRACE(ratio);
        EXPECT_NEAR(share(ratio), std::max(lightness(ratio), faintestShadeLight),
                    scannerShadeStep / 2 + 1e-12);
    }
    EXPECT_EQ(scannerShade(3.0, 1.0), 0) << "brighter than the median: full";
    EXPECT_EQ(scannerShade(0.2, 1.0), scannerShades - 1);
    EXPECT_EQ(scannerShade(1e-9, 1.0), scannerShades - 1);
    EXPECT_EQ(scannerShade(0.5, 0.0), 0) << "no median, nothing to compare";
    EXPECT_DOUBLE_EQ(scannerShadeLight(scannerShades - 1), faintestShadeLight);
    // Each bound is where the shade changes, brightest first.
    for (int shade = 0; shade + 1 < scannerShades; ++shade) {
        SCOPED_TRACE(shade);
        const double bound = scannerShadeBound(shade);
        EXPECT_EQ(scannerShade(bound * (1 + 1e-9), 1.0), shade);
        EXPECT_EQ(scannerShade(bound * (1 - 1e-9), 1.0), shade + 1);
    }
    EXPECT_EQ(scannerShadeBound(scannerShades - 1), 0);
}

} // namespace
