// A plain reference of the scanner model, for the tests to compare with:
// each axis x'' = w^2 (u - x) - 2 w x', w = pi K / 2, under the place held
// for 1/R s, in its closed form; the frame scanned again and again from rest
// until it repeats itself; the path sampled finely, and the findings' numbers
// worked out by brute force, as their words say.
#ifndef POINTS2ILDA_TESTS_SCANNER_REFERENCE_HPP
#define POINTS2ILDA_TESTS_SCANNER_REFERENCE_HPP

#include "ilda/ildaReading.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

namespace reference {

struct Place {
    double x = 0;
    double y = 0;
};

struct Axis {
    double at = 0;
    double speed = 0;
};

// t seconds after start, holding u.
inline Axis follow(Axis start, double u, double omega, double t)
{
    const double e = start.at - u;
    const double b = start.speed + omega * e;
    const double decay = std::exp(-omega * t);
    return {u + (e + b * t) * decay, (start.speed - omega * b * t) * decay};
}

inline bool shines(const IldaPoint& p)
{
    return p.lit() && !(p.colour.red == 0 && p.colour.green == 0 && p.colour.blue == 0);
}

// The steady state's path: samples of each hold, from its start to its end.
struct Path {
    std::vector<std::vector<Place>> holds;
};

inline Path steadyPath(const std::vector<IldaPoint>& points, double scanRate, double scanner,
                       int samples = 400)
{
    const double omega = std::numbers::pi * scanner / 2;
    const double hold = 1 / scanRate;
    Axis x;
    Axis y;
    for (int scan = 0; scan < 200000; ++scan) {
        const Axis x0 = x;
        const Axis y0 = y;
        for (const IldaPoint& p : points) {
            x = follow(x, p.x, omega, hold);
            y = follow(y, p.y, omega, hold);
        }
        if (std::abs(x.at - x0.at) + std::abs(y.at - y0.at) < 1e-9 &&
            std::abs(x.speed - x0.speed) + std::abs(y.speed - y0.speed) < 1e-9 * omega) {
            break;
        }
    }
    Path path;
    for (const IldaPoint& p : points) {
        std::vector<Place> holdPath;
        for (int k = 0; k <= samples; ++k) {
            const double t = hold * k / samples;
            holdPath.push_back({follow(x, p.x, omega, t).at, follow(y, p.y, omega, t).at});
        }
        path.holds.push_back(holdPath);
        x = follow(x, p.x, omega, hold);
        y = follow(y, p.y, omega, hold);
    }
    return path;
}

inline double toChord(Place p, Place a, Place b)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double l2 = dx * dx + dy * dy;
    const double t = l2 == 0 ? 0 : std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0);
    return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

inline double length(const std::vector<Place>& samples)
{
    double sum = 0;
    for (std::size_t k = 1; k < samples.size(); ++k) {
        sum += std::hypot(samples[k].x - samples[k - 1].x, samples[k].y - samples[k - 1].y);
    }
    return sum;
}

inline Place at(const IldaPoint& p)
{
    return {static_cast<double>(p.x), static_cast<double>(p.y)};
}

// The corners: a lit point where the lit path turns by more than 45 degrees
// between the nearest other places before and after it, repeats skipped,
// every move between them lit. Each is given as the index of a point there.
inline std::vector<std::size_t> corners(const std::vector<IldaPoint>& points)
{
    std::vector<std::size_t> found;
    const std::size_t n = points.size();
    const auto same = [&](std::size_t a, std::size_t b) {
        return points[a % n].x == points[b % n].x && points[a % n].y == points[b % n].y;
    };
    for (std::size_t i = 0; i < n; ++i) {
        // Only the first of a run of repeats.
        if (same(i, i + n - 1)) {
            bool allSame = true;
            for (std::size_t k = 0; k < n; ++k) {
                allSame = allSame && same(i, k);
            }
            if (allSame) {
                return found;
            }
            continue;
        }
        bool lit = true;
        std::size_t after = i;
        while (same(after, i)) {
            lit = lit && shines(points[after % n]);
            ++after;
        }
        lit = lit && shines(points[after % n]);
        const IldaPoint& b = points[(i + n - 1) % n];
        const IldaPoint& p = points[i];
        const IldaPoint& a = points[after % n];
        const double ux = p.x - b.x;
        const double uy = p.y - b.y;
        const double vx = a.x - p.x;
        const double vy = a.y - p.y;
        const double cosine = (ux * vx + uy * vy) / (std::hypot(ux, uy) * std::hypot(vx, vy));
        if (lit && std::acos(std::clamp(cosine, -1.0, 1.0)) > std::numbers::pi / 4) {
            found.push_back(i);
        }
    }
    return found;
}

// The light of a corner's own two moves: the holds of its repeats, where the
// move in is drawn, and the next place's first hold, where the move out
// begins.
inline double cornerDistance(const std::vector<IldaPoint>& points, const Path& path,
                             std::size_t corner)
{
    const std::size_t n = points.size();
    std::size_t last = corner;
    while (points[(last + 1) % n].x == points[corner].x &&
           points[(last + 1) % n].y == points[corner].y && (last + 1) % n != corner) {
        ++last;
    }
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t k = corner; k <= last + 1; ++k) {
        const std::size_t h = k % n;
        if (!shines(points[h])) {
            continue;
        }
        const std::vector<Place>& s = path.holds[h];
        for (std::size_t j = 1; j < s.size(); ++j) {
            best = std::min(best, toChord(at(points[corner]), s[j - 1], s[j]));
        }
    }
    return best;
}

// The first points that give light after one that gives none.
inline std::vector<std::size_t> jumpEnds(const std::vector<IldaPoint>& points)
{
    std::vector<std::size_t> found;
    const std::size_t n = points.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (shines(points[i]) && !shines(points[(i + n - 1) % n])) {
            found.push_back(i);
        }
    }
    return found;
}

// How far a place is from the frame's lit moves and dwells.
inline double fromPicture(const std::vector<IldaPoint>& points, Place sample)
{
    const std::size_t n = points.size();
    double nearest = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < n; ++i) {
        if (shines(points[i])) {
            nearest =
                std::min(nearest, toChord(sample, at(points[(i + n - 1) % n]), at(points[i])));
        }
    }
    return nearest;
}

// The farthest light drawn while the beam holds the jump's end, from the
// frame's lit moves and dwells.
inline double jumpDistance(const std::vector<IldaPoint>& points, const Path& path, std::size_t end)
{
    double farthest = 0;
    for (const Place& sample : path.holds[end]) {
        farthest = std::max(farthest, fromPicture(points, sample));
    }
    return farthest;
}

// The farthest light of every lit hold but the jumps' ends, and its hold.
struct Far {
    double distance = 0;
    std::size_t hold = 0;
    std::size_t beyond = 0; // holds farther than the tolerance
};
inline Far farLight(const std::vector<IldaPoint>& points, const Path& path, double tolerance)
{
    const std::vector<std::size_t> ends = jumpEnds(points);
    Far far;
    for (std::size_t h = 0; h < points.size(); ++h) {
        if (!shines(points[h]) || std::find(ends.begin(), ends.end(), h) != ends.end()) {
            continue;
        }
        double farthest = 0;
        for (const Place& sample : path.holds[h]) {
            farthest = std::max(farthest, fromPicture(points, sample));
        }
        far.beyond += farthest > tolerance ? 1 : 0;
        if (farthest > far.distance) {
            far = {farthest, h, far.beyond};
        }
    }
    return far;
}

inline std::vector<IldaPoint> withCopies(std::vector<IldaPoint> points, std::size_t copied,
                                         std::size_t before, std::size_t copies)
{
    const IldaPoint copy = points[copied];
    points.insert(points.begin() + static_cast<std::ptrdiff_t>(before), copies, copy);
    return points;
}

// The frame's straight lines: lit moves of some length in a row, each
// continuing the line before it in its direction (the point where they meet
// within a unit and a half of the line from the line's start to the new end,
// strictly between: a line split into whole units is rounded so). Each point's line (a lit repeat's
// the line that arrived at its place), or -1.
struct Lines {
    std::vector<std::pair<Place, Place>> lines;
    std::vector<std::size_t> moves; // of each line
    std::vector<long> of;
    std::vector<bool> draws; // whether a point's move draws its line
};
inline Lines lines(const std::vector<IldaPoint>& points)
{
    const std::size_t n = points.size();
    const auto draws = [&](std::size_t i) {
        const IldaPoint& b = points[(i + n - 1) % n];
        return shines(points[i % n]) && !(b.x == points[i % n].x && b.y == points[i % n].y);
    };
    const auto between = [](Place a, Place m, Place b) {
        const double dx = b.x - a.x;
        const double dy = b.y - a.y;
        const double along = ((m.x - a.x) * dx + (m.y - a.y) * dy) / (dx * dx + dy * dy);
        return along > 0 && along < 1 && toChord(m, a, b) <= 1.5;
    };
    // From a move that starts a line, so that none runs across the frame's end.
    std::size_t start = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (!draws(k) || !draws(k + n - 1) ||
            !between(at(points[(k + 2 * n - 2) % n]), at(points[(k + n - 1) % n]), at(points[k]))) {
            start = k;
            break;
        }
    }
    Lines found;
    found.of.assign(n, -1);
    found.draws.assign(n, false);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = (start + k) % n;
        const std::size_t b = (i + n - 1) % n;
        if (!draws(i)) {
            // A lit repeat is drawn at the end of the line that arrived there.
            if (k > 0 && shines(points[i]) && points[b].x == points[i].x &&
                points[b].y == points[i].y) {
                found.of[i] = found.of[b];
            }
            continue;
        }
        if (k > 0 && found.of[b] >= 0 && draws(b) &&
            between(found.lines.back().first, at(points[b]), at(points[i]))) {
            found.lines.back().second = at(points[i]);
        } else {
            found.lines.push_back({at(points[b]), at(points[i])});
            found.moves.push_back(0);
        }
        ++found.moves.back();
        found.draws[i] = true;
        found.of[i] = static_cast<long>(found.lines.size()) - 1;
    }
    return found;
}

// Along the straight parts of the lines (lit holds whose middle lies within
// the tolerance of the hold's line and farther than it from the line's ends,
// or the one hold of a line drawn in one move longer than twice the
// tolerance; a unit long or more): the median brightness over the faintest,
// and how many are more than twice fainter than the median.
struct Faint {
    double fainter = 0;
    std::size_t beyond = 0;
};
inline std::optional<Faint> fainter(const std::vector<IldaPoint>& points, const Path& path,
                                    double scanRate, double tolerance)
{
    const Lines frame = lines(points);
    std::vector<double> brightness;
    for (std::size_t h = 0; h < points.size(); ++h) {
        const double l = length(path.holds[h]);
        if (frame.of[h] < 0 || l < 1) {
            continue;
        }
        const auto line = static_cast<std::size_t>(frame.of[h]);
        const auto& [from, to] = frame.lines[line];
        const Place middle = path.holds[h][path.holds[h].size() / 2];
        if (frame.moves[line] == 1 && frame.draws[h]) {
            if (std::hypot(to.x - from.x, to.y - from.y) > 2 * tolerance) {
                brightness.push_back(1 / scanRate / l);
            }
        } else if (toChord(middle, from, to) <= tolerance &&
                   std::hypot(middle.x - from.x, middle.y - from.y) > tolerance &&
                   std::hypot(middle.x - to.x, middle.y - to.y) > tolerance) {
            brightness.push_back(1 / scanRate / l);
        }
    }
    if (brightness.empty()) {
        return std::nullopt;
    }
    std::vector<double> sorted = brightness;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    const double median = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    Faint faint{median / sorted.front(), 0};
    for (const double b : brightness) {
        faint.beyond += median > 2 * b ? 1 : 0;
    }
    return faint;
}

} // namespace reference

#endif
