// The measures of the light a scanner draws of a frame, one place for every
// program that judges a frame or makes one: how far each corner is cut, how
// far from the picture any light falls, and how even the brightness is along
// the frame's straight lines. ilda2svg, pointlist-check and ilda2html report
// them; ildaopt meets them.
#ifndef POINTS2ILDA_FRAME_MEASURES_HPP
#define POINTS2ILDA_FRAME_MEASURES_HPP

#include "ilda/ildaReading.hpp"
#include "light/scannerModel.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

// A lit path turning by more than this at a point makes a corner.
constexpr double cornerTurnDegrees = 45;
// Along the straight parts of a frame's lines, no lit hold is drawn more
// than this many times fainter than the frame's median straight hold.
constexpr double evenBrightnessRatio = 2;
// A move's middle point within this many units of the move from the point
// before it to the one after continues that move's line: a unit and a half,
// for a move split into points of whole units.
constexpr double onLineWithin = 1.5;

// A corner: a lit point (the first of its repeats) where the lit path turns
// by more than 45 degrees between the nearest other places before and after.
struct ScannerCorner {
    std::size_t point = 0;   // the first of its repeats
    std::size_t repeats = 1; // points in a row at the place
};
std::vector<ScannerCorner> cornersOf(const std::vector<IldaPoint>& points);

// How far the light of the `repeats` holds from `first` on, and of the hold
// after them, passes from the place of points[first]: for a corner, the light
// of its own two moves (the move in is drawn while the corner is held, the
// move out from the next place's first hold). No other hold counts, so a
// stroke passing near the place elsewhere in the frame hides no cut.
// Infinite where none of those holds gives light. With enough, the search
// ends at the first light found within it: then the answer is a bound.
double reachOf(const std::vector<IldaPoint>& points, const ScannerPath& path, std::size_t first,
               std::size_t repeats, double enough = 0);
double cornerCut(const std::vector<IldaPoint>& points, const ScannerPath& path,
                 const ScannerCorner& corner);

// The first points that give light after one that gives none: where a
// blanked jump (or a jump drawn in black) ends.
std::vector<std::size_t> jumpEndsOf(const std::vector<IldaPoint>& points);

// The frame's own light, its lit moves and lit dwells (a dwell a chord of no
// length), the loop-back included, in a grid of cells so that the nearest to
// a place is found by looking only near it.
struct PictureGrid {
    struct Chord {
        BeamPlace from;
        BeamPlace to;
    };
    struct Box {
        double left = 0;
        double bottom = 0;
        double right = 0;
        double top = 0;
    };
    std::vector<Chord> chords;
    Box bounds;
    double cell = 1;
    int columns = 1;
    int rows = 1;
    std::vector<std::uint32_t> starts; // of each cell's entries, and their end
    std::vector<std::uint32_t> entries;
};
PictureGrid pictureGridOf(const std::vector<IldaPoint>& points);

// The farthest the light of a hold falls from the picture of points: exact
// where it is more than enough, at most enough otherwise.
double farthestLight(const std::vector<IldaPoint>& points, const ScannerPath& path,
                     std::size_t hold, const PictureGrid& grid, double enough);

// The same, looked for no farther than reach: beyond it, a bound past the
// reach (so that a check that asks only whether light lies beyond the
// tolerance stops at the first found).
double farthestWithin(const std::vector<IldaPoint>& points, const ScannerPath& path,
                      std::size_t hold, const PictureGrid& grid, double enough, double reach);

// A hold and a distance.
struct MeasuredHold {
    std::size_t hold = 0;
    double distance = 0;
};

// Everything the measures say of a frame at a tolerance, each worked out
// once. Distances within the tolerance are bounds, not exact: only what lies
// beyond it is a finding.
struct LightMeasures {
    std::vector<ScannerCorner> corners;
    std::vector<double> cornerCuts; // one a corner
    std::vector<std::size_t> jumpEnds;
    std::vector<double> streaks; // one a jump end: its hold's light from the picture
    // Lit holds but jump ends whose light falls farther than the tolerance
    // from the picture, and the farthest light of any such hold.
    std::vector<MeasuredHold> farHolds;
    MeasuredHold farLight;
    // Brightness along the straight parts of lines: a lit hold whose middle
    // lies within the tolerance of its line and farther than it from the
    // line's ends, or the one hold of a line drawn in one move longer than
    // twice the tolerance. fainter is the median such hold's brightness over the
    // faintest's (0 where there is none), and faintHolds those more than
    // evenBrightnessRatio fainter than the median.
    double fainter = 0;
    std::size_t faintest = 0;
    std::vector<std::size_t> faintHolds;

    double worstCornerCut() const;
    double worstStreak() const;
};
// With cornersBounded, a corner cut within the tolerance is a bound too,
// found sooner: enough for a check, not for a report.
LightMeasures lightMeasuresOf(const std::vector<IldaPoint>& points, const ScannerPath& path,
                              double tolerance, bool cornersBounded = false);
// The same, with the frame's picture already worked out.
LightMeasures lightMeasuresOf(const std::vector<IldaPoint>& points, const ScannerPath& path,
                              const PictureGrid& picture, double tolerance,
                              bool cornersBounded = false);

// The holds found with light beyond the tolerance (each looked at only as
// far as that), each looked at again beyond the farthest light found so far
// (farLight, which starts as the farthest within the tolerance): their
// distances, the farthest of them in farLight.
void sharpenFarHolds(const std::vector<IldaPoint>& points, const ScannerPath& path,
                     const PictureGrid& picture, double tolerance,
                     std::vector<MeasuredHold>& farHolds, MeasuredHold& farLight);

// The frame's straight lines: lit moves of some length in a row, each
// continuing the one before in its direction; lineOf gives each point's (the
// line its arriving move is part of), or noLine.
struct FrameLines {
    static constexpr std::size_t noLine = static_cast<std::size_t>(-1);
    struct Line {
        BeamPlace from;
        BeamPlace to;
        std::size_t moves = 0; // the lit moves that draw it
    };
    std::vector<Line> lines;
    std::vector<std::size_t> lineOf;
};
FrameLines linesOf(const std::vector<IldaPoint>& points);

// The brightness of a hold on the straight part of its line (see
// LightMeasures); NaN for any other hold. A line drawn in one move is drawn
// whole in that move's hold, wherever the beam is halfway through it: where
// the line is longer than twice the tolerance, the hold draws its straight
// part and is a straight hold, so that a long line drawn in one hold is
// measured as faint as it is.
double straightBrightness(const ScannerPath& path, const FrameLines& lines, std::size_t hold,
                          double tolerance);
// The median of the straight holds' brightness over the faintest's; 0 where
// there is none.
double fainterThanMedian(const std::vector<double>& brightness);

#endif
