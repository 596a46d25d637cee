#include "light/frameLight.hpp"
#include "framePoints.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

const Rgb red{255, 0, 0};
const Rgb green{0, 255, 0};
const Rgb black{0, 0, 0};

BeamMove move(int fromX, int fromY, int toX, int toY, Rgb colour)
{
    return {static_cast<std::int16_t>(fromX), static_cast<std::int16_t>(fromY),
            static_cast<std::int16_t>(toX), static_cast<std::int16_t>(toY), colour};
}

Dwell dwell(int x, int y, Rgb colour, std::size_t repeats)
{
    return {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), colour, repeats};
}

TEST(FrameLight, MovesDwellsAndTheLoopBack)
{
    struct Case {
        std::string name;
        std::vector<IldaPoint> points;
        std::vector<BeamMove> lit;
        std::vector<BeamMove> blanked;
        std::vector<Dwell> dwells;
        MoveKind loopBack;
    };
    using K = MoveKind;
    const std::vector<Case> cases = {
        {"a lit square",
         {point(0, 0, red), point(10, 0, red), point(10, 10, green)},
         {move(0, 0, 10, 0, red), move(10, 0, 10, 10, green)},
         {},
         {},
         K::lit},
        {"a move is lit by the point it arrives at",
         {point(0, 0, red, false), point(10, 0, red), point(20, 0, red, false)},
         {move(0, 0, 10, 0, red)},
         {move(10, 0, 20, 0, red)},
         {},
         K::blanked},
        {"black light adds nothing, but is still a lit move",
         {point(0, 0, red), point(10, 0, black), point(20, 0, red)},
         {move(10, 0, 20, 0, red)},
         {},
         {},
         K::lit},
        {"lit black points are no dwell, and a lit loop-back in black adds nothing",
         {point(0, 0, black), point(0, 0, black), point(9, 0, red, false)},
         {},
         {move(0, 0, 9, 0, red)},
         {},
         K::none},
        {"the loop-back to a blanked black first point is a blanked move",
         {point(0, 0, black, false), point(9, 0, red)},
         {move(0, 0, 9, 0, red)},
         {},
         {},
         K::blanked},
        {"a repeated lit point is a dwell that counts its repeats",
         {point(5, 5, red, false), point(5, 5, red), point(5, 5, red), point(5, 5, red),
          point(9, 9, red, false)},
         {},
         {move(5, 5, 9, 9, red)},
         {dwell(5, 5, red, 3)},
         K::blanked},
        {"a dwell left and come back to is two dots",
         {point(5, 5, red, false), point(5, 5, red), point(5, 5, red), point(9, 9, red, false),
          point(5, 5, red, false), point(5, 5, red)},
         {},
         {move(5, 5, 9, 9, red), move(9, 9, 5, 5, red)},
         {dwell(5, 5, red, 2), dwell(5, 5, red, 1)},
         K::none},
        {"dwells in another colour, or apart, are dwells of their own",
         {point(1, 1, red, false), point(1, 1, red), point(1, 1, green), point(2, 2, green, false),
          point(2, 2, green)},
         {},
         {move(1, 1, 2, 2, green)},
         {dwell(1, 1, red, 1), dwell(1, 1, green, 1), dwell(2, 2, green, 1)},
         K::blanked},
        {"one lit point is a dot", {point(3, 4, green)}, {}, {}, {dwell(3, 4, green, 1)}, K::dwell},
        {"the loop-back of no length goes on the dwell before it",
         {point(3, 4, green), point(3, 4, green)},
         {},
         {},
         {dwell(3, 4, green, 2)},
         K::dwell},
        {"no point, no light", {}, {}, {}, {}, K::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FrameLight light = lightOf(c.points);
        EXPECT_EQ(light.lit, c.lit);
        EXPECT_EQ(light.blanked, c.blanked);
        EXPECT_EQ(light.dwells, c.dwells);
        EXPECT_EQ(light.loopBackKind, c.loopBack);
        EXPECT_EQ(light.loopBack.has_value(), !c.points.empty());
    }
}

// The kind of the move arriving at each point, as the player page keeps it.
TEST(FrameLight, EveryPointHasTheKindOfItsMove)
{
    using K = MoveKind;
    const FrameLight light =
        lightOf({point(0, 0, red), point(9, 0, red), point(9, 0, red), point(9, 5, black),
                 point(1, 1, red, false), point(1, 1, red, false)});
    EXPECT_EQ(light.kinds,
              (std::vector<K>{K::none, K::lit, K::dwell, K::none, K::blanked, K::none}));
}

// The marks ilda2svg and the page draw alike.
TEST(FrameLight, DotsGrowToACapAndTheLoopBackIsAlwaysDashed)
{
    EXPECT_EQ(dwellRadius(1), 400);
    EXPECT_EQ(dwellRadius(4), 560);
    EXPECT_EQ(dwellRadius(169), 2320);
    EXPECT_EQ(dwellRadius(196), 2400) << "240 + 160 * 14 is past the cap";
    EXPECT_EQ(dwellRadius(65535), 2400);
    EXPECT_EQ(loopBackDashes(move(0, 0, 300, 0, red)), (Dashes{100, 38}));
    EXPECT_EQ(loopBackDashes(move(0, 0, 0, 30, red)), (Dashes{64, 24}));
    EXPECT_EQ(loopBackDashes(move(-30000, 0, 30000, 0, red)), (Dashes{2048, 768}));
}

// Worked out in whole numbers, a dot's radius is the formula's, rounded to
// the nearest, for every count of repeats a frame can hold and far beyond.
TEST(FrameLight, DotRadiiAreTheFormulasExactly)
{
    // In 64 bits on every host: a long is 32 on Windows, and the largest
    // counts' roots pass it.
    const auto formula = [](std::size_t repeats) {
        const long long grown = std::llround(240 + 160 * std::sqrt(static_cast<double>(repeats)));
        return static_cast<int>(std::min<long long>(2400, grown));
    };
    for (std::size_t repeats = 0; repeats <= 1000000; ++repeats) {
        ASSERT_EQ(dwellRadius(repeats), formula(repeats)) << repeats << " repeats";
    }
    for (const std::size_t repeats : {std::size_t{182}, std::size_t{183}, std::size_t{1} << 40,
                                      std::numeric_limits<std::size_t>::max()}) {
        EXPECT_EQ(dwellRadius(repeats), formula(repeats)) << repeats << " repeats";
    }
    EXPECT_EQ(dwellRepeatsAtLargest(), 183U);
}

// A frame of one point, the most common in a show of dots, against its light
// written out plainly: its one move is the loop-back, of no length, a dot
// where the point gives light and nothing else.
TEST(FrameLight, OnePointIsADotOrNothing)
{
    struct Case {
        std::string name;
        IldaPoint point;
        bool givesLight;
    };
    IldaPoint deep = point(-32768, 32767, {1, 2, 3});
    deep.z = -5;
    deep.index = 9;
    deep.status = 0x80 | 0x01;
    const std::vector<Case> cases = {
        {"lit", point(300, -200, red), true},
        {"blanked", point(300, -200, red, false), false},
        {"lit in black", point(0, 0, black), false},
        {"blanked in black", point(7, 7, black, false), false},
        {"lit, at the field's corner, with every other field set", deep, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IldaPoint& p = c.point;
        for (const Spot& at : {Spot{p.x, p.y}, Spot{-70000, 90000}}) {
            FrameLight want;
            want.kinds = {MoveKind::none};
            want.loopBack = BeamMove{at.x, at.y, at.x, at.y, p.colour};
            want.loopBackKind = c.givesLight ? MoveKind::dwell : MoveKind::none;
            if (c.givesLight) {
                want.dwells = {Dwell{at.x, at.y, p.colour, 1}};
            }
            want.litPoints = p.lit() ? 1U : 0U;
            const bool front = at == Spot{p.x, p.y};
            if (front) {
                EXPECT_EQ(lightOf({p}), want);
                EXPECT_EQ(kindsOfLight({p}), want);
            }
            // Kept light that held a larger frame's: all of that goes.
            FrameLight kept = lightOf({point(0, 0, red), point(0, 0, red), point(5, 0, red)});
            if (front) {
                lightOf({p}, kept);
            } else {
                lightOf({p}, {at}, kept);
            }
            EXPECT_EQ(kept, want);
        }
    }
}

TEST(FrameLight, DrawnColoursAreTheNearestOf4096)
{
    EXPECT_EQ(drawnColour({255, 0, 0}), 0xF00);
    EXPECT_EQ(drawnColour({8, 9, 136}), 0x018);
    EXPECT_EQ(cssColour(0x0AF), "#0af");
}

// Every value of every channel, against the nearest of the 16 steps of 17
// found by distance, a half (a step of 8.5) going up.
TEST(FrameLight, EveryChannelIsDrawnToItsNearestStep)
{
    const auto nearest = [](unsigned c) {
        unsigned best = 0;
        for (unsigned step = 1; step < 16; ++step) {
            if (2 * c >= 17 * (2 * step - 1)) {
                best = step;
            }
        }
        return best;
    };
    for (unsigned c = 0; c < 256; ++c) {
        const auto v = static_cast<std::uint8_t>(c);
        const unsigned want = nearest(c);
        ASSERT_EQ(drawnColour({v, 0, 0}), want << 8) << c;
        ASSERT_EQ(drawnColour({0, v, 0}), want << 4) << c;
        ASSERT_EQ(drawnColour({0, 0, v}), want) << c;
        ASSERT_EQ(drawnColour({v, static_cast<std::uint8_t>(255 - c), v}),
                  want << 8 | nearest(255 - c) << 4 | want)
            << c;
    }
}

TEST(FrameLight, TheFirstLitMoveShowsTheDirection)
{
    const FrameLight light =
        lightOf({point(0, 0, red, false), point(0, 0, red), point(7, 0, black), point(9, 9, red)});
    ASSERT_TRUE(light.firstLitMove);
    EXPECT_EQ(*light.firstLitMove, move(0, 0, 7, 0, black));
    EXPECT_EQ(light.loopBack, move(9, 9, 0, 0, red));
    EXPECT_EQ(light.litPoints, 3U);
}

// Worked out into light kept from frame to frame, a frame's light is the
// same as on its own, whatever the frame before held.
TEST(FrameLight, KeptFromFrameToFrameEachFrameHasItsOwnLight)
{
    FrameLight kept;
    FrameLight keptKinds;
    FrameLight keptAtSpots;
    for (const std::vector<IldaPoint>& points : framesLargeThenSmall()) {
        SCOPED_TRACE(std::to_string(points.size()) + " points");
        lightOf(points, kept);
        EXPECT_EQ(kept, lightOf(points));
        kindsOfLight(points, keptKinds);
        EXPECT_EQ(keptKinds, kindsOfLight(points));
        // Seen at other spots: every other point moved onto the one before.
        std::vector<Spot> spots;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const IldaPoint& seen = points[i - i % 2];
            spots.push_back({seen.x * 2, seen.y});
        }
        lightOf(points, spots, keptAtSpots);
        EXPECT_EQ(keptAtSpots, lightOf(points, spots));
    }
    // The same light kept serves the three forms in turn.
    const std::vector<std::vector<IldaPoint>> frames = framesLargeThenSmall();
    lightOf(frames[0], kept);
    kindsOfLight(frames[1], kept);
    EXPECT_EQ(kept, kindsOfLight(frames[1]));
    EXPECT_TRUE(kept.lit.empty());
    lightOf(frames[2], kept);
    EXPECT_EQ(kept, FrameLight{});
}

// A frame flickers where it is redrawn fewer than 15 times a second: the
// rule said with the redraws themselves, against the frame's scan time, for
// every scan rate about its most points and for every frame's size at a few.
TEST(FrameLight, FlickerIsFewerThan15RedrawsASecond)
{
    const auto redrawnTooSeldom = [](std::size_t points, std::uint32_t scanRate) {
        return points > 0 && static_cast<double>(scanRate) / static_cast<double>(points) < 15;
    };
    for (std::uint32_t scanRate = 1; scanRate <= 250000; ++scanRate) {
        const std::size_t most = scanRate / 15;
        for (std::size_t points = most == 0 ? 0 : most - 1; points <= most + 2; ++points) {
            ASSERT_EQ(scanTimeOf(points, scanRate).flickers, redrawnTooSeldom(points, scanRate))
                << points << " points at " << scanRate;
        }
    }
    for (const std::uint32_t scanRate :
         {slowestScanRate, 29999U, defaultScanRate, 30001U, fastestScanRate, 0xFFFFFFFFU}) {
        for (std::size_t points = 0; points <= 70000; ++points) {
            ASSERT_EQ(scanTimeOf(points, scanRate).flickers, redrawnTooSeldom(points, scanRate))
                << points << " points at " << scanRate;
        }
    }
}

TEST(FrameLight, ScanTime)
{
    const ScanTime largest = scanTimeOf(65535, defaultScanRate);
    EXPECT_NEAR(largest.seconds, 2.1845, 0.0001);
    EXPECT_NEAR(largest.redrawsPerSecond, 0.4578, 0.0001);
    EXPECT_TRUE(largest.flickers);
    EXPECT_EQ(largest.mostPoints, 2000U);
    EXPECT_FALSE(scanTimeOf(2000, defaultScanRate).flickers) << "15 times a second is enough";
    EXPECT_TRUE(scanTimeOf(2001, defaultScanRate).flickers);
    EXPECT_FALSE(scanTimeOf(0, defaultScanRate).flickers);
    EXPECT_EQ(scanTimeOf(100, fastestScanRate).mostPoints, 13333U);
}

} // namespace
