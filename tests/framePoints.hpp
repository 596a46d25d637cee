// Points of a frame, made for the tests.
#ifndef POINTS2ILDA_TESTS_FRAME_POINTS_HPP
#define POINTS2ILDA_TESTS_FRAME_POINTS_HPP

#include "ilda/ildaReading.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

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

// Frames of many sizes one after another, each large one followed by small
// ones and an empty one, so that what is kept from a frame for the next
// would show in it: points that stay (dwells and runs held still), move a
// little or jump, blanked, black or lit in a few colours, at any depth.
inline std::vector<std::vector<IldaPoint>> framesLargeThenSmall()
{
    std::mt19937 engine(41);
    const auto random = [&engine](std::uint32_t below) {
        return static_cast<int>(engine() % below);
    };
    const Rgb colours[] = {{255, 0, 0}, {0, 0, 0}, {0, 255, 0}, {255, 0, 0}, {9, 200, 77}};
    std::vector<std::vector<IldaPoint>> frames;
    for (const std::size_t size : {900U, 1U, 0U, 2U, 3000U, 37U, 1U, 5U, 0U, 400U, 2U, 1U}) {
        std::vector<IldaPoint> points;
        int x = 0;
        int y = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const int step = random(10);
            if (step >= 4 && step < 9) {
                x = std::clamp(x + random(4001) - 2000, -32768, 32767);
                y = std::clamp(y + random(4001) - 2000, -32768, 32767);
            } else if (step == 9) {
                x = random(65536) - 32768;
                y = random(65536) - 32768;
            }
            IldaPoint p = point(x, y, colours[random(5)], random(5) != 0);
            p.z = static_cast<std::int16_t>(random(65536) - 32768);
            points.push_back(p);
        }
        frames.push_back(std::move(points));
    }
    return frames;
}

#endif
