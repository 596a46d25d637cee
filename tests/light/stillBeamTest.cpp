// The still-beam rule at its edges, against a plain model of it written
// here from its words: cut the scan greedily into runs of points that give
// light and lie within 64 units of their run's first point; join the last
// run to the first over the loop back where the first lies on the last's
// spot; a run of scanRate / 1000 points or more is held 1 ms or more.
#include "light/stillBeam.hpp"
#include "framePoints.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

const Rgb red{255, 0, 0};
const Rgb black{0, 0, 0};

struct ModelRun {
    std::vector<std::size_t> points; // their numbers, from 1, in scan order
    bool overLoopBack = false;
};

struct Model {
    std::vector<ModelRun> runs; // in scan order of their first points
    bool oneSpot = false;
    bool noLight = false;
};

bool modelGivesLight(const IldaPoint& p)
{
    return (p.status & 0x40) == 0 &&
           (p.colour.red != 0 || p.colour.green != 0 || p.colour.blue != 0);
}

bool within64(const IldaPoint& a, const IldaPoint& b)
{
    return std::abs(a.x - b.x) <= 64 && std::abs(a.y - b.y) <= 64;
}

Model modelOf(const std::vector<IldaPoint>& frame)
{
    Model model;
    const auto at = [&](std::size_t number) { return frame[number - 1]; };
    bool open = false;
    for (std::size_t n = 1; n <= frame.size(); ++n) {
        if (!modelGivesLight(at(n))) {
            open = false;
        } else if (open && within64(at(n), at(model.runs.back().points.front()))) {
            model.runs.back().points.push_back(n);
        } else {
            model.runs.push_back({{n}, false});
            open = true;
        }
    }
    if (model.runs.size() >= 2) {
        ModelRun& last = model.runs.back();
        const ModelRun& first = model.runs.front();
        const bool joined =
            last.points.back() == frame.size() && first.points.front() == 1 &&
            std::all_of(first.points.begin(), first.points.end(),
                        [&](std::size_t n) { return within64(at(n), at(last.points.front())); });
        if (joined) {
            last.points.insert(last.points.end(), first.points.begin(), first.points.end());
            last.overLoopBack = true;
            model.runs.erase(model.runs.begin());
        }
    }
    std::vector<std::size_t> lit;
    for (std::size_t n = 1; n <= frame.size(); ++n) {
        if (modelGivesLight(at(n))) {
            lit.push_back(n);
        }
    }
    model.oneSpot = !lit.empty() && std::all_of(lit.begin(), lit.end(), [&](std::size_t n) {
        return within64(at(n), at(lit.front()));
    });
    model.noLight = !frame.empty() && lit.empty();
    return model;
}

bool modelHeld(const ModelRun& run, std::uint32_t scanRate)
{
    return run.points.size() * 1000 >= scanRate;
}

// The first of the longest runs.
std::optional<ModelRun> modelLongest(const Model& model)
{
    std::optional<ModelRun> longest;
    for (const ModelRun& run : model.runs) {
        if (!longest || run.points.size() > longest->points.size()) {
            longest = run;
        }
    }
    return longest;
}

std::vector<IldaPoint> repeated(std::size_t times, const IldaPoint& p)
{
    return std::vector<IldaPoint>(times, p);
}

std::vector<IldaPoint> joined(std::initializer_list<std::vector<IldaPoint>> parts)
{
    std::vector<IldaPoint> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

const IldaPoint far = point(-20000, 20000, red);

struct Case {
    std::string name;
    std::vector<IldaPoint> frame;
    std::uint32_t scanRate;
    std::size_t wantHeld;
    std::size_t wantLongestFirst; // 0: no run at all
    std::size_t wantLongestPoints;
    bool wantOverLoopBack;
    bool wantOneSpot;
    bool wantNoLight;
};

const std::vector<Case>& edgeCases()
{
    const IldaPoint spot = point(1000, 1000, red);
    static const std::vector<Case> cases = {
        {"29 points on one spot", joined({repeated(29, spot), {far}}), 30000, 0, 1, 29, false,
         false, false},
        {"30 points on one spot", joined({repeated(30, spot), {far}}), 30000, 1, 1, 30, false,
         false, false},
        {"64 units apart in X and Y stay on the spot",
         joined({repeated(15, spot), repeated(15, point(1064, 936, red)), {far}}), 30000, 1, 1, 30,
         false, false, false},
        {"65 units apart in X begin a new run",
         joined({repeated(15, spot), repeated(15, point(1065, 1000, red)), {far}}), 30000, 0, 1, 15,
         false, false, false},
        {"65 units apart in Y begin a new run",
         joined({repeated(15, spot), repeated(15, point(1000, 935, red)), {far}}), 30000, 0, 1, 15,
         false, false, false},
        {"a run is measured from its first point, not from the point before",
         joined({repeated(15, spot),
                 repeated(10, point(1060, 1000, red)),
                 repeated(10, point(1120, 1000, red)),
                 {far}}),
         30000, 0, 1, 25, false, false, false},
        {"a run goes over the loop from the last point to the first",
         joined({repeated(15, spot), {far}, repeated(15, point(1010, 990, red))}), 30000, 1, 17, 30,
         true, false, false},
        {"the loop joins only a first run all on the last run's spot",
         joined({repeated(10, spot),
                 repeated(10, point(1060, 1000, red)),
                 {far},
                 repeated(10, point(1100, 1000, red))}),
         30000, 0, 1, 20, false, false, false},
        {"a frame that is one run has nothing to join", repeated(40, spot), 30000, 1, 1, 40, false,
         true, false},
        {"a blanked dwell is no still run",
         joined({repeated(40, point(1000, 1000, red, false)), {far, point(20000, 0, red)}}), 30000,
         0, 41, 1, false, false, false},
        {"a dwell lit in black is no still run",
         joined({repeated(40, point(1000, 1000, black)), {far, point(20000, 0, red)}}), 30000, 0,
         41, 1, false, false, false},
        {"a blanked point ends a run on the same spot",
         joined({repeated(20, spot), {point(1000, 1000, red, false)}, repeated(20, spot), {far}}),
         30000, 0, 1, 20, false, false, false},
        {"one lit point among blanked ones is all the light on one spot",
         joined({repeated(50, point(-9000, 0, red, false)),
                 {point(5000, 5000, red)},
                 repeated(49, point(9000, 0, red, false))}),
         30000, 0, 51, 1, false, true, false},
        {"a frame with no light",
         joined({repeated(5, point(0, 0, red, false)), repeated(5, point(100, 0, black))}), 30000,
         0, 0, 0, false, false, true},
        {"9 points at 10000 points a second", joined({repeated(9, spot), {far}}), 10000, 0, 1, 9,
         false, false, false},
        {"10 points at 10000 points a second", joined({repeated(10, spot), {far}}), 10000, 1, 1, 10,
         false, false, false},
        {"59 points at 60000 points a second", joined({repeated(59, spot), {far}}), 60000, 0, 1, 59,
         false, false, false},
        {"60 points at 60000 points a second", joined({repeated(60, spot), {far}}), 60000, 1, 1, 60,
         false, false, false},
        {"30 points at 30500 points a second fall short of 1 ms",
         joined({repeated(30, spot), {far}}), 30500, 0, 1, 30, false, false, false},
        {"at 1000 points a second every lit point is held",
         {point(0, 0, red), far, point(20000, 0, red), point(0, 0, red, false)},
         1000,
         3,
         1,
         1,
         false,
         false,
         false},
        {"the first of two runs as long is the longest",
         joined({{far}, repeated(30, spot), repeated(30, point(-1000, -1000, red)), {far}}), 30000,
         2, 2, 30, false, false, false},
        {"the first run is the longest beside a last run as long",
         joined({repeated(30, spot), {far}, repeated(30, point(-1000, -1000, red))}), 30000, 2, 1,
         30, false, false, false},
    };
    return cases;
}

TEST(StillBeam, AtTheEdgesOfTheRule)
{
    for (const Case& c : edgeCases()) {
        SCOPED_TRACE(c.name);
        // The model first, so that it is known to say what the rule says.
        const Model model = modelOf(c.frame);
        EXPECT_EQ(static_cast<std::size_t>(std::count_if(
                      model.runs.begin(), model.runs.end(),
                      [&](const ModelRun& run) { return modelHeld(run, c.scanRate); })),
                  c.wantHeld);
        EXPECT_EQ(model.oneSpot, c.wantOneSpot);
        EXPECT_EQ(model.noLight, c.wantNoLight);
        const std::optional<ModelRun> longest = modelLongest(model);
        EXPECT_EQ(longest ? longest->points.front() : 0U, c.wantLongestFirst);

        const FrameStillBeam beam = stillBeamOf(c.frame, heldStillPoints(c.scanRate));
        EXPECT_EQ(beam.held.size(), c.wantHeld);
        EXPECT_EQ(beam.oneSpot.has_value(), c.wantOneSpot);
        EXPECT_EQ(beam.noLight, c.wantNoLight);
        EXPECT_EQ(beam.framePoints, c.frame.size());
        ASSERT_EQ(beam.longest.has_value(), c.wantLongestFirst != 0);
        if (beam.longest) {
            EXPECT_EQ(beam.longest->first, c.wantLongestFirst);
            EXPECT_EQ(beam.longest->points, c.wantLongestPoints);
            EXPECT_EQ(beam.longest->overLoopBack, c.wantOverLoopBack);
            const IldaPoint& first = c.frame[c.wantLongestFirst - 1];
            EXPECT_EQ(beam.longest->place, (SpotPlace{first.x, first.y}));
        }
    }
}

// Frames of a few places around the reach, lit, blanked and black at
// random, against the model: every run and what it says of the frame.
TEST(StillBeam, AgreesWithTheModel)
{
    std::mt19937 random(23);
    const int places[] = {0, 1, 63, 64, 65, 100, 128, 129};
    const std::uint32_t rates[] = {1000, 2000, 3000, 10000, 30000};
    for (int frameNumber = 0; frameNumber < 5000; ++frameNumber) {
        std::vector<IldaPoint> frame(1 + random() % 12);
        for (IldaPoint& p : frame) {
            const unsigned look = random() % 8;
            p = point(places[random() % 8], places[random() % 8], look == 0 ? black : red,
                      look != 1);
        }
        const std::uint32_t scanRate = rates[random() % 5];
        SCOPED_TRACE("frame " + std::to_string(frameNumber));
        const Model model = modelOf(frame);
        const FrameStillBeam beam = stillBeamOf(frame, 1);
        ASSERT_EQ(beam.held.size(), model.runs.size());
        for (std::size_t i = 0; i < model.runs.size(); ++i) {
            EXPECT_EQ(beam.held[i].first, model.runs[i].points.front());
            EXPECT_EQ(beam.held[i].points, model.runs[i].points.size());
            EXPECT_EQ(beam.held[i].overLoopBack, model.runs[i].overLoopBack);
        }
        const std::optional<ModelRun> longest = modelLongest(model);
        ASSERT_EQ(beam.longest.has_value(), longest.has_value());
        if (longest) {
            EXPECT_EQ(beam.longest->first, longest->points.front());
        }
        EXPECT_EQ(beam.oneSpot.has_value(), model.oneSpot);
        EXPECT_EQ(beam.noLight, model.noLight);
        const FrameStillBeam atRate = stillBeamOf(frame, heldStillPoints(scanRate));
        ASSERT_EQ(atRate.held.size(),
                  static_cast<std::size_t>(
                      std::count_if(model.runs.begin(), model.runs.end(), [&](const ModelRun& run) {
                          return modelHeld(run, scanRate);
                      })));
    }
}

void expectSameRun(const StillRun<std::size_t>& run, const StillRun<std::size_t>& alone)
{
    EXPECT_EQ(run.first, alone.first);
    EXPECT_EQ(run.place, alone.place);
    EXPECT_EQ(run.points, alone.points);
    EXPECT_EQ(run.overLoopBack, alone.overLoopBack);
}

// A beam kept from frame to frame holds each frame's own runs, whatever the
// frame before held.
TEST(StillBeam, KeptFromFrameToFrameEachFrameHasItsOwnRuns)
{
    FrameStillBeam kept;
    for (const std::size_t heldPoints : {1U, 2U, 30U}) {
        for (const std::vector<IldaPoint>& points : framesLargeThenSmall()) {
            SCOPED_TRACE(std::to_string(points.size()) + " points, from " +
                         std::to_string(heldPoints));
            stillBeamOf(points, heldPoints, kept);
            const FrameStillBeam alone = stillBeamOf(points, heldPoints);
            EXPECT_EQ(kept.framePoints, alone.framePoints);
            EXPECT_EQ(kept.lightPoints, alone.lightPoints);
            ASSERT_EQ(kept.held.size(), alone.held.size());
            for (std::size_t i = 0; i < alone.held.size(); ++i) {
                expectSameRun(kept.held[i], alone.held[i]);
            }
            ASSERT_EQ(kept.longest.has_value(), alone.longest.has_value());
            if (alone.longest) {
                expectSameRun(*kept.longest, *alone.longest);
            }
            ASSERT_EQ(kept.oneSpot.has_value(), alone.oneSpot.has_value());
            if (alone.oneSpot) {
                EXPECT_EQ(kept.oneSpot->first, alone.oneSpot->first);
                EXPECT_EQ(kept.oneSpot->place, alone.oneSpot->place);
            }
            EXPECT_EQ(kept.noLight, alone.noLight);
        }
    }
}

// The same beam, field by field.
void expectSameBeam(const FrameStillBeam& got, const FrameStillBeam& want)
{
    EXPECT_EQ(got.framePoints, want.framePoints);
    EXPECT_EQ(got.lightPoints, want.lightPoints);
    ASSERT_EQ(got.held.size(), want.held.size());
    for (std::size_t i = 0; i < want.held.size(); ++i) {
        expectSameRun(got.held[i], want.held[i]);
    }
    ASSERT_EQ(got.longest.has_value(), want.longest.has_value());
    if (want.longest) {
        expectSameRun(*got.longest, *want.longest);
    }
    ASSERT_EQ(got.oneSpot.has_value(), want.oneSpot.has_value());
    if (want.oneSpot) {
        EXPECT_EQ(got.oneSpot->first, want.oneSpot->first);
        EXPECT_EQ(got.oneSpot->place, want.oneSpot->place);
    }
    EXPECT_EQ(got.noLight, want.noLight);
}

// Frames of no point, one or two, which a frame's beam takes a shorter way
// through, against the rule point by point, into a fresh beam and into one
// that held a larger frame's runs.
TEST(StillBeam, FewPointsAsThePointByPointRule)
{
    const IldaPoint lit = point(-32768, 32767, red);
    const IldaPoint blanked = point(5, 5, red, false);
    const IldaPoint dark = point(5, 5, black);
    const std::vector<std::vector<IldaPoint>> frames = {
        {},
        {lit},
        {blanked},
        {dark},
        {point(0, 0, red), point(0, 0, red)},
        {point(0, 0, red), point(9000, 0, red)},
        {lit, blanked},
        {blanked, dark},
    };
    // Held runs, the longest and all the light on one spot, which go.
    const std::vector<IldaPoint> larger = repeated(40, point(5, 5, red));
    for (const std::size_t heldPoints : {0U, 1U, 2U, 30U}) {
        for (const std::vector<IldaPoint>& frame : frames) {
            SCOPED_TRACE(std::to_string(frame.size()) + " points, from " +
                         std::to_string(heldPoints));
            StillBeamScan<std::size_t> scan(heldPoints);
            for (std::size_t i = 0; i < frame.size(); ++i) {
                scan.add({frame[i].x, frame[i].y}, givesLight(frame[i]), i + 1);
            }
            const FrameStillBeam want = scan.finish();
            expectSameBeam(stillBeamOf(frame, heldPoints), want);
            FrameStillBeam kept = stillBeamOf(larger, 1);
            stillBeamOf(frame, heldPoints, kept);
            expectSameBeam(kept, want);
        }
    }
}

TEST(StillBeam, SaysWhichPointsARunSpans)
{
    struct Span {
        std::size_t first;
        std::size_t points;
        std::string want;
    };
    const std::vector<Span> spans = {
        {7, 1, "point 7"},
        {3, 40, "points 3 to 42"},
        {481, 30, "points 481 to 500 and points 1 to 10"},
        {500, 2, "point 500 and point 1"},
    };
    for (const Span& s : spans) {
        EXPECT_EQ(pointsOfRun(s.first, s.points, 500), s.want);
    }
}

// A show's frames, each finding said once with the count and the first frame.
TEST(StillBeam, SaidOnceForTheShow)
{
    StillBeamTally tally;
    tally.scanRate = 30000;
    const std::vector<IldaPoint> held =
        joined({repeated(40, point(5000, 5000, red)), {point(-5000, 0, red)}});
    const std::vector<IldaPoint> dark = repeated(3, point(0, 0, red, false));
    tallyStillBeam(tally, 1, stillBeamOf(dark, 1));
    for (std::size_t frame = 2; frame <= 4; ++frame) {
        tallyStillBeam(tally, frame, stillBeamOf(held, 1));
    }
    const std::vector<StillBeamFinding> findings = describeStillBeam(tally);
    ASSERT_EQ(findings.size(), 2U);
    EXPECT_FALSE(findings[0].note);
    EXPECT_EQ(findings[0].text,
              "3 frames hold the beam still 1 ms or more of a scan; the first is frame 2: the beam "
              "is held still for 1.33 ms of every scan (97.6% of it) at (5000, 5000), points 1 to "
              "40, at 30000 points a second; 1 run in the frame is held 1 ms or more");
    EXPECT_TRUE(findings[1].note);
    EXPECT_EQ(findings[1].text, "frame 1: nothing of the frame is seen: none of its 3 points "
                                "gives light (blanked, or lit in black)");
    // Each is of its first frame, and of the place it names there, if any.
    EXPECT_EQ(findings[0].frame, 2U);
    EXPECT_EQ(findings[0].place, (SpotPlace{5000, 5000}));
    EXPECT_EQ(findings[1].frame, 1U);
    EXPECT_EQ(findings[1].place, std::nullopt);
}

// All the light on one spot is said of the spot's frame and place.
TEST(StillBeam, OneSpotIsOfItsFrameAndPlace)
{
    StillBeamTally tally;
    tally.scanRate = 30000;
    tallyStillBeam(tally, 1, stillBeamOf({point(-300, 0, red)}, 1));
    tallyStillBeam(tally, 2, stillBeamOf(repeated(2, point(700, -900, red)), 1));
    const std::vector<StillBeamFinding> findings = describeStillBeam(tally);
    ASSERT_EQ(findings.size(), 1U);
    EXPECT_EQ(findings[0].frame, 1U);
    EXPECT_EQ(findings[0].place, (SpotPlace{-300, 0}));
}

// A show tallied in parts, each part's tally added to the one before, says
// what it says tallied frame by frame: the counts, and each first frame.
TEST(StillBeam, TalliedInPartsAsFrameByFrame)
{
    const std::vector<IldaPoint> held =
        joined({repeated(40, point(5000, 5000, red)), {point(-5000, 0, red)}});
    const std::vector<IldaPoint> spot = repeated(5, point(100, 100, red));
    const std::vector<IldaPoint> dark = repeated(3, point(0, 0, red, false));
    const std::vector<IldaPoint> moving = {point(-9000, 0, red), point(9000, 0, red)};
    const std::vector<const std::vector<IldaPoint>*> show = {
        &moving, &moving, &dark, &held, &moving, &spot, &dark, &held, &spot, &moving};
    StillBeamTally whole;
    whole.scanRate = 30000;
    for (std::size_t f = 0; f < show.size(); ++f) {
        tallyStillBeam(whole, f + 1, stillBeamOf(*show[f], 1));
    }
    for (const std::size_t part : {1U, 2U, 3U, 4U, 10U}) {
        StillBeamTally inParts;
        inParts.scanRate = 30000;
        for (std::size_t from = 0; from < show.size(); from += part) {
            StillBeamTally later;
            later.scanRate = 30000;
            for (std::size_t f = from; f < std::min(from + part, show.size()); ++f) {
                tallyStillBeam(later, f + 1, stillBeamOf(*show[f], 1));
            }
            addStillBeamTally(inParts, later);
        }
        EXPECT_EQ(inParts.heldFrames, 2U);
        EXPECT_EQ(inParts.oneSpotFrames, whole.oneSpotFrames);
        EXPECT_EQ(inParts.noLightFrames, 2U);
        const std::vector<StillBeamFinding> want = describeStillBeam(whole);
        const std::vector<StillBeamFinding> got = describeStillBeam(inParts);
        ASSERT_EQ(got.size(), want.size()) << part << " frames a part";
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].text, want[i].text) << part << " frames a part";
        }
    }
}

} // namespace
