/*
 * Works out where a projector's mirrors carry the beam for a looped frame, and measures the path
 * they draw. scannerPathOf solves the periodic steady state first, then steps through the holds to
 * record where each starts, and only then samples lengths, since a hold's end is read from the
 * next hold's start. holdSampling decides how finely a hold is cut, and lengths and samples are
 * worked out from its answer. Brightness is hold time over length, and shades follow its ratio to
 * the frame's median, so both need a path made with lengths.
 */
#include "scannerModel.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <utility>

namespace {

// One axis in scaled time s = w t: its offset e from the place held and its
// speed over w. Then e(s) = (e0 + (q0 + e0) s) exp(-s) and
// q(s) = (q0 - (q0 + e0) s) exp(-s).
struct Axis {
    double offset = 0;
    double speed = 0; // units a second over w
};

// decay must be exp(-s) for the same s; it is passed in so that both axes and all holds of a frame
// can share one exponential. From offset 100 at rest, s = 1 gives offset (100 + 100) * 0.368 =
// 73.6 and scaled speed -36.8.
Axis axisAfter(Axis start, double s, double decay)
{
    const double sum = start.speed + start.offset;
    return {(start.offset + sum * s) * decay, (start.speed - sum * s) * decay};
}

Axis axisAfter(Axis start, double s)
{
    return axisAfter(start, s, std::exp(-s));
}

// Every hold of a frame lasts as long: its decay exp(-w t) is worked out once.
BeamState beamAfterHold(const BeamState& start, BeamPlace held, double omega, double s,
                        double decay)
{
    // An Axis is relative to the held place with its speed over omega, so the state is converted
    // on the way in and back on the way out.
    const Axis x = axisAfter({start.x - held.x, start.speedX / omega}, s, decay);
    const Axis y = axisAfter({start.y - held.y, start.speedY / omega}, s, decay);
    return {held.x + x.offset, held.y + y.offset, x.speed * omega, y.speed * omega};
}

// The length of the chords between a hold's samples.
double sampledLength(const HoldSampling& sampling)
{
    const double stepDecay = std::exp(-sampling.step);
    double decay = 1;
    BeamPlace last{sampling.held.x + sampling.offset.x, sampling.held.y + sampling.offset.y};
    double length = 0;
    for (std::size_t k = 1; k <= sampling.chords; ++k) {
        decay *= stepDecay;
        const double s = sampling.step * static_cast<double>(k);
        const BeamPlace at{sampling.held.x + (sampling.offset.x + sampling.sum.x * s) * decay,
                           sampling.held.y + (sampling.offset.y + sampling.sum.y * s) * decay};
        const double dx = at.x - last.x;
        const double dy = at.y - last.y;
        length += std::sqrt(dx * dx + dy * dy);
        last = at;
    }
    // A hold longer than the settled time is sampled only up to it; this chord closes the gap to
    // where the next hold begins.
    if (sampling.settledEnd) {
        const double dx = sampling.end.x - last.x;
        const double dy = sampling.end.y - last.y;
        length += std::sqrt(dx * dx + dy * dy);
    }
    return length;
}

} // namespace

double scannerOmega(double scannerRate)
{
    return std::numbers::pi * scannerRate / 2;
}

BeamState beamAfter(const BeamState& start, BeamPlace held, double omega, double seconds)
{
    const double s = omega * seconds;
    const Axis x = axisAfter({start.x - held.x, start.speedX / omega}, s);
    const Axis y = axisAfter({start.y - held.y, start.speedY / omega}, s);
    return {held.x + x.offset, held.y + y.offset, x.speed * omega, y.speed * omega};
}

// Shares frameSamples out among the holds: 50,000 points get 2,097,152 / 50,000 = 41 chords each,
// frames up to 8,192 points get the full 256, and from 262,144 points on it stays at 8.
std::size_t mostChordsOf(std::size_t count)
{
    return std::clamp(frameSamples / std::max<std::size_t>(count, 1), 2 * fewestHoldChords,
                      mostHoldChords);
}

ScannerPath scannerPathOf(const std::vector<IldaPoint>& points, std::uint32_t scanRate,
                          double scannerRate, bool withLengths)
{
    ScannerPath path;
    path.omega = scannerOmega(scannerRate);
    path.holdSeconds = 1.0 / scanRate;
    const std::size_t count = points.size();
    // With no points there is no loop to solve: the path's lists stay empty, and holdEnd must not
    // be asked of it.
    if (count == 0) {
        return path;
    }
    path.mostChords = mostChordsOf(count);
    path.held.reserve(count);
    for (const IldaPoint& point : points) {
        path.held.push_back({static_cast<double>(point.x), static_cast<double>(point.y)});
    }
    // The model is linear: one scan maps the state before it to
    // S(s0) = M s0 + S(0), where M is the free response over the whole scan.
    // The steady state is the fixed point s = (I - M)^-1 S(0), per axis.
    const double omega = path.omega;
    const double hold = path.holdSeconds;
    const double holdTime = omega * hold;
    const double holdDecay = std::exp(-holdTime);
    path.holdDecay = holdDecay;
    const BeamState fromRest =
        std::accumulate(path.held.begin(), path.held.end(), BeamState{},
                        [&](const BeamState& state, BeamPlace place) {
                            return beamAfterHold(state, place, omega, holdTime, holdDecay);
                        });
    const double scan = omega * hold * static_cast<double>(count);
    const double decay = std::exp(-scan);
    // I - M in scaled units (offset, speed over w): M = exp(-S) [[1+S, S], [-S, 1-S]].
    const double a = 1 - (1 + scan) * decay;
    const double b = -scan * decay;
    const double c = scan * decay;
    const double d = 1 - (1 - scan) * decay;
    // This works out to (1 - decay)^2, so it is above 0 for a scan of positive length and the
    // fixed point exists; with S = 1 both forms come to about 0.3996.
    const double determinant = a * d - b * c;
    const auto solve = [&](double position, double speed) {
        const double q = speed / omega;
        return Axis{(d * position - b * q) / determinant, (a * q - c * position) / determinant};
    };
    const Axis x = solve(fromRest.x, fromRest.speedX);
    const Axis y = solve(fromRest.y, fromRest.speedY);
    BeamState state{x.offset, y.offset, x.speed * omega, y.speed * omega};
    path.holdStarts.reserve(count);
    path.holdLengths.reserve(count);
    // Each start is recorded before its hold is stepped over; the state left after the last hold
    // is dropped, as it equals the first start up to rounding.
    for (std::size_t i = 0; i < count; ++i) {
        path.holdStarts.push_back(state);
        state = beamAfterHold(state, path.held[i], omega, holdTime, holdDecay);
    }
    // Zeros keep holdLengths as long as the points, so it can still be indexed by hold.
    if (!withLengths) {
        path.holdLengths.assign(count, 0);
        return path;
    }
    // A separate pass, because sampling hold i reads the start of hold i + 1, and the last one
    // reads hold 0.
    for (std::size_t i = 0; i < count; ++i) {
        path.holdLengths.push_back(sampledHoldLength(path, i));
    }
    path.withLengths = true;
    return path;
}

BeamState afterHold(const ScannerPath& path, const BeamState& start, std::size_t hold)
{
    return beamAfterHold(start, path.held[hold], path.omega, path.omega * path.holdSeconds,
                         path.holdDecay);
}

double sampledHoldLength(const ScannerPath& path, std::size_t hold)
{
    return sampledLength(holdSampling(path, hold));
}

const BeamState& holdEnd(const ScannerPath& path, std::size_t hold)
{
    return path.holdStarts[(hold + 1) % path.holdStarts.size()];
}

HoldSampling holdSampling(const ScannerPath& path, std::size_t hold)
{
    HoldSampling sampling;
    const BeamState& start = path.holdStarts[hold];
    sampling.held = path.held[hold];
    const double whole = path.omega * path.holdSeconds;
    const double sampled = std::min(whole, settledTime);
    const Axis x{start.x - sampling.held.x, start.speedX / path.omega};
    const Axis y{start.y - sampling.held.y, start.speedY / path.omega};
    // A chord of h in scaled time strays from the curve by at most h^2 A / 8,
    // A the curve's largest acceleration: e'' = (e0 - 2 b + b s) exp(-s), with
    // b = q0 + e0, is at most |e0 - 2 b| + |b| / e.
    const auto bound = [](const Axis& a) {
        const double b = a.speed + a.offset;
        return std::abs(a.offset - 2 * b) + std::abs(b) / std::numbers::e;
    };
    const double ax = bound(x);
    const double ay = bound(y);
    sampling.acceleration = std::sqrt(ax * ax + ay * ay);
    // Solves h^2 A / 8 = sampleDeviation for the step h and rounds the count up. A beam at rest
    // 1000 units off on one axis has A = 1000 + 1000 / e = 1368, so a hold of scaled time 1.571
    // wants 1.571 * sqrt(1368 / 0.4) = 91.9, thus 92 chords.
    const double wanted =
        std::ceil(sampled * std::sqrt(sampling.acceleration / (8 * sampleDeviation)));
    // Clamped while still a double, so the cast stays in range. At the upper limit the chords may
    // stray further than sampleDeviation; strayBetween allows for it by using the real step.
    sampling.chords = static_cast<std::size_t>(std::clamp(
        wanted, static_cast<double>(fewestHoldChords), static_cast<double>(path.mostChords)));
    sampling.step = sampled / static_cast<double>(sampling.chords);
    sampling.offset = {x.offset, y.offset};
    sampling.sum = {x.speed + x.offset, y.speed + y.offset};
    sampling.settledEnd = whole > sampled;
    const BeamState& end = holdEnd(path, hold);
    sampling.end = {end.x, end.y};
    return sampling;
}

BeamPlace HoldSampling::at(std::size_t sample) const
{
    if (sample > chords) {
        return end;
    }
    const double s = step * static_cast<double>(sample);
    const double decay = std::exp(-s);
    return {held.x + (offset.x + sum.x * s) * decay, held.y + (offset.y + sum.y * s) * decay};
}

double HoldSampling::strayBetween(std::size_t first, std::size_t last) const
{
    if (last > chords) {
        // Neighbours have no sample between them to stray; for a wider span that takes in the
        // settled end no bound is given, so a caller has to look closer.
        return last - first <= 1 ? 0 : INFINITY;
    }
    const double span = step * static_cast<double>(last - first);
    // A little over, for the rounding of the samples worked out one by one.
    return span * span * acceleration / 8 + 1e-6;
}

void holdSamples(const ScannerPath& path, std::size_t hold, std::vector<BeamPlace>& samples)
{
    samples.clear();
    visitHoldSamples(path, hold, [&](BeamPlace sample) {
        samples.push_back(sample);
        return true;
    });
}

double holdBrightness(const ScannerPath& path, std::size_t hold)
{
    const double length = path.holdLengths[hold];
    return length > 0 ? path.holdSeconds / length : INFINITY;
}

// Takes its own copy because nth_element reorders it. For {4, 1, 3, 2} the middle index is 2:
// upper is 3, the largest value before it is 2, and the median is 2.5.
double medianOf(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle),
                     values.end());
    const double upper = values[middle];
    if (values.size() % 2 == 1) {
        return upper;
    }
    const double lower =
        *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle));
    return (lower + upper) / 2;
}

double medianBrightness(const ScannerPath& path, const std::vector<IldaPoint>& points)
{
    std::vector<double> brightness;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // points must be the frame the path was made from, as both are indexed together. On a path
        // without lengths no hold passes this test and the median is 0.
        if (givesLight(points[i]) && path.holdLengths[i] >= shortestComparedHold) {
            brightness.push_back(holdBrightness(path, i));
        }
    }
    return medianOf(std::move(brightness));
}

double distanceToChord(BeamPlace p, BeamPlace a, BeamPlace b)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    // Kept between 0 and 1 so that a place beyond an end is measured to that end: from (13, 4) to
    // the chord (0, 0) to (10, 0) it is 5, not 4.
    const double along =
        length2 == 0 ? 0 : std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0);
    const double ox = p.x - a.x - along * dx;
    const double oy = p.y - a.y - along * dy;
    return std::sqrt(ox * ox + oy * oy);
}

void thinSamples(std::vector<BeamPlace>& samples, double tolerance)
{
    if (samples.size() <= 2) {
        return;
    }
    // From each kept sample, the chord reaches as far as the samples it
    // passes over stay within the tolerance.
    std::size_t kept = 0;
    // The thinning is done in place: kept never passes anchor, so no sample still to be read is
    // overwritten.
    std::size_t anchor = 0;
    std::size_t end = 2;
    while (end < samples.size()) {
        bool close = true;
        for (std::size_t k = anchor + 1; k < end && close; ++k) {
            close = distanceToChord(samples[k], samples[anchor], samples[end]) <= tolerance;
        }
        if (!close) {
            // The chord to samples[end] strays too far, so the sample before it is kept and the
            // next chord starts there.
            samples[++kept] = samples[end - 1];
            anchor = end - 1;
        }
        ++end;
    }
    samples[++kept] = samples.back();
    samples.resize(kept + 1);
}

static_assert(scannerShades - 1 == static_cast<int>((1 - faintestShadeLight) / scannerShadeStep),
              "the faintest shade is the last");

int scannerShade(double brightness, double median)
{
    if (median <= 0) {
        return 0;
    }
    const double ratio = brightness / median;
    int shade = 0;
    // A ratio of 0.5 lies under the bounds of shades 0 to 3 (the last is 0.534) but not under
    // shade 4's 0.435, so it gets shade 4, drawn at 0.75.
    while (shade < scannerShades - 1 && ratio < scannerShadeBound(shade)) {
        ++shade;
    }
    return shade;
}

double scannerShadeLight(int shade)
{
    return 1 - scannerShadeStep * shade;
}

double scannerShadeBound(int shade)
{
    if (shade >= scannerShades - 1) {
        return 0;
    }
    // L* = 116 Y^(1/3) - 16, turned round.
    const double lightness = 100 * (scannerShadeLight(shade) - scannerShadeStep / 2);
    const double root = (lightness + 16) / 116;
    return root * root * root;
}
