// What a projector shows of a frame: the beam scans its points in order and
// then back from the last to the first, again and again, lit or dark by
// each point's blanking bit. Shared by every program that draws frames.
#ifndef POINTS2ILDA_FRAME_LIGHT_HPP
#define POINTS2ILDA_FRAME_LIGHT_HPP

#include "ilda/ildaReading.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Where a point is seen in a picture: its X and Y from the front, or where
// a view turns it (beyond the field's 16 bits, up to sqrt(3) times as far).
struct Spot {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const Spot&) const = default;
};

// One move of the beam, as seen from the front (Z left out), or from a view.
struct BeamMove {
    std::int32_t fromX = 0;
    std::int32_t fromY = 0;
    std::int32_t toX = 0;
    std::int32_t toY = 0;
    Rgb colour; // of the point it arrives at
    bool operator==(const BeamMove&) const = default;
};

// A spot where the lit beam stays: zero-length lit moves in a row.
struct Dwell {
    std::int32_t x = 0;
    std::int32_t y = 0;
    Rgb colour;
    std::size_t repeats = 0;
    bool operator==(const Dwell&) const = default;
};

// What the move arriving at a point shows.
enum class MoveKind : std::uint8_t {
    none,    // nothing: the first point, a lit move in black, a blanked move of no length
    lit,     // a line of light
    blanked, // a dark move
    dwell,   // the lit beam stays on the spot: part of a dwell
};

// A point gives light when it is lit and not black: the light of its move,
// its dwell, its hold in a scanner, its part in a still beam.
bool givesLight(const IldaPoint& point);

struct FrameLight {
    // The move arriving at each point, one a point (the first point's is none).
    std::vector<MoveKind> kinds;
    // Moves that give light, in scan order: lit, of some length, not black
    // (a lit move in black adds nothing to what is seen).
    std::vector<BeamMove> lit;
    // Blanked moves of some length, in scan order.
    std::vector<BeamMove> blanked;
    std::vector<Dwell> dwells;
    // The move from the last point back to the first, lit by the first
    // point's status; none for a frame of no points. Its kind follows the
    // rule of every other move; of no length and lit, it goes on a dwell.
    std::optional<BeamMove> loopBack;
    MoveKind loopBackKind = MoveKind::none;
    // The first lit move of some length, to show the direction of travel.
    std::optional<BeamMove> firstLitMove;
    std::size_t litPoints = 0;
    bool operator==(const FrameLight&) const = default;
};

FrameLight lightOf(const std::vector<IldaPoint>& points);
// The same light with each point seen at its spot (one a point): moves that
// fall on one spot there are dwells there.
FrameLight lightOf(const std::vector<IldaPoint>& points, const std::vector<Spot>& spots);
// The same light without its lists of lit and blanked moves, for a caller
// that draws from each point's kind and the dwells alone.
FrameLight kindsOfLight(const std::vector<IldaPoint>& points);

// Each of those worked out into light, all of whose light before goes: a
// caller that keeps one FrameLight a thread, frame after frame, reuses its
// memory and takes none anew.
void lightOf(const std::vector<IldaPoint>& points, FrameLight& light);
void lightOf(const std::vector<IldaPoint>& points, const std::vector<Spot>& spots,
             FrameLight& light);
void kindsOfLight(const std::vector<IldaPoint>& points, FrameLight& light);

// How the light is drawn, alike in ilda2svg's pictures and on ilda2html's
// page (which is given these by the program). In frame units: 65536 across.
constexpr int litLineWidth = 320;
constexpr int blankedLineWidth = 128;
constexpr int blankedDash = 512;
constexpr int blankedGap = 384;
constexpr const char* blankedColour = "#707070";

// A dwell's dot grows with the time the beam stays there (its area with the
// repeats), to a cap, so that a long dwell still looks like a dot.
constexpr int dwellSmallestRadius = 240;
constexpr int dwellGrowth = 160;
constexpr int dwellLargestRadius = 2400;
int dwellRadius(std::size_t repeats);
// The repeats from which every dot has the largest radius.
std::size_t dwellRepeatsAtLargest();

// The loop-back's dashes: long, to tell it from the frame's own moves, and
// shorter on a short move so that it still shows as dashed.
struct Dashes {
    int dash = 0;
    int gap = 0;
    bool operator==(const Dashes&) const = default;
};
constexpr int loopBackShortestDash = 64;
constexpr int loopBackLongestDash = 2048;
constexpr double loopBackDashPerLength = 1.0 / 3; // a third of the move, within those
constexpr double loopBackGapPerDash = 0.375;
Dashes loopBackDashes(const BeamMove& move);

// Colours are drawn to the nearest of 4,096: 4 bits a channel, red highest
// (0xRGB), within 8 of 255 in each channel. It keeps pictures of frames whose
// colour changes at every point small.
std::uint16_t drawnColour(const Rgb& colour);
// "#rgb" for a drawn colour.
std::string cssColour(std::uint16_t drawn);

// How long a projector takes to scan a frame once, and so how often the
// audience sees it redrawn.
constexpr std::uint32_t defaultScanRate = 30000; // points a second
constexpr std::uint32_t slowestScanRate = 1000;
constexpr std::uint32_t fastestScanRate = 200000;
// Fewer redraws a second than this, and the frame is seen to flicker.
constexpr std::uint32_t flickerRedraws = 15;

struct ScanTime {
    double seconds = 0;          // one scan
    double redrawsPerSecond = 0; // 0 for a frame of no points: nothing is redrawn
    bool flickers = false;
    std::size_t mostPoints = 0; // the most points a frame may have and not flicker
};

ScanTime scanTimeOf(std::size_t points, std::uint32_t scanRate);

#endif
