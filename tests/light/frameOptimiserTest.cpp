// The optimiser's frames checked against the plain reference of the scanner
// model, by the rules themselves: every lit move and dwell drawn within the
// tolerance, no light farther, even brightness along straight moves; fewer
// points than fixed parameters that meet the same rules; the lit paths'
// order; and a second run that changes next to nothing.
#include "light/frameOptimiser.hpp"
#include "framePoints.hpp"
#include "scannerReference.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using reference::Place;

const Rgb white{255, 255, 255};
const Rgb red{255, 0, 0};
const Rgb green{0, 255, 0};
const Rgb black{0, 0, 0};

constexpr double scanRate = 30000;
constexpr double scanner = 30000;
constexpr double tolerance = 256;

IldaPoint at(int x, int y, Rgb colour = white, bool lit = true)
{
    return point(x, y, colour, lit);
}

IldaPoint dark(int x, int y)
{
    return point(x, y, white, false);
}

// A closed shape of n corners around (cx, cy), started with a blanked point
// at its first corner; every move lit in colour.
void addShape(std::vector<IldaPoint>& points, int cx, int cy, int radius, int corners, Rgb colour,
              double turn = 0)
{
    const auto corner = [&](int i) {
        const double angle = turn + 2 * std::numbers::pi * i / corners;
        return at(cx + static_cast<int>(std::lround(radius * std::cos(angle))),
                  cy + static_cast<int>(std::lround(radius * std::sin(angle))), colour);
    };
    IldaPoint first = corner(0);
    first.status = blankingBit;
    points.push_back(first);
    for (int i = 1; i <= corners; ++i) {
        points.push_back(corner(i % corners));
    }
}

std::vector<IldaPoint> square()
{
    return {at(-20000, -20000), at(20000, -20000), at(20000, 20000), at(-20000, 20000)};
}

std::vector<IldaPoint> star()
{
    std::vector<IldaPoint> points;
    for (int i = 0; i < 5; ++i) {
        const double angle = 2 * std::numbers::pi * (2 * i % 5) / 5;
        points.push_back(at(static_cast<int>(std::lround(25000 * std::sin(angle))),
                            static_cast<int>(std::lround(25000 * std::cos(angle))), green));
    }
    return points;
}

std::vector<IldaPoint> acrossTheField()
{
    return {at(-32000, 0), at(32000, 0)};
}

std::vector<IldaPoint> twoShapesApart()
{
    std::vector<IldaPoint> points;
    addShape(points, -18000, 0, 9000, 3, red);
    addShape(points, 18000, 0, 9000, 4, green);
    return points;
}

// 20 small shapes on a grid, in a shuffled order, each reached by a jump.
std::vector<IldaPoint> scattered()
{
    std::vector<int> cells(20);
    for (int i = 0; i < 20; ++i) {
        cells[static_cast<std::size_t>(i)] = i;
    }
    std::mt19937 random(7);
    std::shuffle(cells.begin(), cells.end(), random);
    std::vector<IldaPoint> points;
    for (const int cell : cells) {
        addShape(points, -24000 + 12000 * (cell % 5), -18000 + 12000 * (cell / 5), 3500,
                 3 + cell % 3, cell % 2 == 0 ? red : green, 0.3 * cell);
    }
    return points;
}

// Like a show's frame: a few hundred points, smooth curves and sharp shapes
// with blanked jumps between them, some jumps through blanked points.
std::vector<IldaPoint> showLike()
{
    std::vector<IldaPoint> points;
    std::mt19937 random(11);
    std::uniform_int_distribution<int> place(-20000, 20000);
    for (int shape = 0; shape < 9; ++shape) {
        const int cx = -22000 + 22000 * (shape % 3);
        const int cy = -22000 + 22000 * (shape / 3);
        if (shape % 3 == 0) {
            addShape(points, cx, cy, 6000, 32, red); // a circle
        } else {
            addShape(points, cx, cy, 6500, shape % 3 == 1 ? 5 : 4, green, 0.2 * shape);
        }
        points.push_back(dark(place(random) / 4, place(random) / 4));
    }
    return points;
}

std::vector<IldaPoint> exampleFrame(const std::string& name)
{
    const std::string file = std::string(POINTS2ILDA_EXAMPLES) + "/" + name + ".ild";
    std::FILE* in = std::fopen(file.c_str(), "rb");
    EXPECT_NE(in, nullptr) << file;
    struct First : IldaSink {
        std::vector<IldaPoint> points;
        void frame(const IldaFrame& frame) override
        {
            if (points.empty()) {
                points = frame.points;
            }
        }
    } sink;
    if (in != nullptr) {
        IldaInput input = ildaFromFile(in);
        readIlda(input, sink);
        std::fclose(in);
    }
    return sink.points;
}

OptimiserSettings settings(bool keepOrder = false)
{
    OptimiserSettings s;
    s.scanRate = static_cast<std::uint32_t>(scanRate);
    s.scanner = static_cast<std::uint32_t>(scanner);
    s.tolerance = static_cast<std::uint32_t>(tolerance);
    s.keepOrder = keepOrder;
    return s;
}

// ---- The three rules, by brute force on the reference model ----

struct Chord {
    Place from;
    Place to;
};

// The moves that give light, and the lit dwells (chords of no length).
std::vector<Chord> picture(const std::vector<IldaPoint>& points)
{
    std::vector<Chord> chords;
    const std::size_t n = points.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (reference::shines(points[i])) {
            chords.push_back({reference::at(points[(i + n - 1) % n]), reference::at(points[i])});
        }
    }
    return chords;
}

struct LitHold {
    std::vector<Place> samples;
    double left, bottom, right, top;
};

std::vector<LitHold> litHolds(const std::vector<IldaPoint>& points, const reference::Path& path)
{
    std::vector<LitHold> holds;
    for (std::size_t h = 0; h < points.size(); ++h) {
        if (!reference::shines(points[h])) {
            continue;
        }
        LitHold hold{path.holds[h], 1e9, 1e9, -1e9, -1e9};
        for (const Place& p : hold.samples) {
            hold.left = std::min(hold.left, p.x);
            hold.bottom = std::min(hold.bottom, p.y);
            hold.right = std::max(hold.right, p.x);
            hold.top = std::max(hold.top, p.y);
        }
        holds.push_back(hold);
    }
    return holds;
}

bool nearLitPath(Place p, const std::vector<LitHold>& holds)
{
    for (const LitHold& hold : holds) {
        if (p.x < hold.left - tolerance || p.x > hold.right + tolerance ||
            p.y < hold.bottom - tolerance || p.y > hold.top + tolerance) {
            continue;
        }
        for (std::size_t k = 1; k < hold.samples.size(); ++k) {
            if (reference::toChord(p, hold.samples[k - 1], hold.samples[k]) <= tolerance) {
                return true;
            }
        }
    }
    return false;
}

double distanceTo(Place a, Place b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

// What breaks the rules, said; empty when out draws in as they ask.
std::string brokenRules(const std::vector<IldaPoint>& in, const std::vector<IldaPoint>& out)
{
    const reference::Path path = reference::steadyPath(out, scanRate, scanner, 48);
    const std::vector<LitHold> holds = litHolds(out, path);
    const std::vector<Chord> wanted = picture(in);
    // Every point of every lit move and dwell, a sixteenth of the tolerance apart.
    for (const Chord& chord : wanted) {
        const double length = distanceTo(chord.from, chord.to);
        const int steps = std::max(1, static_cast<int>(std::ceil(length / (tolerance / 16))));
        for (int k = 0; k <= steps; ++k) {
            const double t = static_cast<double>(k) / steps;
            const Place p{chord.from.x + t * (chord.to.x - chord.from.x),
                          chord.from.y + t * (chord.to.y - chord.from.y)};
            if (!nearLitPath(p, holds)) {
                return "not drawn within the tolerance: (" + std::to_string(p.x) + ", " +
                       std::to_string(p.y) + ")";
            }
        }
    }
    // No light farther (a unit over, for the points' whole coordinates).
    for (const LitHold& hold : holds) {
        for (const Place& p : hold.samples) {
            double nearest = 1e18;
            for (const Chord& chord : wanted) {
                nearest = std::min(nearest, reference::toChord(p, chord.from, chord.to));
            }
            if (nearest > tolerance + 1) {
                return "light " + std::to_string(nearest) + " units from the picture";
            }
        }
    }
    // Even brightness frame-wide: no hold on the straight part of a line
    // more than twice as faint as the median such hold.
    const std::optional<reference::Faint> faint =
        reference::fainter(out, path, scanRate, tolerance);
    if (faint && faint->beyond > 0) {
        return "brightness: " + std::to_string(faint->beyond) + " straight holds up to " +
               std::to_string(faint->fainter) + " times fainter than the median";
    }
    return "";
}

// ---- Fixed parameters: one step for every move, one dwell for every
// place, one hold for every jump ----

std::vector<IldaPoint> fixedOptimised(const std::vector<IldaPoint>& in, double step,
                                      std::size_t dwell, std::size_t hold)
{
    std::vector<IldaPoint> out;
    const std::size_t n = in.size();
    std::size_t start = 0;
    while (start < n && reference::shines(in[start])) {
        ++start;
    }
    start %= n;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = (start + k) % n;
        const IldaPoint& from = in[(i + n - 1) % n];
        const IldaPoint& to = in[i];
        if (!reference::shines(to)) {
            // Only the last dark point before light is a jump's end.
            if (!reference::shines(in[(i + 1) % n])) {
                continue;
            }
            IldaPoint blanked = to;
            blanked.status = blankingBit;
            out.insert(out.end(), hold + 1, blanked);
            continue;
        }
        if (from.x == to.x && from.y == to.y) {
            continue;
        }
        const double length = std::hypot(to.x - from.x, to.y - from.y);
        const int steps = std::max(1, static_cast<int>(std::ceil(length / step)));
        for (int s = 1; s <= steps; ++s) {
            IldaPoint p = to;
            p.x = static_cast<std::int16_t>(
                std::lround(from.x + (to.x - from.x) * s / double(steps)));
            p.y = static_cast<std::int16_t>(
                std::lround(from.y + (to.y - from.y) * s / double(steps)));
            out.push_back(p);
        }
        out.insert(out.end(), dwell, to);
    }
    return out;
}

// The fewest points fixed parameters meet the rules with: the longest step
// of a ladder, then the fewest dwells, then the fewest holds.
std::size_t fixedPoints(const std::vector<IldaPoint>& in)
{
    const auto meets = [&](double step, std::size_t dwell, std::size_t hold) {
        return brokenRules(in, fixedOptimised(in, step, dwell, hold)).empty();
    };
    const std::size_t lots = 24;
    double step = 0;
    for (const double share : {16.0, 12.0, 8.0, 6.0, 4.0, 3.0, 2.0, 1.5, 1.0, 0.5}) {
        if (meets(share * tolerance, lots, lots)) {
            step = share * tolerance;
            break;
        }
    }
    EXPECT_GT(step, 0) << "no fixed step meets the rules";
    const auto fewest = [](const auto& passes) {
        std::size_t low = 0;
        std::size_t high = lots;
        if (passes(low)) {
            return low;
        }
        while (high - low > 1) {
            const std::size_t middle = (low + high) / 2;
            (passes(middle) ? high : low) = middle;
        }
        return high;
    };
    const std::size_t dwell = fewest([&](std::size_t d) { return meets(step, d, lots); });
    const std::size_t hold = fewest([&](std::size_t h) { return meets(step, dwell, h); });
    return fixedOptimised(in, step, dwell, hold).size();
}

struct Case {
    std::string name;
    std::vector<IldaPoint> points;
    bool featuresDiffer; // corners or jumps that need different holds
};

std::vector<Case> cases()
{
    return {
        {"square example", exampleFrame("square"), false},
        {"star example", exampleFrame("star"), false},
        {"circle example", exampleFrame("circle"), false},
        {"cube example", exampleFrame("cube"), true},
        {"three points example", exampleFrame("three-points"), true},
        {"4-point square", square(), false},
        {"star", star(), false},
        {"across the field", acrossTheField(), false},
        {"two shapes apart", twoShapesApart(), true},
        {"20 scattered shapes", scattered(), true},
        {"a show's frame", showLike(), true},
    };
}

TEST(FrameOptimiser, MeetsTheRulesWithFewerPointsThanFixedParameters)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.points.empty());
        EXPECT_FALSE(brokenRules(c.points, c.points).empty()) << "the frame needs mending";
        const OptimisedFrame optimised = optimiseFrame(c.points, settings());
        EXPECT_FALSE(optimised.held);
        EXPECT_EQ(brokenRules(c.points, optimised.points), "");
        const OptimisedFrame inOrder = optimiseFrame(c.points, settings(true));
        EXPECT_EQ(brokenRules(c.points, inOrder.points), "");
        const std::size_t fixed = fixedPoints(c.points);
        EXPECT_LE(inOrder.points.size(), fixed);
        if (c.featuresDiffer) {
            EXPECT_LT(inOrder.points.size(), fixed);
        }
    }
}

TEST(FrameOptimiser, ASecondRunAddsNextToNothing)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const std::vector<IldaPoint> once = optimiseFrame(c.points, settings()).points;
        const std::vector<IldaPoint> twice = optimiseFrame(once, settings()).points;
        EXPECT_LE(twice.size(), std::max(once.size() + 1, once.size() * 101 / 100));
        EXPECT_EQ(brokenRules(c.points, twice), "");
    }
}

// ---- Order ----

struct PathEnds {
    Place start;
    Place end;
};

// The lit paths in scan order from the first dark point: where each starts
// (the dark point before it) and ends.
std::vector<PathEnds> runsOf(const std::vector<IldaPoint>& points)
{
    std::vector<PathEnds> runs;
    const std::size_t n = points.size();
    std::size_t start = 0;
    while (reference::shines(points[start])) {
        ++start;
    }
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = (start + k) % n;
        const std::size_t before = (i + n - 1) % n;
        if (reference::shines(points[i]) && !reference::shines(points[before])) {
            runs.push_back({reference::at(points[before]), reference::at(points[i])});
        }
        if (reference::shines(points[i])) {
            runs.back().end = reference::at(points[i]);
        }
    }
    return runs;
}

double travel(const std::vector<IldaPoint>& points)
{
    double sum = 0;
    const std::size_t n = points.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (!reference::shines(points[i])) {
            sum += distanceTo(reference::at(points[(i + n - 1) % n]), reference::at(points[i]));
        }
    }
    return sum;
}

// The blanked travel of the nearest-neighbour order from the first path.
double nearestNeighbourTravel(std::vector<PathEnds> runs)
{
    double sum = 0;
    const Place first = runs[0].start;
    Place here = runs[0].end;
    runs.erase(runs.begin());
    while (!runs.empty()) {
        std::size_t best = 0;
        bool flip = false;
        double nearest = 1e18;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            for (const bool reversed : {false, true}) {
                const double d = distanceTo(here, reversed ? runs[i].end : runs[i].start);
                if (d < nearest) {
                    nearest = d;
                    best = i;
                    flip = reversed;
                }
            }
        }
        sum += nearest;
        here = flip ? runs[best].start : runs[best].end;
        runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(best));
    }
    return sum + distanceTo(here, first);
}

// The frame with its blanked points lit in black: its jumps are drawn in black.
std::vector<IldaPoint> jumpsInBlack(std::vector<IldaPoint> points)
{
    for (IldaPoint& p : points) {
        if (!p.lit()) {
            p.status = 0;
            p.colour = Rgb{0, 0, 0};
        }
    }
    return points;
}

TEST(FrameOptimiser, ReordersToAtMostTheNearestNeighbourTravel)
{
    for (const std::vector<IldaPoint>& in : {scattered(), jumpsInBlack(scattered())}) {
        const std::vector<IldaPoint> out = optimiseFrame(in, settings()).points;
        EXPECT_LE(travel(out), nearestNeighbourTravel(runsOf(in)) + 1);
        EXPECT_LT(travel(out), travel(in));
        EXPECT_EQ(runsOf(out).size(), 20U);
    }
}

// Two paths: the second drawn the way that makes the two jumps, the loop-back
// one of them, the shorter, though its nearer end from the first is the other.
TEST(FrameOptimiser, TwoPathsAreDrawnTheShorterWayRound)
{
    const Place a{10000, 3000};
    const Place b{0, 0};
    const Place c{10000, -3000};
    const Place d{-10500, -3000};
    const std::vector<IldaPoint> in = {dark(10000, 3000), at(0, 0), dark(10000, -3000),
                                       at(-10500, -3000)};
    const double shorter =
        std::min(distanceTo(b, c) + distanceTo(d, a), distanceTo(b, d) + distanceTo(c, a));
    EXPECT_LT(shorter, travel(in) - 1);
    EXPECT_LE(travel(optimiseFrame(in, settings()).points), shorter + 1);
}

TEST(FrameOptimiser, KeepOrderKeepsThePathsAndTheirDirections)
{
    const std::vector<IldaPoint> in = scattered();
    const std::vector<PathEnds> before = runsOf(in);
    const std::vector<PathEnds> after = runsOf(optimiseFrame(in, settings(true)).points);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_LE(distanceTo(after[i].start, before[i].start), 1) << i;
    }
}

// A path drawn backwards keeps the colour of every move.
TEST(FrameOptimiser, AReversedPathKeepsEachMovesColour)
{
    LitRun run;
    run.points = {dark(0, 0), at(1000, 0, red), at(1000, 1000, green), at(0, 1000, white)};
    const LitRun back = reversedRun(run);
    ASSERT_EQ(back.points.size(), 4U);
    const std::vector<std::pair<int, int>> places = {{0, 1000}, {1000, 1000}, {1000, 0}, {0, 0}};
    const std::vector<Rgb> colours = {white, green, red};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(back.points[i].x, places[i].first) << i;
        EXPECT_EQ(back.points[i].y, places[i].second) << i;
        if (i > 0) {
            EXPECT_EQ(back.points[i].colour, colours[i - 1]) << i;
        }
    }
}

TEST(FrameOptimiser, AFrameOfNoLightIsKept)
{
    const std::vector<IldaPoint> none = {dark(0, 0), dark(100, 100), at(5, 5, Rgb{0, 0, 0})};
    EXPECT_EQ(optimiseFrame(none, settings()).points, none);
}

// Every measure of what was written, beyond the asked tolerance, no worse
// than the frame's own; a frame written as it came says it is still unmet.
void expectNoWorse(const std::vector<IldaPoint>& in, const OptimisedFrame& out,
                   const OptimiserSettings& s)
{
    const FrameMeasures came = measuresOf(in, s);
    const FrameMeasures went = measuresOf(out.points, s);
    const double asked = s.tolerance;
    EXPECT_LE(went.cornerCut, std::max(1.02 * came.cornerCut + 1, asked));
    EXPECT_LE(went.farLight, std::max(1.02 * came.farLight + 1, asked));
    EXPECT_LE(went.streak, std::max(1.02 * came.streak + 1, asked));
    if (out.points == in) {
        EXPECT_FALSE(out.held);
        EXPECT_TRUE(out.unmet);
    }
    EXPECT_GE(out.reachedTolerance,
              std::min(std::max({asked, went.cornerCut, went.farLight, went.streak}), 65535.0) - 1);
}

// A frame the rules would take beyond its budget to draw is held to it: to
// the most a frame holds where that is asked, to the flicker budget (or the
// input's count, where more) otherwise; never worse than it came.
TEST(FrameOptimiser, AFrameThatNeedsTooManyPointsIsHeldToItsBudget)
{
    const std::vector<IldaPoint> star = exampleFrame("star");
    ASSERT_FALSE(star.empty());
    OptimiserSettings fine = settings();
    fine.tolerance = 1;
    fine.maxPoints = 40;
    const OptimisedFrame held = optimiseFrame(star, fine);
    EXPECT_TRUE(held.held);
    EXPECT_FALSE(held.unmet);
    EXPECT_EQ(held.points.size(), 40U);
    EXPECT_GT(held.reachedTolerance, fine.tolerance);
    // Light along the jumps is kept within the asked tolerance first; the
    // rest within the tolerance reached, which is no worse than the input's.
    const FrameMeasures before = measuresOf(star, fine);
    const FrameMeasures after = measuresOf(held.points, fine);
    EXPECT_LE(after.streak, 1.0);
    EXPECT_LE(after.farLight, held.reachedTolerance);
    EXPECT_LE(after.cornerCut, held.reachedTolerance);
    EXPECT_LT(after.cornerCut, before.cornerCut);
    expectNoWorse(star, held, fine);
    // Points at random places, lit and blanked in turn: a blanked jump to
    // every lit move, more than the budget can hold still.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> coordinate(-30000, 30000);
    std::vector<IldaPoint> alternating;
    for (int i = 0; i < 600; ++i) {
        IldaPoint p = at(coordinate(random), coordinate(random));
        p.status = i % 2 == 0 ? blankingBit : 0;
        alternating.push_back(p);
    }
    const OptimiserSettings asked = settings();
    const OptimisedFrame jumps = optimiseFrame(alternating, asked);
    EXPECT_TRUE(jumps.held || jumps.unmet);
    EXPECT_LE(jumps.points.size(), framePointBudget(asked, alternating.size()));
    expectNoWorse(alternating, jumps, asked);
    // Without a budget set, it is the flicker budget, or the input's count
    // where that is more: the frame is held to it, never worse than it came.
    std::vector<IldaPoint> zigzag;
    for (int i = 0; i < 3000; ++i) {
        zigzag.push_back(at(i % 2 == 0 ? -30000 : 30000, -30000 + 20 * i));
    }
    OptimiserSettings slow = settings();
    slow.scanner = 3000;
    slow.tolerance = 16;
    EXPECT_EQ(framePointBudget(slow, zigzag.size()), zigzag.size());
    EXPECT_EQ(framePointBudget(slow, 10), scanTimeOf(1, slow.scanRate).mostPoints);
    slow.maxPoints = 70000;
    EXPECT_EQ(framePointBudget(slow, 10), mostFramePoints);
    slow.maxPoints = 0;
    const OptimisedFrame budgeted = optimiseFrame(zigzag, slow);
    EXPECT_TRUE(budgeted.held);
    EXPECT_EQ(budgeted.points.size(), zigzag.size()) << "a held frame has its budget's points";
    expectNoWorse(zigzag, budgeted, slow);
}

} // namespace

namespace {

// ---- Every measure, at the suite's own settings, on the plain model ----

// What the plain model says is beyond the tolerance in a frame; empty when
// nothing is.
std::string beyondTolerance(const std::vector<IldaPoint>& points, const OptimiserSettings& s)
{
    const auto t = static_cast<double>(s.tolerance);
    const reference::Path path = reference::steadyPath(points, s.scanRate, s.scanner, 48);
    for (const std::size_t corner : reference::corners(points)) {
        const double cut = reference::cornerDistance(points, path, corner);
        if (cut > t + 0.5) {
            return "corner " + std::to_string(corner) + " cut by " + std::to_string(cut);
        }
    }
    for (const std::size_t end : reference::jumpEnds(points)) {
        const double streak = reference::jumpDistance(points, path, end);
        if (streak > t + 0.5) {
            return "a streak of " + std::to_string(streak) + " at " + std::to_string(end);
        }
    }
    const reference::Far far = reference::farLight(points, path, t + 0.5);
    if (far.beyond > 0) {
        return "light " + std::to_string(far.distance) + " from the picture at " +
               std::to_string(far.hold);
    }
    const std::optional<reference::Faint> faint = reference::fainter(points, path, s.scanRate, t);
    if (faint && faint->beyond > 0) {
        return std::to_string(faint->beyond) + " straight holds up to " +
               std::to_string(faint->fainter) + " times fainter than the median";
    }
    return "";
}

// Each lit place and colour of in lies on light of that colour in out.
std::string lostColours(const std::vector<IldaPoint>& in, const std::vector<IldaPoint>& out)
{
    const std::size_t n = out.size();
    for (const IldaPoint& p : in) {
        if (!reference::shines(p)) {
            continue;
        }
        bool lit = false;
        for (std::size_t i = 0; i < n && !lit; ++i) {
            lit = reference::shines(out[i]) && out[i].colour == p.colour &&
                  reference::toChord(reference::at(p), reference::at(out[(i + n - 1) % n]),
                                     reference::at(out[i])) <= 1;
        }
        if (!lit) {
            return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ") lost its colour";
        }
    }
    return "";
}

std::vector<IldaPoint> randomFrame(std::mt19937& random, int places)
{
    std::uniform_int_distribution<int> coordinate(-30000, 30000);
    std::uniform_int_distribution<int> colourOf(0, 2);
    const Rgb colours[] = {white, red, green};
    std::vector<IldaPoint> points;
    for (int i = 0; i < places; ++i) {
        IldaPoint p = at(coordinate(random), coordinate(random), colours[colourOf(random)]);
        if (i % 4 == 0) {
            p.status = blankingBit;
        }
        points.push_back(p);
    }
    return points;
}

// A blanked start, then a lit hexagon back to it.
std::vector<IldaPoint> hexagon()
{
    return {dark(12532, -17634), at(12532, -17634), at(9153, -11781), at(2395, -11781),
            at(-984, -17634),    at(2394, -23486),  at(9153, -23486), at(12532, -17634)};
}

struct Measured {
    std::string name;
    std::vector<IldaPoint> points;
};

std::vector<Measured> measuredFrames()
{
    std::vector<Measured> frames = {
        // A corner cut by twice the tolerance, with another stroke passing
        // near it: the stroke must not hide the cut.
        {"the quad", {at(-16795, -2103), at(18777, -5149), at(-13036, 14233), at(-11055, -2578)}},
        // A lit loop-back across the field, beside short moves.
        {"a lit loop-back across the field",
         {at(-30000, -30000), at(-29000, -30000), at(-29000, -29000), at(30000, 30000)}},
        // A blue dot where a red line starts, and a green one where it turns.
        {"dots of their own colours",
         {dark(0, 0), at(0, 0, Rgb{0, 0, 255}), at(0, 0, Rgb{0, 0, 255}), at(10000, 0, red),
          at(10000, 0, green), at(10000, 10000, green)}},
        // Two squares, each reached by moves lit in black: a jump all the same.
        {"jumps drawn in lit black",
         {at(-20000, -5000), at(-10000, -5000), at(-10000, 5000), at(-20000, 5000),
          at(-20000, -5000), at(10000, -5000, black), at(20000, -5000), at(20000, 5000),
          at(10000, 5000), at(10000, -5000), at(-20000, -5000, black)}},
        // A blue dot where a red line turns.
        {"a dot of its own colour at a turn",
         {dark(0, 0), at(10000, 0, red), at(10000, 0, Rgb{0, 0, 255}), at(10000, 10000, red)}},
        {"the hexagon", hexagon()},
        {"the square example", exampleFrame("square")},
        {"the circle example", exampleFrame("circle")},
        {"the star example", exampleFrame("star")},
    };
    std::mt19937 random(29);
    for (int k = 0; k < 20; ++k) {
        frames.push_back({"random frame " + std::to_string(k), randomFrame(random, 4 + k % 9)});
    }
    return frames;
}

OptimiserSettings model(std::uint32_t r, std::uint32_t k, std::uint32_t t)
{
    OptimiserSettings s;
    s.scanRate = r;
    s.scanner = k;
    s.tolerance = t;
    return s;
}

TEST(FrameOptimiser, EveryMeasureWithinTheToleranceOnceAndAgain)
{
    const std::vector<OptimiserSettings> settingsTried = {
        model(30000, 30000, defaultScannerTolerance), model(30000, 20000, 64),
        model(200000, 20000, 64), model(12000, 40000, 16)};
    // Under valgrind, the first settings on the first frames: the rest only
    // take the time of the brute-force model again.
    const bool few = std::getenv("POINTS2ILDA_UNDER_VALGRIND") != nullptr;
    std::vector<Measured> frames = measuredFrames();
    if (few) {
        frames.resize(8);
    }
    for (std::size_t k = 0; k < (few ? 1 : settingsTried.size()); ++k) {
        const OptimiserSettings& s = settingsTried[k];
        for (const Measured& frame : frames) {
            SCOPED_TRACE(frame.name + " at R " + std::to_string(s.scanRate) + " K " +
                         std::to_string(s.scanner) + " T " + std::to_string(s.tolerance));
            const OptimisedFrame once = optimiseFrame(frame.points, s);
            EXPECT_LE(once.points.size(), framePointBudget(s, frame.points.size()));
            EXPECT_EQ(lostColours(frame.points, once.points), "");
            if (!once.held) {
                EXPECT_FALSE(once.unmet);
                EXPECT_EQ(beyondTolerance(once.points, s), "");
            }
            const OptimisedFrame twice = optimiseFrame(once.points, s);
            EXPECT_LE(twice.points.size(),
                      std::max(once.points.size() + 1, once.points.size() * 101 / 100));
        }
    }
}

// The quad: its own stroke misses the corner (-11055, -2578) by far more
// than the tolerance, though the move from its first point to its second
// passes within 17 units of it.
TEST(FrameOptimiser, ACornerIsMeasuredByTheLightOfItsOwnMoves)
{
    const std::vector<IldaPoint> quad = measuredFrames()[0].points;
    const OptimiserSettings s = model(30000, 30000, 64);
    const reference::Path path = reference::steadyPath(quad, 30000, 30000, 48);
    const ScannerPath modelled = scannerPathOf(quad, 30000, 30000);
    const ScannerCorner last{3, 1};
    EXPECT_GT(reference::cornerDistance(quad, path, 3), 2 * 64.0);
    EXPECT_NEAR(cornerCut(quad, modelled, last), reference::cornerDistance(quad, path, 3), 1);
    EXPECT_GT(measuresOf(quad, s).cornerCut, 2 * 64.0);
}

// A frame in 3-D keeps its depth: every output point lies on the input's
// moves in X, Y and Z alike.
void expectOnTheMovesInDepth(const std::vector<IldaPoint>& in, const std::vector<IldaPoint>& out)
{
    const std::size_t n = in.size();
    for (const IldaPoint& p : out) {
        bool on = false;
        for (std::size_t i = 0; i < n && !on; ++i) {
            const IldaPoint& a = in[(i + n - 1) % n];
            const IldaPoint& b = in[i];
            const double dx = b.x - a.x;
            const double dy = b.y - a.y;
            const double dz = b.z - a.z;
            const double l2 = dx * dx + dy * dy + dz * dz;
            const double t =
                l2 == 0 ? 0
                        : std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy + (p.z - a.z) * dz) / l2,
                                     0.0, 1.0);
            on = std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy, p.z - a.z - t * dz) <= 2;
        }
        EXPECT_TRUE(on) << p.x << ", " << p.y << ", " << p.z;
    }
}

// A square tilted in depth, drawn at a fine tolerance: its moves are split.
std::vector<IldaPoint> tiltedSquare()
{
    std::vector<IldaPoint> points = square();
    for (std::size_t i = 0; i < points.size(); ++i) {
        points[i].z = static_cast<std::int16_t>(i % 2 == 0 ? -20000 : 20000);
    }
    return points;
}

TEST(FrameOptimiser, ZIsKept)
{
    for (const auto& [in, s] : {std::pair{exampleFrame("cube"), settings()},
                                std::pair{tiltedSquare(), model(30000, 30000, 16)}}) {
        ASSERT_FALSE(in.empty());
        expectOnTheMovesInDepth(in, optimiseFrame(in, s).points);
    }
}

// The turn at the middle of three places, in degrees, from the directions of
// its two moves.
double turnOf(const IldaPoint& before, const IldaPoint& middle, const IldaPoint& after)
{
    const double ux = middle.x - before.x;
    const double uy = middle.y - before.y;
    const double vx = after.x - middle.x;
    const double vy = after.y - middle.y;
    const double cosine = (ux * vx + uy * vy) / (std::hypot(ux, uy) * std::hypot(vx, vy));
    return std::acos(std::clamp(cosine, -1.0, 1.0)) * 180 / std::numbers::pi;
}

// A lit point is a corner where the path turns there by more than 45 degrees.
TEST(FrameOptimiser, ACornerIsATurnOfMoreThan45Degrees)
{
    for (const double degrees : {10.0, 44.6, 45.4, 90.0, 170.0}) {
        SCOPED_TRACE(degrees);
        const double angle = degrees * std::numbers::pi / 180;
        const std::vector<IldaPoint> points = {
            dark(-20000, 0), at(0, 0),
            at(static_cast<int>(std::lround(20000 * std::cos(angle))),
               static_cast<int>(std::lround(20000 * std::sin(angle))))};
        const bool corner = turnOf(points[0], points[1], points[2]) > 45;
        const std::vector<ScannerCorner> found = cornersOf(points);
        ASSERT_EQ(found.size(), corner ? 1U : 0U);
        if (corner) {
            EXPECT_EQ(found[0].point, 1U);
        }
        EXPECT_EQ(measuresOf(points, model(30000, 30000, 64)).cornerCut > 0, corner);
    }
}

// A point of a line's colour within a unit and a half of the line from the
// point before it to the one after, in depth too, continues that line: it is
// no place of its own (for a line split into points of whole units);
// farther, it is a place the output draws through.
TEST(FrameOptimiser, APointWithinAUnitAndAHalfOfItsLineContinuesIt)
{
    struct Offset {
        int dx, dy, dz; // the middle point's, from the line's middle
    };
    for (const Offset c : {Offset{1, 0, 0}, Offset{1, -1, 0}, Offset{2, -1, 0}, Offset{-3, 0, 0},
                           Offset{0, 0, 1}, Offset{0, 0, 2}}) {
        SCOPED_TRACE(std::to_string(c.dx) + " " + std::to_string(c.dy) + " " +
                     std::to_string(c.dz));
        IldaPoint middle = at(10000 + c.dx, 10000 + c.dy);
        middle.z = static_cast<std::int16_t>(c.dz);
        const std::vector<IldaPoint> line = {dark(0, 0), middle, at(20000, 20000)};
        // The line's direction is (1, 1) over the square root of 2.
        const double off = std::hypot((c.dx - c.dy) / std::numbers::sqrt2, c.dz);
        const std::vector<IldaPoint> out = optimiseFrame(line, settings()).points;
        const bool drawnThrough = std::any_of(out.begin(), out.end(), [&](const IldaPoint& p) {
            return p.x == middle.x && p.y == middle.y && p.z == middle.z;
        });
        EXPECT_EQ(drawnThrough, off > 1.5);
        // Seen from the front, one straight line or two.
        const double offFront = std::abs(c.dx - c.dy) / std::numbers::sqrt2;
        EXPECT_EQ(linesOf(line).lines.size(), offFront > 1.5 ? 2U : 1U);
    }
}

// A second run adds next to nothing, and every lit place keeps its colour,
// at the ends of the ranges of R over K, where a frame needs thousands of
// points or a handful.
TEST(FrameOptimiser, ASecondRunAddsNextToNothingAtExtremeRatios)
{
    struct Tried {
        OptimiserSettings settings;
        int frames;
    };
    const std::vector<Tried> tried = {{model(200000, 1000, 64), 3},
                                      {model(200000, 1000, 4096), 3},
                                      {model(1000, 200000, 1), 8},
                                      {model(200000, 200000, 1), 8},
                                      {model(1000, 1000, 64), 8}};
    // Under valgrind, the hexagon alone: the random frames of thousands of
    // points take long there.
    const bool few = std::getenv("POINTS2ILDA_UNDER_VALGRIND") != nullptr;
    std::mt19937 random(31);
    for (const Tried& t : tried) {
        const OptimiserSettings& s = t.settings;
        std::vector<Measured> frames = {{"the hexagon", hexagon()}};
        for (int k = 0; k < (few ? 0 : t.frames); ++k) {
            frames.push_back({"random frame " + std::to_string(k), randomFrame(random, 4 + k)});
        }
        for (const Measured& frame : frames) {
            SCOPED_TRACE(frame.name + " at R " + std::to_string(s.scanRate) + " K " +
                         std::to_string(s.scanner) + " T " + std::to_string(s.tolerance));
            const OptimisedFrame once = optimiseFrame(frame.points, s);
            EXPECT_EQ(lostColours(frame.points, once.points), "");
            const OptimisedFrame twice = optimiseFrame(once.points, s);
            EXPECT_LE(twice.points.size(),
                      std::max(once.points.size() + 1, once.points.size() * 101 / 100));
            EXPECT_EQ(lostColours(frame.points, twice.points), "");
        }
    }
}

// A frame held to fewer points than its rules need is written with its
// budget's points, every lit place kept in its colour: here 20 equal moves,
// which a finer step lengthens 20 points at a time.
TEST(FrameOptimiser, AHeldFrameHasItsBudgetsPointsAndKeepsItsPlaces)
{
    std::vector<IldaPoint> polygon;
    const Rgb colours[] = {white, red, green};
    for (int i = 0; i < 20; ++i) {
        const double angle = 2 * std::numbers::pi * i / 20;
        polygon.push_back(at(static_cast<int>(std::lround(20000 * std::cos(angle))),
                             static_cast<int>(std::lround(20000 * std::sin(angle))),
                             colours[i % 3]));
    }
    for (std::size_t budget = 101; budget <= 106; ++budget) {
        SCOPED_TRACE(budget);
        OptimiserSettings s = model(30000, 30000, 16);
        s.maxPoints = budget;
        const OptimisedFrame held = optimiseFrame(polygon, s);
        EXPECT_TRUE(held.held);
        EXPECT_EQ(held.points.size(), budget);
        EXPECT_EQ(lostColours(polygon, held.points), "");
    }
}

} // namespace
