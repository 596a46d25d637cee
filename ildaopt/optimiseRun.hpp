// The optimiser's run: the command line, reading IN, writing OUT with every
// frame optimised for the scanner, in the standard form, and saying what
// the scanner model makes of each frame before and after.
#ifndef POINTS2ILDA_OPTIMISE_RUN_HPP
#define POINTS2ILDA_OPTIMISE_RUN_HPP

#include "light/frameOptimiser.hpp"

#include <cstdio>
#include <string>
#include <vector>

// Exit statuses, as the fixer's.
constexpr int exitOptimised = 0;
constexpr int exitNotOptimised = 1; // IN can't be read or is no ILDA file, or OUT can't be written
constexpr int exitOptimiseUsage = 2;

// What one frame's line says: the model's measures before and after.
struct FrameReport {
    FrameMeasures before;
    FrameMeasures after;
    bool capped = false;
    bool unmet = false;
};

// The report's text for a frame ("frame 3: ...") or for frames that all
// agree ("each of the 12 frames: ...").
std::string describeFrames(const FrameReport& report, std::size_t frame, std::size_t frames);

// Optimises the file that args (the words behind the program's name) name;
// "-" names in or out. The frames' measures, and failures, go to err.
int runOptimise(const std::vector<std::string>& args, std::FILE* in, std::FILE* out,
                std::FILE* err);

#endif
