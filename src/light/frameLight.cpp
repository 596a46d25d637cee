#include "frameLight.hpp"

#include <algorithm>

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

// Adds one move arriving at `to`, seen at `at`: a line, a dwell, or nothing
// seen; gives its kind. dwelling says whether the move before was a dwell,
// which this one may go on.
MoveKind addMove(FrameLight& light, const Spot& from, const Spot& at, const IldaPoint& to,
                 bool& dwelling)
{
    const BeamMove move = moveBetween(from, at, to);
    const bool wasDwelling = dwelling;
    dwelling = false;
    if (!to.lit()) {
        if (!hasLength(move)) {
            return MoveKind::none;
        }
        light.blanked.push_back(move);
        return MoveKind::blanked;
    }
    if (hasLength(move)) {
        if (!light.firstLitMove) {
            light.firstLitMove = move;
        }
        if (isBlack(move.colour)) {
            return MoveKind::none;
        }
        light.lit.push_back(move);
        return MoveKind::lit;
    }
    if (isBlack(move.colour)) {
        return MoveKind::none;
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

} // namespace

FrameLight lightOf(const std::vector<IldaPoint>& points)
{
    std::vector<Spot> spots(points.size());
    std::transform(points.begin(), points.end(), spots.begin(), [](const IldaPoint& point) {
        return Spot{point.x, point.y};
    });
    return lightOf(points, spots);
}

FrameLight lightOf(const std::vector<IldaPoint>& points, const std::vector<Spot>& spots)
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
        light.kinds.push_back(addMove(light, spots[i - 1], spots[i], points[i], dwelling));
    }
    light.loopBack = moveBetween(spots.back(), spots.front(), points.front());
    light.loopBackLit = points.front().lit();
    // A loop-back of no length is one more moment on the spot: a dwell when
    // lit (a frame of one lit point is a dot).
    if (!hasLength(*light.loopBack)) {
        addMove(light, spots.back(), spots.front(), points.front(), dwelling);
    }
    return light;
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
