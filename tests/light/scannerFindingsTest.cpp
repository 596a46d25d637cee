// The scanner findings' numbers against the plain reference of the model.
#include "light/scannerFindings.hpp"
#include "framePoints.hpp"
#include "scannerReference.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

// Holds the scanner findings to numbers that plain reference functions work out for the same
// frames. The builders at the top make frames with known faults, and the example files add real
// ones. For corners and jumps, worstOf and fewestCopies turn reference distances into an Expected,
// which expectNear compares with the finding that findingOf picks out; far light and faint holds
// are compared in the test itself. Later tests check the measures place by place, the sentences of
// describe, the sums of addToShow, and the grid search against a brute-force one. Frames are
// treated as closed loops throughout: the point before the first is the last.
const Rgb white{255, 255, 255};

IldaPoint at(int x, int y, bool lit = true)
{
    return point(x, y, white, lit);
}

// Copies of a point stay side by side, so the beam dwells there: two points a and b taken twice
// give a, a, b, b and not a, b, a, b.
std::vector<IldaPoint> repeated(const std::vector<IldaPoint>& points, int times)
{
    std::vector<IldaPoint> out;
    for (const IldaPoint& p : points) {
        out.insert(out.end(), static_cast<std::size_t>(times), p);
    }
    return out;
}

// Four points are enough for four sides, as the frame repeats and the move from the last point
// back to the first draws the left one.
std::vector<IldaPoint> square()
{
    return {at(-10000, -10000), at(10000, -10000), at(10000, 10000), at(-10000, 10000)};
}

// A five-pointed star drawn in one line, every second tip in turn, with the
// points along its edges that a drawing program would give it.
std::vector<IldaPoint> star()
{
    std::vector<IldaPoint> points;
    const auto tip = [](int i) {
        // The remainder is taken in whole numbers, so i from 0 to 4 visits tips 0, 2, 4, 1, 3, and
        // i = 5 comes back to tip 0, which lets the last edge close the star.
        const double angle = 2 * std::numbers::pi * (2 * i % 5) / 5;
        return std::pair{20000 * std::sin(angle), 20000 * std::cos(angle)};
    };
    for (int i = 0; i < 5; ++i) {
        const auto [x0, y0] = tip(i);
        const auto [x1, y1] = tip(i + 1);
        // Stops at three quarters of the edge, because the far tip is the first point of the next
        // edge. The star has 5 x 4 = 20 points, and no tip is given twice, which would make it a
        // dwell.
        for (int k = 0; k < 4; ++k) {
            points.push_back(at(static_cast<int>(std::lround(x0 + (x1 - x0) * k / 4)),
                                static_cast<int>(std::lround(y0 + (y1 - y0) * k / 4))));
        }
    }
    return points;
}

// With blankedAtEnd 0 the frame has 13 points: one blanked, four lit, one blanked, seven lit. With
// 8, both places where a jump arrives hold nine blanked points, so the beam has time to settle
// before it is lit.
std::vector<IldaPoint> jumpIntoPath(int blankedAtEnd)
{
    // Two jumps, the loop-back one of them.
    std::vector<IldaPoint> points(static_cast<std::size_t>(1 + blankedAtEnd),
                                  at(-20000, -20000, false));
    // Starts at 1, so the first lit point lies 10000 units beyond the place where the jump
    // arrived. The second path below starts at 0, with its first lit point on the arrival itself,
    // so both ways of ending a jump are covered.
    for (int k = 1; k <= 4; ++k) {
        points.push_back(at(-20000, -20000 + 10000 * k));
    }
    points.insert(points.end(), static_cast<std::size_t>(1 + blankedAtEnd), at(20000, 0, false));
    for (int k = 0; k <= 6; ++k) {
        points.push_back(at(20000, -2500 * k));
    }
    return points;
}

// The same jumps drawn with lit points in black: they give no light, so
// they are jumps too.
std::vector<IldaPoint> jumpInBlack()
{
    std::vector<IldaPoint> points = jumpIntoPath(0);
    for (IldaPoint& p : points) {
        // The blanked mark has to go as well as the colour: with the status cleared, the black
        // colour alone tells that these points give no light.
        if (!p.lit()) {
            p.status = 0;
            p.colour = Rgb{0, 0, 0};
        }
    }
    return points;
}

// The short moves are 500 units against 64000 for the first. The blanked point returns to the left
// edge, and the frame closes with a lit move of 1500 units down to the first point.
std::vector<IldaPoint> longAndShort()
{
    // A lit move across the whole field, then a few short ones.
    return {at(-32000, 0),   at(32000, 0),    at(32000, 500),
            at(32000, 1000), at(32000, 1500), at(-32000, 1500, false)};
}

std::vector<IldaPoint> squareAndZigzag()
{
    // A square of four moves across the field, each drawn in one hold, and a
    // zigzag of short moves, each 85 units: between 2T at 16 and at 64.
    std::vector<IldaPoint> points = {at(-20000, -20000), at(20000, -20000), at(20000, 20000),
                                     at(-20000, 20000)};
    // x swings between -19940 and -20000 while y falls by 60, so a move is the root of 60² + 60²,
    // about 85. The last zigzag point is at (-20000, 19280), and the loop back from there to the
    // first point draws the square's long left side.
    for (int k = 1; k <= 12; ++k) {
        points.push_back(at(-20000 + (k % 2) * 60, 20000 - 60 * k));
    }
    return points;
}

// Reads the first frame of an example. A file that can't be opened is reported here and gives an
// empty list, which the calling test refuses. The check is an EXPECT because a gtest ASSERT can't
// be used in a function that returns a value.
std::vector<IldaPoint> exampleFrame(const std::string& name)
{
    std::FILE* file = std::fopen((std::string(POINTS2ILDA_EXAMPLES) + "/" + name).c_str(), "rb");
    EXPECT_NE(file, nullptr) << name;
    struct First final : IldaSink {
        std::vector<IldaPoint> points;
        // Kept apart from points being empty, so that a first frame without points isn't replaced
        // by a later one.
        bool seen = false;
        void frame(const IldaFrame& frame) override
        {
            if (!seen) {
                points = frame.points;
                seen = true;
            }
        }
    } first;
    if (file != nullptr) {
        IldaInput input = ildaFromFile(file);
        readIlda(input, first);
        std::fclose(file);
    }
    return first.points;
}

// What the reference expects of one kind of finding. With places at 0 no such finding may be
// reported, and the other fields are not looked at.
struct Expected {
    std::size_t places = 0;
    double distance = 0;
    std::size_t morePoints = 0;
    std::optional<std::size_t> place; // where the worst is, when it stands alone
};

// The fewest copies that bring measure within the tolerance, one at a time.
template <typename Measure>
std::size_t fewestCopies(const std::vector<IldaPoint>& points, std::size_t copied,
                         std::size_t before, double scanRate, double scanner, double tolerance,
                         Measure measure)
{
    // Starts at one copy, since callers come here only when the unchanged frame is beyond the
    // tolerance. Counting upward makes the first fit the smallest, without relying on the distance
    // falling steadily as copies are added. The measure is told the number of copies because those
    // put in before a point move its index.
    for (std::size_t copies = 1; copies < 400; ++copies) {
        const std::vector<IldaPoint> longer = reference::withCopies(points, copied, before, copies);
        if (measure(longer, reference::steadyPath(longer, scanRate, scanner, 200), copies) <=
            tolerance) {
            return copies;
        }
    }
    // Means that none of 1 to 399 copies was enough, not that 400 would be.
    return 400;
}

// The worst of the distances beyond the tolerance, with their count.
Expected worstOf(const std::vector<std::size_t>& places, const std::vector<double>& distances,
                 double tolerance)
{
    // places and distances run in parallel. With distances 300, 500 and 498 and a tolerance of 64,
    // places becomes 3, distance 500 and second 498; as 498 is more than 495, the place is
    // dropped.
    Expected e;
    double second = 0;
    for (std::size_t k = 0; k < places.size(); ++k) {
        // A distance equal to the tolerance still counts as within it.
        if (distances[k] <= tolerance) {
            continue;
        }
        ++e.places;
        if (distances[k] > e.distance) {
            // The old worst becomes the runner-up, so it has to be saved before it is overwritten.
            second = e.distance;
            e.distance = distances[k];
            e.place = places[k];
        } else {
            second = std::max(second, distances[k]);
        }
    }
    // Two places within a hundredth of each other, as in a symmetric frame, can swap order through
    // small numerical differences between model and reference, so neither is demanded. With
    // nothing beyond the tolerance both values are 0 and the test is false.
    if (second > 0.99 * e.distance) {
        e.place.reset();
    }
    return e;
}

// The pointer leads into the caller's vector, which must outlive it. Calls on a temporary list, as
// in the tests below, may therefore only compare the result with nullptr; to read a field, the
// list has to be kept in a variable first.
const ScannerFinding* findingOf(const std::vector<ScannerFinding>& findings,
                                ScannerFindingKind kind)
{
    for (const ScannerFinding& f : findings) {
        if (f.kind == kind) {
            return &f;
        }
    }
    return nullptr;
}

// The ASSERT leaves just this helper, so a missing finding is reported without a null pointer
// being read, and the calling test goes on to its other kinds.
void expectNear(const ScannerFinding* found, const Expected& expected,
                const std::vector<IldaPoint>& points, const std::string& label)
{
    if (expected.places == 0) {
        EXPECT_EQ(found, nullptr) << label;
        return;
    }
    ASSERT_NE(found, nullptr) << label;
    EXPECT_EQ(found->places, expected.places) << label;
    EXPECT_NEAR(found->largestDistance, expected.distance, 0.01 * expected.distance) << label;
    // At least one point either way, since a count that sits on the edge of the tolerance can tip
    // by one; a hundredth takes over above 100. For 5 expected points 4 to 6 pass, for 300 it is
    // 297 to 303.
    const double slack = std::max(1.0, 0.01 * static_cast<double>(expected.morePoints));
    EXPECT_NEAR(static_cast<double>(found->morePoints), static_cast<double>(expected.morePoints),
                slack)
        << label;
    // Coordinates must match exactly, as they are those of a frame point and not a measured value.
    if (expected.place) {
        EXPECT_EQ(found->x, points[*expected.place].x) << label;
        EXPECT_EQ(found->y, points[*expected.place].y) << label;
    }
}

TEST(ScannerFindings, NumbersAsThePlainModelGivesThem)
{
    const std::vector<std::pair<std::string, std::vector<IldaPoint>>> frames = {
        {"a square", square()},
        {"a square with each corner 9 times", repeated(square(), 9)},
        {"a star", star()},
        {"a jump into a path", jumpIntoPath(0)},
        {"a jump with 8 blanked points at its end", jumpIntoPath(8)},
        {"a jump drawn in lit black points", jumpInBlack()},
        {"a long move and short ones", longAndShort()},
        {"a square of long moves and a zigzag of short ones", squareAndZigzag()},
        {"the circle example", exampleFrame("circle.ild")},
        {"the cube example", exampleFrame("cube.ild")},
        {"the square example", exampleFrame("square.ild")},
        {"the star example", exampleFrame("star.ild")},
        {"the three points example", exampleFrame("three-points.ild")},
    };
    // The two rates are equal in one setting and differ both ways in the others, and the tolerance
    // runs from 16 to 200, so a finding can appear at one setting and be absent at another for the
    // same frame.
    const ScannerSettings settings[] = {
        {30000, 30000, 64}, {30000, 20000, 64}, {20000, 30000, 200}, {30000, 60000, 16}};
    for (const auto& [name, points] : frames) {
        // An example that couldn't be read comes as an empty list, and comparisons on it would say
        // nothing about the frame.
        ASSERT_FALSE(points.empty()) << name;
        for (const ScannerSettings& s : settings) {
            const std::string label = name + " at R " + std::to_string(s.scanRate) + " K " +
                                      std::to_string(s.scanner) + " T " +
                                      std::to_string(s.tolerance);
            // The frame number 3 has no meaning of its own; the loop below checks that each
            // finding carries it back.
            const std::vector<ScannerFinding> found = scannerFindingsOf(points, 3, s);
            for (const ScannerFinding& f : found) {
                EXPECT_EQ(f.frame, 3U) << label;
            }
            const reference::Path path = reference::steadyPath(points, s.scanRate, s.scanner);
            // Corners.
            const std::vector<std::size_t> corners = reference::corners(points);
            std::vector<double> cornerDistances;
            for (const std::size_t c : corners) {
                cornerDistances.push_back(reference::cornerDistance(points, path, c));
            }
            Expected cut = worstOf(corners, cornerDistances, s.tolerance);
            // The copies are counted at the worst corner alone, and only when there is one beyond
            // the tolerance; otherwise expectNear looks at nothing but the absence of the finding.
            if (cut.places > 0) {
                // Looked up again instead of taken from cut.place, which is empty when two corners
                // are nearly alike. Of equal distances max_element gives the first.
                const auto worst = static_cast<std::size_t>(
                    std::max_element(cornerDistances.begin(), cornerDistances.end()) -
                    cornerDistances.begin());
                const std::size_t c = corners[worst];
                // The copies go in after the corner, before c + 1, so the corner keeps its index c
                // in the longer frame and the measure can ignore the number of copies.
                cut.morePoints = fewestCopies(
                    points, c, c + 1, s.scanRate, s.scanner, s.tolerance,
                    [&](const std::vector<IldaPoint>& longer, const reference::Path& p,
                        std::size_t) { return reference::cornerDistance(longer, p, c); });
            }
            expectNear(findingOf(found, ScannerFindingKind::cornersCut), cut, points,
                       label + ", corners");
            // Blanked jumps.
            const std::vector<std::size_t> ends = reference::jumpEnds(points);
            std::vector<double> jumpDistances;
            for (const std::size_t e : ends) {
                jumpDistances.push_back(reference::jumpDistance(points, path, e));
            }
            Expected smear = worstOf(ends, jumpDistances, s.tolerance);
            if (smear.places > 0) {
                const auto worst = static_cast<std::size_t>(
                    std::max_element(jumpDistances.begin(), jumpDistances.end()) -
                    jumpDistances.begin());
                const std::size_t e = ends[worst];
                // The point held just before the lit one. Adding the size before subtracting keeps
                // the unsigned index from wrapping below zero: in a frame of 13 points, e = 0
                // gives 12.
                const std::size_t blanked = (e + points.size() - 1) % points.size();
                // Here the copies go in before e and push it along, so the measure looks at e +
                // copies: with e = 6 and two copies of point 5, the first lit hold after the jump
                // is at 8.
                smear.morePoints =
                    fewestCopies(points, blanked, e, s.scanRate, s.scanner, s.tolerance,
                                 [&](const std::vector<IldaPoint>& longer, const reference::Path& p,
                                     std::size_t copies) {
                                     return reference::jumpDistance(longer, p, e + copies);
                                 });
            }
            expectNear(findingOf(found, ScannerFindingKind::jumpsSmear), smear, points,
                       label + ", jumps");
            // Light far from the picture, away from the jumps.
            const reference::Far far = reference::farLight(points, path, s.tolerance);
            const ScannerFinding* farFound = findingOf(found, ScannerFindingKind::farLight);
            // Both directions matter: light the reference doesn't see must not be reported, and
            // light it does see must be. The ASSERT in the other branch stands in the test body,
            // so a failure there ends the whole test, unlike the one in expectNear.
            if (far.beyond == 0) {
                EXPECT_EQ(farFound, nullptr) << label;
            } else {
                ASSERT_NE(farFound, nullptr) << label;
                EXPECT_EQ(farFound->places, far.beyond) << label;
                // The extra half unit keeps the allowance from shrinking to almost nothing when
                // the distance is small.
                EXPECT_NEAR(farFound->largestDistance, far.distance, 0.01 * far.distance + 0.5)
                    << label;
            }
            // Brightness along the straight parts of the lines.
            const std::optional<reference::Faint> faint =
                reference::fainter(points, path, s.scanRate, s.tolerance);
            const ScannerFinding* faintFound = findingOf(found, ScannerFindingKind::faintHolds);
            // An empty result and a count of 0 come to the same here: no hold is faint enough to
            // report.
            if (!faint || faint->beyond == 0) {
                EXPECT_EQ(faintFound, nullptr) << label;
            } else {
                ASSERT_NE(faintFound, nullptr) << label;
                EXPECT_EQ(faintFound->places, faint->beyond) << label;
                EXPECT_NEAR(faintFound->fainter, faint->fainter, 0.01 * faint->fainter) << label;
            }
        }
    }
}

TEST(ScannerFindings, WhatTheProofFramesShow)
{
    const ScannerSettings s{30000, 30000, 64};
    // A four-point square is cut at every corner; 9 of each come close.
    EXPECT_NE(findingOf(scannerFindingsOf(square(), 1, s), ScannerFindingKind::cornersCut),
              nullptr);
    const std::vector<ScannerFinding> dwelt = scannerFindingsOf(repeated(square(), 9), 1, s);
    const ScannerFinding* cut = findingOf(dwelt, ScannerFindingKind::cornersCut);
    // Either outcome passes: the dwells bring the corners within 64 and there is no finding, or a
    // finding remains with a cut below 500 units.
    if (cut != nullptr) {
        EXPECT_LT(cut->largestDistance, 500);
    }
    // A jump straight into a lit path smears light; 8 blanked points at its end stop it.
    EXPECT_NE(findingOf(scannerFindingsOf(jumpIntoPath(0), 1, s), ScannerFindingKind::jumpsSmear),
              nullptr);
    EXPECT_NE(findingOf(scannerFindingsOf(jumpInBlack(), 1, s), ScannerFindingKind::jumpsSmear),
              nullptr)
        << "a jump drawn in black is a jump";
    EXPECT_EQ(findingOf(scannerFindingsOf(jumpIntoPath(8), 1, s), ScannerFindingKind::jumpsSmear),
              nullptr);
    // A point list has no blanked jumps to look at.
    EXPECT_EQ(
        findingOf(scannerFindingsOf(jumpIntoPath(0), 1, s, false), ScannerFindingKind::jumpsSmear),
        nullptr);
}

// The measures a mending program uses, place by place, as the reference has them.
TEST(ScannerFindings, EachCornerAndJumpMeasured)
{
    // These measures are called directly, without a tolerance deciding what is reported, so small
    // distances are compared too.
    for (const auto& points : {square(), star(), jumpIntoPath(0), repeated(square(), 3)}) {
        const ScannerPath path = scannerPathOf(points, 30000, 30000);
        const reference::Path fine = reference::steadyPath(points, 30000, 30000);
        const std::vector<ScannerCorner> corners = cornersOf(points);
        // The counts must agree first, as the loop runs over the program's corners and would not
        // notice one it had missed.
        ASSERT_EQ(corners.size(), reference::corners(points).size());
        for (const ScannerCorner& corner : corners) {
            const double want = reference::cornerDistance(points, fine, corner.point);
            EXPECT_NEAR(cornerCut(points, path, corner), want, 0.01 * want + 0.5);
        }
        const std::vector<std::size_t> ends = jumpEndsOf(points);
        // Compares the indices themselves and their order, so the loop below can use the program's
        // list for both sides.
        ASSERT_EQ(ends, reference::jumpEnds(points));
        const PictureGrid picture = pictureGridOf(points);
        for (const std::size_t end : ends) {
            const double want = reference::jumpDistance(points, fine, end);
            // The last argument 0 asks for the exact distance however small; the random-frame test
            // below shows what a larger one allows.
            EXPECT_NEAR(farthestLight(points, path, end, picture, 0), want, 0.01 * want + 0.5);
        }
    }
}

TEST(ScannerFindings, TheirWordsAndAShowsCounts)
{
    // Filled by hand, so the sentences are checked apart from the model. The other kinds start as
    // copies of this one and change only what their own wording needs.
    ScannerFinding corners;
    corners.kind = ScannerFindingKind::cornersCut;
    corners.settings = {30000, 30000, 64};
    corners.places = 4;
    corners.frame = 2;
    corners.x = -10000;
    corners.y = 10000;
    corners.largestDistance = 8010.4;
    corners.morePoints = 5;
    EXPECT_EQ(describe(corners),
              "at 30000 points a second a 30K scanner cuts 4 corners by up to 8010 units (frame "
              "2, at (-10000, 10000)); about 5 more points at each such corner bring it within 64");
    // One jump and one more point, to check the singular words; the distance 8010.4 is written as
    // 8010.
    ScannerFinding jumps = corners;
    jumps.kind = ScannerFindingKind::jumpsSmear;
    jumps.places = 1;
    jumps.morePoints = 1;
    EXPECT_EQ(describe(jumps),
              "light is drawn along 1 blanked jump, up to 8010 units from the picture (frame 2, "
              "at (-10000, 10000)), because the beam is lit before it arrives; about 1 more "
              "blanked point at the end of each jump prevent it");
    ScannerFinding faint = corners;
    faint.kind = ScannerFindingKind::faintHolds;
    faint.fainter = 12.345;
    // Neither rate is part of this sentence, so changing the scanner's rate must leave no trace in
    // it, while 12.345 is cut to one decimal.
    faint.settings.scanner = 12500;
    EXPECT_EQ(describe(faint), "lit holds along straight lines are drawn 12.3 times fainter than "
                               "the frame's median straight hold (frame 2, at (-10000, 10000)), "
                               "more than 2 times: they look dim beside the rest");
    ScannerFinding far = corners;
    far.kind = ScannerFindingKind::farLight;
    far.places = 3;
    EXPECT_EQ(describe(far), "light is drawn up to 8010 units from the picture in 3 holds (frame "
                             "2, at (-10000, 10000)), away from any blanked jump: the beam leaves "
                             "the lines it draws");
    // A show: counts added, the worst place kept.
    std::vector<ScannerFinding> show;
    ScannerFinding worse = corners;
    worse.frame = 7;
    worse.largestDistance = 9000;
    worse.places = 2;
    // The corner findings add up to 4 + 2 + 4 = 10 places. The third is the same as the first,
    // frame number included, and still counts as a frame, which makes 3. Its smaller distance must
    // not displace the 9000 of frame 7.
    addToShow(show, {corners, faint});
    addToShow(show, {worse});
    addToShow(show, {corners});
    ASSERT_EQ(show.size(), 2U);
    EXPECT_EQ(describe(show[0]),
              "at 30000 points a second a 30K scanner cuts 10 corners in 3 frames by up to 9000 "
              "units (frame 7, at (-10000, 10000)); about 5 more points at each such corner bring "
              "it within 64");
    EXPECT_EQ(describe(show[1]),
              "lit holds along straight lines are drawn 12.3 times fainter than the frame's "
              "median straight hold (frame 2, at (-10000, 10000)), more than 2 times: they look "
              "dim beside the rest");
    // When no number of points within the limit is enough, the sentence says "more than" the limit
    // instead of "about" a count.
    corners.morePointsReached = false;
    corners.morePoints = mostMorePoints;
    EXPECT_NE(describe(corners).find("more than 65535 more points"), std::string::npos);
}

// Random frames of long moves, of many small clusters far apart, and of
// long lines with far dots: the farthest light of each lit hold, found in the
// picture's grid, is the farthest of the hold's samples from every lit move
// and dwell, each looked at.
TEST(ScannerFindings, TheFarthestLightIsEverySamplesFarthest)
{
    // The fixed seed gives the same frames on each run with a given standard library, so a failure
    // can be repeated.
    std::mt19937 random(17);
    std::uniform_int_distribution<int> field(-30000, 30000);
    std::uniform_int_distribution<int> near(-400, 400);
    std::vector<std::vector<IldaPoint>> frames(3);
    for (int i = 0; i < 300; ++i) {
        frames[0].push_back(at(field(random), field(random), i % 3 != 0));
    }
    // 25 clusters of 24 points. The first point of each is blanked, so no lit move joins two
    // clusters and the picture is islands with wide gaps, where the nearest line may be many grid
    // cells away.
    for (int cluster = 0; cluster < 25; ++cluster) {
        const int cx = field(random);
        const int cy = field(random);
        for (int i = 0; i < 24; ++i) {
            frames[1].push_back(at(cx + near(random), cy + near(random), i != 0));
        }
    }
    for (int i = 0; i < 40; ++i) {
        const int y = field(random);
        frames[2].push_back(at(-30000, y, false));
        frames[2].push_back(at(30000, y));
        frames[2].push_back(at(field(random), field(random), false));
        frames[2].push_back(at(field(random), field(random)));
    }
    for (const std::vector<IldaPoint>& points : frames) {
        // The picture as plain chords: each lit point gives the move that leads to it, and point 0
        // takes its start from the last point. Two equal points give a chord of no length, which
        // is a dwell.
        std::vector<std::pair<reference::Place, reference::Place>> picture;
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (points[i].lit()) {
                picture.emplace_back(reference::at(points[(i + points.size() - 1) % points.size()]),
                                     reference::at(points[i]));
            }
        }
        // At the slower rate the beam lags far behind the points, so samples lie far from any line
        // and the search has to reach wide.
        for (const std::uint32_t scanner : {30000U, 3000U}) {
            SCOPED_TRACE(std::to_string(points.size()) + " points, K " + std::to_string(scanner));
            const ScannerPath path = scannerPathOf(points, 30000, scanner);
            const PictureGrid grid = pictureGridOf(points);
            std::vector<BeamPlace> samples;
            for (std::size_t hold = 0; hold < points.size(); ++hold) {
                if (!points[hold].lit()) {
                    continue;
                }
                holdSamples(path, hold, samples);
                // The largest, over the hold's samples, of the distance to the nearest chord. The
                // hold's own chord is in the picture, so the 1e18 below is replaced for every
                // sample.
                double farthest = 0;
                for (const BeamPlace& sample : samples) {
                    double nearest = 1e18;
                    for (const auto& [from, to] : picture) {
                        nearest =
                            std::min(nearest, reference::toChord({sample.x, sample.y}, from, to));
                    }
                    farthest = std::max(farthest, nearest);
                }
                // Both sides use the program's own path and samples, so only the search differs
                // and the allowance can be far tighter than the hundredth used against the
                // reference.
                EXPECT_NEAR(farthestLight(points, path, hold, grid, 0), farthest,
                            1e-6 * farthest + 1e-6)
                    << hold;
                // With a threshold of 256 the search may stop early on samples that are nearer: a
                // farthest distance above it must still be exact, while below it any result up to
                // 256 will do.
                const double beyond = farthestLight(points, path, hold, grid, 256);
                if (farthest > 256) {
                    EXPECT_NEAR(beyond, farthest, 1e-6 * farthest) << hold;
                } else {
                    EXPECT_LE(beyond, 256) << hold;
                }
            }
        }
    }
}

} // namespace
