#include "frameMeasures.hpp"

#include "frameGeometry.hpp"
#include "frameLight.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

double distanceToBox(BeamPlace p, const PictureGrid::Box& box)
{
    const double dx = std::max({box.left - p.x, 0.0, p.x - box.right});
    const double dy = std::max({box.bottom - p.y, 0.0, p.y - box.top});
    return std::sqrt(dx * dx + dy * dy);
}

int cellOf(double at, double origin, double cell, int cells)
{
    return std::clamp(static_cast<int>(std::floor((at - origin) / cell)), 0, cells - 1);
}

// Every cell the chord crosses, column by column.
template <typename Visit>
void forCellsOf(const PictureGrid& grid, const PictureGrid::Chord& chord, Visit visit)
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
PictureGrid gridOf(std::vector<PictureGrid::Chord> chords)
{
    PictureGrid grid;
    grid.chords = std::move(chords);
    if (grid.chords.empty()) {
        return grid;
    }
    PictureGrid::Box& b = grid.bounds;
    b = {grid.chords[0].from.x, grid.chords[0].from.y, grid.chords[0].from.x,
         grid.chords[0].from.y};
    for (const PictureGrid::Chord& chord : grid.chords) {
        for (const BeamPlace& p : {chord.from, chord.to}) {
            b = {std::min(b.left, p.x), std::min(b.bottom, p.y), std::max(b.right, p.x),
                 std::max(b.top, p.y)};
        }
    }
    const double span = std::max({b.right - b.left, b.top - b.bottom, 1.0});
    const std::size_t budget = 32 * grid.chords.size() + 65536;
    int across = std::clamp(static_cast<int>(std::sqrt(grid.chords.size())), 1, 1024);
    std::size_t count = 0;
    for (;;) {
        grid.cell = span / across;
        grid.columns = std::max(1, static_cast<int>(std::ceil((b.right - b.left) / grid.cell)));
        grid.rows = std::max(1, static_cast<int>(std::ceil((b.top - b.bottom) / grid.cell)));
        grid.starts.assign(
            static_cast<std::size_t>(grid.columns) * static_cast<std::size_t>(grid.rows) + 1, 0);
        count = 0;
        for (const PictureGrid::Chord& chord : grid.chords) {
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
// With a reach, the search looks no farther: where nothing lies within it,
// the answer is a bound at or beyond the reach, not the distance.
double nearestChord(const PictureGrid& grid, BeamPlace p, double enough,
                    double reach = std::numeric_limits<double>::infinity())
{
    double best = std::numeric_limits<double>::infinity();
    if (grid.chords.empty()) {
        return best;
    }
    const PictureGrid::Box& b = grid.bounds;
    const int c0 = cellOf(p.x, b.left, grid.cell, grid.columns);
    const int r0 = cellOf(p.y, b.bottom, grid.cell, grid.rows);
    const auto cellBox = [&](int c1, int r1, int c2, int r2) {
        return PictureGrid::Box{b.left + c1 * grid.cell, b.bottom + r1 * grid.cell,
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
            for (std::uint32_t e = grid.starts[at]; e < grid.starts[at + 1] && best > enough; ++e) {
                const PictureGrid::Chord& chord = grid.chords[grid.entries[e]];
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
        if (beyond > reach) {
            return std::min(best, beyond);
        }
    }
}

// Whether middle lies on the move from a to b, within a unit and a half
// (for a move split into points of whole units): then the two moves are one
// line.
bool onLine(BeamPlace a, BeamPlace middle, BeamPlace b)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    if (length2 == 0) {
        return false;
    }
    const double along = ((middle.x - a.x) * dx + (middle.y - a.y) * dy) / length2;
    return along > 0 && along < 1 && distanceToChord(middle, a, b) <= onLineWithin;
}

// A move that draws part of a line: lit, in a colour, of some length.
bool drawsLine(const std::vector<IldaPoint>& points, std::size_t i)
{
    const IldaPoint& from = points[(i + points.size() - 1) % points.size()];
    return givesLight(points[i]) && !samePlace(from, points[i]);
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

double reachOf(const std::vector<IldaPoint>& points, const ScannerPath& path, std::size_t first,
               std::size_t repeats, double enough)
{
    const std::size_t count = points.size();
    double nearest = std::numeric_limits<double>::infinity();
    if (count == 0) {
        return nearest;
    }
    const BeamPlace place = placeOf(points[first]);
    // The holds that may come nearest first: none comes nearer than its
    // start less its length, so once the nearest found is no farther than
    // that, the rest need no samples.
    std::vector<std::pair<double, std::size_t>> holds;
    for (std::size_t k = 0; k <= repeats && k < count; ++k) {
        const std::size_t i = (first + k) % count;
        if (givesLight(points[i])) {
            // The hold's first and last samples are its start and end.
            const BeamState& start = path.holdStarts[i];
            const BeamState& end = holdEnd(path, i);
            const double fromStart = distanceBetween(place, {start.x, start.y});
            nearest = std::min({nearest, fromStart, distanceBetween(place, {end.x, end.y})});
            holds.emplace_back(path.withLengths ? fromStart - path.holdLengths[i] : 0, i);
        }
    }
    if (nearest <= enough) {
        return nearest;
    }
    std::sort(holds.begin(), holds.end());
    for (const auto& [least, i] : holds) {
        if (least >= nearest) {
            break;
        }
        // Each chord as its end is worked out, so that the samples after
        // the light found within enough are not.
        bool started = false;
        BeamPlace last;
        visitHoldSamples(path, i, [&](BeamPlace sample) {
            if (started) {
                nearest = std::min(nearest, distanceToChord(place, last, sample));
            }
            started = true;
            last = sample;
            return nearest > enough;
        });
        if (nearest <= enough) {
            break;
        }
    }
    return nearest;
}

double cornerCut(const std::vector<IldaPoint>& points, const ScannerPath& path,
                 const ScannerCorner& corner)
{
    return reachOf(points, path, corner.point, corner.repeats);
}

std::vector<std::size_t> jumpEndsOf(const std::vector<IldaPoint>& points)
{
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (givesLight(points[i]) && !givesLight(points[(i + points.size() - 1) % points.size()])) {
            ends.push_back(i);
        }
    }
    return ends;
}

PictureGrid pictureGridOf(const std::vector<IldaPoint>& points)
{
    std::vector<PictureGrid::Chord> chords;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (givesLight(points[i])) {
            const IldaPoint& from = points[(i + points.size() - 1) % points.size()];
            chords.push_back({placeOf(from), placeOf(points[i])});
        }
    }
    return gridOf(std::move(chords));
}

namespace {

// The moves drawn around a hold, its own and two on each side: light is
// mostly drawn near them, and where one is near enough the grid need not be
// asked.
struct AroundHold {
    std::array<PictureGrid::Chord, 5> chords;
    std::size_t size = 0;
};

AroundHold aroundHold(const std::vector<IldaPoint>& points, std::size_t hold)
{
    const std::size_t count = points.size();
    AroundHold around;
    for (std::size_t k = 0; k < around.chords.size() && k < count; ++k) {
        const std::size_t i = (hold + count + k - 2) % count;
        if (givesLight(points[i])) {
            around.chords[around.size++] = {placeOf(points[(i + count - 1) % count]),
                                            placeOf(points[i])};
        }
    }
    return around;
}

// A sample measured: its distance from the picture (exact beyond the
// threshold, at most it otherwise), and from each move around its hold.
struct MeasuredSample {
    BeamPlace at;
    double distance = 0;
    std::array<double, 5> fromAround{};
};

// The farthest light of a hold's samples, found by splitting the span
// between two measured ones only where its samples may lie beyond the
// threshold: none lies farther than the stray beyond the chord between
// the two, and a point of that chord is no farther from a move than the
// farther of its ends (the distance from a segment is convex), nor farther
// from the picture than half the sum of the ends' distances and the chord.
struct FarthestSearch {
    const PictureGrid& grid;
    const HoldSampling& sampling;
    const AroundHold& around;
    double enough;
    double reach;
    double farthest = 0;

    double threshold() const { return std::max(enough, farthest); }

    MeasuredSample measure(std::size_t sample)
    {
        MeasuredSample measured;
        measured.at = sampling.at(sample);
        double near = std::numeric_limits<double>::infinity();
        for (std::size_t k = 0; k < around.size; ++k) {
            measured.fromAround[k] =
                distanceToChord(measured.at, around.chords[k].from, around.chords[k].to);
            near = std::min(near, measured.fromAround[k]);
        }
        const double within = threshold();
        if (near > within) {
            near = nearestChord(grid, measured.at, within, std::max(within, reach));
        }
        measured.distance = near;
        farthest = std::max(farthest, near);
        return measured;
    }

    // False once the light found lies beyond the reach.
    bool search(std::size_t first, const MeasuredSample& a, std::size_t last,
                const MeasuredSample& b)
    {
        if (farthest > reach) {
            return false;
        }
        if (last - first <= 1) {
            return true;
        }
        const double dx = b.at.x - a.at.x;
        const double dy = b.at.y - a.at.y;
        double bound = (a.distance + b.distance + std::sqrt(dx * dx + dy * dy)) / 2;
        for (std::size_t k = 0; k < around.size; ++k) {
            bound = std::min(bound, std::max(a.fromAround[k], b.fromAround[k]));
        }
        if (bound + sampling.strayBetween(first, last) <= threshold()) {
            return true;
        }
        const std::size_t middle = first + (last - first) / 2;
        const MeasuredSample m = measure(middle);
        return search(first, a, middle, m) && search(middle, m, last, b);
    }
};

} // namespace

double farthestWithin(const std::vector<IldaPoint>& points, const ScannerPath& path,
                      std::size_t hold, const PictureGrid& grid, double enough, double reach)
{
    const AroundHold around = aroundHold(points, hold);
    const HoldSampling sampling = holdSampling(path, hold);
    FarthestSearch search{grid, sampling, around, enough, reach};
    const std::size_t last = sampling.size() - 1;
    const MeasuredSample first = search.measure(0);
    const MeasuredSample end = search.measure(last);
    search.search(0, first, last, end);
    return search.farthest;
}

double farthestLight(const std::vector<IldaPoint>& points, const ScannerPath& path,
                     std::size_t hold, const PictureGrid& grid, double enough)
{
    return farthestWithin(points, path, hold, grid, enough,
                          std::numeric_limits<double>::infinity());
}

FrameLines linesOf(const std::vector<IldaPoint>& points)
{
    FrameLines frame;
    const std::size_t count = points.size();
    frame.lineOf.assign(count, FrameLines::noLine);
    if (count == 0) {
        return frame;
    }
    // Whether the move arriving at i continues the line the one before it drew.
    const auto continues = [&](std::size_t i, BeamPlace lineStart) {
        const std::size_t before = (i + count - 1) % count;
        return drawsLine(points, i) && drawsLine(points, before) &&
               onLine(lineStart, placeOf(points[before]), placeOf(points[i]));
    };
    // Start where a line starts, so that none runs across the loop's end.
    std::size_t start = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t before = (k + count - 1) % count;
        const std::size_t twoBefore = (k + 2 * count - 2) % count;
        if (!drawsLine(points, k) || !drawsLine(points, before) ||
            !onLine(placeOf(points[twoBefore]), placeOf(points[before]), placeOf(points[k]))) {
            start = k;
            break;
        }
    }
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t i = (start + k) % count;
        const std::size_t before = (i + count - 1) % count;
        if (!drawsLine(points, i)) {
            // Held at the place a line arrived at, the beam may still be
            // drawing that line: the hold is the line's.
            if (k > 0 && givesLight(points[i]) && samePlace(points[before], points[i])) {
                frame.lineOf[i] = frame.lineOf[before];
            }
            continue;
        }
        if (k > 0 && frame.lineOf[(i + count - 1) % count] != FrameLines::noLine &&
            continues(i, frame.lines.back().from)) {
            frame.lines.back().to = placeOf(points[i]);
        } else {
            frame.lines.push_back(
                {placeOf(points[(i + count - 1) % count]), placeOf(points[i]), 0});
        }
        ++frame.lines.back().moves;
        frame.lineOf[i] = frame.lines.size() - 1;
    }
    return frame;
}

double LightMeasures::worstCornerCut() const
{
    return cornerCuts.empty() ? 0 : *std::max_element(cornerCuts.begin(), cornerCuts.end());
}

double LightMeasures::worstStreak() const
{
    return streaks.empty() ? 0 : *std::max_element(streaks.begin(), streaks.end());
}

double straightBrightness(const ScannerPath& path, const FrameLines& lines, std::size_t hold,
                          double tolerance)
{
    const std::size_t line = lines.lineOf[hold];
    if (line == FrameLines::noLine || path.holdLengths[hold] < shortestComparedHold) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const FrameLines::Line& on = lines.lines[line];
    const std::size_t count = path.held.size();
    const BeamPlace from = path.held[(hold + count - 1) % count];
    const BeamPlace to = path.held[hold];
    if (on.moves == 1 && from.x == on.from.x && from.y == on.from.y && to.x == on.to.x &&
        to.y == on.to.y) {
        return distanceBetween(on.from, on.to) > 2 * tolerance
                   ? holdBrightness(path, hold)
                   : std::numeric_limits<double>::quiet_NaN();
    }
    const BeamState middle =
        beamAfter(path.holdStarts[hold], path.held[hold], path.omega, path.holdSeconds / 2);
    const BeamPlace at{middle.x, middle.y};
    if (distanceToChord(at, on.from, on.to) <= tolerance &&
        distanceBetween(at, on.from) > tolerance && distanceBetween(at, on.to) > tolerance) {
        return holdBrightness(path, hold);
    }
    return std::numeric_limits<double>::quiet_NaN();
}

double fainterThanMedian(const std::vector<double>& brightness)
{
    if (brightness.empty()) {
        return 0;
    }
    return medianOf(brightness) / *std::min_element(brightness.begin(), brightness.end());
}

void sharpenFarHolds(const std::vector<IldaPoint>& points, const ScannerPath& path,
                     const PictureGrid& picture, double tolerance,
                     std::vector<MeasuredHold>& farHolds, MeasuredHold& farLight)
{
    for (MeasuredHold& far : farHolds) {
        const double enough = std::max(tolerance, farLight.distance);
        // Looked at only beyond enough, a hold may come out nearer than the
        // light first found beyond the tolerance: that light stays a bound.
        far.distance =
            std::max(far.distance, farthestLight(points, path, far.hold, picture, enough));
        if (far.distance > farLight.distance) {
            farLight = far;
        }
    }
}

namespace {

void measureBrightness(const std::vector<IldaPoint>& points, const ScannerPath& path,
                       double tolerance, LightMeasures& measures)
{
    const FrameLines frame = linesOf(points);
    std::vector<std::size_t> straight;
    std::vector<double> brightness;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double bright = straightBrightness(path, frame, i, tolerance);
        if (!std::isnan(bright)) {
            straight.push_back(i);
            brightness.push_back(bright);
        }
    }
    if (straight.empty()) {
        return;
    }
    const double median = medianOf(brightness);
    const auto faintest = std::min_element(brightness.begin(), brightness.end());
    measures.faintest = straight[static_cast<std::size_t>(faintest - brightness.begin())];
    measures.fainter = fainterThanMedian(brightness);
    for (std::size_t k = 0; k < straight.size(); ++k) {
        if (median > evenBrightnessRatio * brightness[k]) {
            measures.faintHolds.push_back(straight[k]);
        }
    }
}

} // namespace

LightMeasures lightMeasuresOf(const std::vector<IldaPoint>& points, const ScannerPath& path,
                              double tolerance, bool cornersBounded)
{
    if (points.empty()) {
        return {};
    }
    return lightMeasuresOf(points, path, pictureGridOf(points), tolerance, cornersBounded);
}

LightMeasures lightMeasuresOf(const std::vector<IldaPoint>& points, const ScannerPath& path,
                              const PictureGrid& picture, double tolerance, bool cornersBounded)
{
    LightMeasures measures;
    if (points.empty()) {
        return measures;
    }
    measures.corners = cornersOf(points);
    for (const ScannerCorner& corner : measures.corners) {
        measures.cornerCuts.push_back(
            reachOf(points, path, corner.point, corner.repeats, cornersBounded ? tolerance : 0));
    }
    measures.jumpEnds = jumpEndsOf(points);
    std::vector<bool> jumpEnd(points.size(), false);
    for (const std::size_t end : measures.jumpEnds) {
        jumpEnd[end] = true;
        measures.streaks.push_back(farthestLight(points, path, end, picture, tolerance));
    }
    // Which holds put light beyond the tolerance: each looked at only as
    // far as that. Then the farthest of them, each looked at only beyond the
    // farthest found so far, so that a frame of far light takes no longer.
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!givesLight(points[i]) || jumpEnd[i]) {
            continue;
        }
        const double far = farthestWithin(points, path, i, picture, tolerance, tolerance);
        if (far > tolerance) {
            measures.farHolds.push_back({i, far});
        } else if (far > measures.farLight.distance) {
            measures.farLight = {i, far};
        }
    }
    sharpenFarHolds(points, path, picture, tolerance, measures.farHolds, measures.farLight);
    measureBrightness(points, path, tolerance, measures);
    return measures;
}
