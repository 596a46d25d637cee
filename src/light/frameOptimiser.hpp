// Rewriting a frame so that a given scanner draws it well: every lit move and
// dwell drawn within a tolerance, no light beyond it, even brightness along
// straight moves, with as few points as the scanner model shows are needed,
// and the lit paths put in the order that makes the blanked travel short.
#ifndef POINTS2ILDA_FRAME_OPTIMISER_HPP
#define POINTS2ILDA_FRAME_OPTIMISER_HPP

#include "ilda/ildaReading.hpp"
#include "light/frameLight.hpp"
#include "light/litRuns.hpp"
#include "light/runOrder.hpp"
#include "light/scannerFindings.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// A frame holds at most this many points.
constexpr std::size_t mostFramePoints = 65535;

struct OptimiserSettings {
    std::uint32_t scanRate = defaultScanRate; // R, points a second
    std::uint32_t scanner = 30000;            // K, points a second
    std::uint32_t tolerance = defaultScannerTolerance;
    // The most points a frame is given; 0 for the flicker budget (see
    // framePointBudget).
    std::size_t maxPoints = 0;
    bool keepOrder = false; // the lit paths in their order and direction
    // The measures of the frame written are given back too, for a report.
    bool measured = false;
};

// The most points an output frame may have: maxPoints where it is set,
// otherwise the most that scan at R without flicker, or the input's count
// where that is more; never more than a frame holds.
std::size_t framePointBudget(const OptimiserSettings& settings, std::size_t inputPoints);

// What the scanner model says of a frame, before or after.
struct FrameMeasures {
    std::size_t points = 0;
    double scanSeconds = 0;
    double cornerCut = 0; // the largest distance of a corner from the light of its own moves
    double streak = 0;    // the farthest light drawn at the end of a blanked jump
    double farLight = 0;  // the farthest light drawn anywhere from the frame's lit moves and dwells
    double fainter = 0;   // the median straight lit hold's brightness over the faintest's; 0: none
    double blankedTravel = 0;
};

struct OptimisedFrame {
    std::vector<IldaPoint> points;
    // The rules needed more points than the budget: the frame has the budget's
    // points, drawn within reachedTolerance.
    bool held = false;
    // The tolerance the frame written meets: the settings' unless held or unmet.
    std::uint32_t reachedTolerance = 0;
    // Some measure is still beyond the tolerance: the frame is written as it
    // came, since within its budget anything else would be worse than it; or
    // it is held, and its brightness is still uneven (no more than it came).
    bool unmet = false;
    // The measures of the frame as it came and as written, where the
    // optimiser worked them out: a caller that reports them need not again.
    std::optional<FrameMeasures> before;
    // The search's checks, made where its changes reach, disagreed with the
    // whole frame's on the frame found: it was searched again, every check
    // over the whole frame.
    bool checkedWhole = false;
    std::optional<FrameMeasures> after;
};

// The holds after a still beam is sent length units that bring it within
// `within` of its place, omegaHold = w / R: the step response
// (1 + s) exp(-s), s = w t, looked at every 0.05 of s; at most a frame's
// points.
std::size_t settlingHolds(double length, double within, double omegaHold);

// The frame rewritten; a frame that gives no light is kept as it is.
OptimisedFrame optimiseFrame(const std::vector<IldaPoint>& points,
                             const OptimiserSettings& settings);

FrameMeasures measuresOf(const std::vector<IldaPoint>& points, const OptimiserSettings& settings);

#endif
