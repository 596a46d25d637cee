/*
 * Turns the scanner model's measures of a frame into findings, at most one a kind, and puts them
 * into words. The path and the measures are worked out once and handed to four builders, each of
 * which returns nothing where no place is beyond its limit. For corners and jumps the worst place
 * is also tried with more and more repeated points, and the whole path is worked out again for
 * each count. The findings of several frames can then be merged by kind, which keeps the worst
 * place and adds up the counts, before they are described.
 */
#include "scannerFindings.hpp"

#include "frameLight.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

namespace {

// The fewest copies of points[copied], put in before index insertAt, that
// bring measure (given the new points and where the place concerned went)
// within the tolerance: doubling, then halving the step; mostMorePoints and
// reached false when even that many don't.
template <typename Measure>
std::size_t morePointsFor(const std::vector<IldaPoint>& points, std::size_t copied,
                          std::size_t insertAt, const ScannerSettings& settings, Measure measure,
                          bool& reached)
{
    // Tries one count on a fresh copy of the frame. insertAt may be points.size(), which puts the
    // copies at the end.
    const auto within = [&](std::size_t more) {
        std::vector<IldaPoint> longer;
        longer.reserve(points.size() + more);
        longer.insert(longer.end(), points.begin(),
                      points.begin() + static_cast<std::ptrdiff_t>(insertAt));
        longer.insert(longer.end(), more, points[copied]);
        longer.insert(longer.end(), points.begin() + static_cast<std::ptrdiff_t>(insertAt),
                      points.end());
        const ScannerPath path = scannerPathOf(longer, settings.scanRate, settings.scanner, false);
        return measure(longer, path, more) <= settings.tolerance;
    };
    // low is a count that fails and high the next to try. Zero needs no trial, as the callers ask
    // only about a place already beyond the tolerance. If 11 are needed, high goes 1, 2, 4, 8, 16
    // and low ends at 8; the halving then tries 12, 10 and 11 and returns 11.
    std::size_t low = 0; // not within
    std::size_t high = 1;
    while (!within(high)) {
        low = high;
        // Checked after the trial, so the cap itself is tried too: after 32768 the doubling is cut
        // to 65535, and only when that fails is the search given up.
        if (high >= mostMorePoints) {
            reached = false;
            return mostMorePoints;
        }
        high = std::min(high * 2, mostMorePoints);
    }
    // Halving relies on every count above one that is enough being enough too. low stays a count
    // that fails and high one that works, so high is the answer once they are neighbours.
    while (high - low > 1) {
        const std::size_t middle = low + (high - low) / 2;
        (within(middle) ? high : low) = middle;
    }
    reached = true;
    return high;
}

// A finding of kind in frame, its places and worst place still to come.
ScannerFinding findingOf(ScannerFindingKind kind, std::size_t frame,
                         const ScannerSettings& settings)
{
    ScannerFinding finding;
    finding.kind = kind;
    finding.settings = settings;
    finding.frame = frame;
    return finding;
}

std::optional<ScannerFinding> cornerFinding(const std::vector<IldaPoint>& points,
                                            const LightMeasures& measures, std::size_t frame,
                                            const ScannerSettings& settings)
{
    ScannerFinding finding = findingOf(ScannerFindingKind::cornersCut, frame, settings);
    const ScannerCorner* worst = nullptr;
    // corners and cornerCuts run in parallel: the same index is the same corner.
    for (std::size_t k = 0; k < measures.corners.size(); ++k) {
        const double distance = measures.cornerCuts[k];
        if (distance > settings.tolerance) {
            ++finding.places;
            // largestDistance starts at 0 and the tolerance is never negative, so the first corner
            // beyond it always becomes the worst; worst is null exactly when no place was counted.
            // Of equal distances the first is kept.
            if (distance > finding.largestDistance) {
                finding.largestDistance = distance;
                worst = &measures.corners[k];
            }
        }
    }
    if (worst == nullptr) {
        return std::nullopt;
    }
    const IldaPoint& at = points[worst->point];
    finding.x = at.x;
    finding.y = at.y;
    // The copies go in after the corner's point, so its index stays the same and only its repeats
    // grow: a corner at index 7 with 2 repeats and 3 more is measured at index 7 with 5.
    finding.morePoints = morePointsFor(
        points, worst->point, worst->point + 1, settings,
        [&](const std::vector<IldaPoint>& longer, const ScannerPath& longerPath, std::size_t more) {
            return reachOf(longer, longerPath, worst->point, worst->repeats + more);
        },
        finding.morePointsReached);
    return finding;
}

std::optional<ScannerFinding> jumpFinding(const std::vector<IldaPoint>& points,
                                          const LightMeasures& measures, std::size_t frame,
                                          const ScannerSettings& settings)
{
    ScannerFinding finding = findingOf(ScannerFindingKind::jumpsSmear, frame, settings);
    // An optional rather than a plain index, since a jump may end at point 0.
    std::optional<std::size_t> worst;
    for (std::size_t k = 0; k < measures.jumpEnds.size(); ++k) {
        const double distance = measures.streaks[k];
        if (distance > settings.tolerance) {
            ++finding.places;
            if (distance > finding.largestDistance) {
                finding.largestDistance = distance;
                worst = measures.jumpEnds[k];
            }
        }
    }
    if (!worst) {
        return std::nullopt;
    }
    finding.x = points[*worst].x;
    finding.y = points[*worst].y;
    // Taken once from the points as given, so that every count tried is measured against the same
    // picture.
    const PictureGrid picture = pictureGridOf(points);
    // The point before the jump's end, which for an end at point 0 is the frame's last. Its copies
    // go in before the end and push it up by their number: with 100 points and an end at 0, copies
    // of point 99 go in front and 3 of them move the end to index 3.
    const std::size_t blanked = (*worst + points.size() - 1) % points.size();
    finding.morePoints = morePointsFor(
        points, blanked, *worst, settings,
        [&](const std::vector<IldaPoint>& longer, const ScannerPath& longerPath, std::size_t more) {
            return farthestLight(longer, longerPath, *worst + more, picture, settings.tolerance);
        },
        finding.morePointsReached);
    return finding;
}

std::optional<ScannerFinding> farFinding(const std::vector<IldaPoint>& points,
                                         const LightMeasures& measures, std::size_t frame,
                                         const ScannerSettings& settings)
{
    if (measures.farHolds.empty()) {
        return std::nullopt;
    }
    ScannerFinding finding = findingOf(ScannerFindingKind::farLight, frame, settings);
    // The measures have already picked out the holds beyond the tolerance. No repeats are tried
    // for this kind, so morePoints stays 0 and the text doesn't mention it.
    finding.places = measures.farHolds.size();
    finding.largestDistance = measures.farLight.distance;
    finding.x = points[measures.farLight.hold].x;
    finding.y = points[measures.farLight.hold].y;
    return finding;
}

std::optional<ScannerFinding> faintFinding(const std::vector<IldaPoint>& points,
                                           const LightMeasures& measures, std::size_t frame,
                                           const ScannerSettings& settings)
{
    if (measures.faintHolds.empty()) {
        return std::nullopt;
    }
    ScannerFinding finding = findingOf(ScannerFindingKind::faintHolds, frame, settings);
    finding.places = measures.faintHolds.size();
    finding.x = points[measures.faintest].x;
    finding.y = points[measures.faintest].y;
    // This kind is ranked by its ratio; largestDistance stays 0.
    finding.fainter = measures.fainter;
    return finding;
}

std::string number(double value, const char* format)
{
    // snprintf cuts a longer text to 31 characters and its closing null. format must take exactly
    // one double.
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// "30K" for a scanner of 30,000 points a second.
std::string scannerName(std::uint32_t scanner)
{
    // Divided as a double to keep the fraction: 12500 gives "12.5K".
    return number(scanner / 1000.0, "%g") + "K";
}

std::string counted(std::size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string placeText(const ScannerFinding& finding)
{
    return "(frame " + std::to_string(finding.frame) + ", at (" + std::to_string(finding.x) + ", " +
           std::to_string(finding.y) + "))";
}

std::string inFrames(const ScannerFinding& finding)
{
    // The space in front is part of the result, so a finding from a single frame leaves no gap in
    // the sentence.
    return finding.frames > 1 ? " in " + counted(finding.frames, "frame", "frames") : "";
}

std::string morePointsText(const ScannerFinding& finding, const char* one, const char* many)
{
    // When the search gave up, morePoints is the cap that failed, hence "more than 65535".
    return std::string(finding.morePointsReached ? "about " : "more than ") +
           counted(finding.morePoints, one, many);
}

} // namespace

std::vector<ScannerFinding> scannerFindingsOf(const std::vector<IldaPoint>& points,
                                              std::size_t frame, const ScannerSettings& settings,
                                              bool jumps)
{
    const ScannerPath path = scannerPathOf(points, settings.scanRate, settings.scanner);
    return scannerFindingsOf(points, path, frame, settings, jumps);
}

std::vector<ScannerFinding> scannerFindingsOf(const std::vector<IldaPoint>& points,
                                              const ScannerPath& path, std::size_t frame,
                                              const ScannerSettings& settings, bool jumps)
{
    std::vector<ScannerFinding> findings;
    // Returns before anything below indexes the points.
    if (points.empty()) {
        return findings;
    }
    const LightMeasures measures = lightMeasuresOf(points, path, settings.tolerance);
    // This order is the order of the result, and scannerInsetOf numbers its finding by the
    // position in that list. With jumps false the second place is empty and later findings move
    // up.
    for (const auto& finding :
         {cornerFinding(points, measures, frame, settings),
          jumps ? jumpFinding(points, measures, frame, settings) : std::nullopt,
          farFinding(points, measures, frame, settings),
          faintFinding(points, measures, frame, settings)}) {
        if (finding) {
            findings.push_back(*finding);
        }
    }
    return findings;
}

void addToShow(std::vector<ScannerFinding>& show, const std::vector<ScannerFinding>& frame)
{
    for (const ScannerFinding& finding : frame) {
        const auto same = std::find_if(show.begin(), show.end(), [&](const ScannerFinding& s) {
            return s.kind == finding.kind;
        });
        if (same == show.end()) {
            show.push_back(finding);
            continue;
        }
        // Added up before the assignment below, which overwrites the whole record, counts
        // included. If 3 corners cut by up to 90 units are followed by a frame with 2 cut by up to
        // 120, the record takes the later frame's place and distance, with 5 places in 2 frames.
        const std::size_t places = same->places + finding.places;
        const std::size_t frames = same->frames + finding.frames;
        // Faint holds carry no distance, so they are compared by ratio. A tie keeps the earlier
        // frame's place.
        const bool worse = finding.kind == ScannerFindingKind::faintHolds
                               ? finding.fainter > same->fainter
                               : finding.largestDistance > same->largestDistance;
        if (worse) {
            *same = finding;
        }
        same->places = places;
        same->frames = frames;
    }
}

std::string describe(const ScannerFinding& finding)
{
    const ScannerSettings& s = finding.settings;
    const std::string distance = number(finding.largestDistance, "%.0f");
    // In a merged finding the counts cover all its frames, while the distance, the place and the
    // number of points to add are those of the worst place alone.
    switch (finding.kind) {
    case ScannerFindingKind::cornersCut:
        return "at " + std::to_string(s.scanRate) + " points a second a " + scannerName(s.scanner) +
               " scanner cuts " + counted(finding.places, "corner", "corners") + inFrames(finding) +
               " by up to " + distance + " units " + placeText(finding) + "; " +
               morePointsText(finding, "more point", "more points") +
               " at each such corner bring it within " + std::to_string(s.tolerance);
    case ScannerFindingKind::jumpsSmear:
        return "light is drawn along " + counted(finding.places, "blanked jump", "blanked jumps") +
               inFrames(finding) + ", up to " + distance + " units from the picture " +
               placeText(finding) + ", because the beam is lit before it arrives; " +
               morePointsText(finding, "more blanked point", "more blanked points") +
               " at the end of each jump prevent it";
    case ScannerFindingKind::farLight:
        return "light is drawn up to " + distance + " units from the picture in " +
               counted(finding.places, "hold", "holds") + inFrames(finding) + " " +
               placeText(finding) +
               ", away from any blanked jump: the beam leaves the lines it draws";
    case ScannerFindingKind::faintHolds:
        return "lit holds along straight lines are drawn " +
               std::string(finding.frames > 1 ? "up to " : "") + number(finding.fainter, "%.1f") +
               " times fainter than the frame's median straight hold" + inFrames(finding) + " " +
               placeText(finding) + ", more than " + number(evenBrightnessRatio, "%g") +
               " times: they look dim beside the rest";
    }
    // Each kind returns above; this is for a value outside the enum.
    return "";
}
