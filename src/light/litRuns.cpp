#include "litRuns.hpp"

#include "frameGeometry.hpp"
#include "frameLight.hpp"

#include <algorithm>
#include <cmath>

namespace {

constexpr double onMoveWithin = 1.5;

bool samePaint(const IldaPoint& a, const IldaPoint& b)
{
    return a.colour == b.colour && a.index == b.index;
}

// Whether middle lies on the move from a to b, within a unit and a half, Z
// included: then the two moves are one. (A move split into whole units is
// rounded by up to 0.71 at each point, its end included.)
bool onMove(const IldaPoint& a, const IldaPoint& middle, const IldaPoint& b)
{
    const double dx = static_cast<double>(b.x) - a.x;
    const double dy = static_cast<double>(b.y) - a.y;
    const double length2 = dx * dx + dy * dy;
    if (length2 == 0) {
        return false;
    }
    const double along = ((middle.x - a.x) * dx + (middle.y - a.y) * dy) / length2;
    if (along <= 0 || along >= 1) {
        return false;
    }
    const double z = a.z + along * (static_cast<double>(b.z) - a.z);
    return distanceToChord(placeOf(middle), placeOf(a), placeOf(b)) <= onMoveWithin &&
           std::abs(middle.z - z) <= onMoveWithin;
}

// One place for each run of repeats, and one move for points in a line; a
// place in depth too, so that a frame in 3-D keeps its moves along Z.
LitRun collapsed(const std::vector<IldaPoint>& points)
{
    LitRun run;
    run.points.push_back(points[0]);
    // The points merged into the last kept one's move, to check a longer
    // move against them all.
    std::vector<IldaPoint> merged;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const IldaPoint& point = points[i];
        std::vector<IldaPoint>& kept = run.points;
        if (samePosition(point, kept.back()) &&
            (kept.size() == 1 || samePaint(point, kept.back()))) {
            // The beam arrives dark: a lit point there is the dot where the
            // path starts, kept only where its colour is not the first move's.
            if (kept.size() == 1) {
                kept.push_back(point);
            }
            continue;
        }
        // The start's dot in the first move's colour is the start itself.
        if (kept.size() == 2 && samePosition(kept[0], kept[1]) && samePaint(kept[1], point)) {
            kept.pop_back();
        }
        if (kept.size() >= 2 && samePaint(kept.back(), point) &&
            !samePosition(kept.back(), kept[kept.size() - 2])) {
            const IldaPoint& anchor = kept[kept.size() - 2];
            bool line = onMove(anchor, kept.back(), point);
            for (std::size_t k = 0; k < merged.size() && line; ++k) {
                line = onMove(anchor, merged[k], point);
            }
            if (line) {
                merged.push_back(kept.back());
                kept.back() = point;
                continue;
            }
        }
        merged.clear();
        kept.push_back(point);
    }
    std::vector<IldaPoint>& kept = run.points;
    if (std::all_of(kept.begin(), kept.end(),
                    [&](const IldaPoint& p) { return samePosition(p, kept[0]); })) {
        kept.assign({points[0], points.size() > 1 ? points[1] : points[0]});
        run.spot.assign(points.begin() + 1, points.end());
        return run;
    }
    return run;
}

// A loop drawn from its sharpest turn: where it starts is a place of its
// own, so a loop that starts along a line starts at the same corner the
// next time it is optimised, and its line is one move.
LitRun sharpestFirst(const LitRun& loop)
{
    const std::size_t m = loop.points.size() - 1; // the last is at the first's place
    if (m < 2) {
        return loop;
    }
    std::size_t sharpest = m;
    double most = -1;
    for (std::size_t k = 1; k <= m; ++k) {
        const double turn =
            turnAt(loop.points[k - 1], loop.points[k], loop.points[k == m ? 1 : k + 1]);
        if (turn > most + 1e-9) {
            most = turn;
            sharpest = k;
        }
    }
    std::vector<IldaPoint> turned;
    for (std::size_t j = 0; j <= m; ++j) {
        const std::size_t k = (sharpest - 1 + j) % m + 1;
        turned.push_back(loop.points[k]);
    }
    return collapsed(turned);
}

} // namespace

IldaPoint litCopy(const IldaPoint& paint, const IldaPoint& at)
{
    IldaPoint point = paint;
    point.x = at.x;
    point.y = at.y;
    point.z = at.z;
    point.status = 0;
    return point;
}

FrameRuns litRunsOf(const std::vector<IldaPoint>& points)
{
    FrameRuns frame;
    const std::size_t count = points.size();
    const auto dark = std::find_if_not(points.begin(), points.end(), givesLight);
    if (count == 0) {
        return frame;
    }
    if (dark == points.end()) {
        std::vector<IldaPoint> loop = points;
        loop.push_back(points[0]);
        frame.closed = true;
        LitRun run = collapsed(loop);
        if (run.spot.empty()) {
            frame.runs.push_back(sharpestFirst(run));
        }
        return frame;
    }
    const auto start = static_cast<std::size_t>(dark - points.begin());
    std::vector<IldaPoint> current;
    const auto close = [&] {
        if (current.size() > 1) {
            frame.runs.push_back(collapsed(current));
        }
        current.clear();
    };
    for (std::size_t k = 0; k < count; ++k) {
        const IldaPoint& point = points[(start + k) % count];
        if (!givesLight(point)) {
            close();
        }
        current.push_back(point);
    }
    close();
    return frame;
}

LitRun reversedRun(const LitRun& run)
{
    LitRun back;
    back.spot.assign(run.spot.rbegin(), run.spot.rend());
    const std::size_t m = run.points.size() - 1;
    back.points.push_back(run.points[m]);
    for (std::size_t j = 1; j <= m; ++j) {
        back.points.push_back(litCopy(run.points[m - j + 1], run.points[m - j]));
        back.points.back().status = run.points[m - j + 1].status;
    }
    return back;
}

double blankedTravel(const std::vector<IldaPoint>& points)
{
    double travel = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!givesLight(points[i])) {
            travel += distanceBetween(points[(i + points.size() - 1) % points.size()], points[i]);
        }
    }
    return travel;
}

double runsTravel(const std::vector<LitRun>& runs)
{
    double travel = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        travel +=
            distanceBetween(runs[i].points.back(), runs[(i + 1) % runs.size()].points.front());
    }
    return travel;
}
