// The drawing converter's run: the command line, each SVG file read into a
// frame, the frames optimised for the scanner and written to OUT in the
// standard form.
#ifndef POINTS2ILDA_CONVERT_RUN_HPP
#define POINTS2ILDA_CONVERT_RUN_HPP

#include "ilda/ildaReading.hpp"
#include "svgReading.hpp"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

constexpr int exitConverted = 0;
constexpr int exitNotConverted = 1; // a drawing can't be read or drawn, or OUT can't be written
constexpr int exitConvertUsage = 2;

// How the drawing's colours become light.
struct LightRule {
    std::optional<Rgb> colour; // every line in this colour
    bool keepBlack = false;    // black stays no light; otherwise it is white light
};

// Black on paper is no light on the wall: a colour this dark is black.
bool isNearBlack(const Rgb& colour);

// A frame's points: each line a blanked jump to its start, then lit; lines
// of no light left out. blackTurned counts the lines whose black became white.
std::vector<IldaPoint> framePoints(const SvgDrawing& drawing, const LightRule& rule,
                                   std::size_t& blackTurned);

// Converts the files that args (the words behind the program's name) name.
int runConvert(const std::vector<std::string>& args, std::FILE* in, std::FILE* out, std::FILE* err);

#endif
