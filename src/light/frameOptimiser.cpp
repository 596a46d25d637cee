#include "frameOptimiser.hpp"

#include "scannerFindings.hpp"
#include "scannerModel.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

BeamPlace placeOf(const IldaPoint& point)
{
    return {static_cast<double>(point.x), static_cast<double>(point.y)};
}

double distance(const IldaPoint& a, const IldaPoint& b)
{
    const double dx = static_cast<double>(a.x) - b.x;
    const double dy = static_cast<double>(a.y) - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

double distance(BeamPlace a, BeamPlace b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
}

bool samePlace(const IldaPoint& a, const IldaPoint& b)
{
    return a.x == b.x && a.y == b.y;
}

bool samePaint(const IldaPoint& a, const IldaPoint& b)
{
    return a.colour == b.colour && a.index == b.index;
}

// Whether middle lies on the move from a to b, within a unit, Z included:
// then the two moves are one.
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
    return distanceToChord(placeOf(middle), placeOf(a), placeOf(b)) <= 1 &&
           std::abs(middle.z - z) <= 1;
}

// One place for each run of repeats, and one move for points in a line.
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
        if (samePlace(point, kept.back())) {
            continue;
        }
        if (kept.size() >= 2 && samePaint(kept.back(), point)) {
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
    if (run.points.size() == 1 && points.size() > 1) {
        run.points.push_back(points[1]);
        run.spotHolds = points.size() - 1;
    }
    return run;
}

double turnAt(const IldaPoint& before, const IldaPoint& at, const IldaPoint& after)
{
    const double ax = static_cast<double>(at.x) - before.x;
    const double ay = static_cast<double>(at.y) - before.y;
    const double bx = static_cast<double>(after.x) - at.x;
    const double by = static_cast<double>(after.y) - at.y;
    return std::atan2(std::abs(ax * by - ay * bx), ax * bx + ay * by);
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

double moveLength(const LitRun& run, std::size_t move)
{
    return distance(run.points[move - 1], run.points[move]);
}

// How many holds at a place bring a still beam from length units away to
// within share of them: the step response (1 + s) exp(-s).
std::size_t settlingHolds(double length, double within, double omegaHold)
{
    if (length <= within) {
        return 0;
    }
    const double share = within / length;
    double s = 0;
    while ((1 + s) * std::exp(-s) > share) {
        s += 0.05;
    }
    return std::min<std::size_t>(static_cast<std::size_t>(std::ceil(s / omegaHold)),
                                 mostFramePoints);
}

// The knobs the rules are met with, one a place, move and run.
struct Knobs {
    std::vector<std::size_t> dwells; // lit repeats at each place
    std::vector<std::size_t> splits; // points each move is drawn with
    std::vector<std::size_t> holds;  // blanked repeats at the start of each run
};

// Where knob i of each kind starts: run r's places and moves are
// placeBase[r] + 0 .. placeBase[r] + m (move 0 is not one).
struct Layout {
    std::vector<std::size_t> base;
    std::size_t size = 0;
};

Layout layoutOf(const std::vector<LitRun>& runs)
{
    Layout layout;
    for (const LitRun& run : runs) {
        layout.base.push_back(layout.size);
        layout.size += run.points.size();
    }
    return layout;
}

struct Span {
    std::size_t first = 0;
    std::size_t last = 0;
};

// The frame for some knobs, and where each place, move and run went.
struct Emitted {
    std::vector<IldaPoint> points;
    std::vector<Span> places;
    std::vector<Span> moves;
    std::vector<std::size_t> firstLit; // of each run
};

IldaPoint litCopy(const IldaPoint& paint, const IldaPoint& at)
{
    IldaPoint point = paint;
    point.x = at.x;
    point.y = at.y;
    point.z = at.z;
    point.status = 0;
    return point;
}

IldaPoint between(const IldaPoint& from, const IldaPoint& to, std::size_t step, std::size_t steps)
{
    const double t = static_cast<double>(step) / static_cast<double>(steps);
    const auto at = [t](std::int16_t a, std::int16_t b) {
        return static_cast<std::int16_t>(std::lround(a + t * (static_cast<double>(b) - a)));
    };
    IldaPoint point = to;
    point.x = at(from.x, to.x);
    point.y = at(from.y, to.y);
    point.z = at(from.z, to.z);
    point.status = 0;
    return point;
}

void emitMove(const LitRun& run, std::size_t move, std::size_t at, const Knobs& knobs, Emitted& out)
{
    const IldaPoint& from = run.points[move - 1];
    const IldaPoint& to = run.points[move];
    Span& span = out.moves[at + move];
    span.first = out.points.size();
    if (run.spotHolds > 0) {
        out.points.insert(out.points.end(), run.spotHolds, litCopy(to, to));
    } else {
        const std::size_t steps = knobs.splits[at + move];
        for (std::size_t step = 1; step <= steps; ++step) {
            out.points.push_back(step == steps ? litCopy(to, to) : between(from, to, step, steps));
        }
    }
    Span& place = out.places[at + move];
    place.first = out.points.size() - 1;
    out.points.insert(out.points.end(), knobs.dwells[at + move], litCopy(to, to));
    place.last = out.points.size() - 1;
    span.last = place.last;
}

Emitted emit(const FrameRuns& frame, const Layout& layout, const Knobs& knobs)
{
    Emitted out;
    out.places.resize(layout.size);
    out.moves.resize(layout.size);
    for (std::size_t r = 0; r < frame.runs.size(); ++r) {
        const LitRun& run = frame.runs[r];
        const std::size_t at = layout.base[r];
        if (!frame.closed) {
            IldaPoint dark = run.points[0];
            dark.status = blankingBit;
            Span& start = out.places[at];
            start.first = out.points.size();
            out.points.insert(out.points.end(), knobs.holds[r] + 1, dark);
            out.firstLit.push_back(out.points.size());
            out.points.insert(out.points.end(), knobs.dwells[at],
                              litCopy(run.points[1], run.points[0]));
            start.last = out.points.size() - 1;
        }
        for (std::size_t move = 1; move < run.points.size(); ++move) {
            emitMove(run, move, at, knobs, out);
        }
    }
    return out;
}

std::size_t pointsWith(const FrameRuns& frame, const Layout& layout, const Knobs& knobs)
{
    std::size_t count = 0;
    for (std::size_t r = 0; r < frame.runs.size(); ++r) {
        const LitRun& run = frame.runs[r];
        const std::size_t at = layout.base[r];
        if (!frame.closed) {
            count += knobs.holds[r] + 1 + knobs.dwells[at];
        }
        for (std::size_t move = 1; move < run.points.size(); ++move) {
            count += (run.spotHolds > 0 ? run.spotHolds : knobs.splits[at + move]) +
                     knobs.dwells[at + move];
        }
    }
    return count;
}

// Which knobs meet their rule in the model.
struct Verdict {
    std::vector<bool> dwells;
    std::vector<bool> splits;
    std::vector<bool> holds;
    bool all = true;
};

constexpr std::size_t mostComparedMoves = 4096;

class Checker {
public:
    Checker(const Emitted& emitted, const OptimiserSettings& settings)
        : out(emitted), path(scannerPathOf(out.points, settings.scanRate, settings.scanner)),
          tolerance(settings.tolerance)
    {
        const double omegaHold = path.omega * path.holdSeconds;
        window =
            std::min<std::size_t>(1024, static_cast<std::size_t>(std::ceil(6 / omegaHold)) + 4);
        // Each hold's samples, worked out once: the checks look at them often.
        std::vector<BeamPlace> hold;
        starts.push_back(0);
        for (std::size_t i = 0; i < out.points.size(); ++i) {
            holdSamples(path, i, hold);
            all.insert(all.end(), hold.begin(), hold.end());
            starts.push_back(all.size());
            Bounds box{hold[0].x, hold[0].y, hold[0].x, hold[0].y};
            for (const BeamPlace& p : hold) {
                box = {std::min(box.left, p.x), std::min(box.bottom, p.y), std::max(box.right, p.x),
                       std::max(box.top, p.y)};
            }
            boxes.push_back(box);
        }
    }

    // The lit path drawn passes within the tolerance of the place: the holds
    // of the span and the window around it, from the one nearest in time
    // (near) outwards.
    bool drawn(const Span& span, BeamPlace place, std::size_t near)
    {
        const std::size_t count = out.points.size();
        const std::size_t before = std::min(count, near - span.first + window);
        const std::size_t after = std::min(count, span.last - near + window);
        for (std::size_t k = 0; k <= before + after && k < count; ++k) {
            const std::size_t step = (k + 1) / 2;
            if ((k % 2 == 1 && step > after) || (k % 2 == 0 && step > before)) {
                continue;
            }
            const std::size_t i = (k % 2 == 1 ? near + step : near + count - step) % count;
            const Bounds& box = boxes[i];
            if (!givesLight(out.points[i]) || place.x < box.left - tolerance ||
                place.x > box.right + tolerance || place.y < box.bottom - tolerance ||
                place.y > box.top + tolerance) {
                continue;
            }
            for (std::size_t j = starts[i] + 1; j < starts[i + 1]; ++j) {
                if (distanceToChord(place, all[j - 1], all[j]) <= tolerance) {
                    return true;
                }
            }
        }
        return false;
    }

    bool drawn(const Span& span, BeamPlace place)
    {
        return drawn(span, place, span.first + (span.last - span.first) / 2);
    }

    // The lit path drawn passes within the tolerance of every point of the
    // move, looked at a tolerance apart (its ends are places of their own).
    bool drawnAlong(const Span& span, BeamPlace from, BeamPlace to)
    {
        const double length = distance(from, to);
        const auto steps = static_cast<std::size_t>(std::ceil(length / tolerance));
        for (std::size_t step = 1; step < steps; ++step) {
            const double t = static_cast<double>(step) / static_cast<double>(steps);
            const auto near = span.first + static_cast<std::size_t>(
                                               t * static_cast<double>(span.last - span.first));
            if (!drawn(span, {from.x + t * (to.x - from.x), from.y + t * (to.y - from.y)}, near)) {
                return false;
            }
        }
        return true;
    }

    // The light drawn as the run begins stays within the tolerance of the
    // run's first moves.
    bool arrives(std::size_t firstLit)
    {
        const std::size_t count = out.points.size();
        for (std::size_t j = starts[firstLit]; j < starts[firstLit + 1]; ++j) {
            const BeamPlace sample = all[j];
            bool near = false;
            for (std::size_t k = 0; k < 8 && !near; ++k) {
                const std::size_t i = (firstLit + k) % count;
                if (!givesLight(out.points[i])) {
                    break;
                }
                const IldaPoint& before = out.points[(i + count - 1) % count];
                near =
                    distanceToChord(sample, placeOf(before), placeOf(out.points[i])) <= tolerance;
            }
            if (!near) {
                return false;
            }
        }
        return true;
    }

    // Along the straight part of the move from a to b (the frame's move
    // own), the holds' lengths
    // differ by no more than the ratio.
    bool even(const Span& span, BeamPlace a, BeamPlace b, std::size_t own)
    {
        const std::size_t count = out.points.size();
        double shortest = std::numeric_limits<double>::infinity();
        double longest = 0;
        for (std::size_t i = span.first; i <= std::min(span.last + 2, count - 1); ++i) {
            const double length = path.holdLengths[i];
            if (!givesLight(out.points[i]) || length < shortestComparedHold ||
                !straight(i, a, b, own)) {
                continue;
            }
            shortest = std::min(shortest, length);
            longest = std::max(longest, length);
        }
        return longest <= evenBrightnessRatio * shortest;
    }

    std::size_t window = 0;

private:
    // The hold's path lies on the move from a to b, and on no other move of
    // the frame (where another runs along it, the hold is both's), farther
    // than the tolerance from its ends.
    bool straight(std::size_t hold, BeamPlace a, BeamPlace b, std::size_t own)
    {
        const auto first = all.begin() + static_cast<std::ptrdiff_t>(starts[hold]);
        const auto last = all.begin() + static_cast<std::ptrdiff_t>(starts[hold + 1]);
        const bool on = std::all_of(first, last, [&](BeamPlace p) {
            return distanceToChord(p, a, b) <= tolerance && distance(p, a) > tolerance &&
                   distance(p, b) > tolerance;
        });
        std::size_t other = 0;
        return on && std::none_of(moves.begin(), moves.end(), [&](const FrameMove& move) {
                   const bool same = other++ == own;
                   const Bounds& box = boxes[hold];
                   const bool around = box.left >= std::min(move.from.x, move.to.x) - tolerance &&
                                       box.right <= std::max(move.from.x, move.to.x) + tolerance &&
                                       box.bottom >= std::min(move.from.y, move.to.y) - tolerance &&
                                       box.top <= std::max(move.from.y, move.to.y) + tolerance;
                   return !same && around && std::all_of(first, last, [&](BeamPlace p) {
                       return distanceToChord(p, move.from, move.to) <= tolerance;
                   });
               });
    }

public:
    struct FrameMove {
        BeamPlace from;
        BeamPlace to;
    };
    // The frame's moves, for holds on more than one; none for a frame of
    // so many that looking would take long: each hold is then its own move's.
    std::vector<FrameMove> moves;

private:
    const Emitted& out;
    ScannerPath path;
    double tolerance;
    struct Bounds {
        double left;
        double bottom;
        double right;
        double top;
    };
    std::vector<Bounds> boxes;       // of each hold's samples
    std::vector<BeamPlace> all;      // every hold's samples, one after another
    std::vector<std::size_t> starts; // where each hold's begin, and the end
};

Verdict verdictOf(const FrameRuns& frame, const Layout& layout, const Knobs& knobs,
                  const OptimiserSettings& settings)
{
    const Emitted out = emit(frame, layout, knobs);
    Checker checker(out, settings);
    if (layout.size <= mostComparedMoves) {
        for (const LitRun& run : frame.runs) {
            for (std::size_t k = 1; k < run.points.size(); ++k) {
                checker.moves.push_back({placeOf(run.points[k - 1]), placeOf(run.points[k])});
            }
        }
    }
    Verdict verdict;
    std::size_t move = 0;
    verdict.dwells.assign(layout.size, true);
    verdict.splits.assign(layout.size, true);
    verdict.holds.assign(frame.runs.size(), true);
    for (std::size_t r = 0; r < frame.runs.size(); ++r) {
        const LitRun& run = frame.runs[r];
        const std::size_t at = layout.base[r];
        for (std::size_t k = frame.closed ? 1 : 0; k < run.points.size(); ++k) {
            verdict.dwells[at + k] = checker.drawn(out.places[at + k], placeOf(run.points[k]));
        }
        for (std::size_t k = 1; k < run.points.size() && run.spotHolds == 0; ++k) {
            const BeamPlace from = placeOf(run.points[k - 1]);
            const BeamPlace to = placeOf(run.points[k]);
            verdict.splits[at + k] = checker.even(out.moves[at + k], from, to, move++) &&
                                     checker.drawnAlong(out.moves[at + k], from, to);
        }
        if (run.spotHolds > 0) {
            move += run.points.size() - 1;
        }
        if (!frame.closed) {
            verdict.holds[r] = checker.arrives(out.firstLit[r]);
        }
    }
    const auto allTrue = [](const std::vector<bool>& v) {
        return std::all_of(v.begin(), v.end(), [](bool b) { return b; });
    };
    verdict.all = allTrue(verdict.dwells) && allTrue(verdict.splits) && allTrue(verdict.holds);
    return verdict;
}

// The fewest of one kind of knob that meet their rules, all searched at
// once: each doubles from its guess until it passes, then halves the gap
// to the most that failed. Knobs hardly reach beyond a few holds, so each
// is found as if alone; what the others' changes undo is mended after.
struct KnobSearch {
    std::vector<long long> failing; // the most known to fail, or least - 1
    std::vector<long long> passing; // the fewest known to pass, or -1
    std::vector<std::size_t> guess;

    KnobSearch(const std::vector<std::size_t>& guesses, long long least)
        : failing(guesses.size(), least - 1), passing(guesses.size(), -1), guess(guesses)
    {
    }

    bool done() const
    {
        for (std::size_t i = 0; i < guess.size(); ++i) {
            if (passing[i] < 0 || passing[i] - failing[i] > 1) {
                return false;
            }
        }
        return true;
    }

    void next(std::vector<std::size_t>& values) const
    {
        for (std::size_t i = 0; i < guess.size(); ++i) {
            values[i] = passing[i] < 0
                            ? guess[i]
                            : static_cast<std::size_t>(failing[i] + (passing[i] - failing[i]) / 2);
            if (passing[i] >= 0 && passing[i] - failing[i] <= 1) {
                values[i] = static_cast<std::size_t>(passing[i]);
            }
        }
    }

    void learn(const std::vector<std::size_t>& values, const std::vector<bool>& passed)
    {
        for (std::size_t i = 0; i < guess.size(); ++i) {
            const auto value = static_cast<long long>(values[i]);
            if (passed[i]) {
                passing[i] = passing[i] < 0 ? value : std::min(passing[i], value);
            } else if (passing[i] < 0 && value >= static_cast<long long>(mostFramePoints)) {
                passing[i] = value; // no more can be given
                failing[i] = value - 1;
            } else {
                failing[i] = std::max(failing[i], value);
                if (passing[i] < 0) {
                    guess[i] = std::min(2 * values[i] + 1, mostFramePoints);
                }
            }
        }
    }

    std::vector<std::size_t> found() const
    {
        std::vector<std::size_t> values(guess.size());
        for (std::size_t i = 0; i < guess.size(); ++i) {
            values[i] = static_cast<std::size_t>(std::max(passing[i], failing[i] + 1));
        }
        return values;
    }
};

constexpr int mostSearchRounds = 40;
constexpr int mostMendingRounds = 64;

void search(const FrameRuns& frame, const Layout& layout, Knobs& knobs,
            const OptimiserSettings& settings, std::vector<std::size_t> Knobs::*kind,
            std::vector<bool> Verdict::*passed, long long least,
            const std::vector<std::size_t>* most = nullptr)
{
    KnobSearch found(knobs.*kind, least);
    for (int round = 0; round < mostSearchRounds && !found.done(); ++round) {
        found.next(knobs.*kind);
        if (most != nullptr) {
            for (std::size_t i = 0; i < most->size(); ++i) {
                (knobs.*kind)[i] = std::min((knobs.*kind)[i], (*most)[i]);
            }
        }
        const Verdict verdict = verdictOf(frame, layout, knobs, settings);
        found.learn(knobs.*kind, verdict.*passed);
    }
    knobs.*kind = found.found();
    if (most != nullptr) {
        for (std::size_t i = 0; i < most->size(); ++i) {
            (knobs.*kind)[i] = std::min((knobs.*kind)[i], (*most)[i]);
        }
    }
}

// The most points a move is drawn with: a quarter of the tolerance apart,
// the beam follows the move as it follows a line. What more points do not
// mend comes from the place before it.
std::vector<std::size_t> mostSplits(const FrameRuns& frame, const Layout& layout,
                                    const OptimiserSettings& settings)
{
    std::vector<std::size_t> most(layout.size, 1);
    for (std::size_t r = 0; r < frame.runs.size(); ++r) {
        const LitRun& run = frame.runs[r];
        for (std::size_t k = 1; k < run.points.size(); ++k) {
            most[layout.base[r] + k] = std::max<std::size_t>(
                1,
                static_cast<std::size_t>(std::ceil(4 * moveLength(run, k) / settings.tolerance)));
        }
    }
    return most;
}

// What interplay undid: each knob that fails is raised until all pass;
// false when they don't within the rounds.
bool mend(const FrameRuns& frame, const Layout& layout, Knobs& knobs,
          const OptimiserSettings& settings)
{
    const std::vector<std::size_t> most = mostSplits(frame, layout, settings);
    for (int round = 0; round < mostMendingRounds; ++round) {
        Verdict verdict = verdictOf(frame, layout, knobs, settings);
        if (verdict.all) {
            return true;
        }
        for (std::size_t i = 0; i < layout.size; ++i) {
            if (!verdict.splits[i] && knobs.splits[i] >= most[i]) {
                knobs.splits[i] = most[i];
                verdict.splits[i] = true;
                // A loop's first place is its last.
                const bool loopStart = frame.closed && i == 1;
                verdict.dwells[loopStart ? layout.size - 1 : i - 1] = false;
            }
        }
        const auto raise = [](std::vector<std::size_t>& values, const std::vector<bool>& ok) {
            for (std::size_t i = 0; i < values.size(); ++i) {
                if (!ok[i] && values[i] < mostFramePoints) {
                    values[i] += 1 + values[i] / 8;
                }
            }
        };
        raise(knobs.dwells, verdict.dwells);
        raise(knobs.splits, verdict.splits);
        raise(knobs.holds, verdict.holds);
    }
    return verdictOf(frame, layout, knobs, settings).all;
}

// The knobs cut in proportion until the frame fits in mostFramePoints.
Knobs fitted(const FrameRuns& frame, const Layout& layout, const Knobs& knobs)
{
    const auto scaled = [&](double share) {
        Knobs cut = knobs;
        const auto scale = [share](std::vector<std::size_t>& values, std::size_t least) {
            std::transform(values.begin(), values.end(), values.begin(), [&](std::size_t value) {
                return std::max(least,
                                static_cast<std::size_t>(static_cast<double>(value) * share));
            });
        };
        scale(cut.dwells, 0);
        scale(cut.splits, 1);
        scale(cut.holds, 0);
        return cut;
    };
    double low = 0;
    double high = 1;
    for (int i = 0; i < 30; ++i) {
        const double middle = (low + high) / 2;
        (pointsWith(frame, layout, scaled(middle)) <= mostFramePoints ? low : high) = middle;
    }
    return scaled(low);
}

// A move's points and its places' holds trade against each other: fewer,
// longer steps may need longer holds and still take fewer points. Each of
// a few steps for every move is tried, with the places held anew.
Knobs withFewerPoints(const FrameRuns& frame, const Layout& layout, const Knobs& found,
                      const OptimiserSettings& settings)
{
    Knobs best = found;
    std::size_t fewest = pointsWith(frame, layout, found);
    for (const double share : {16.0, 12.0, 8.0, 6.0, 4.0, 3.0, 2.0}) {
        Knobs tried = found;
        for (std::size_t r = 0; r < frame.runs.size(); ++r) {
            const LitRun& run = frame.runs[r];
            for (std::size_t k = 1; k < run.points.size(); ++k) {
                tried.splits[layout.base[r] + k] = std::max<std::size_t>(
                    1, static_cast<std::size_t>(
                           std::ceil(moveLength(run, k) / (share * settings.tolerance))));
            }
        }
        if (pointsWith(frame, layout, tried) >= fewest) {
            continue;
        }
        search(frame, layout, tried, settings, &Knobs::dwells, &Verdict::dwells, 0);
        mend(frame, layout, tried, settings);
        const std::size_t points = pointsWith(frame, layout, tried);
        if (points < fewest && verdictOf(frame, layout, tried, settings).all) {
            best = tried;
            fewest = points;
        }
    }
    return best;
}

Knobs firstGuesses(const FrameRuns& frame, const Layout& layout, const OptimiserSettings& settings)
{
    const double omegaHold = scannerOmega(settings.scanner) / settings.scanRate;
    const double within = settings.tolerance / 2.0;
    Knobs knobs;
    knobs.dwells.assign(layout.size, 0);
    knobs.splits.assign(layout.size, 1);
    knobs.holds.assign(frame.runs.size(), 0);
    for (std::size_t r = 0; r < frame.runs.size(); ++r) {
        const LitRun& run = frame.runs[r];
        const std::size_t at = layout.base[r];
        const std::size_t m = run.points.size() - 1;
        for (std::size_t k = 0; k <= m; ++k) {
            const double before = k > 0 ? moveLength(run, k) : 0;
            const double after = k < m ? moveLength(run, k + 1) : 0;
            knobs.dwells[at + k] = settlingHolds(std::max(before, after), within, omegaHold);
        }
        for (std::size_t k = 1; k <= m; ++k) {
            knobs.splits[at + k] = std::max<std::size_t>(
                1, static_cast<std::size_t>(moveLength(run, k) / (4.0 * settings.tolerance)));
        }
        const LitRun& previous = frame.runs[(r + frame.runs.size() - 1) % frame.runs.size()];
        const double jump = distance(previous.points.back(), run.points.front());
        knobs.holds[r] = settlingHolds(jump, within, omegaHold);
    }
    return knobs;
}

bool givesAnyLight(const std::vector<IldaPoint>& points)
{
    return std::any_of(points.begin(), points.end(), givesLight);
}

} // namespace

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
        if (run.spotHolds == 0) {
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
    back.spotHolds = run.spotHolds;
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
            travel += distance(points[(i + points.size() - 1) % points.size()], points[i]);
        }
    }
    return travel;
}

double runsTravel(const std::vector<LitRun>& runs)
{
    double travel = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        travel += distance(runs[i].points.back(), runs[(i + 1) % runs.size()].points.front());
    }
    return travel;
}

std::vector<LitRun> nearestNeighbourOrder(std::vector<LitRun> runs)
{
    if (runs.size() <= 2 || runs.size() > mostReorderedRuns) {
        return runs;
    }
    std::vector<LitRun> order;
    order.reserve(runs.size());
    order.push_back(runs[0]);
    std::vector<bool> used(runs.size(), false);
    used[0] = true;
    for (std::size_t placed = 1; placed < runs.size(); ++placed) {
        const IldaPoint& end = order.back().points.back();
        std::size_t best = 0;
        bool reverse = false;
        double nearest = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < runs.size(); ++i) {
            if (used[i]) {
                continue;
            }
            const double toStart = distance(end, runs[i].points.front());
            const double toEnd = distance(end, runs[i].points.back());
            if (toStart < nearest) {
                nearest = toStart;
                best = i;
                reverse = false;
            }
            if (toEnd < nearest) {
                nearest = toEnd;
                best = i;
                reverse = true;
            }
        }
        used[best] = true;
        order.push_back(reverse ? reversedRun(runs[best]) : runs[best]);
    }
    return order;
}

std::vector<LitRun> shortOrder(const std::vector<LitRun>& runs)
{
    std::vector<LitRun> order = nearestNeighbourOrder(runs);
    const std::size_t n = order.size();
    if (n > 2 && n <= mostTwoOptRuns) {
        // Reversing positions i to j reverses each run in it too, so only the
        // two jumps at its ends change.
        std::vector<IldaPoint> starts;
        std::vector<IldaPoint> ends;
        std::vector<bool> flipped(n, false);
        std::vector<std::size_t> at(n);
        for (std::size_t i = 0; i < n; ++i) {
            starts.push_back(order[i].points.front());
            ends.push_back(order[i].points.back());
            at[i] = i;
        }
        bool better = true;
        for (int pass = 0; pass < 100 && better; ++pass) {
            better = false;
            for (std::size_t i = 1; i < n; ++i) {
                for (std::size_t j = i; j < n; ++j) {
                    const IldaPoint& before = ends[i - 1];
                    const IldaPoint& after = starts[(j + 1) % n];
                    const double now = distance(before, starts[i]) + distance(ends[j], after);
                    const double then = distance(before, ends[j]) + distance(starts[i], after);
                    if (then < now - 1e-9) {
                        std::reverse(starts.begin() + static_cast<std::ptrdiff_t>(i),
                                     starts.begin() + static_cast<std::ptrdiff_t>(j + 1));
                        std::reverse(ends.begin() + static_cast<std::ptrdiff_t>(i),
                                     ends.begin() + static_cast<std::ptrdiff_t>(j + 1));
                        std::reverse(at.begin() + static_cast<std::ptrdiff_t>(i),
                                     at.begin() + static_cast<std::ptrdiff_t>(j + 1));
                        std::reverse(flipped.begin() + static_cast<std::ptrdiff_t>(i),
                                     flipped.begin() + static_cast<std::ptrdiff_t>(j + 1));
                        for (std::size_t k = i; k <= j; ++k) {
                            std::swap(starts[k], ends[k]);
                            flipped[k] = !flipped[k];
                        }
                        better = true;
                    }
                }
            }
        }
        std::vector<LitRun> improved;
        improved.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            improved.push_back(flipped[i] ? reversedRun(order[at[i]]) : order[at[i]]);
        }
        order = std::move(improved);
    }
    return runsTravel(order) < runsTravel(runs) ? order : runs;
}

OptimisedFrame optimiseFrame(const std::vector<IldaPoint>& points,
                             const OptimiserSettings& settings)
{
    OptimisedFrame result;
    result.reachedTolerance = settings.tolerance;
    FrameRuns frame = litRunsOf(points);
    if (!givesAnyLight(points) || frame.runs.empty()) {
        result.points = points;
        return result;
    }
    if (!settings.keepOrder && !frame.closed) {
        frame.runs = shortOrder(frame.runs);
    }
    const Layout layout = layoutOf(frame.runs);
    Knobs knobs = firstGuesses(frame, layout, settings);
    const std::vector<std::size_t> most = mostSplits(frame, layout, settings);
    // The moves' points first, with the places held long; then the holds.
    // A frame that needs many times the points a frame holds is cut to them
    // from the first guesses: searching would take minutes for nothing.
    if (pointsWith(frame, layout, knobs) > 4 * mostFramePoints) {
        result.held = true;
        result.points = emit(frame, layout, fitted(frame, layout, knobs)).points;
        return result;
    }
    // Then the moves again, as the places need fewer points than first
    // thought, and the places with them.
    for (int pass = 0; pass < 2; ++pass) {
        search(frame, layout, knobs, settings, &Knobs::splits, &Verdict::splits, 1, &most);
        search(frame, layout, knobs, settings, &Knobs::dwells, &Verdict::dwells, 0);
        search(frame, layout, knobs, settings, &Knobs::holds, &Verdict::holds, 0);
    }
    result.unmet = !mend(frame, layout, knobs, settings);
    if (!result.unmet) {
        knobs = withFewerPoints(frame, layout, knobs, settings);
    }
    if (pointsWith(frame, layout, knobs) > mostFramePoints) {
        result.held = true;
        knobs = fitted(frame, layout, knobs);
    }
    result.points = emit(frame, layout, knobs).points;
    return result;
}

std::size_t framePointBudget(const OptimiserSettings& settings, std::size_t inputPoints)
{
    if (settings.maxPoints > 0) {
        return std::min(settings.maxPoints, mostFramePoints);
    }
    const std::size_t steady = scanTimeOf(1, settings.scanRate).mostPoints;
    return std::min(std::max(steady, inputPoints), mostFramePoints);
}

FrameMeasures measuresOf(const std::vector<IldaPoint>& points, const OptimiserSettings& settings)
{
    FrameMeasures measures;
    measures.points = points.size();
    measures.scanSeconds = static_cast<double>(points.size()) / settings.scanRate;
    measures.blankedTravel = blankedTravel(points);
    if (points.empty()) {
        return measures;
    }
    const ScannerPath path = scannerPathOf(points, settings.scanRate, settings.scanner);
    for (const ScannerCorner& corner : cornersOf(points)) {
        measures.cornerCut = std::max(measures.cornerCut, cornerDistance(points, path, corner));
    }
    for (const std::size_t end : jumpEndsOf(points)) {
        measures.streak = std::max(measures.streak, jumpDistance(points, path, end));
    }
    return measures;
}
