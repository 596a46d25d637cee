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

inline double cornerDistance(const std::vector<IldaPoint>& points, const Path& path,
                             std::size_t corner)
{
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t h = 0; h < points.size(); ++h) {
        if (!shines(points[h])) {
            continue;
        }
        const std::vector<Place>& s = path.holds[h];
        for (std::size_t k = 1; k < s.size(); ++k) {
            best = std::min(best, toChord(at(points[corner]), s[k - 1], s[k]));
        }
    }
    return best;
}

// The first lit points after a blanked one.
inline std::vector<std::size_t> jumpEnds(const std::vector<IldaPoint>& points)
{
    std::vector<std::size_t> found;
    const std::size_t n = points.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (shines(points[i]) && !points[(i + n - 1) % n].lit()) {
            found.push_back(i);
        }
    }
    return found;
}

// The farthest light drawn while the beam holds the jump's end, from the
// frame's lit moves and dwells.
inline double jumpDistance(const std::vector<IldaPoint>& points, const Path& path, std::size_t end)
{
    const std::size_t n = points.size();
    double farthest = 0;
    for (const Place& sample : path.holds[end]) {
        double nearest = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < n; ++i) {
            if (shines(points[i])) {
                nearest =
                    std::min(nearest, toChord(sample, at(points[(i + n - 1) % n]), at(points[i])));
            }
        }
        farthest = std::max(farthest, nearest);
    }
    return farthest;
}

inline std::vector<IldaPoint> withCopies(std::vector<IldaPoint> points, std::size_t copied,
                                         std::size_t before, std::size_t copies)
{
    const IldaPoint copy = points[copied];
    points.insert(points.begin() + static_cast<std::ptrdiff_t>(before), copies, copy);
    return points;
}

// The median brightness over the faintest, of the lit holds a unit long or more.
inline std::optional<double> fainter(const std::vector<IldaPoint>& points, const Path& path,
                                     double scanRate)
{
    std::vector<double> brightness;
    for (std::size_t h = 0; h < points.size(); ++h) {
        const double l = length(path.holds[h]);
        if (shines(points[h]) && l >= 1) {
            brightness.push_back(1 / scanRate / l);
        }
    }
    if (brightness.empty()) {
        return std::nullopt;
    }
    std::sort(brightness.begin(), brightness.end());
    const std::size_t n = brightness.size();
    const double median =
        n % 2 == 1 ? brightness[n / 2] : (brightness[n / 2 - 1] + brightness[n / 2]) / 2;
    return median / brightness.front();
}

} // namespace reference

#endif
