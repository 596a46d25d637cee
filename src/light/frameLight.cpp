#include "frameLight.hpp"

#include <algorithm>
#include <cmath>

namespace {

bool isBlack(const Rgb& colour)
{
    return colour.red == 0 && colour.green == 0 && colour.blue == 0;
}

BeamMove moveBetween(const IldaPoint& from, const IldaPoint& to)
{
    return {from.x, from.y, to.x, to.y, to.colour};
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

// Adds one move arriving at `to`: a line, a dwell, or nothing seen; gives
// its kind. dwelling says whether the move before was a dwell, which this
// one may go on.
MoveKind addMove(FrameLight& light, const IldaPoint& from, const IldaPoint& to, bool& dwelling)
{
    const BeamMove move = moveBetween(from, to);
    const bool wasDwelling = dwelling;
    dwelling = false;
    if (to.lit() && hasLength(move) && !light.firstLitMove) {
        light.firstLitMove = move;
    }
    const MoveKind kind = kindOf(move, to.lit());
    if (kind == MoveKind::blanked) {
        light.blanked.push_back(move);
    } else if (kind == MoveKind::lit) {
        light.lit.push_back(move);
    }
    if (kind != MoveKind::dwell) {
        return kind;
    }
    // The beam stays: one more repeat of the dwell it is in, or a new one.
    dwelling = true;
    Dwell* last = light.dwells.empty() ? nullptr : &light.dwells.back();
    if (wasDwelling && last != nullptr && last->x == to.x && last->y == to.y &&
        last->colour == to.colour) {
        ++last->repeats;
    } else {
        light.dwells.push_back({to.x, to.y, to.colour, 1});
    }
    return MoveKind::dwell;
}

} // namespace

FrameLight lightOf(const std::vector<IldaPoint>& points)
{
    FrameLight light;
    if (points.empty()) {
        return light;
    }
    for (const IldaPoint& point : points) {
        light.litPoints += point.lit() ? 1U : 0U;
    }
    bool dwelling = false;
    light.kinds.reserve(points.size());
    light.kinds.push_back(MoveKind::none);
    for (std::size_t i = 1; i < points.size(); ++i) {
        light.kinds.push_back(addMove(light, points[i - 1], points[i], dwelling));
    }
    light.loopBack = moveBetween(points.back(), points.front());
    light.loopBackKind = kindOf(*light.loopBack, points.front().lit());
    // A lit loop-back of no length is one more moment on the spot (a frame
    // of one lit point is a dot).
    if (light.loopBackKind == MoveKind::dwell) {
        addMove(light, points.back(), points.front(), dwelling);
    }
    return light;
}

int dwellRadius(std::size_t repeats)
{
    const long grown =
        std::lround(dwellSmallestRadius + dwellGrowth * std::sqrt(static_cast<double>(repeats)));
    return static_cast<int>(std::min<long>(dwellLargestRadius, grown));
}

Dashes loopBackDashes(const BeamMove& move)
{
    const double length = std::hypot(move.toX - move.fromX, move.toY - move.fromY);
    const double dash =
        std::clamp(length / 3, double{loopBackShortestDash}, double{loopBackLongestDash});
    return {static_cast<int>(std::lround(dash)), static_cast<int>(std::lround(dash * 0.375))};
}

ScanTime scanTimeOf(std::size_t points, std::uint32_t scanRate)
{
    ScanTime time;
    time.seconds = static_cast<double>(points) / scanRate;
    time.redrawsPerSecond =
        points == 0 ? 0 : static_cast<double>(scanRate) / static_cast<double>(points);
    time.flickers = points > 0 && time.redrawsPerSecond < flickerRedraws;
    time.mostPoints = scanRate / flickerRedraws;
    return time;
}

std::uint16_t drawnColour(const Rgb& colour)
{
    const auto nibble = [](std::uint8_t c) { return static_cast<unsigned>((c * 2 + 17) / 34); };
    return static_cast<std::uint16_t>(nibble(colour.red) << 8 | nibble(colour.green) << 4 |
                                      nibble(colour.blue));
}

std::string cssColour(std::uint16_t drawn)
{
    constexpr const char* digits = "0123456789abcdef";
    return {'#', digits[(drawn >> 8) & 0xF], digits[(drawn >> 4) & 0xF], digits[drawn & 0xF]};
}
