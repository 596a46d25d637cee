// Where a frame holds the beam still: the hot spots laser safety practice
// looks for, where the whole beam's light stays on one small spot of every
// scan, and where a projector's scan-fail safeguard would blank it. One pass
// over a frame's points, in scan order. It is an aid to find hot spots, not
// a safety assessment.
#ifndef POINTS2ILDA_STILL_BEAM_HPP
#define POINTS2ILDA_STILL_BEAM_HPP

#include "ilda/ildaReading.hpp"
#include "light/frameLight.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A point stays on a run's spot while it lies within this many units of the
// run's first point, in X and in Y.
constexpr int stillSpotReach = 64;
// A run is held too long when it lasts 1/heldStillPerSecond of a second
// (1 ms) of each scan or more.
constexpr std::uint32_t heldStillPerSecond = 1000;

// How a picture marks a spot where the beam is held still: a ring wider than
// the largest dwell dot, white dashes on a wide black ring, which no light
// is drawn as. In frame units.
constexpr int stillRingRadius = 3200;
constexpr int stillRingWidth = 384;     // the black ring
constexpr int stillRingDashWidth = 128; // the white dashes on it
constexpr int stillRingDash = 800;
constexpr int stillRingGap = 400;

// The fewest points of a run held still 1 ms or more at scanRate (points a
// second): scanRate / 1000, rounded up.
std::size_t heldStillPoints(std::uint32_t scanRate);

// Where a point stands in the frame, seen from the front.
struct SpotPlace {
    std::int16_t x = 0;
    std::int16_t y = 0;
    bool operator==(const SpotPlace&) const = default;
};

// Within stillSpotReach of spot, in X and in Y.
bool onSpot(const SpotPlace& place, const SpotPlace& spot);

// A still run: points in a row, in scan order, that give light and lie on
// the spot of the first of them. Where says where a point stands for the
// caller: its number in the frame, or also its place in a text.
template <typename Where>
struct StillRun {
    Where first{};   // its first point
    SpotPlace place; // of its first point
    std::size_t points = 0;
    // It goes on from the frame's last point over the loop back to the first.
    bool overLoopBack = false;
};

// The first point that gives light, where all the frame's light lies on
// its spot.
template <typename Where>
struct OneSpot {
    Where first{};
    SpotPlace place;
};

template <typename Where>
struct StillBeam {
    std::size_t framePoints = 0;
    std::size_t lightPoints = 0; // the points that give light
    // The runs of at least the points asked for, in scan order of their first
    // points.
    std::vector<StillRun<Where>> held;
    // The longest run, the first in scan order of those as long; none where
    // no point gives light.
    std::optional<StillRun<Where>> longest;
    // Where every point that gives light lies on the spot of the first of
    // them: that point.
    std::optional<OneSpot<Where>> oneSpot;
    // The frame has points, and none of them gives light.
    bool noLight = false;
};

// The rule, point by point: add each point in scan order, then finish. The
// first run is kept aside until the end, since the last one may go on into
// it over the loop back; its extent says whether it all lies on the last
// run's spot.
template <typename Where>
class StillBeamScan {
public:
    // fromPoints: the length from which a run counts among the held ones.
    explicit StillBeamScan(std::size_t fromPoints) : heldPoints(fromPoints) {}
    // The same, its list of held runs in the memory of reused's, whose runs
    // go: a caller that keeps one beam from frame to frame takes none anew.
    StillBeamScan(std::size_t fromPoints, StillBeam<Where>&& reused) : heldPoints(fromPoints)
    {
        beam.held = std::move(reused.held);
        beam.held.clear();
    }

    void add(const SpotPlace& place, bool light, const Where& where)
    {
        ++beam.framePoints;
        if (!light) {
            endRun();
            return;
        }
        if (beam.lightPoints++ == 0) {
            firstLight = {where, place};
        } else if (!onSpot(place, firstLight.place)) {
            allOnOneSpot = false;
        }
        if (current && onSpot(place, current->place)) {
            ++current->points;
            if (firstRunOpen) {
                widen(place);
            }
            return;
        }
        endRun();
        current = StillRun<Where>{where, place, 1, false};
        firstRunOpen = beam.framePoints == 1;
        if (firstRunOpen) {
            lowest = place;
            highest = place;
        }
    }

    StillBeam<Where> finish()
    {
        if (current && firstRunOpen) {
            // One run from the first point to the last: nothing to join.
            firstRun = current;
            current.reset();
        } else if (current && firstRun && firstRunOnSpot(current->place)) {
            current->points += firstRun->points;
            current->overLoopBack = true;
            firstRun.reset();
        }
        if (current) {
            keep(*current);
        }
        if (firstRun) {
            // First in scan order: it goes in front, and is the longest
            // where another is as long.
            if (firstRun->points >= heldPoints) {
                beam.held.insert(beam.held.begin(), *firstRun);
            }
            if (!beam.longest || firstRun->points >= beam.longest->points) {
                beam.longest = firstRun;
            }
        }
        if (beam.lightPoints > 0 && allOnOneSpot) {
            beam.oneSpot = firstLight;
        }
        beam.noLight = beam.framePoints > 0 && beam.lightPoints == 0;
        return std::move(beam);
    }

private:
    void endRun()
    {
        if (!current) {
            return;
        }
        if (firstRunOpen) {
            firstRun = current;
            firstRunOpen = false;
        } else {
            keep(*current);
        }
        current.reset();
    }

    void keep(const StillRun<Where>& run)
    {
        if (run.points >= heldPoints) {
            beam.held.push_back(run);
        }
        if (!beam.longest || run.points > beam.longest->points) {
            beam.longest = run;
        }
    }

    void widen(const SpotPlace& place)
    {
        lowest = {std::min(lowest.x, place.x), std::min(lowest.y, place.y)};
        highest = {std::max(highest.x, place.x), std::max(highest.y, place.y)};
    }

    bool firstRunOnSpot(const SpotPlace& spot) const
    {
        return onSpot(lowest, spot) && onSpot(highest, spot);
    }

    std::size_t heldPoints;
    StillBeam<Where> beam;
    std::optional<StillRun<Where>> current; // the run the last point is in
    std::optional<StillRun<Where>> firstRun;
    bool firstRunOpen = false; // current is the run that begins at point 1
    SpotPlace lowest;          // the first run's extent
    SpotPlace highest;
    OneSpot<Where> firstLight;
    bool allOnOneSpot = true;
};

// A frame's still runs, each known by its first point's number, from 1.
using FrameStillBeam = StillBeam<std::size_t>;
FrameStillBeam stillBeamOf(const std::vector<IldaPoint>& points, std::size_t heldPoints);
// The same into beam, all of whose runs before go, in its memory.
void stillBeamOf(const std::vector<IldaPoint>& points, std::size_t heldPoints,
                 FrameStillBeam& beam);

// "point 7", "points 3 to 42", or over the loop back "points 481 to 500 and
// 1 to 10".
std::string pointsOfRun(std::size_t firstPoint, std::size_t points, std::size_t framePoints);

// "the beam is held still for 1.33 ms of every scan (8.0% of it) at (5000,
// 5000), points 3 to 42, at 30000 points a second; 1 run in the frame is
// held 1 ms or more"
std::string describeHeldRun(const SpotPlace& place, std::size_t firstPoint, std::size_t points,
                            std::size_t framePoints, std::size_t heldRuns, std::uint32_t scanRate);

// "all the frame's light falls on one spot, within 64 units of (0, 0)"
std::string describeOneSpot(const SpotPlace& place);

// What the rule finds in a show's frames, at one scan rate, counted so that
// each finding is said once, with its first frame.
struct StillBeamTally {
    struct FirstFrame {
        std::size_t frame = 0; // from 1
        std::size_t framePoints = 0;
        std::size_t heldRuns = 0;
        StillRun<std::size_t> longest;
        SpotPlace oneSpot;
    };
    std::uint32_t scanRate = defaultScanRate;
    std::size_t heldFrames = 0; // with a run held 1 ms or more
    std::size_t oneSpotFrames = 0;
    std::size_t noLightFrames = 0;
    FirstFrame firstHeld;
    FirstFrame firstOneSpot;
    FirstFrame firstNoLight;
};

// Adds frame (from 1), whose beam was found with heldPoints no greater
// than heldStillPoints(tally.scanRate).
void tallyStillBeam(StillBeamTally& tally, std::size_t frame, const FrameStillBeam& beam);
// Adds the tally of later frames at the same scan rate, as if each of its
// frames were added in turn: a show's frames are tallied in parts.
void addStillBeamTally(StillBeamTally& tally, const StillBeamTally& later);

struct StillBeamFinding {
    bool note = false;
    std::string text;      // one line, without the program's name or level
    std::size_t frame = 0; // the first frame it is of, from 1
    // The place it names there: the longest run's or the spot's; none for
    // a frame with no light.
    std::optional<SpotPlace> place = std::nullopt;
};

// Said once each: the frames held still, all on one spot, with no light.
std::vector<StillBeamFinding> describeStillBeam(const StillBeamTally& tally);

#endif
