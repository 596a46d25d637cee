#include "frameChecks.hpp"

#include "frameGeometry.hpp"
#include "frameLight.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

namespace {

// A measure not yet worked out for a hold.
constexpr double unworked = -1;

void countRedone(HoldChecks& checks)
{
    const std::size_t count = checks.points.size();
    checks.redoneBefore.assign(count + 1, 0);
    for (std::size_t i = 0; i < count; ++i) {
        checks.redoneBefore[i + 1] = checks.redoneBefore[i] + (checks.redone[i] ? 1 : 0);
    }
    checks.redoneHolds = checks.redoneBefore[count];
}

// Whether a hold from hold - back to hold + ahead, around the loop, had its
// beam worked out again by the last check.
bool touched(const HoldChecks& checks, std::size_t hold, std::size_t back, std::size_t ahead)
{
    const std::size_t count = checks.points.size();
    if (back + ahead + 1 >= count) {
        return checks.redoneHolds > 0;
    }
    const std::size_t from = (hold + count - back) % count;
    const std::size_t to = from + back + ahead + 1;
    const auto redoneIn = [&](std::size_t a, std::size_t b) {
        return checks.redoneBefore[b] > checks.redoneBefore[a];
    };
    return to <= count ? redoneIn(from, to) : redoneIn(from, count) || redoneIn(0, to - count);
}

// A hold's far light is measured against the moves around it, two on each
// side and each from the point before it: those points are the ones it
// looks at.
constexpr std::size_t lightLooksBack = 3;
constexpr std::size_t lightLooksAhead = 2;

double holdLight(const HoldChecks& checks, std::size_t hold)
{
    if (!givesLight(checks.points[hold])) {
        return 0;
    }
    if (checks.jumpEnd[hold]) {
        return farthestLight(checks.points, checks.path, hold, *checks.picture, checks.tolerance);
    }
    return farthestWithin(checks.points, checks.path, hold, *checks.picture, checks.tolerance,
                          checks.tolerance);
}

// A reach kept by the hold it starts at, worked out again where it is not
// kept for as many holds or its holds were worked out again.
double keptReach(const HoldChecks& checks, std::vector<double>& at,
                 std::vector<std::size_t>& repeatsAt, std::size_t first, std::size_t repeats,
                 double enough)
{
    if (at[first] != unworked && repeatsAt[first] == repeats &&
        !touched(checks, first, 0, repeats)) {
        return at[first];
    }
    at[first] = reachOf(checks.points, checks.path, first, repeats, enough);
    repeatsAt[first] = repeats;
    return at[first];
}

// Each measure worked out where it is not kept, or where it looks at a hold
// whose beam was worked out again.
void measureHolds(HoldChecks& checks)
{
    const std::size_t count = checks.points.size();
    countRedone(checks);
    checks.jumpEnds = jumpEndsOf(checks.points);
    checks.jumpEnd.assign(count, false);
    for (const std::size_t end : checks.jumpEnds) {
        checks.jumpEnd[end] = true;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (checks.light[i] == unworked || touched(checks, i, lightLooksBack, lightLooksAhead)) {
            checks.light[i] = holdLight(checks, i);
        }
        if (checks.brightness[i] == unworked || checks.redone[i]) {
            checks.brightness[i] =
                straightBrightness(checks.path, checks.lines, i, checks.straightWithin);
        }
    }
    checks.corners = cornersOf(checks.points);
    checks.cornerCuts.clear();
    for (const ScannerCorner& corner : checks.corners) {
        checks.cornerCuts.push_back(keptReach(checks, checks.cutAt, checks.cutRepeats, corner.point,
                                              corner.repeats, checks.tolerance));
    }
}

void clearMeasures(HoldChecks& checks)
{
    const std::size_t count = checks.points.size();
    checks.light.assign(count, unworked);
    checks.brightness.assign(count, unworked);
    checks.cutAt.assign(count, unworked);
    checks.cutRepeats.assign(count, 0);
    checks.reachAt.assign(count, unworked);
    checks.reachRepeats.assign(count, 0);
}

// The point before a slot's k-th, in its frame.
const IldaPoint& pointBefore(const std::vector<IldaPoint>& points, std::size_t start, std::size_t k)
{
    return points[(start + k + points.size() - 1) % points.size()];
}

// Whether two slots are the same points but for how many times the longer
// holds its last place, a place drawn just before those repeats.
bool sameButRepeats(const std::vector<IldaPoint>& shorter, std::size_t shortStart,
                    std::size_t shortLength, const std::vector<IldaPoint>& longer,
                    std::size_t longStart, std::size_t longLength)
{
    for (std::size_t k = 0; k < shortLength; ++k) {
        if (!(shorter[shortStart + k] == longer[longStart + k])) {
            return false;
        }
    }
    const IldaPoint& last = longer[longStart + longLength - 1];
    const IldaPoint& before = pointBefore(longer, longStart, shortLength);
    for (std::size_t k = shortLength; k < longLength; ++k) {
        if (!(longer[longStart + k] == last) || !samePlace(last, before)) {
            return false;
        }
    }
    return true;
}

// The slots whose points differ, where every slot is the same but for its
// repeats; nothing otherwise.
bool changedSlots(const HoldChecks& before, const std::vector<IldaPoint>& points,
                  const std::vector<std::size_t>& slotStarts, std::vector<std::size_t>& changed)
{
    for (std::size_t s = 0; s + 1 < slotStarts.size(); ++s) {
        const std::size_t oldStart = before.slotStarts[s];
        const std::size_t oldLength = before.slotStarts[s + 1] - oldStart;
        const std::size_t start = slotStarts[s];
        const std::size_t length = slotStarts[s + 1] - start;
        const bool same =
            oldLength <= length
                ? sameButRepeats(before.points, oldStart, oldLength, points, start, length)
                : sameButRepeats(points, start, length, before.points, oldStart, oldLength);
        if (!same) {
            return false;
        }
        if (oldLength != length) {
            changed.push_back(s);
        }
    }
    return true;
}

// The points of the changed slots, in the longer of their two frames:
// where they are most of the frame, it is checked whole.
std::size_t changedPoints(const HoldChecks& before, const std::vector<std::size_t>& slotStarts,
                          const std::vector<std::size_t>& changed)
{
    return std::accumulate(
        changed.begin(), changed.end(), std::size_t{0}, [&](std::size_t points, std::size_t s) {
            return points + std::max(slotStarts[s + 1] - slotStarts[s],
                                     before.slotStarts[s + 1] - before.slotStarts[s]);
        });
}

bool sameLine(const FrameLines& a, std::size_t i, const FrameLines& b, std::size_t j)
{
    const std::size_t lineA = a.lineOf[i];
    const std::size_t lineB = b.lineOf[j];
    if (lineA == FrameLines::noLine || lineB == FrameLines::noLine) {
        return lineA == lineB;
    }
    const FrameLines::Line& x = a.lines[lineA];
    const FrameLines::Line& y = b.lines[lineB];
    return x.from.x == y.from.x && x.from.y == y.from.y && x.to.x == y.to.x && x.to.y == y.to.y;
}

// The new frame's checks with what its unchanged slots keep from before: the
// beam's state at each hold's start and every measure of the hold.
HoldChecks keptChecks(const HoldChecks& before, const std::vector<IldaPoint>& points,
                      const std::vector<std::size_t>& slotStarts)
{
    HoldChecks next;
    next.points = points;
    next.slotStarts = slotStarts;
    next.tolerance = before.tolerance;
    next.reachEnough = before.reachEnough;
    next.straightWithin = before.straightWithin;
    ScannerPath& path = next.path;
    path.omega = before.path.omega;
    path.holdSeconds = before.path.holdSeconds;
    path.holdDecay = before.path.holdDecay;
    path.mostChords = before.path.mostChords;
    path.withLengths = true;
    const std::size_t count = points.size();
    path.held.reserve(count);
    for (const IldaPoint& point : points) {
        path.held.push_back(placeOf(point));
    }
    path.holdStarts.resize(count);
    path.holdLengths.assign(count, 0);
    next.lines = linesOf(points);
    clearMeasures(next);
    next.redone.assign(count, false);
    for (std::size_t s = 0; s + 1 < slotStarts.size(); ++s) {
        const std::size_t length = slotStarts[s + 1] - slotStarts[s];
        if (length != before.slotStarts[s + 1] - before.slotStarts[s]) {
            continue;
        }
        for (std::size_t k = 0; k < length; ++k) {
            const std::size_t i = slotStarts[s] + k;
            const std::size_t j = before.slotStarts[s] + k;
            path.holdStarts[i] = before.path.holdStarts[j];
            path.holdLengths[i] = before.path.holdLengths[j];
            next.light[i] = before.light[j];
            next.cutAt[i] = before.cutAt[j];
            next.cutRepeats[i] = before.cutRepeats[j];
            next.reachAt[i] = before.reachAt[j];
            next.reachRepeats[i] = before.reachRepeats[j];
            if (sameLine(next.lines, i, before.lines, j)) {
                next.brightness[i] = before.brightness[j];
            }
        }
    }
    return next;
}

bool agree(const BeamState& a, const BeamState& b, double omega)
{
    const double speeds = agreeingStates * omega;
    return std::abs(a.x - b.x) <= agreeingStates && std::abs(a.y - b.y) <= agreeingStates &&
           std::abs(a.speedX - b.speedX) <= speeds && std::abs(a.speedY - b.speedY) <= speeds;
}

// The beam worked out again from the state before each changed slot, on
// around the loop until it agrees with the state kept there; false where
// it would take more holds than the frame has.
bool walkChanges(const HoldChecks& before, HoldChecks& next,
                 const std::vector<std::size_t>& changed)
{
    const std::size_t count = next.points.size();
    // Holds with no state kept: those of a changed slot, and the first after
    // one, an emptied one's too (the state kept there was reached through
    // the slot's points as they were). A walk that passes a changed slot
    // goes through it, so that no later walk starts from before it.
    std::vector<bool> unkept(count, false);
    for (const std::size_t s : changed) {
        for (std::size_t i = next.slotStarts[s]; i <= next.slotStarts[s + 1]; ++i) {
            unkept[i % count] = true;
        }
    }
    std::size_t worked = 0;
    std::size_t covered = 0;
    for (const std::size_t s : changed) {
        const std::size_t start = next.slotStarts[s];
        if (worked > 0 && start < covered) {
            continue;
        }
        BeamState state = before.path.holdStarts[before.slotStarts[s] % before.points.size()];
        std::size_t at = start;
        for (;; ++at) {
            const std::size_t i = at % count;
            if ((next.redone[i] || !unkept[i]) &&
                agree(state, next.path.holdStarts[i], next.path.omega)) {
                break;
            }
            if (++worked > count) {
                return false;
            }
            next.path.holdStarts[i] = state;
            next.redone[i] = true;
            state = afterHold(next.path, state, i);
        }
        covered = at;
    }
    return true;
}

} // namespace

HoldChecks wholeChecks(const std::vector<IldaPoint>& points, std::vector<std::size_t> slotStarts,
                       std::uint32_t scanRate, double scannerRate, double tolerance,
                       double reachEnough, double straightWithin)
{
    HoldChecks checks;
    checks.points = points;
    checks.slotStarts = std::move(slotStarts);
    checks.tolerance = tolerance;
    checks.reachEnough = reachEnough;
    checks.straightWithin = straightWithin;
    checks.path = scannerPathOf(points, scanRate, scannerRate);
    checks.picture = std::make_shared<const PictureGrid>(pictureGridOf(points));
    checks.lines = linesOf(points);
    clearMeasures(checks);
    checks.redone.assign(points.size(), true);
    measureHolds(checks);
    checks.whole = true;
    return checks;
}

std::size_t changedPointsFrom(const HoldChecks& base, const std::vector<IldaPoint>& points,
                              const std::vector<std::size_t>& slotStarts)
{
    const std::size_t count = points.size();
    std::vector<std::size_t> changed;
    if (count == 0 || base.points.empty() || slotStarts.size() != base.slotStarts.size() ||
        slotStarts.back() != count || mostChordsOf(count) != base.path.mostChords ||
        !changedSlots(base, points, slotStarts, changed)) {
        return notLocal;
    }
    return changedPoints(base, slotStarts, changed);
}

std::optional<HoldChecks> localChecks(const HoldChecks& base, const std::vector<IldaPoint>& points,
                                      const std::vector<std::size_t>& slotStarts)
{
    const std::size_t count = points.size();
    std::vector<std::size_t> changed;
    if (changedPointsFrom(base, points, slotStarts) > count / 2 ||
        !changedSlots(base, points, slotStarts, changed)) {
        return std::nullopt;
    }
    HoldChecks next = keptChecks(base, points, slotStarts);
    if (!walkChanges(base, next, changed)) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (next.redone[i]) {
            next.path.holdLengths[i] = sampledHoldLength(next.path, i);
        }
    }
    next.picture = base.picture;
    next.whole = changed.empty() && base.whole;
    measureHolds(next);
    return next;
}

double placeReach(HoldChecks& checks, std::size_t first, std::size_t repeats)
{
    return keptReach(checks, checks.reachAt, checks.reachRepeats, first, repeats,
                     checks.reachEnough);
}

double checkedFainter(const HoldChecks& checks)
{
    std::vector<double> straight;
    for (const double brightness : checks.brightness) {
        if (!std::isnan(brightness)) {
            straight.push_back(brightness);
        }
    }
    return fainterThanMedian(straight);
}
