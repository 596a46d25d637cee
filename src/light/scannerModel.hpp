// The light as a real projector's mirrors draw it. The frame is scanned in a
// loop at the scan rate R: each point's place is held for 1/R s. Each mirror
// axis follows the place held as a critically damped second-order system,
//     x'' = w^2 (u - x) - 2 w x',   w = pi K / 2 rad/s,
// for a scanner rated K points a second, solved exactly over every hold.
// The path drawn is the frame's periodic steady state, and the laser follows
// each point's colour and blanking at once: during the hold of a point the
// path is lit in that point's colour when the point gives light.
#ifndef POINTS2ILDA_SCANNER_MODEL_HPP
#define POINTS2ILDA_SCANNER_MODEL_HPP

#include "ilda/ildaReading.hpp"
#include "light/frameLight.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

// The scanners a user may name, in points a second.
constexpr std::uint32_t slowestScanner = 1000;
constexpr std::uint32_t fastestScanner = 200000;

// The mirrors' natural frequency for a scanner rated K points a second.
double scannerOmega(double scannerRate);

// A place in frame units.
struct BeamPlace {
    double x = 0;
    double y = 0;
};

// Where the beam is and how fast it moves, in units and units a second.
struct BeamState {
    double x = 0;
    double y = 0;
    double speedX = 0;
    double speedY = 0;
};

// The beam t seconds after start while it holds the place (toX, toY): the
// closed form of a critically damped system under a constant input.
BeamState beamAfter(const BeamState& start, BeamPlace held, double omega, double seconds);

// The frame's steady state: where the beam is as each hold begins, the path
// length drawn during each hold, and what is needed to sample it.
struct ScannerPath {
    double omega = 0;
    double holdSeconds = 0;            // 1/R
    double holdDecay = 0;              // exp(-w / R), the same for every hold
    std::vector<BeamPlace> held;       // each point's place
    std::vector<BeamState> holdStarts; // the last hold ends where the first begins
    std::vector<double> holdLengths;   // units of path drawn during each hold
    bool withLengths = false;          // whether holdLengths were worked out
    std::size_t mostChords = 0;        // the most a hold is sampled with
};

// The most chords a hold of a frame of count points is sampled with.
std::size_t mostChordsOf(std::size_t count);

// Without lengths, the holds' lengths are left out (all 0), which saves
// most of the work where only the path is wanted.
ScannerPath scannerPathOf(const std::vector<IldaPoint>& points, std::uint32_t scanRate,
                          double scannerRate, bool withLengths = true);

// Where the beam is as hold i ends, from where it is as the hold begins:
// the step the steady state is worked out with, so that a stretch of the
// path worked out again from a state of it comes out the same.
BeamState afterHold(const ScannerPath& path, const BeamState& start, std::size_t hold);

// The length of path drawn during hold i, from its samples: what holdLengths
// holds.
double sampledHoldLength(const ScannerPath& path, std::size_t hold);

// Samples of the beam's path during hold i, from its start to its end, close
// enough together that the chords between them stray from the curve by no
// more than sampleDeviation units: the response is sampled where it moves,
// its first 16 of w t, and then at the hold's end. A frame is sampled with
// no more than frameSamples chords in all (a hold with at least
// fewestHoldChords and at most mostHoldChords), so that a long frame of long
// jumps takes its time in seconds, not minutes, sampled less finely.
constexpr double sampleDeviation = 0.05;
constexpr std::size_t fewestHoldChords = 4;
constexpr std::size_t mostHoldChords = 256;
constexpr std::size_t frameSamples = 1U << 21;
void holdSamples(const ScannerPath& path, std::size_t hold, std::vector<BeamPlace>& samples);
// The same samples, each given to visit in turn until it returns false: a
// measure that has found enough need not work out the rest.
template <typename Visit>
void visitHoldSamples(const ScannerPath& path, std::size_t hold, Visit visit);

// The samples holdSamples gives, each worked out by itself, and how far the
// path may stray between two of them from the chord joining them: so that a
// measure may look at a few and bound the rest.
struct HoldSampling {
    BeamPlace held;
    BeamPlace offset; // from the place held, at the hold's start
    BeamPlace sum;    // offset + speed over w, each axis
    double step = 0;  // scaled time between samples
    std::size_t chords = 0;
    bool settledEnd = false; // a last sample at the hold's end, after the settled time
    BeamPlace end;
    double acceleration = 0; // a bound on the path's, in units over scaled time squared
    std::size_t size() const { return chords + 1 + (settledEnd ? 1 : 0); }
    BeamPlace at(std::size_t sample) const;
    // Infinite where the span takes in the end after the settled time.
    double strayBetween(std::size_t first, std::size_t last) const;
};
HoldSampling holdSampling(const ScannerPath& path, std::size_t hold);

template <typename Visit>
void visitHoldSamples(const ScannerPath& path, std::size_t hold, Visit visit)
{
    const HoldSampling sampling = holdSampling(path, hold);
    const double stepDecay = std::exp(-sampling.step);
    double decay = 1;
    for (std::size_t k = 0; k <= sampling.chords; ++k) {
        const double s = sampling.step * static_cast<double>(k);
        if (!visit(BeamPlace{sampling.held.x + (sampling.offset.x + sampling.sum.x * s) * decay,
                             sampling.held.y + (sampling.offset.y + sampling.sum.y * s) * decay})) {
            return;
        }
        decay *= stepDecay;
    }
    if (sampling.settledEnd) {
        visit(sampling.end);
    }
}

// Samples thinned to those the others lie within tolerance units of, on the
// chords between them; the first and the last kept.
void thinSamples(std::vector<BeamPlace>& samples, double tolerance);

// The distance from place p to the chord from a to b.
double distanceToChord(BeamPlace p, BeamPlace a, BeamPlace b);

// Where the beam is as hold i ends.
const BeamState& holdEnd(const ScannerPath& path, std::size_t hold);

// The light a lit hold gives, 1/R s, over the length it is spread on: light
// a unit. Infinite for a hold whose path has no length.
double holdBrightness(const ScannerPath& path, std::size_t hold);

// Holds whose path is shorter than this are a spot, not a line: their
// brightness is not compared.
constexpr double shortestComparedHold = 1.0;

// The median of values, the mean of the middle two for an even count; 0
// when there are none.
double medianOf(std::vector<double> values);

// The median brightness of the holds that give light and are compared; 0
// when there are none.
double medianBrightness(const ScannerPath& path, const std::vector<IldaPoint>& points);

// How the pictures show it, as an eye sees light: a hold's brightness Y,
// relative to the frame's median, is drawn at the share of its colour that
// its CIE lightness L* = 116 Y^(1/3) - 16 is of 100. Holds as bright as the
// median or brighter are drawn at full, as an ideal lit move is; fainter
// ones at one of a few shades, each scannerShadeStep of the colour below
// the one before, the faintest faintestShadeLight: a line 5 times fainter
// than the median still reads as lit, far brighter than the blanked moves'
// grey. Shade 0 is full.
constexpr double scannerShadeStep = 1.0 / 16;
constexpr double faintestShadeLight = 10.0 / 16;
constexpr int scannerShades = 7;
int scannerShade(double brightness, double median);
// The share of its colour a hold of the shade is drawn at.
double scannerShadeLight(int shade);
// The least brightness, over the median, that is drawn at the shade or a
// brighter one: where the lightness falls half a step below the shade's
// light; 0 for the faintest. scannerShade is the first shade whose bound
// the hold reaches.
double scannerShadeBound(int shade);

// Pictures draw the path within this many units of the model's, an eighth
// of a pixel at 512 pixels wide.
constexpr double scannerDrawingTolerance = 16;

// Past this much scaled time w t the response is within a quarter of a unit
// of its end over any move in the field (17 exp(-16) of 131,072 units), so
// the samples are kept where it moves.
constexpr double settledTime = 16;

#endif
