// What the optimiser's checks ask of each hold of a frame, kept so that a
// frame that differs from one checked before in a few places is checked
// again only where its changes reach: the beam's path is worked out again
// from the state before a change until it agrees with the path before, and
// each measure is worked out again only where it looks at a hold of that
// span. The steady state of the loop is kept: a change whose effect never
// dies away within the frame is checked over the whole frame.
#ifndef POINTS2ILDA_FRAME_CHECKS_HPP
#define POINTS2ILDA_FRAME_CHECKS_HPP

#include "ilda/ildaReading.hpp"
#include "light/frameMeasures.hpp"
#include "light/scannerModel.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// Two beam states this close (in units, and in units over w for the
// speed) are one: the path after them is the same to far below a unit.
constexpr double agreeingStates = 1e-9;

struct HoldChecks {
    std::vector<IldaPoint> points;
    // The frame as a row of slots, each the points one setting makes: each
    // slot's first point, and the frame's end last.
    std::vector<std::size_t> slotStarts;
    double tolerance = 0;   // light farther than this is a finding
    double reachEnough = 0; // a place's reach is looked at as far as this
    // A straight hold lies farther than this from its line's ends: the
    // tolerance the frame written is measured at, however loose the light's.
    double straightWithin = 0;
    ScannerPath path;
    // The same for every frame checked from another: it is shared.
    std::shared_ptr<const PictureGrid> picture;
    std::vector<ScannerCorner> corners;
    std::vector<double> cornerCuts; // one a corner: within the tolerance, bounds
    std::vector<std::size_t> jumpEnds;
    std::vector<bool> jumpEnd; // one a hold
    // Each hold's farthest light from the picture: its streak at a jump end,
    // elsewhere looked at only as far as the tolerance; 0 where it gives none.
    std::vector<double> light;
    FrameLines lines;
    // Each hold's brightness where it lies on the straight part of its
    // line, NaN elsewhere.
    std::vector<double> brightness;
    // By the hold each starts at: a corner's cut and a place's reach, with
    // the holds after it they take in; unworked where not asked.
    std::vector<double> cutAt;
    std::vector<std::size_t> cutRepeats;
    std::vector<double> reachAt;
    std::vector<std::size_t> reachRepeats;
    // The holds whose beam the last check worked out: all of them where it
    // was whole.
    std::vector<bool> redone;
    std::vector<std::uint32_t> redoneBefore; // of the holds before each, and in all
    std::size_t redoneHolds = 0;
    // Worked out over the whole frame, not from checks of another.
    bool whole = false;
};

// The checks of a frame, worked out over the whole of it.
HoldChecks wholeChecks(const std::vector<IldaPoint>& points, std::vector<std::size_t> slotStarts,
                       std::uint32_t scanRate, double scannerRate, double tolerance,
                       double reachEnough, double straightWithin);

// How many points differ between the frame checked and points, in the
// slots that differ (in the longer of their two forms), where points is
// that frame with the same slots, each the same points but for how many
// times its last place is held (a place already drawn, so that the picture
// is the same); notLocal where it is not.
constexpr std::size_t notLocal = static_cast<std::size_t>(-1);
std::size_t changedPointsFrom(const HoldChecks& base, const std::vector<IldaPoint>& points,
                              const std::vector<std::size_t>& slotStarts);

// The checks of points worked out from those of such a frame where its
// changes reach, the rest kept; nothing where points is not such a frame,
// where the changes are most of it, or where they reach the whole frame.
std::optional<HoldChecks> localChecks(const HoldChecks& base, const std::vector<IldaPoint>& points,
                                      const std::vector<std::size_t>& slotStarts);

// How far the light of the holds from first to first + repeats passes from
// the place of points[first] (reachOf, looked at as far as reachEnough),
// from the checks where they have it.
double placeReach(HoldChecks& checks, std::size_t first, std::size_t repeats);

// The median straight hold's brightness over the faintest's; 0 where none.
double checkedFainter(const HoldChecks& checks);

#endif
