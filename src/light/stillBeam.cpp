/*
 * Finds where a frame leaves the beam still, whether all its light falls on one spot and whether
 * it is lit at all, and puts that into words for a whole show. stillBeamOf gathers this from a
 * frame's points, tallyStillBeam counts the frames that show each kind and keeps the first,
 * addStillBeamTally joins the tally of a later stretch, and describeStillBeam makes one finding of
 * each kind seen. Frames must be tallied, and stretches joined, in show order for the first frame
 * told to be the earliest.
 */
#include "stillBeam.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

std::string counted(std::size_t n, const std::string& what)
{
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

std::string decimal(double value, int digits)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

std::string shownPlace(const SpotPlace& place)
{
    return "(" + std::to_string(place.x) + ", " + std::to_string(place.y) + ")";
}

std::string pointSpan(std::size_t first, std::size_t last)
{
    return first == last ? "point " + std::to_string(first)
                         : "points " + std::to_string(first) + " to " + std::to_string(last);
}

// "1.33 ms", or "2.18 s" from a second up.
std::string heldTime(std::size_t points, std::uint32_t scanRate)
{
    // The cast makes this a floating division: 40 points at 30,000 a second give "1.33 ms".
    // scanRate must not be 0.
    const double seconds = static_cast<double>(points) / scanRate;
    return seconds < 1 ? decimal(seconds * 1000, 2) + " ms" : decimal(seconds, 2) + " s";
}

// Copies what the message will need, since beam may be refilled for the next frame. Where there is
// no longest run or no one spot, that field keeps its default.
StillBeamTally::FirstFrame firstFrameOf(std::size_t frame, const FrameStillBeam& beam,
                                        std::size_t heldRuns)
{
    StillBeamTally::FirstFrame first;
    first.frame = frame;
    first.framePoints = beam.framePoints;
    first.heldRuns = heldRuns;
    if (beam.longest) {
        first.longest = *beam.longest;
    }
    if (beam.oneSpot) {
        first.oneSpot = beam.oneSpot->place;
    }
    return first;
}

// "frame 3: TEXT", or with more frames than one "50 frames WHAT; the first
// is frame 3: TEXT".
std::string onceForTheShow(std::size_t frames, const std::string& what, std::size_t firstFrame,
                           const std::string& text)
{
    const std::string first = "frame " + std::to_string(firstFrame) + ": " + text;
    return frames == 1 ? first : counted(frames, "frame") + " " + what + "; the first is " + first;
}

// The still beam of a frame of no point or one, as the scan finds it, into
// beam, with no scan made and moved: most of a show of dots is such frames.
// One point that gives light is a run of one point, from point 1 over the
// loop back to itself, and all the frame's light on its spot.
void stillBeamOfFewPoints(const std::vector<IldaPoint>& points, std::size_t heldPoints,
                          FrameStillBeam& beam)
{
    // beam may still hold an earlier frame's result, so it is reset before any return. An empty
    // frame leaves with noLight false, and so is not counted among those that show nothing.
    beam.framePoints = points.size();
    beam.lightPoints = 0;
    beam.held.clear();
    beam.longest.reset();
    beam.oneSpot.reset();
    beam.noLight = false;
    if (points.empty()) {
        return;
    }
    const IldaPoint& point = points.front();
    if (!givesLight(point)) {
        beam.noLight = true;
        return;
    }
    const SpotPlace place{point.x, point.y};
    const StillRun<std::size_t> run{1, place, 1, false};
    beam.lightPoints = 1;
    // A single point is a held run only at a scan rate so low that one point lasts the limit;
    // longest and oneSpot are set regardless.
    if (heldPoints <= 1) {
        beam.held.push_back(run);
    }
    beam.longest = run;
    beam.oneSpot = OneSpot<std::size_t>{1, place};
}

} // namespace

std::size_t heldStillPoints(std::uint32_t scanRate)
{
    // Rounds up, so that a run of this many points lasts the limit in full: were
    // heldStillPerSecond 1000, a rate of 30,500 would need 31 points, not 30.
    return (static_cast<std::size_t>(scanRate) + heldStillPerSecond - 1) / heldStillPerSecond;
}

// The reach is a square with its edges included, each axis tested alone. Two places on the same
// spot may thus lie up to twice the reach apart on an axis.
bool onSpot(const SpotPlace& place, const SpotPlace& spot)
{
    return std::abs(place.x - spot.x) <= stillSpotReach &&
           std::abs(place.y - spot.y) <= stillSpotReach;
}

FrameStillBeam stillBeamOf(const std::vector<IldaPoint>& points, std::size_t heldPoints)
{
    FrameStillBeam beam;
    stillBeamOf(points, heldPoints, beam);
    return beam;
}

void stillBeamOf(const std::vector<IldaPoint>& points, std::size_t heldPoints, FrameStillBeam& beam)
{
    if (points.size() <= 1) {
        stillBeamOfFewPoints(points, heldPoints, beam);
        return;
    }
    // beam is moved into the scan and has a result again only once finish() gives it back. Points
    // are numbered from 1, in frame order.
    StillBeamScan<std::size_t> scan(heldPoints, std::move(beam));
    for (std::size_t i = 0; i < points.size(); ++i) {
        scan.add({points[i].x, points[i].y}, givesLight(points[i]), i + 1);
    }
    beam = scan.finish();
}

std::string pointsOfRun(std::size_t firstPoint, std::size_t points, std::size_t framePoints)
{
    // A run may go on over the loop: 5 points from point 98 of 100 give last = 102, told as
    // "points 98 to 100 and points 1 to 2". points must be at least 1 and no more than
    // framePoints.
    const std::size_t last = firstPoint + points - 1;
    if (last <= framePoints) {
        return pointSpan(firstPoint, last);
    }
    return pointSpan(firstPoint, framePoints) + " and " + pointSpan(1, last - framePoints);
}

std::string describeHeldRun(const SpotPlace& place, std::size_t firstPoint, std::size_t points,
                            std::size_t framePoints, std::size_t heldRuns, std::uint32_t scanRate)
{
    const double share = 100.0 * static_cast<double>(points) / static_cast<double>(framePoints);
    std::string text = "the beam is held still for " + heldTime(points, scanRate) +
                       " of every scan (" + decimal(share, 1) + "% of it) at " + shownPlace(place) +
                       ", " + pointsOfRun(firstPoint, points, framePoints) + ", at " +
                       std::to_string(scanRate) + " points a second; ";
    text += heldRuns == 1 ? "1 run in the frame is held 1 ms or more"
                          : counted(heldRuns, "run") +
                                " in the frame are held 1 ms or more, and this is the longest";
    return text;
}

std::string describeOneSpot(const SpotPlace& place)
{
    return "all the frame's light falls on one spot, within " + std::to_string(stillSpotReach) +
           " units of " + shownPlace(place) + ", on every scan";
}

void tallyStillBeam(StillBeamTally& tally, std::size_t frame, const FrameStillBeam& beam)
{
    const std::size_t limit = heldStillPoints(tally.scanRate);
    // Counted against the limit of the tally's own scan rate, so shorter runs that beam.held may
    // carry are left out.
    const auto heldRuns = static_cast<std::size_t>(
        std::count_if(beam.held.begin(), beam.held.end(),
                      [&](const StillRun<std::size_t>& run) { return run.points >= limit; }));
    // The count rises only for a frame that has the finding, and its old value of 0 marks the
    // first, so later frames leave firstHeld alone. The two tests below work alike.
    if (heldRuns > 0 && tally.heldFrames++ == 0) {
        tally.firstHeld = firstFrameOf(frame, beam, heldRuns);
    }
    if (beam.oneSpot && tally.oneSpotFrames++ == 0) {
        tally.firstOneSpot = firstFrameOf(frame, beam, heldRuns);
    }
    if (beam.noLight && tally.noLightFrames++ == 0) {
        tally.firstNoLight = firstFrameOf(frame, beam, heldRuns);
    }
}

void addStillBeamTally(StillBeamTally& tally, const StillBeamTally& later)
{
    const auto add = [](std::size_t& frames, StillBeamTally::FirstFrame& first,
                        std::size_t laterFrames, const StillBeamTally::FirstFrame& laterFirst) {
        // Has to be tested before the sum: 3 frames first seen at 7, joined with 2 first seen at
        // 40, give 5 frames with the first still 7.
        if (frames == 0 && laterFrames > 0) {
            first = laterFirst;
        }
        frames += laterFrames;
    };
    add(tally.heldFrames, tally.firstHeld, later.heldFrames, later.firstHeld);
    add(tally.oneSpotFrames, tally.firstOneSpot, later.oneSpotFrames, later.firstOneSpot);
    add(tally.noLightFrames, tally.firstNoLight, later.noLightFrames, later.firstNoLight);
}

std::vector<StillBeamFinding> describeStillBeam(const StillBeamTally& tally)
{
    std::vector<StillBeamFinding> findings;
    if (tally.heldFrames > 0) {
        const StillBeamTally::FirstFrame& first = tally.firstHeld;
        findings.push_back(
            {false,
             onceForTheShow(
                 tally.heldFrames, "hold the beam still 1 ms or more of a scan", first.frame,
                 describeHeldRun(first.longest.place, first.longest.first, first.longest.points,
                                 first.framePoints, first.heldRuns, tally.scanRate)),
             first.frame, first.longest.place});
    }
    if (tally.oneSpotFrames > 0) {
        findings.push_back(
            {false,
             onceForTheShow(tally.oneSpotFrames, "put all their light on one spot",
                            tally.firstOneSpot.frame, describeOneSpot(tally.firstOneSpot.oneSpot)),
             tally.firstOneSpot.frame, tally.firstOneSpot.oneSpot});
    }
    if (tally.noLightFrames > 0) {
        // A frame without light has no spot to point at, so the place is left out; the leading
        // flag is true here and false for the two kinds above.
        findings.push_back(
            {true,
             onceForTheShow(tally.noLightFrames, "show nothing", tally.firstNoLight.frame,
                            "nothing of the frame is seen: " +
                                (tally.firstNoLight.framePoints == 1
                                     ? std::string("its one point gives no light")
                                     : "none of its " +
                                           counted(tally.firstNoLight.framePoints, "point") +
                                           " gives light") +
                                " (blanked, or lit in black)"),
             tally.firstNoLight.frame});
    }
    return findings;
}
