#include "frameOptimiser.hpp"

#include "frameChecks.hpp"
#include "frameGeometry.hpp"
#include "frameMeasures.hpp"
#include "scannerModel.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <utility>

namespace {

// Where each run's places are among the knobs: run r's places are
// base[r] + 0 .. base[r] + m, place k being where move k arrives (place 0
// the run's start).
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

// How a frame is drawn: every lit move split into equal steps no longer
// than one length for the whole frame, so that its straight lines are drawn
// at one speed, and held still where the beam must arrive.
struct Plan {
    double step = 0;
    std::vector<std::size_t> dwells; // lit repeats at each place
    std::vector<std::size_t> holds;  // blanked repeats at the start of each run
};

std::size_t stepsOf(double length, double step)
{
    if (length <= 0) {
        return 1;
    }
    const double steps = std::ceil(length / step - 1e-9);
    return std::clamp<std::size_t>(static_cast<std::size_t>(std::max(steps, 1.0)), 1,
                                   mostFramePoints);
}

double moveLength(const LitRun& run, std::size_t move)
{
    return distanceBetween(run.points[move - 1], run.points[move]);
}

// What each output point is there for: the knob a finding there is mended with.
struct Owner {
    std::size_t knob = 0; // a place, or a run for a jump
    bool jump = false;    // the blanked holds at a run's start, and its first light
};

struct Emitted {
    std::vector<IldaPoint> points;
    std::vector<Owner> owners;
    // Each place's first point (where its move arrives) and its repeats.
    std::vector<std::size_t> placeFirst;
    std::vector<std::size_t> placeRepeats;
    // Each slot's first point, and the end: a slot is the points one knob
    // makes (a run's blanked holds, its start, each move with its place's
    // repeats), so that a changed knob changes its own slot alone.
    std::vector<std::size_t> slotStarts;
};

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

void put(Emitted& out, const IldaPoint& point, std::size_t count, Owner owner)
{
    out.points.insert(out.points.end(), count, point);
    out.owners.insert(out.owners.end(), count, owner);
}

void emitMove(const LitRun& run, std::size_t move, std::size_t at, const Plan& plan, Emitted& out)
{
    const IldaPoint& from = run.points[move - 1];
    const IldaPoint& to = run.points[move];
    const std::size_t steps = stepsOf(distanceBetween(from, to), plan.step);
    for (std::size_t step = 1; step < steps; ++step) {
        put(out, between(from, to, step, steps), 1, {at + move - 1, false});
    }
    out.placeFirst[at + move] = out.points.size();
    put(out, litCopy(to, to), 1 + plan.dwells[at + move], {at + move, false});
    out.placeRepeats[at + move] = 1 + plan.dwells[at + move];
}

Emitted emit(const FrameRuns& frame, const Layout& layout, const Plan& plan)
{
    Emitted out;
    out.placeFirst.assign(layout.size, 0);
    out.placeRepeats.assign(layout.size, 0);
    for (std::size_t r = 0; r < frame.runs.size(); ++r) {
        const LitRun& run = frame.runs[r];
        const std::size_t at = layout.base[r];
        if (!frame.closed) {
            IldaPoint dark = run.points[0];
            dark.status = blankingBit;
            out.slotStarts.push_back(out.points.size());
            put(out, dark, plan.holds[r] + 1, {r, true});
            out.slotStarts.push_back(out.points.size());
            if (!run.spot.empty()) {
                out.placeFirst[at] = out.points.size();
                for (const IldaPoint& point : run.spot) {
                    put(out, point, 1, {at, false});
                }
                out.placeRepeats[at] = run.spot.size();
                continue;
            }
            out.placeFirst[at] = out.points.size();
            put(out, litCopy(run.points[1], run.points[0]), plan.dwells[at], {r, true});
            out.placeRepeats[at] = plan.dwells[at];
        }
        for (std::size_t move = 1; move < run.points.size(); ++move) {
            out.slotStarts.push_back(out.points.size());
            emitMove(run, move, at, plan, out);
        }
    }
    out.slotStarts.push_back(out.points.size());
    return out;
}

std::size_t pointsWith(const FrameRuns& frame, const Layout& layout, const Plan& plan)
{
    std::size_t count = 0;
    for (std::size_t r = 0; r < frame.runs.size(); ++r) {
        const LitRun& run = frame.runs[r];
        const std::size_t at = layout.base[r];
        if (!frame.closed) {
            count += plan.holds[r] + 1 + (run.spot.empty() ? plan.dwells[at] : run.spot.size());
            if (!run.spot.empty()) {
                continue;
            }
        }
        for (std::size_t move = 1; move < run.points.size(); ++move) {
            count += stepsOf(moveLength(run, move), plan.step) + plan.dwells[at + move];
        }
    }
    return count;
}

struct Tolerances {
    double light = 0;   // streaks and far light: no light off the picture comes first
    double drawing = 0; // corners and the places reached: relaxed first to fit a budget
    // The most the faintest straight hold may be fainter than the median:
    // given up first, to fit a budget, and then only as far as the input's.
    double fainter = evenBrightnessRatio;
    // Straight holds lie farther than this from their lines' ends: the
    // asked tolerance, at which the frame written is measured, however
    // loose the others are.
    double straight = 0;
};

// A first plan from the model's own numbers: a beam moving a step a hold
// lags 2 steps / (w hold) behind; held still, that lag decays as the step
// response does. Each place is held until it is within most of the
// tolerance, less at a sharp turn, where the lag cuts across.
Plan firstPlan(const FrameRuns& frame, const Layout& layout, const OptimiserSettings& settings,
               const Tolerances& tolerances, double step)
{
    const double omegaHold = scannerOmega(settings.scanner) / settings.scanRate;
    Plan plan;
    plan.step = step;
    plan.dwells.assign(layout.size, 0);
    plan.holds.assign(frame.runs.size(), 0);
    for (std::size_t r = 0; r < frame.runs.size(); ++r) {
        const LitRun& run = frame.runs[r];
        const std::size_t at = layout.base[r];
        const std::size_t m = run.points.size() - 1;
        for (std::size_t k = 1; k <= m && run.spot.empty(); ++k) {
            const double in = moveLength(run, k);
            const double stepIn = in / static_cast<double>(stepsOf(in, step));
            const double lag = std::min(in, 2 * stepIn / omegaHold);
            double within = 0.7 * tolerances.drawing;
            const bool end = k == m && !frame.closed;
            if (!end) {
                const std::size_t after = k == m ? 1 : k + 1;
                const double turn = turnAt(run.points[k - 1], run.points[k], run.points[after]);
                if (turn * 180 / std::numbers::pi <= cornerTurnDegrees) {
                    within /= std::max(2 * std::sin(turn / 2), 0.25);
                }
            }
            const std::size_t holds = settlingHolds(lag, within, omegaHold);
            plan.dwells[at + k] = holds > 0 ? holds - 1 : 0;
        }
        const LitRun& previous = frame.runs[(r + frame.runs.size() - 1) % frame.runs.size()];
        const double jump = distanceBetween(previous.points.back(), run.points.front());
        const std::size_t holds = settlingHolds(jump, tolerances.light / 2, omegaHold);
        plan.holds[r] = holds > 0 ? holds - 1 : 0;
    }
    return plan;
}

// What the model says of a plan's frame: the knobs to raise, and whether the
// moves must be split finer for even brightness.
// The least of the measures a verdict found beyond each tolerance: a looser
// tolerance below it, from the same plan, gives the same verdict.
struct Margins {
    double light = std::numeric_limits<double>::infinity();
    double drawing = std::numeric_limits<double>::infinity();
};

struct Verdict {
    std::vector<bool> dwellShort; // one a place
    std::vector<bool> holdShort;  // one a run
    bool tooFaint = false;
    bool all = true;
    Margins margins;
};

// The checks of the last few frames judged, with their steps and
// tolerances (the candidate plans of one frame are fitted by turns), so
// that the next frame of a plan is checked only where its knobs changed;
// and the checks of the frame judged whole once the search is over, which
// the frame written is: its measures then need no model of it again.
// Without local checks, every check is made over the whole frame.
class JudgedFrames {
public:
    explicit JudgedFrames(bool local) : local_(local) {}

    HoldChecks& checksOf(const Emitted& out, double step, const OptimiserSettings& settings,
                         const Tolerances& tolerances)
    {
        std::optional<HoldChecks> local;
        if (local_) {
            const HoldChecks* base = nearestKept(out, step, tolerances);
            if (base != nullptr) {
                local = localChecks(*base, out.points, out.slotStarts);
            }
        }
        Kept& kept = keep(step, tolerances);
        kept.checks =
            local ? std::move(*local)
                  : wholeChecks(out.points, out.slotStarts, settings.scanRate, settings.scanner,
                                tolerances.light, tolerances.drawing, tolerances.straight);
        return kept.checks;
    }
    // Checks of the frame worked out over the whole of it: those of the
    // last that met the rules where it was this one, checked whole.
    HoldChecks& wholeChecksOf(const Emitted& out, const OptimiserSettings& settings,
                              const Tolerances& tolerances)
    {
        // The search is over: what it kept is not needed again.
        kept_.clear();
        if (met_ && met_->points == out.points) {
            whole_ = std::move(met_);
            met_.reset();
            return *whole_;
        }
        met_.reset();
        whole_.reset();
        whole_ = wholeChecks(out.points, out.slotStarts, settings.scanRate, settings.scanner,
                             tolerances.light, tolerances.drawing, tolerances.straight);
        return *whole_;
    }
    // The checks made whole of a frame that met the rules: the frame
    // written is most often the last of them.
    void met(const HoldChecks& checks)
    {
        if (checks.whole && checks.points.size() <= largeFrame) {
            met_ = checks;
        }
    }
    // The checks of the frame last judged whole, where it is this one.
    const HoldChecks* wholeOf(const std::vector<IldaPoint>& points) const
    {
        return whole_ && whole_->points == points ? &*whole_ : nullptr;
    }

private:
    struct Kept {
        double step = 0;
        Tolerances tolerances;
        HoldChecks checks;
    };
    // Checks of large frames take memory: fewer are kept of those.
    static constexpr std::size_t mostKept = 6;
    static constexpr std::size_t mostKeptLarge = 1;
    static constexpr std::size_t largeFrame = 16384;

    // The checks kept of the same step and tolerances that differ from the
    // frame in the fewest points: a plan trimmed and put back in part is
    // nearer the one before than the one just judged.
    const HoldChecks* nearestKept(const Emitted& out, double step, const Tolerances& tolerances)
    {
        const HoldChecks* nearest = nullptr;
        std::size_t fewest = notLocal;
        for (const Kept& kept : kept_) {
            if (kept.step == step && kept.tolerances.light == tolerances.light &&
                kept.tolerances.drawing == tolerances.drawing &&
                kept.tolerances.straight == tolerances.straight) {
                const std::size_t changed =
                    changedPointsFrom(kept.checks, out.points, out.slotStarts);
                if (changed < fewest) {
                    nearest = &kept.checks;
                    fewest = changed;
                }
            }
        }
        return nearest;
    }
    // A place for new checks, in place of the oldest where enough are kept.
    Kept& keep(double step, const Tolerances& tolerances)
    {
        const bool large = !kept_.empty() && kept_.front().checks.points.size() > largeFrame;
        while (kept_.size() >= (large ? mostKeptLarge : mostKept)) {
            kept_.erase(kept_.begin());
        }
        kept_.push_back({step, tolerances, {}});
        return kept_.back();
    }

    std::vector<Kept> kept_;
    std::optional<HoldChecks> whole_;
    std::optional<HoldChecks> met_;
    bool local_;
};

void blamePoint(const Emitted& out, std::size_t point, Verdict& verdict)
{
    const Owner& owner = out.owners[point];
    if (owner.jump) {
        verdict.holdShort[owner.knob] = true;
    } else {
        verdict.dwellShort[owner.knob] = true;
    }
    verdict.all = false;
}

// The corners cut beyond the drawing tolerance blamed; the holds of each
// that is reached given by the point it starts at (one past its last): a
// place whose own holds take these in is reached too.
std::vector<std::size_t> judgeCorners(const Emitted& out, const HoldChecks& checks,
                                      const Tolerances& tolerances, Verdict& verdict)
{
    std::vector<std::size_t> reachedBy(out.points.size(), 0);
    for (std::size_t k = 0; k < checks.corners.size(); ++k) {
        const ScannerCorner& corner = checks.corners[k];
        const double cut = checks.cornerCuts[k];
        if (cut > tolerances.drawing) {
            blamePoint(out, corner.point, verdict);
            // Within the light's tolerance a cut is a bound, not a margin.
            verdict.margins.drawing = std::min(verdict.margins.drawing,
                                               cut > tolerances.light ? cut : tolerances.drawing);
        } else {
            reachedBy[corner.point] = corner.repeats + 1;
        }
    }
    return reachedBy;
}

// Streaks and far light beyond the light's tolerance blamed; the far
// light's margin is looked at beyond the first light found only where it
// is asked.
void judgeLight(const Emitted& out, HoldChecks& checks, const Tolerances& tolerances,
                bool withMargins, Verdict& verdict)
{
    for (const std::size_t end : checks.jumpEnds) {
        if (checks.light[end] > tolerances.light) {
            blamePoint(out, end, verdict);
            verdict.margins.light = std::min(verdict.margins.light, checks.light[end]);
        }
    }
    std::vector<MeasuredHold> farHolds;
    MeasuredHold farLight;
    for (std::size_t i = 0; i < out.points.size(); ++i) {
        if (!givesLight(out.points[i]) || checks.jumpEnd[i]) {
            continue;
        }
        if (checks.light[i] > tolerances.light) {
            blamePoint(out, i, verdict);
            farHolds.push_back({i, checks.light[i]});
        } else if (checks.light[i] > farLight.distance) {
            farLight = {i, checks.light[i]};
        }
    }
    if (!withMargins) {
        return;
    }
    sharpenFarHolds(out.points, checks.path, *checks.picture, tolerances.light, farHolds, farLight);
    for (const MeasuredHold& far : farHolds) {
        verdict.margins.light = std::min(verdict.margins.light, far.distance);
    }
}

// Every place the beam arrives at is reached: corners by their cuts, the
// others (a run's end, a gentle turn) within a lag after.
void judgePlaces(const FrameRuns& frame, const Layout& layout, const Emitted& out,
                 HoldChecks& checks, const std::vector<std::size_t>& reachedBy,
                 const Tolerances& tolerances, Verdict& verdict)
{
    const double omegaHold = checks.path.omega * checks.path.holdSeconds;
    const auto lagHolds = static_cast<std::size_t>(std::ceil(4 / omegaHold));
    for (std::size_t r = 0; r < frame.runs.size(); ++r) {
        const LitRun& run = frame.runs[r];
        const std::size_t at = layout.base[r];
        for (std::size_t k = 1; k < run.points.size() && run.spot.empty(); ++k) {
            const std::size_t first = out.placeFirst[at + k];
            const bool end = k + 1 == run.points.size() && !frame.closed;
            const std::size_t repeats = out.placeRepeats[at + k] - 1 + (end ? 0 : lagHolds);
            if (reachedBy[first] > 0 && reachedBy[first] <= repeats + 1) {
                continue;
            }
            const double reach = placeReach(checks, first, repeats);
            if (reach > tolerances.drawing) {
                blamePoint(out, first, verdict);
                verdict.margins.drawing = std::min(verdict.margins.drawing, reach);
            }
        }
    }
}

// How a verdict is reached: from checks worked out where the frame changed
// since the last of its plan, or over the whole frame; with the margins or
// without.
struct Judging {
    double step = 0;
    bool whole = false;
    bool withMargins = false;
};

Verdict verdictOf(const FrameRuns& frame, const Layout& layout, const Emitted& out,
                  const OptimiserSettings& settings, const Tolerances& tolerances,
                  JudgedFrames& judged, const Judging& judging)
{
    Verdict verdict;
    verdict.dwellShort.assign(layout.size, false);
    verdict.holdShort.assign(frame.runs.size(), false);
    HoldChecks& checks = judging.whole ? judged.wholeChecksOf(out, settings, tolerances)
                                       : judged.checksOf(out, judging.step, settings, tolerances);
    const std::vector<std::size_t> reachedBy = judgeCorners(out, checks, tolerances, verdict);
    judgeLight(out, checks, tolerances, judging.withMargins, verdict);
    judgePlaces(frame, layout, out, checks, reachedBy, tolerances, verdict);
    verdict.tooFaint = checkedFainter(checks) > tolerances.fainter;
    verdict.all = verdict.all && !verdict.tooFaint;
    if (verdict.all && !judging.whole) {
        judged.met(checks);
    }
    return verdict;
}

void raise(std::vector<std::size_t>& knobs, const std::vector<bool>& shortOnes)
{
    for (std::size_t i = 0; i < knobs.size(); ++i) {
        if (shortOnes[i] && knobs[i] < mostFramePoints) {
            knobs[i] += 1 + knobs[i] / 4;
        }
    }
}

constexpr int mostFittingRounds = 48;
// A frame held to its budget is fitted more than once: fewer rounds each.
constexpr int mostHeldRounds = 16;

// The work a held frame's fits may take, in holds of the model simulated,
// for each point the frame is given, in each of its two passes: a bound on
// the work, not on the time, so that a search that can't pay off gives up
// as early on any machine.
constexpr std::size_t heldHoldsEachPoint = 6;
// And the work of the search at the asked tolerance, its candidates' fits
// together: far more than a frame the budget holds ever takes.
constexpr std::size_t searchHoldsEachPoint = 16;
// Small frames are given the work of a frame of this many points: their fits
// are cheap, and their budgets leave few points to spare.
constexpr std::size_t heldLeastWork = 4096;

// The holds a search's fits have simulated, and the most they may.
struct HeldWork {
    std::size_t simulated = 0;
    std::size_t most = 0;

    bool spent() const { return simulated >= most; }
};

Plan leastPlan(const FrameRuns& frame, const Layout& layout);

// The points a search's work is counted by: the budget, or the frame's
// fewest, or a small frame's, whichever is most.
std::size_t leastWorkOf(const FrameRuns& frame, const Layout& layout, std::size_t budget)
{
    return std::max({budget, heldLeastWork, pointsWith(frame, layout, leastPlan(frame, layout))});
}

// The plan raised where the model finds it short until every rule holds;
// false where the rounds run out first.
// The margins of every verdict on the way are kept where asked.
enum class Fitting { going, met, failed };

// One round of fitting: the plan judged, and raised where it is short.
Fitting fitRound(const FrameRuns& frame, const Layout& layout, const OptimiserSettings& settings,
                 const Tolerances& tolerances, Plan& plan, std::size_t budget, int& round,
                 int rounds, Margins* margins, JudgedFrames& judged)
{
    if (round >= rounds || pointsWith(frame, layout, plan) > 2 * budget) {
        return Fitting::failed;
    }
    const Emitted out = emit(frame, layout, plan);
    const Verdict verdict = verdictOf(frame, layout, out, settings, tolerances, judged,
                                      {plan.step, false, margins != nullptr});
    if (margins != nullptr) {
        margins->light = std::min(margins->light, verdict.margins.light);
        margins->drawing = std::min(margins->drawing, verdict.margins.drawing);
    }
    if (verdict.all) {
        return Fitting::met;
    }
    raise(plan.dwells, verdict.dwellShort);
    raise(plan.holds, verdict.holdShort);
    if (verdict.tooFaint) {
        plan.step *= 0.8;
    }
    // Only the step changed: while it splits no move finer, the frame and so
    // its verdict are the same, and those rounds need no model.
    const bool anyShort = std::find(verdict.dwellShort.begin(), verdict.dwellShort.end(), true) !=
                              verdict.dwellShort.end() ||
                          std::find(verdict.holdShort.begin(), verdict.holdShort.end(), true) !=
                              verdict.holdShort.end();
    while (!anyShort && round + 1 < rounds &&
           pointsWith(frame, layout, plan) == out.points.size()) {
        plan.step *= 0.8;
        ++round;
    }
    ++round;
    return round < rounds ? Fitting::going : Fitting::failed;
}

bool fit(const FrameRuns& frame, const Layout& layout, const OptimiserSettings& settings,
         const Tolerances& tolerances, Plan& plan, std::size_t budget, int rounds, Margins* margins,
         JudgedFrames& judged, HeldWork& work)
{
    int round = 0;
    Fitting fitting = Fitting::going;
    while (fitting == Fitting::going) {
        if (work.spent()) {
            return false;
        }
        work.simulated += pointsWith(frame, layout, plan);
        fitting = fitRound(frame, layout, settings, tolerances, plan, budget, round, rounds,
                           margins, judged);
    }
    return fitting == Fitting::met;
}

bool meets(const FrameRuns& frame, const Layout& layout, const Plan& plan,
           const OptimiserSettings& settings, const Tolerances& tolerances, JudgedFrames& judged)
{
    return verdictOf(frame, layout, emit(frame, layout, plan), settings, tolerances, judged,
                     {plan.step})
        .all;
}

// The knobs lowered together, each by half what it has left to lose, and
// put back where the rules then fail: a few rounds take the first plan's
// margin back.
void trim(const FrameRuns& frame, const Layout& layout, const OptimiserSettings& settings,
          const Tolerances& tolerances, Plan& plan, JudgedFrames& judged)
{
    std::vector<std::size_t> leastDwells(plan.dwells.size(), 0);
    std::vector<std::size_t> leastHolds(plan.holds.size(), 0);
    for (int round = 0; round < 8; ++round) {
        Plan lower = plan;
        bool any = false;
        const auto halve = [&](std::vector<std::size_t>& knobs,
                               const std::vector<std::size_t>& least) {
            for (std::size_t i = 0; i < knobs.size(); ++i) {
                if (knobs[i] > least[i]) {
                    knobs[i] -= std::max<std::size_t>(1, (knobs[i] - least[i]) / 2);
                    any = true;
                }
            }
        };
        halve(lower.dwells, leastDwells);
        halve(lower.holds, leastHolds);
        if (!any) {
            return;
        }
        const Emitted out = emit(frame, layout, lower);
        const Verdict verdict =
            verdictOf(frame, layout, out, settings, tolerances, judged, {lower.step});
        if (verdict.tooFaint) {
            return;
        }
        // Where a lowered knob's rule fails, it goes back and stays above.
        bool putBack = false;
        for (std::size_t i = 0; i < plan.dwells.size(); ++i) {
            if (verdict.dwellShort[i] && lower.dwells[i] < plan.dwells[i]) {
                leastDwells[i] = lower.dwells[i] + 1;
                lower.dwells[i] = plan.dwells[i];
                putBack = true;
            }
        }
        for (std::size_t i = 0; i < plan.holds.size(); ++i) {
            if (verdict.holdShort[i] && lower.holds[i] < plan.holds[i]) {
                leastHolds[i] = lower.holds[i] + 1;
                lower.holds[i] = plan.holds[i];
                putBack = true;
            }
        }
        // With nothing put back, the frame is the one just judged.
        if (putBack ? !meets(frame, layout, lower, settings, tolerances, judged) : !verdict.all) {
            return; // the knobs' reach crossed: keep what held
        }
        plan = lower;
    }
}

double longestMove(const FrameRuns& frame)
{
    double longest = 0;
    for (const LitRun& run : frame.runs) {
        for (std::size_t k = 1; k < run.points.size(); ++k) {
            longest = std::max(longest, moveLength(run, k));
        }
    }
    return longest;
}

// The steps tried: one a move, and shorter ones by halves down to a quarter
// of the tolerance, where the beam draws a line as its steps make it.
std::vector<double> stepsTried(const FrameRuns& frame, double tolerance)
{
    std::vector<double> steps;
    const double least = std::max(tolerance / 4, 1.0);
    const double longest = std::max(longestMove(frame), least);
    const auto halvings = static_cast<int>(std::floor(std::log2(longest / least)));
    for (int k = 0; k <= halvings; ++k) {
        steps.push_back(std::ldexp(longest, -k));
    }
    return steps;
}

struct Fitted {
    Plan plan;
    bool met = false;
    std::size_t points = std::numeric_limits<std::size_t>::max();
    // Met by the checks at these tolerances (not only by the model's numbers).
    bool judged = false;
    Tolerances tolerances;
};

// The plan with the fewest points that meets every rule at the tolerances,
// of the steps tried; the one nearest to it where none does.
// Fitted plans tried, of the steps whose first plans have fewest points.
constexpr std::size_t fittedSteps = 3;

Fitted bestPlan(const FrameRuns& frame, const Layout& layout, const OptimiserSettings& settings,
                const Tolerances& tolerances, std::size_t budget, JudgedFrames& judged)
{
    // The model's numbers rank the steps cheaply; only the best few are
    // fitted, and only the best fitted one is trimmed.
    std::vector<std::pair<std::size_t, Plan>> ranked;
    for (const double step : stepsTried(frame, tolerances.drawing)) {
        Plan plan = firstPlan(frame, layout, settings, tolerances, step);
        ranked.emplace_back(pointsWith(frame, layout, plan), std::move(plan));
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // The plan of fewest points that meets the rules wins, the first of
    // them where some tie. Fitting only adds points, so the plans are
    // fitted a round at a time, the one of fewest points first, and one that
    // already has more than a plan that meets (or as many, after it) is
    // given up.
    struct Candidate {
        Plan plan;
        int round = 0;
        bool done = false;
    };
    std::vector<Candidate> candidates;
    for (std::size_t k = 0; k < ranked.size() && k < fittedSteps; ++k) {
        candidates.push_back({ranked[k].second});
    }
    Fitted best;
    std::size_t winner = 0;
    HeldWork work;
    work.most = searchHoldsEachPoint * leastWorkOf(frame, layout, budget);
    for (;;) {
        std::size_t next = candidates.size();
        std::size_t fewest = 0;
        for (std::size_t k = 0; k < candidates.size(); ++k) {
            const std::size_t points = pointsWith(frame, layout, candidates[k].plan);
            if (!candidates[k].done && (next == candidates.size() || points < fewest)) {
                next = k;
                fewest = points;
            }
        }
        if (next == candidates.size()) {
            break;
        }
        Candidate& candidate = candidates[next];
        if (best.met && (fewest > best.points || (fewest == best.points && next > winner))) {
            candidate.done = true;
            continue;
        }
        if (work.spent()) {
            break; // what met the rules so far, or none
        }
        work.simulated += fewest;
        const Fitting fitting =
            fitRound(frame, layout, settings, tolerances, candidate.plan, budget, candidate.round,
                     mostFittingRounds, nullptr, judged);
        candidate.done = fitting != Fitting::going;
        if (fitting == Fitting::met &&
            (!best.met || fewest < best.points || (fewest == best.points && next < winner))) {
            best = {candidate.plan, true, fewest, true, tolerances};
            winner = next;
        }
    }
    if (best.met) {
        trim(frame, layout, settings, tolerances, best.plan, judged);
        best.points = pointsWith(frame, layout, best.plan);
    }
    return best;
}

// The budget's points, where a frame is held to it: the moves split finer
// (which draws them slower, so closer) as far as the budget allows, and what
// is left over to the places held longest.
void fillTo(const FrameRuns& frame, const Layout& layout, Plan& plan, std::size_t budget)
{
    double longer = plan.step;
    double shorter = plan.step / 1024;
    Plan finer = plan;
    finer.step = shorter;
    if (pointsWith(frame, layout, finer) <= budget) {
        plan = finer;
    } else {
        for (int i = 0; i < 40; ++i) {
            finer.step = (longer + shorter) / 2;
            (pointsWith(frame, layout, finer) <= budget ? longer : shorter) = finer.step;
        }
        plan.step = longer;
    }
    std::vector<std::size_t> places;
    for (std::size_t r = 0; r < frame.runs.size(); ++r) {
        for (std::size_t k = 1; k < frame.runs[r].points.size() && frame.runs[r].spot.empty();
             ++k) {
            places.push_back(layout.base[r] + k);
        }
    }
    std::sort(places.begin(), places.end(), [&](std::size_t a, std::size_t b) {
        return plan.dwells[a] != plan.dwells[b] ? plan.dwells[a] > plan.dwells[b] : a < b;
    });
    if (places.empty()) {
        return;
    }
    std::size_t count = pointsWith(frame, layout, plan);
    for (std::size_t k = 0; count < budget; k = (k + 1) % places.size()) {
        ++plan.dwells[places[k]];
        ++count;
    }
}

// The plan of the fewest points the model's numbers give at a tolerance, of
// the steps tried, before the model is asked: cheap, and on the safe side.
Plan estimatedPlan(const FrameRuns& frame, const Layout& layout, const OptimiserSettings& settings,
                   const Tolerances& tolerances)
{
    Plan best;
    std::size_t fewest = std::numeric_limits<std::size_t>::max();
    for (const double step : stepsTried(frame, tolerances.drawing)) {
        Plan plan = firstPlan(frame, layout, settings, tolerances, step);
        const std::size_t points = pointsWith(frame, layout, plan);
        if (points < fewest) {
            best = plan;
            fewest = points;
        }
    }
    return best;
}

constexpr int mostHeldFits = 6;

// The plan of fewest points: every move in one step, held nowhere.
Plan leastPlan(const FrameRuns& frame, const Layout& layout)
{
    Plan plan;
    plan.step = std::max(longestMove(frame), 1.0);
    plan.dwells.assign(layout.size, 0);
    plan.holds.assign(frame.runs.size(), 0);
    return plan;
}

// Whether fitting a frame held to its budget may pay off: each fit asks the
// model of the whole frame a few rounds over, and where the budget leaves
// fewer points than the frame has jumps beyond its fewest, no fit can hold
// every jump even once more (where it leaves none, no fit can change a
// thing), so the frame is written from the first guesses, as the model's
// numbers give them.
bool searchPaysOff(const FrameRuns& frame, const Layout& layout, std::size_t budget)
{
    const std::size_t least = pointsWith(frame, layout, leastPlan(frame, layout));
    const std::size_t jumps = frame.closed ? 0 : frame.runs.size();
    return least <= budget && budget - least >= std::max<std::size_t>(jumps, 1);
}

// A fit from knobs all 0 that failed: from the same step it fails again at
// any looser tolerances below its margins, every verdict on the way the same.
struct FailedFit {
    double step = 0;
    Tolerances tolerances;
    Margins margins;

    bool failsAgain(const Plan& plan, const Tolerances& looser) const
    {
        return plan.step == step && looser.light >= tolerances.light &&
               looser.light < margins.light && looser.drawing >= tolerances.drawing &&
               looser.drawing < margins.drawing && looser.fainter == tolerances.fainter;
    }
};

// A frame held to its budget: drawn at the smallest tolerance whose plan
// fits, jumps still held at the user's tolerance, and even brightness given
// up first. The tolerance comes from the model's numbers and then from a few
// fits, each a half as loose again as the one that did not fit; the
// measures of what is written say what was reached.
Fitted heldPlan(const FrameRuns& frame, const Layout& layout, const OptimiserSettings& settings,
                std::size_t budget, double inputFainter, JudgedFrames& judged)
{
    const auto asked = static_cast<double>(settings.tolerance);
    const double fainter = std::max(evenBrightnessRatio, inputFainter);
    const bool search = searchPaysOff(frame, layout, budget);
    std::optional<FailedFit> failed;
    HeldWork work;
    work.most = heldHoldsEachPoint * leastWorkOf(frame, layout, budget);
    // The jumps at the asked tolerance first; where even that can't fit, at
    // the one reached with the rest (what is written is never worse than the
    // frame as it came, which optimiseFrame sees to).
    for (const bool jumpsToo : {false, true}) {
        work.simulated = 0;
        const auto tolerancesAt = [&](double drawing) {
            return Tolerances{jumpsToo ? drawing : asked, drawing, fainter, asked};
        };
        const auto estimateFits = [&](double drawing) {
            return pointsWith(frame, layout,
                              estimatedPlan(frame, layout, settings, tolerancesAt(drawing))) <=
                   budget;
        };
        double low = asked;
        double high = largestScannerTolerance;
        for (int i = 0; i < 24 && high / low > 1.02; ++i) {
            const double middle = std::sqrt(low * high);
            (estimateFits(middle) ? high : low) = middle;
        }
        if (!search) {
            if (estimateFits(high)) {
                Plan plan = estimatedPlan(frame, layout, settings, tolerancesAt(high));
                return {plan, true, pointsWith(frame, layout, plan), false, {}};
            }
            continue;
        }
        for (int attempt = 0; attempt < mostHeldFits; ++attempt) {
            const double drawing = attempt + 1 == mostHeldFits ? largestScannerTolerance : high;
            const Tolerances tolerances = tolerancesAt(drawing);
            Plan plan = estimatedPlan(frame, layout, settings, tolerances);
            const bool fromNone = pointsWith(frame, layout, plan) > budget;
            if (fromNone) {
                // The numbers are on the safe side: the model may need far less.
                std::fill(plan.dwells.begin(), plan.dwells.end(), 0);
                std::fill(plan.holds.begin(), plan.holds.end(), 0);
            }
            const double step = plan.step;
            Margins margins;
            if (fromNone && failed && failed->failsAgain(plan, tolerances)) {
                // Nothing to learn from it.
            } else if (work.spent()) {
                break; // the search has not paid off within its work: the frame as it came
            } else if (fit(frame, layout, settings, tolerances, plan, budget, mostHeldRounds,
                           &margins, judged, work)) {
                trim(frame, layout, settings, tolerances, plan, judged);
                const std::size_t points = pointsWith(frame, layout, plan);
                if (points <= budget) {
                    return {plan, true, points, true, tolerances};
                }
            } else if (fromNone) {
                failed = FailedFit{step, tolerances, margins};
            }
            high = std::min<double>(high * 1.5, largestScannerTolerance);
        }
    }
    if (!search) {
        Plan least = leastPlan(frame, layout);
        const std::size_t points = pointsWith(frame, layout, least);
        if (points <= budget) {
            return {least, true, points, false, {}};
        }
    }
    return {};
}

bool givesAnyLight(const std::vector<IldaPoint>& points)
{
    return std::any_of(points.begin(), points.end(), givesLight);
}

// Whether the output draws worse than the input, its corners or its light,
// beyond the asked tolerance (within it, the measures are bounds, not exact).
bool drawnWorse(const FrameMeasures& after, const FrameMeasures& before, double tolerance)
{
    const auto worse = [&](double a, double b) { return a > tolerance && a > 1.02 * b + 1; };
    return worse(after.cornerCut, before.cornerCut) || worse(after.streak, before.streak) ||
           worse(after.farLight, before.farLight);
}

// Whether the output is worse than the input on any measure.
bool worseThan(const FrameMeasures& after, const FrameMeasures& before, double tolerance)
{
    return drawnWorse(after, before, tolerance) ||
           (after.fainter > evenBrightnessRatio && after.fainter > before.fainter + 0.05);
}

// The measures of a frame, from the path judged of it where it was.
FrameMeasures measuresWith(const std::vector<IldaPoint>& points, const OptimiserSettings& settings,
                           const JudgedFrames& judged)
{
    FrameMeasures measures;
    measures.points = points.size();
    measures.scanSeconds = static_cast<double>(points.size()) / settings.scanRate;
    measures.blankedTravel = blankedTravel(points);
    if (points.empty()) {
        return measures;
    }
    const HoldChecks* checked = judged.wholeOf(points);
    const LightMeasures light =
        checked != nullptr
            ? lightMeasuresOf(points, checked->path, *checked->picture, settings.tolerance)
            : lightMeasuresOf(points, scannerPathOf(points, settings.scanRate, settings.scanner),
                              settings.tolerance);
    measures.cornerCut = light.worstCornerCut();
    measures.streak = light.worstStreak();
    measures.farLight = light.farLight.distance;
    measures.fainter = light.fainter;
    return measures;
}

// A frame held to its budget drawn evenly: every lit move split at one
// step, the shortest that the points left after the corners' dwells and the
// jumps' holds allow, so that most of the frame's light is drawn at one
// speed; the corners held as the model's numbers give them at a drawing
// tolerance, and the jumps as at the asked one.
std::optional<Plan> evenPlanAt(const FrameRuns& frame, const Layout& layout,
                               const OptimiserSettings& settings, double drawing,
                               std::size_t budget)
{
    const auto asked = static_cast<double>(settings.tolerance);
    const Tolerances tolerances{asked, drawing, evenBrightnessRatio, asked};
    const auto planWith = [&](double step) {
        return firstPlan(frame, layout, settings, tolerances, step);
    };
    // Fewer steps make longer lags to settle: the points the plan takes fall
    // as the step grows only until the dwells grow faster, so the step is
    // looked for by halves from the longest move first.
    double longer = std::max(longestMove(frame), 1.0);
    std::optional<Plan> plan;
    // The plan held nowhere takes the fewest points at a step: where even
    // that is over the budget, so is every shorter step.
    Plan unheld = leastPlan(frame, layout);
    while (longer >= 1) {
        unheld.step = longer;
        if (pointsWith(frame, layout, unheld) > budget) {
            break;
        }
        Plan tried = planWith(longer);
        if (pointsWith(frame, layout, tried) > budget) {
            if (plan) {
                break;
            }
        } else {
            plan = std::move(tried);
        }
        longer /= 2;
    }
    if (!plan) {
        return std::nullopt;
    }
    longer = plan->step;
    double shorter = longer / 2;
    for (int i = 0; i < 16 && longer / shorter > 1.001; ++i) {
        const double middle = std::sqrt(longer * shorter);
        Plan tried = planWith(middle);
        if (pointsWith(frame, layout, tried) <= budget) {
            longer = middle;
            plan = std::move(tried);
        } else {
            shorter = middle;
        }
    }
    return plan;
}

// A held frame's measures in the order they are given up to fit a budget,
// each counted only beyond its rule: light off the picture first, then
// corners, then brightness.
bool heldBetter(const FrameMeasures& a, const FrameMeasures& b, double tolerance)
{
    const auto order = [tolerance](const FrameMeasures& m) {
        return std::array<double, 3>{std::max({tolerance, m.farLight, m.streak}),
                                     std::max(tolerance, m.cornerCut),
                                     std::max(evenBrightnessRatio, m.fainter)};
    };
    return order(a) < order(b);
}

// The work the even plans of a held frame may take, in holds of the model,
// for each point of the frame's least work (see leastWorkOf): each plan tried
// is measured whole, with the budget's points.
constexpr std::size_t evenHoldsEachPoint = 8;

// What the even plan at one drawing tolerance gave: whether it was tried
// (it fits, and is not the plan tried before), whether it is the best so
// far, and whether it draws the corners or the light worse than the frame
// as it came.
struct EvenTry {
    bool tried = false;
    bool better = false;
    bool drawnWorse = false;
};

struct HeldFrame {
    std::vector<IldaPoint> points;
    FrameMeasures measures;
};

// A held frame drawn evenly, no worse than the frame as it came on any
// measure: of the even plans at drawing tolerances from the tightest whose
// plan fits up, each half as loose again (and, before the first no worse
// than the frame as it came, two between it and the one before), the best
// in the held order. Looser tolerances give the steps more of the budget,
// so evener light, and cut the corners more: the search ends at the first
// plan after the best that is no better, or that draws worse than the frame
// as it came.
std::optional<HeldFrame> evenHeld(const FrameRuns& frame, const Layout& layout,
                                  const OptimiserSettings& settings, std::size_t budget,
                                  const FrameMeasures& before)
{
    const auto asked = static_cast<double>(settings.tolerance);
    HeldWork work;
    work.most = evenHoldsEachPoint * leastWorkOf(frame, layout, budget);
    const auto fits = [&](double drawing) {
        return evenPlanAt(frame, layout, settings, drawing, budget).has_value();
    };
    // Where the jumps' holds and a point a move take the budget, no plan
    // fits; otherwise the tightest tolerance whose plan fits is found by
    // halves of its logarithm, from the model's numbers alone.
    if (!fits(largestScannerTolerance)) {
        return std::nullopt;
    }
    double tightest = asked;
    if (!fits(asked)) {
        double loose = largestScannerTolerance;
        for (int i = 0; i < 16 && loose / tightest > 1.5; ++i) {
            const double middle = std::sqrt(tightest * loose);
            (fits(middle) ? loose : tightest) = middle;
        }
        tightest = loose;
    }
    std::optional<HeldFrame> best;
    std::optional<Plan> last;
    const auto tryAt = [&](double drawing) {
        EvenTry result;
        const std::optional<Plan> plan = evenPlanAt(frame, layout, settings, drawing, budget);
        if (!plan || (last && plan->step == last->step && plan->dwells == last->dwells &&
                      plan->holds == last->holds)) {
            return result;
        }
        result.tried = true;
        last = plan;
        // With the budget's points: the rest at the places held longest.
        Plan filled = *plan;
        fillTo(frame, layout, filled, budget);
        std::vector<IldaPoint> points = emit(frame, layout, filled).points;
        work.simulated += points.size();
        const FrameMeasures measures = measuresOf(points, settings);
        result.drawnWorse = drawnWorse(measures, before, asked);
        if (!worseThan(measures, before, asked) &&
            (!best || heldBetter(measures, best->measures, asked))) {
            best = HeldFrame{std::move(points), measures};
            result.better = true;
        }
        return result;
    };
    double noBetter = 0; // the last tolerance tried whose plan was no better
    // Each half as loose again: some 27 from a unit to the loosest.
    for (int k = 0; !work.spent(); ++k) {
        const double drawing = tightest * std::pow(1.5, k);
        if (drawing > largestScannerTolerance) {
            break;
        }
        const bool found = best.has_value();
        const EvenTry at = tryAt(drawing);
        if (!at.tried) {
            continue;
        }
        if (at.better && !found && noBetter > 0) {
            // The first plan no worse than the frame as it came: the
            // tolerances between it and the one before are looked at too.
            double better = drawing;
            for (int i = 0; i < 2 && !work.spent(); ++i) {
                const double middle = std::sqrt(noBetter * better);
                (tryAt(middle).better ? better : noBetter) = middle;
            }
        }
        // Looser, the corners and the light are cut only more.
        if ((found && !at.better) || at.drawnWorse) {
            break;
        }
        if (!at.better) {
            noBetter = drawing;
        }
    }
    return best;
}

// The plan a search finds, and whether the frame it gives, judged whole, is
// judged as its last check was.
struct Searched {
    Fitted best;
    bool held = false;
    bool agreed = true;
};

Searched searched(const FrameRuns& frame, const Layout& layout, const OptimiserSettings& settings,
                  std::size_t budget, double inputFainter, JudgedFrames& judged)
{
    const auto tolerance = static_cast<double>(settings.tolerance);
    Searched found;
    found.best = bestPlan(frame, layout, settings,
                          {tolerance, tolerance, evenBrightnessRatio, tolerance}, budget, judged);
    if (!found.best.met || found.best.points > budget) {
        found.held = true;
        found.best = heldPlan(frame, layout, settings, budget, inputFainter, judged);
    }
    if (found.best.met && found.best.judged) {
        const Emitted out = emit(frame, layout, found.best.plan);
        found.agreed = verdictOf(frame, layout, out, settings, found.best.tolerances, judged,
                                 {found.best.plan.step, true})
                           .all;
    }
    return found;
}

} // namespace

std::size_t settlingHolds(double length, double within, double omegaHold)
{
    if (length <= within) {
        return 0;
    }
    const double share = within / length;
    // The response falls as s grows, and it is above the share for every s
    // below the root of s - ln(1 + s) = -ln(share), which the iteration
    // s <- -ln(share) + ln(1 + s) nears from below: the steps up to a tenth
    // short of it need no exponential, each step still added as it comes so
    // that the holds are the same.
    const double most = -std::log(share);
    double below = most;
    for (int k = 0; k < 4; ++k) {
        below = most + std::log1p(below);
    }
    double s = 0;
    while (s < below - 0.1) {
        s += 0.05;
    }
    while ((1 + s) * std::exp(-s) > share) {
        s += 0.05;
    }
    return std::min<std::size_t>(static_cast<std::size_t>(std::ceil(s / omegaHold)),
                                 mostFramePoints);
}

std::size_t framePointBudget(const OptimiserSettings& settings, std::size_t inputPoints)
{
    if (settings.maxPoints > 0) {
        return std::min(settings.maxPoints, mostFramePoints);
    }
    const std::size_t steady = scanTimeOf(1, settings.scanRate).mostPoints;
    return std::min(std::max(steady, inputPoints), mostFramePoints);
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
    const std::size_t budget = framePointBudget(settings, points.size());
    const auto tolerance = static_cast<double>(settings.tolerance);
    const FrameMeasures before = measuresOf(points, settings);
    result.before = before;
    JudgedFrames judged(true);
    Searched found = searched(frame, layout, settings, budget, before.fainter, judged);
    if (!found.agreed) {
        // The checks over the changes alone said otherwise than the whole
        // frame's: the frame is searched again with whole checks.
        result.checkedWhole = true;
        judged = JudgedFrames(false);
        found = searched(frame, layout, settings, budget, before.fainter, judged);
    }
    Fitted& best = found.best;
    const auto reachedBy = [&](const FrameMeasures& m) {
        const double reached = std::max({tolerance, m.cornerCut, m.farLight, m.streak});
        return static_cast<std::uint32_t>(
            std::min<double>(std::ceil(reached), largestScannerTolerance));
    };
    // The frame as it came, where nothing fits its budget without being worse.
    const auto asItCame = [&] {
        result.points = points;
        result.held = false;
        result.unmet = true;
        result.reachedTolerance = reachedBy(before);
        result.after = before;
        return result;
    };
    if (!found.held) {
        result.points = emit(frame, layout, best.plan).points;
        if (settings.measured) {
            result.after = measuresWith(result.points, settings, judged);
        }
        return result;
    }
    // Held: the plan fitted, with the budget's points where they help, or
    // the frame drawn evenly where that is better; where both are worse
    // than the frame as it came, the frame as it came.
    std::optional<HeldFrame> held;
    if (best.met) {
        Plan filled = best.plan;
        fillTo(frame, layout, filled, budget);
        const auto reachOfPlan = [&](const Plan& plan) {
            const FrameMeasures m =
                measuresWith(emit(frame, layout, plan).points, settings, judged);
            return std::max({m.cornerCut, m.farLight, m.streak});
        };
        // Where the budget leaves nothing to fill, the frame is the same.
        if (emit(frame, layout, filled).points != emit(frame, layout, best.plan).points &&
            reachOfPlan(filled) <= reachOfPlan(best.plan) + 1) {
            best.plan = filled;
        }
        std::vector<IldaPoint> fitted = emit(frame, layout, best.plan).points;
        const FrameMeasures after = measuresWith(fitted, settings, judged);
        if (!worseThan(after, before, tolerance)) {
            held = HeldFrame{std::move(fitted), after};
        }
    }
    std::optional<HeldFrame> even = evenHeld(frame, layout, settings, budget, before);
    if (even && (!held || heldBetter(even->measures, held->measures, tolerance))) {
        held = std::move(even);
    }
    if (!held) {
        return asItCame();
    }
    result.held = true;
    HeldFrame& written = *held;
    result.points = std::move(written.points);
    result.reachedTolerance = reachedBy(written.measures);
    // Brightness no worse than it came may still be uneven: warned of too.
    result.unmet = written.measures.fainter > evenBrightnessRatio;
    result.after = written.measures;
    return result;
}

FrameMeasures measuresOf(const std::vector<IldaPoint>& points, const OptimiserSettings& settings)
{
    const JudgedFrames none(false);
    return measuresWith(points, settings, none);
}
