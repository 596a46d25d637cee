// Which finding the inset shows, and the corner it goes in.
#include "light/scannerInset.hpp"
#include "framePoints.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

// Checks how the inset is chosen and placed: which finding it shows, which corner of the field it
// takes, and the label it gets. The frames are built from the program's own boxes, so a chosen
// corner can be left free of light. The tests go from the parts, the boxes, the lit length under a
// box, the choice of corner and of finding, to scannerInsetOf, which joins them.
const Rgb white{255, 255, 255};

IldaPoint at(int x, int y, bool lit = true)
{
    return point(x, y, white, lit);
}

// A small lit square in each corner of the field but the one left out, the
// jumps between them blanked.
std::vector<IldaPoint> squaresInCornersBut(InsetCorner empty)
{
    std::vector<IldaPoint> points;
    for (const InsetCorner corner : {InsetCorner::topRight, InsetCorner::topLeft,
                                     InsetCorner::bottomRight, InsetCorner::bottomLeft}) {
        if (corner == empty) {
            continue;
        }
        // The boxes are 19661 units wide and stand 26213 apart, so a square of 6000 in the middle
        // of one reaches no other.
        const InsetBox box = insetBoxAt(corner);
        const int x = (box.left + box.right) / 2;
        const int y = (box.bottom + box.top) / 2;
        // Blanked, and on the same place as the square's first lit point, so neither the jumps
        // between squares nor the loop back to the first lays light across the empty corner.
        points.push_back(at(x - 3000, y - 3000, false));
        for (const auto& [dx, dy] : {std::pair{-3000, -3000},
                                     {3000, -3000},
                                     {3000, 3000},
                                     {-3000, 3000},
                                     {-3000, -3000}}) {
            points.push_back(at(x + dx, y + dy));
        }
    }
    return points;
}

// Sets just what the choice of an inset is tested on; the other fields keep their defaults.
ScannerFinding found(ScannerFindingKind kind, double distance, int x = 0, int y = 0)
{
    ScannerFinding finding;
    finding.kind = kind;
    finding.largestDistance = distance;
    finding.x = static_cast<std::int16_t>(x);
    finding.y = static_cast<std::int16_t>(y);
    return finding;
}

TEST(ScannerInset, TheBoxesStandInTheCornersOfTheField)
{
    EXPECT_EQ(insetSide(), 19661);
    // An eighth of the side, 19661 / 8 = 2457.6, rounded up to 2458; this is the ×8 the label
    // gives.
    EXPECT_EQ(insetField(), 2458);
    const InsetBox topRight = insetBoxAt(InsetCorner::topRight);
    EXPECT_EQ(topRight.right, 32767);
    EXPECT_EQ(topRight.top, 32767);
    EXPECT_EQ(topRight.right - topRight.left, insetSide());
    const InsetBox bottomLeft = insetBoxAt(InsetCorner::bottomLeft);
    EXPECT_EQ(bottomLeft.left, -32768);
    EXPECT_EQ(bottomLeft.bottom, -32768);
    EXPECT_EQ(bottomLeft.top - bottomLeft.bottom, insetSide());
}

TEST(ScannerInset, TheLitLengthUnderABox)
{
    const InsetBox box{0, 0, 10000, 10000};
    struct Case {
        std::string name;
        std::vector<IldaPoint> points;
        double length;
    };
    // Two-point frames are drawn there and back, so the length inside counts twice: the line half
    // in covers 5000 to 10000, which makes 2 x 5000. The dwell covers no distance, yet counts as
    // twice its radius, so a lone dot isn't taken for empty space.
    const std::vector<Case> cases = {
        {"a line across", {at(-20000, 5000), at(20000, 5000)}, 2 * 10000},
        {"a line half in", {at(5000, 5000), at(20000, 5000)}, 2 * 5000},
        {"a diagonal", {at(-10000, -10000), at(20000, 20000)}, 2 * 10000 * std::sqrt(2.0)},
        {"a line beside", {at(-20000, 15000), at(20000, 15000)}, 0},
        {"a blanked line across", {at(-20000, 5000, false), at(20000, 5000, false)}, 0},
        {"a dwell inside", {at(5000, 5000), at(5000, 5000), at(5000, 5000)}, 2.0 * dwellRadius(3)},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(litLengthIn(c.points, box), c.length, 1e-6) << c.name;
    }
}

TEST(ScannerInset, AFrameLitInThreeCornersTakesItInTheFourth)
{
    for (const InsetCorner empty : {InsetCorner::topRight, InsetCorner::topLeft,
                                    InsetCorner::bottomRight, InsetCorner::bottomLeft}) {
        const std::vector<IldaPoint> points = squaresInCornersBut(empty);
        // The place (0, 0) lies in none of the four boxes, so the light alone decides.
        EXPECT_EQ(insetCornerOf(points, 0, 0), empty) << insetCornerName(empty);
        EXPECT_EQ(litLengthIn(points, insetBoxAt(empty)), 0) << insetCornerName(empty);
    }
    // Alike everywhere: the first corner that does not cover the place.
    const std::vector<IldaPoint> cross = {at(-32768, 0, false), at(32767, 0), at(0, 0, false),
                                          at(0, 32767), at(0, -32768)};
    // The cross runs along the axes, while the boxes begin about 13100 units from them, so no box
    // has light under it and the order of the corners decides. In the next check the place lies in
    // the top right box, which passes the choice to the top left.
    EXPECT_EQ(insetCornerOf(cross, 0, 0), InsetCorner::topRight);
    EXPECT_EQ(insetCornerOf(cross, 30000, 30000), InsetCorner::topLeft);
    // Even an empty corner is not taken over the place it shows.
    EXPECT_EQ(insetCornerOf(squaresInCornersBut(InsetCorner::bottomLeft), -30000, -30000),
              InsetCorner::topRight);
}

TEST(ScannerInset, TheWorstCornerStreakOrFarLightNeverAFaintHold)
{
    using Kind = ScannerFindingKind;
    struct Case {
        std::string name;
        std::vector<ScannerFinding> findings;
        // An index into findings as given, faint holds included: in the last case the first corner
        // cut is at 1, not 0. Empty when there is nothing an inset could show.
        std::optional<std::size_t> worst;
    };
    const std::vector<Case> cases = {
        {"none", {}, std::nullopt},
        {"faint holds alone", {found(Kind::faintHolds, 0)}, std::nullopt},
        {"a corner", {found(Kind::cornersCut, 250)}, 0},
        {"a streak farther than the corner",
         {found(Kind::cornersCut, 250), found(Kind::jumpsSmear, 900), found(Kind::faintHolds, 0)},
         1},
        {"far light the farthest",
         {found(Kind::cornersCut, 250), found(Kind::jumpsSmear, 900), found(Kind::farLight, 901),
          found(Kind::faintHolds, 0)},
         2},
        {"alike: the first",
         {found(Kind::faintHolds, 0), found(Kind::cornersCut, 300), found(Kind::farLight, 300)},
         1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(worstInsetFinding(c.findings), c.worst) << c.name;
    }
}

TEST(ScannerInset, TheInsetOfAFramesFindings)
{
    const std::vector<IldaPoint> points = squaresInCornersBut(InsetCorner::bottomLeft);
    const std::vector<ScannerFinding> findings = {
        found(ScannerFindingKind::cornersCut, 250, 19661, 19661),
        found(ScannerFindingKind::jumpsSmear, 700, -19661, 19661),
        found(ScannerFindingKind::faintHolds, 0, 0, 0)};
    std::optional<ScannerInset> inset = scannerInsetOf(points, findings);
    ASSERT_TRUE(inset.has_value());
    // Numbers count from 1, so the streak at index 1 is number 2.
    EXPECT_EQ(inset->number, 2U);
    EXPECT_EQ(inset->kind, ScannerFindingKind::jumpsSmear);
    EXPECT_EQ(inset->x, -19661);
    EXPECT_EQ(inset->y, 19661);
    EXPECT_EQ(inset->corner, InsetCorner::bottomLeft);
    // The multiplication sign is written as its two UTF-8 bytes. The literal is split before the 8
    // because a hex escape takes in all hex digits that follow, and would read \x978 as one
    // character.
    EXPECT_EQ(insetLabel(*inset), "2: streak \xC3\x97"
                                  "8");
    // Only the kind changes, so the word in the label must follow it while the number stays 2.
    inset->kind = ScannerFindingKind::cornersCut;
    EXPECT_EQ(insetLabel(*inset), "2: corner cut \xC3\x97"
                                  "8");
    inset->kind = ScannerFindingKind::farLight;
    EXPECT_EQ(insetLabel(*inset), "2: far light \xC3\x97"
                                  "8");
    // With the faint hold alone there is nothing to magnify, so no inset is made, even though a
    // free corner exists.
    EXPECT_FALSE(scannerInsetOf(points, {findings[2]}).has_value());
}

} // namespace
