#include "scannerFindings.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

namespace {

struct Chord {
    BeamPlace from;
    BeamPlace to;
};

struct Box {
    double left = 0;
    double bottom = 0;
    double right = 0;
    double top = 0;
};

double distanceToBox(BeamPlace p, const Box& box)
{
    const double dx = std::max({box.left - p.x, 0.0, p.x - box.right});
    const double dy = std::max({box.bottom - p.y, 0.0, p.y - box.top});
    return std::sqrt(dx * dx + dy * dy);
}

// Chords in a grid of square cells over their bounds, each chord listed in
// every cell it crosses, so that the nearest to a place is found by looking
// at the cells around it, ring by ring, only as far as it can be.
struct ChordGrid {
    std::vector<Chord> chords;
    Box bounds;
    double cell = 1;
    int columns = 1;
    int rows = 1;
    std::vector<std::uint32_t> starts; // of each cell's entries, and their end
    std::vector<std::uint32_t> entries;
};

int cellOf(double at, double origin, double cell, int cells)
{
    return std::clamp(static_cast<int>(std::floor((at - origin) / cell)), 0, cells - 1);
}

// Every cell the chord crosses, column by column.
template <typename Visit>
void forCellsOf(const ChordGrid& grid, const Chord& chord, Visit visit)
{
    const double margin = grid.cell * 1e-6;
    const double lowX = std::min(chord.from.x, chord.to.x);
    const double highX = std::max(chord.from.x, chord.to.x);
    const int first = cellOf(lowX - margin, grid.bounds.left, grid.cell, grid.columns);
    const int last = cellOf(highX + margin, grid.bounds.left, grid.cell, grid.columns);
    const double dx = chord.to.x - chord.from.x;
    for (int column = first; column <= last; ++column) {
        const double left = std::max(lowX, grid.bounds.left + column * grid.cell);
        const double right = std::min(highX, grid.bounds.left + (column + 1) * grid.cell);
        double y1 = chord.from.y;
        double y2 = chord.to.y;
        if (dx != 0) {
            const double slope = (chord.to.y - chord.from.y) / dx;
            y1 = chord.from.y + (left - chord.from.x) * slope;
            y2 = chord.from.y + (right - chord.from.x) * slope;
        }
        const int low = cellOf(std::min(y1, y2) - margin, grid.bounds.bottom, grid.cell, grid.rows);
        const int high =
            cellOf(std::max(y1, y2) + margin, grid.bounds.bottom, grid.cell, grid.rows);
        for (int row = low; row <= high; ++row) {
            visit(static_cast<std::size_t>(row) * static_cast<std::size_t>(grid.columns) +
                  static_cast<std::size_t>(column));
        }
    }
}

// Entries are kept to a few for each chord: a frame of long chords gets
// larger cells.
ChordGrid gridOf(std::vector<Chord> chords)
{
    ChordGrid grid;
    grid.chords = std::move(chords);
    if (grid.chords.empty()) {
        return grid;
    }
    Box& b = grid.bounds;
    b = {grid.chords[0].from.x, grid.chords[0].from.y, grid.chords[0].from.x,
         grid.chords[0].from.y};
    for (const Chord& chord : grid.chords) {
        for (const BeamPlace& p : {chord.from, chord.to}) {
            b = {std::min(b.left, p.x), std::min(b.bottom, p.y), std::max(b.right, p.x),
                 std::max(b.top, p.y)};
        }
    }
    const double span = std::max({b.right - b.left, b.top - b.bottom, 1.0});
    const std::size_t budget = 16 * grid.chords.size() + 65536;
    int across = std::clamp(static_cast<int>(std::sqrt(grid.chords.size())), 1, 1024);
    std::size_t count = 0;
    for (;;) {
        grid.cell = span / across;
        grid.columns = std::max(1, static_cast<int>(std::ceil((b.right - b.left) / grid.cell)));
        grid.rows = std::max(1, static_cast<int>(std::ceil((b.top - b.bottom) / grid.cell)));
        grid.starts.assign(
            static_cast<std::size_t>(grid.columns) * static_cast<std::size_t>(grid.rows) + 1, 0);
        count = 0;
        for (const Chord& chord : grid.chords) {
            forCellsOf(grid, chord, [&](std::size_t at) {
                ++grid.starts[at + 1];
                ++count;
            });
        }
        if (count <= budget || across == 1) {
            break;
        }
        across = std::max(1, across / 2);
    }
    for (std::size_t i = 1; i < grid.starts.size(); ++i) {
        grid.starts[i] += grid.starts[i - 1];
    }
    grid.entries.resize(count);
    std::vector<std::uint32_t> filled(grid.starts.begin(), grid.starts.end() - 1);
    for (std::size_t i = 0; i < grid.chords.size(); ++i) {
        forCellsOf(grid, grid.chords[i], [&](std::size_t at) {
            grid.entries[filled[at]++] = static_cast<std::uint32_t>(i);
        });
    }
    return grid;
}

// The distance from p to the nearest chord: infinite when there is none.
// Once one is found within enough, the search ends there, with it.
double nearestChord(const ChordGrid& grid, BeamPlace p, double enough = 0)
{
    double best = std::numeric_limits<double>::infinity();
    if (grid.chords.empty()) {
        return best;
    }
    const Box& b = grid.bounds;
    const int c0 = cellOf(p.x, b.left, grid.cell, grid.columns);
    const int r0 = cellOf(p.y, b.bottom, grid.cell, grid.rows);
    const auto cellBox = [&](int c1, int r1, int c2, int r2) {
        return Box{b.left + c1 * grid.cell, b.bottom + r1 * grid.cell,
                   b.left + (c2 + 1) * grid.cell, b.bottom + (r2 + 1) * grid.cell};
    };
    for (int ring = 0;; ++ring) {
        const int c1 = c0 - ring;
        const int c2 = c0 + ring;
        const int r1 = r0 - ring;
        const int r2 = r0 + ring;
        const auto look = [&](int column, int row) {
            const std::size_t at =
                static_cast<std::size_t>(row) * static_cast<std::size_t>(grid.columns) +
                static_cast<std::size_t>(column);
            for (std::uint32_t e = grid.starts[at]; e < grid.starts[at + 1]; ++e) {
                const Chord& chord = grid.chords[grid.entries[e]];
                best = std::min(best, distanceToChord(p, chord.from, chord.to));
            }
        };
        // The ring's cells: its top and bottom rows whole, its sides between.
        for (int row = std::max(r1, 0); row <= std::min(r2, grid.rows - 1); ++row) {
            if (row == r1 || row == r2) {
                for (int column = std::max(c1, 0); column <= std::min(c2, grid.columns - 1);
                     ++column) {
                    look(column, row);
                }
                continue;
            }
            if (c1 >= 0) {
                look(c1, row);
            }
            if (c2 < grid.columns && c2 != c1) {
                look(c2, row);
            }
        }
        // What is left lies beyond the rings' square on some side.
        double beyond = std::numeric_limits<double>::infinity();
        if (c1 > 0) {
            beyond = std::min(beyond, distanceToBox(p, cellBox(0, 0, c1 - 1, grid.rows - 1)));
        }
        if (c2 < grid.columns - 1) {
            beyond = std::min(
                beyond, distanceToBox(p, cellBox(c2 + 1, 0, grid.columns - 1, grid.rows - 1)));
        }
        if (r1 > 0) {
            beyond = std::min(beyond, distanceToBox(p, cellBox(0, 0, grid.columns - 1, r1 - 1)));
        }
        if (r2 < grid.rows - 1) {
            beyond = std::min(
                beyond, distanceToBox(p, cellBox(0, r2 + 1, grid.columns - 1, grid.rows - 1)));
        }
        if (best <= beyond || best <= enough) {
            return best;
        }
    }
}

BeamPlace placeOf(const IldaPoint& point)
{
    return {static_cast<double>(point.x), static_cast<double>(point.y)};
}

// The bounds of each hold's path.
std::vector<Box> holdBoxes(const ScannerPath& path)
{
    std::vector<Box> boxes;
    boxes.reserve(path.held.size());
    std::vector<BeamPlace> samples;
    for (std::size_t i = 0; i < path.held.size(); ++i) {
        holdSamples(path, i, samples);
        Box box{samples[0].x, samples[0].y, samples[0].x, samples[0].y};
        for (const BeamPlace& p : samples) {
            box = {std::min(box.left, p.x), std::min(box.bottom, p.y), std::max(box.right, p.x),
                   std::max(box.top, p.y)};
        }
        boxes.push_back(box);
    }
    return boxes;
}

// The corner's distance, from the holds nearest it in time outwards; with
// the holds' bounds, those that can't come closer are passed over.
// Once within enough, the search ends there, with the distance found.
double cornerDistanceWithin(const std::vector<IldaPoint>& points, const ScannerPath& path,
                            const ScannerCorner& corner, const std::vector<Box>* boxes,
                            double enough = 0)
{
    const BeamPlace place = placeOf(points[corner.point]);
    const std::size_t count = points.size();
    const double lag = 16 / (path.omega * path.holdSeconds);
    const std::size_t window = std::min(
        longestCornerWindow, std::max(cornerWindow, static_cast<std::size_t>(std::ceil(lag))));
    const bool whole = 2 * window + corner.repeats >= count;
    const std::size_t holds = whole ? count : 2 * window + corner.repeats;
    const std::size_t middle = corner.point + count;
    double nearest = std::numeric_limits<double>::infinity();
    std::vector<BeamPlace> samples;
    for (std::size_t k = 0; k < holds && nearest > enough; ++k) {
        // middle, middle + 1, middle - 1, middle + 2, ...: the window's holds
        // as far as the window reaches on each side.
        const std::size_t step = (k + 1) / 2;
        const std::size_t i = (k % 2 == 1 ? middle + step : middle - step) % count;
        if (!givesLight(points[i]) ||
            (boxes != nullptr && distanceToBox(place, (*boxes)[i]) >= nearest)) {
            continue;
        }
        holdSamples(path, i, samples);
        for (std::size_t j = 1; j < samples.size(); ++j) {
            nearest = std::min(nearest, distanceToChord(place, samples[j - 1], samples[j]));
        }
    }
    return nearest;
}

bool samePlace(const IldaPoint& a, const IldaPoint& b)
{
    return a.x == b.x && a.y == b.y;
}

// The frame's own light: its lit moves and lit dwells (a dwell a chord of
// no length), the loop-back included.
std::vector<Chord> pictureChords(const std::vector<IldaPoint>& points)
{
    std::vector<Chord> chords;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (givesLight(points[i])) {
            const IldaPoint& from = points[(i + points.size() - 1) % points.size()];
            chords.push_back({placeOf(from), placeOf(points[i])});
        }
    }
    return chords;
}

// The farthest of the hold's samples by distance(sample, enough), which
// need only be right where it is more than enough.
double farthestFrom(const ScannerPath& path, std::size_t hold, double enough, const auto& distance)
{
    std::vector<BeamPlace> samples;
    holdSamples(path, hold, samples);
    double farthest = 0;
    for (const BeamPlace& sample : samples) {
        farthest = std::max(farthest, distance(sample, std::max(enough, farthest)));
    }
    return farthest;
}

// The fewest copies of points[copied], put in before index insertAt, that
// bring measure (given the new points and where the place concerned went)
// within the tolerance: doubling, then halving the step; mostMorePoints and
// reached false when even that many don't.
template <typename Measure>
std::size_t morePointsFor(const std::vector<IldaPoint>& points, std::size_t copied,
                          std::size_t insertAt, const ScannerSettings& settings, Measure measure,
                          bool& reached)
{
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
    std::size_t low = 0; // not within
    std::size_t high = 1;
    while (!within(high)) {
        low = high;
        if (high >= mostMorePoints) {
            reached = false;
            return mostMorePoints;
        }
        high = std::min(high * 2, mostMorePoints);
    }
    while (high - low > 1) {
        const std::size_t middle = low + (high - low) / 2;
        (within(middle) ? high : low) = middle;
    }
    reached = true;
    return high;
}

double turnDegrees(const IldaPoint& before, const IldaPoint& at, const IldaPoint& after)
{
    const double ax = at.x - before.x;
    const double ay = at.y - before.y;
    const double bx = after.x - at.x;
    const double by = after.y - at.y;
    return std::atan2(std::abs(ax * by - ay * bx), ax * bx + ay * by) * 180 / std::numbers::pi;
}

std::optional<ScannerFinding> cornerFinding(const std::vector<IldaPoint>& points,
                                            const ScannerPath& path, std::size_t frame,
                                            const ScannerSettings& settings)
{
    const std::vector<ScannerCorner> corners = cornersOf(points);
    if (corners.empty()) {
        return std::nullopt;
    }
    ScannerFinding finding;
    finding.kind = ScannerFindingKind::cornersCut;
    finding.settings = settings;
    finding.frame = frame;
    const ScannerCorner* worst = nullptr;
    const std::vector<Box> boxes = holdBoxes(path);
    for (const ScannerCorner& corner : corners) {
        const double distance =
            cornerDistanceWithin(points, path, corner, &boxes, settings.tolerance);
        if (distance > settings.tolerance) {
            ++finding.places;
            if (distance > finding.largestDistance) {
                finding.largestDistance = distance;
                worst = &corner;
            }
        }
    }
    if (worst == nullptr) {
        return std::nullopt;
    }
    const IldaPoint& at = points[worst->point];
    finding.x = at.x;
    finding.y = at.y;
    finding.morePoints = morePointsFor(
        points, worst->point, worst->point + 1, settings,
        [&](const std::vector<IldaPoint>& longer, const ScannerPath& longerPath, std::size_t) {
            return cornerDistanceWithin(longer, longerPath, {worst->point, worst->repeats}, nullptr,
                                        settings.tolerance);
        },
        finding.morePointsReached);
    return finding;
}

std::optional<ScannerFinding> jumpFinding(const std::vector<IldaPoint>& points,
                                          const ScannerPath& path, std::size_t frame,
                                          const ScannerSettings& settings)
{
    const std::vector<std::size_t> ends = jumpEndsOf(points);
    if (ends.empty()) {
        return std::nullopt;
    }
    const ChordGrid picture = gridOf(pictureChords(points));
    ScannerFinding finding;
    finding.kind = ScannerFindingKind::jumpsSmear;
    finding.settings = settings;
    finding.frame = frame;
    std::optional<std::size_t> worst;
    for (const std::size_t end : ends) {
        const double distance =
            farthestFrom(path, end, settings.tolerance, [&](BeamPlace sample, double enough) {
                return nearestChord(picture, sample, enough);
            });
        if (distance > settings.tolerance) {
            ++finding.places;
            if (distance > finding.largestDistance) {
                finding.largestDistance = distance;
                worst = end;
            }
        }
    }
    if (!worst) {
        return std::nullopt;
    }
    finding.x = points[*worst].x;
    finding.y = points[*worst].y;
    const std::size_t blanked = (*worst + points.size() - 1) % points.size();
    finding.morePoints = morePointsFor(
        points, blanked, *worst, settings,
        [&](const std::vector<IldaPoint>& /*longer*/, const ScannerPath& longerPath,
            std::size_t more) {
            return farthestFrom(longerPath, *worst + more, settings.tolerance,
                                [&](BeamPlace sample, double enough) {
                                    return nearestChord(picture, sample, enough);
                                });
        },
        finding.morePointsReached);
    return finding;
}

std::optional<ScannerFinding> faintFinding(const std::vector<IldaPoint>& points,
                                           const ScannerPath& path, std::size_t frame,
                                           const ScannerSettings& settings)
{
    const double median = medianBrightness(path, points);
    std::optional<std::size_t> faintest;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (givesLight(points[i]) && path.holdLengths[i] >= shortestComparedHold &&
            (!faintest || path.holdLengths[i] > path.holdLengths[*faintest])) {
            faintest = i;
        }
    }
    if (!faintest || median == 0) {
        return std::nullopt;
    }
    const double fainter = median / holdBrightness(path, *faintest);
    if (fainter < faintRatio) {
        return std::nullopt;
    }
    ScannerFinding finding;
    finding.kind = ScannerFindingKind::faintHolds;
    finding.settings = settings;
    finding.frame = frame;
    finding.places = 1;
    finding.x = points[*faintest].x;
    finding.y = points[*faintest].y;
    finding.fainter = fainter;
    return finding;
}

std::string number(double value, const char* format)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// "30K" for a scanner of 30,000 points a second.
std::string scannerName(std::uint32_t scanner)
{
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
    return finding.frames > 1 ? " in " + counted(finding.frames, "frame", "frames") : "";
}

std::string morePointsText(const ScannerFinding& finding, const char* one, const char* many)
{
    return std::string(finding.morePointsReached ? "about " : "more than ") +
           counted(finding.morePoints, one, many);
}

} // namespace

std::vector<ScannerCorner> cornersOf(const std::vector<IldaPoint>& points)
{
    std::vector<ScannerCorner> corners;
    const std::size_t count = points.size();
    // The runs of points at one place, from one that starts a run, around the loop.
    std::size_t start = 0;
    while (start < count && samePlace(points[start], points[(start + count - 1) % count])) {
        ++start;
    }
    if (start == count) {
        return corners;
    }
    std::vector<ScannerCorner> runs;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t i = (start + k) % count;
        if (k == 0 || !samePlace(points[i], points[(i + count - 1) % count])) {
            runs.push_back({i, 1});
        } else {
            ++runs.back().repeats;
        }
    }
    const auto runGivesLight = [&](const ScannerCorner& run) {
        for (std::size_t k = 0; k < run.repeats; ++k) {
            if (!givesLight(points[(run.point + k) % count])) {
                return false;
            }
        }
        return true;
    };
    const std::size_t n = runs.size();
    for (std::size_t r = 0; r < n; ++r) {
        const ScannerCorner& before = runs[(r + n - 1) % n];
        const ScannerCorner& run = runs[r];
        const ScannerCorner& after = runs[(r + 1) % n];
        if (runGivesLight(run) && givesLight(points[after.point]) &&
            turnDegrees(points[before.point], points[run.point], points[after.point]) >
                cornerTurnDegrees) {
            corners.push_back(run);
        }
    }
    return corners;
}

double cornerDistance(const std::vector<IldaPoint>& points, const ScannerPath& path,
                      const ScannerCorner& corner)
{
    return cornerDistanceWithin(points, path, corner, nullptr);
}

std::vector<std::size_t> jumpEndsOf(const std::vector<IldaPoint>& points)
{
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (givesLight(points[i]) && !points[(i + points.size() - 1) % points.size()].lit()) {
            ends.push_back(i);
        }
    }
    return ends;
}

double jumpDistance(const std::vector<IldaPoint>& points, const ScannerPath& path,
                    std::size_t jumpEnd)
{
    const std::vector<Chord> picture = pictureChords(points);
    return farthestFrom(path, jumpEnd, 0, [&](BeamPlace sample, double /*enough*/) {
        double nearest = std::numeric_limits<double>::infinity();
        for (const Chord& chord : picture) {
            nearest = std::min(nearest, distanceToChord(sample, chord.from, chord.to));
        }
        return nearest;
    });
}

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
    if (points.empty()) {
        return findings;
    }
    for (const auto& finding : {cornerFinding(points, path, frame, settings),
                                jumps ? jumpFinding(points, path, frame, settings) : std::nullopt,
                                faintFinding(points, path, frame, settings)}) {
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
        const std::size_t places = same->places + finding.places;
        const std::size_t frames = same->frames + 1;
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
    case ScannerFindingKind::faintHolds:
        return "the faintest lit holds are drawn " +
               std::string(finding.frames > 1 ? "up to " : "") + number(finding.fainter, "%.1f") +
               " times fainter than the frame's median" + inFrames(finding) + " " +
               placeText(finding);
    }
    return "";
}
