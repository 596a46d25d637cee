// Points of a frame, made for the tests.
#ifndef POINTS2ILDA_TESTS_FRAME_POINTS_HPP
#define POINTS2ILDA_TESTS_FRAME_POINTS_HPP

#include "ilda/ildaReading.hpp"

#include <cstdint>

// A point at (x, y) in a colour, lit or blanked.
inline IldaPoint point(int x, int y, Rgb colour, bool lit = true)
{
    IldaPoint p;
    p.x = static_cast<std::int16_t>(x);
    p.y = static_cast<std::int16_t>(y);
    p.colour = colour;
    p.status = lit ? 0x00 : blankingBit;
    return p;
}

#endif
