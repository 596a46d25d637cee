#include "frameLight.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace {

bool isBlack(const Rgb& colour)
{
    return colour.red == 0 && colour.green == 0 && colour.blue == 0;
}

BeamMove moveBetween(const Spot& from, const Spot& to, const IldaPoint& arriving)
{
    return {from.x, from.y, to.x, to.y, arriving.colour};
}

bool hasLength(const BeamMove& move)
{
    return move.fromX != move.toX || move.fromY != move.toY;
}

// What a move shows: a blanked move of no length nothing, a lit move in
// black nothing (it adds no light), a lit move of no length a dwell.
MoveKind kindOf(const BeamMove& move, bool lit)
{
    if (!lit) {
        return hasLength(move) ? MoveKind::blanked : MoveKind::none;
    }
    if (isBlack(move.colour)) {
        return MoveKind::none;
    }
    return hasLength(move) ? MoveKind::lit : MoveKind::dwell;
}

// Adds one move arriving at `to`, seen at `at`: a line, a dwell, or nothing
// seen; gives its kind. dwelling says whether the move before was a dwell,
// which this one may go on.
MoveKind addMove(FrameLight& light, const Spot& from, const Spot& at, const IldaPoint& to,
                 bool& dwelling, bool keepMoves)
{
    const BeamMove move = moveBetween(from, at, to);
    const bool wasDwelling = dwelling;
    dwelling = false;
    if (to.lit() && hasLength(move) && !light.firstLitMove) {
        light.firstLitMove = move;
    }
    const MoveKind kind = kindOf(move, to.lit());
    if (keepMoves && kind == MoveKind::blanked) {
        light.blanked.push_back(move);
    } else if (keepMoves && kind == MoveKind::lit) {
        light.lit.push_back(move);
    }
    if (kind != MoveKind::dwell) {
        return kind;
    }
    // The beam stays: one more repeat of the dwell it is in, or a new one.
    dwelling = true;
    Dwell* last = light.dwells.empty() ? nullptr : &light.dwells.back();
    if (wasDwelling && last != nullptr && last->x == at.x && last->y == at.y &&
        last->colour == to.colour) {
        ++last->repeats;
    } else {
        light.dwells.push_back({at.x, at.y, to.colour, 1});
    }
    return MoveKind::dwell;
}

// light emptied for another frame, its lists' memory kept: field by field,
// with no whole FrameLight made and moved in at each of millions of frames.
void emptied(FrameLight& light)
{
    light.kinds.clear();
    light.lit.clear();
    light.blanked.clear();
    light.dwells.clear();
    light.loopBack.reset();
    light.loopBackKind = MoveKind::none;
    light.firstLitMove.reset();
    light.litPoints = 0;
}

// The light of a frame of one point, seen at `at`, into an emptied light:
// what the general rule gives it, without its moves. Its only move is the
// loop-back, of no length: a dot where the point gives light, else nothing.
void lightOfOnePoint(const IldaPoint& point, const Spot& at, FrameLight& light)
{
    light.kinds.push_back(MoveKind::none);
    light.litPoints = point.lit() ? 1U : 0U;
    light.loopBack = BeamMove{at.x, at.y, at.x, at.y, point.colour};
    if (givesLight(point)) {
        light.loopBackKind = MoveKind::dwell;
        light.dwells.push_back({at.x, at.y, point.colour, 1});
    }
}

// The light of the points, point i seen at spotAt(i), into light;
// keepMoves says whether the lit and blanked moves are listed too.
template <typename SpotAt>
void lightAt(const std::vector<IldaPoint>& points, const SpotAt& spotAt, bool keepMoves,
             FrameLight& light)
{
    emptied(light);
    if (points.empty()) {
        return;
    }
    if (points.size() == 1) {
        lightOfOnePoint(points.front(), spotAt(0), light);
        return;
    }
    for (const IldaPoint& point : points) {
        light.litPoints += point.lit() ? 1U : 0U;
    }
    bool dwelling = false;
    // A lit move arrives at a lit point, a blanked one at a blanked point:
    // room for each at once, rather than grown move by move.
    if (keepMoves) {
        light.lit.reserve(light.litPoints);
        light.blanked.reserve(points.size() - light.litPoints);
    }
    light.kinds.reserve(points.size());
    light.kinds.push_back(MoveKind::none);
    Spot from = spotAt(0);
    for (std::size_t i = 1; i < points.size(); ++i) {
        const Spot at = spotAt(i);
        light.kinds.push_back(addMove(light, from, at, points[i], dwelling, keepMoves));
        from = at;
    }
    const Spot first = spotAt(0);
    light.loopBack = moveBetween(from, first, points.front());
    light.loopBackKind = kindOf(*light.loopBack, points.front().lit());
    // A lit loop-back of no length is one more moment on the spot (a frame
    // of one lit point is a dot).
    if (light.loopBackKind == MoveKind::dwell) {
        addMove(light, from, first, points.front(), dwelling, keepMoves);
    }
}

// Seen from the front: each point at its own X and Y.
struct FrontSpot {
    const std::vector<IldaPoint>& points;
    Spot operator()(std::size_t i) const { return {points[i].x, points[i].y}; }
};

// Seen where spots says.
struct GivenSpot {
    const std::vector<Spot>& spots;
    Spot operator()(std::size_t i) const { return spots[i]; }
};

} // namespace

void lightOf(const std::vector<IldaPoint>& points, FrameLight& light)
{
    lightAt(points, FrontSpot{points}, true, light);
}

void lightOf(const std::vector<IldaPoint>& points, const std::vector<Spot>& spots,
             FrameLight& light)
{
    lightAt(points, GivenSpot{spots}, true, light);
}

void kindsOfLight(const std::vector<IldaPoint>& points, FrameLight& light)
{
    lightAt(points, FrontSpot{points}, false, light);
}

FrameLight lightOf(const std::vector<IldaPoint>& points)
{
    FrameLight light;
    lightOf(points, light);
    return light;
}

FrameLight lightOf(const std::vector<IldaPoint>& points, const std::vector<Spot>& spots)
{
    FrameLight light;
    lightOf(points, spots, light);
    return light;
}

FrameLight kindsOfLight(const std::vector<IldaPoint>& points)
{
    FrameLight light;
    kindsOfLight(points, light);
    return light;
}

bool givesLight(const IldaPoint& point)
{
    return point.lit() && !isBlack(point.colour);
}

int dwellRadius(std::size_t repeats)
{
    // dwellSmallestRadius + dwellGrowth * sqrt(repeats), to the nearest, in
    // whole numbers: dwellGrowth * sqrt(repeats) is sqrt(grown) for the
    // integer grown below, and no sqrt of an integer lies half-way between
    // two (n is nearer root + 1 than root just where n > root * root + root).
    // It reaches the largest radius where 4 * grown >= (2 * reach - 1)^2.
    constexpr std::uint64_t growth = dwellGrowth;
    constexpr std::uint64_t reach = dwellLargestRadius - dwellSmallestRadius;
    constexpr std::uint64_t fromLargest =
        ((2 * reach - 1) * (2 * reach - 1) + 4 * growth * growth - 1) / (4 * growth * growth);
    if (repeats >= fromLargest) {
        return dwellLargestRadius;
    }
    const std::uint64_t grown = growth * growth * repeats;
    // Exact: grown is far below 2^52, where a double's sqrt floors right.
    auto root = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(grown)));
    root += grown > root * root + root ? 1U : 0U;
    return dwellSmallestRadius + static_cast<int>(root);
}

std::size_t dwellRepeatsAtLargest()
{
    std::size_t repeats = 1;
    while (dwellRadius(repeats) < dwellLargestRadius) {
        ++repeats;
    }
    return repeats;
}

Dashes loopBackDashes(const BeamMove& move)
{
    const double length = std::hypot(move.toX - move.fromX, move.toY - move.fromY);
    const double dash = std::clamp(length * loopBackDashPerLength, double{loopBackShortestDash},
                                   double{loopBackLongestDash});
    return {static_cast<int>(std::lround(dash)),
            static_cast<int>(std::lround(dash * loopBackGapPerDash))};
}

ScanTime scanTimeOf(std::size_t points, std::uint32_t scanRate)
{
    ScanTime time;
    time.seconds = static_cast<double>(points) / scanRate;
    time.redrawsPerSecond =
        points == 0 ? 0 : static_cast<double>(scanRate) / static_cast<double>(points);
    time.mostPoints = scanRate / flickerRedraws;
    // Fewer than flickerRedraws redraws a second, scanRate / points < 15,
    // is points > scanRate / 15, and for a whole number of points that is
    // points > mostPoints: no division at each frame.
    time.flickers = points > time.mostPoints;
    return time;
}

std::uint16_t drawnColour(const Rgb& colour)
{
    // Each channel to the nearest of 16 steps of 17, (c * 2 + 17) / 34,
    // worked out once for every byte: it is asked at every point drawn.
    static constexpr std::array<std::uint8_t, 256> nibbles = [] {
        std::array<std::uint8_t, 256> steps{};
        for (unsigned c = 0; c < steps.size(); ++c) {
            steps[c] = static_cast<std::uint8_t>((c * 2 + 17) / 34);
        }
        return steps;
    }();
    return static_cast<std::uint16_t>(nibbles[colour.red] << 8 | nibbles[colour.green] << 4 |
                                      nibbles[colour.blue]);
}

std::string cssColour(std::uint16_t drawn)
{
    constexpr const char* digits = "0123456789abcdef";
    return {'#', digits[(drawn >> 8) & 0xF], digits[(drawn >> 4) & 0xF], digits[drawn & 0xF]};
}
