// The plane geometry of points that every rule of the light shares: where a
// point is seen from the front, how far apart two are, and how sharply a
// path turns.
#ifndef POINTS2ILDA_FRAME_GEOMETRY_HPP
#define POINTS2ILDA_FRAME_GEOMETRY_HPP

#include "ilda/ildaReading.hpp"
#include "light/scannerModel.hpp"

#include <cmath>
#include <numbers>

inline BeamPlace placeOf(const IldaPoint& point)
{
    return {static_cast<double>(point.x), static_cast<double>(point.y)};
}

inline bool samePlace(const IldaPoint& a, const IldaPoint& b)
{
    return a.x == b.x && a.y == b.y;
}

// The same place in depth too: a move along Z alone is a move, though the
// front sees none.
inline bool samePosition(const IldaPoint& a, const IldaPoint& b)
{
    return samePlace(a, b) && a.z == b.z;
}

inline double distanceBetween(BeamPlace a, BeamPlace b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

inline double distanceBetween(const IldaPoint& a, const IldaPoint& b)
{
    return distanceBetween(placeOf(a), placeOf(b));
}

// The angle the path turns by at `at`, in radians from 0 (straight on) to
// pi (straight back); 0 where either move has no length.
inline double turnAt(const IldaPoint& before, const IldaPoint& at, const IldaPoint& after)
{
    const double ax = static_cast<double>(at.x) - before.x;
    const double ay = static_cast<double>(at.y) - before.y;
    const double bx = static_cast<double>(after.x) - at.x;
    const double by = static_cast<double>(after.y) - at.y;
    return std::atan2(std::abs(ax * by - ay * bx), ax * bx + ay * by);
}

inline double turnDegrees(const IldaPoint& before, const IldaPoint& at, const IldaPoint& after)
{
    return turnAt(before, at, after) * 180 / std::numbers::pi;
}

#endif
