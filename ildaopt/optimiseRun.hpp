// The optimiser's run: the command line, reading IN, writing OUT with every
// frame optimised for the scanner, on every core, in the standard form, and
// saying what the scanner model makes of the show before and after.
#ifndef POINTS2ILDA_OPTIMISE_RUN_HPP
#define POINTS2ILDA_OPTIMISE_RUN_HPP

#include "light/frameOptimiser.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Exit statuses, as the fixer's.
constexpr int exitOptimised = 0;
constexpr int exitNotOptimised = 1; // IN can't be read or is no ILDA file, or OUT can't be written
constexpr int exitOptimiseUsage = 2;

// What the model makes of one frame, before and after.
struct FrameReport {
    FrameMeasures before;
    FrameMeasures after;
    bool held = false; // held to the point budget, drawn within reachedTolerance
    std::uint32_t reachedTolerance = 0;
    bool unmet = false; // some measure still beyond the tolerance reached
};

// The largest value of a measure over the show, and the first frame (from 1)
// with it; frame 0 while no frame has more than 0.
struct Worst {
    double value = 0;
    std::size_t frame = 0;
};

// The show's frames taken in their order.
struct ShowReport {
    std::size_t frames = 0;
    std::size_t pointsBefore = 0;
    std::size_t pointsAfter = 0;
    double secondsBefore = 0;
    double secondsAfter = 0;
    Worst cornerCut; // after
    Worst farLight;  // after
    Worst fainter;   // after
    std::size_t held = 0;
    Worst heldTolerance; // the largest tolerance a held frame was drawn within
    std::size_t unmet = 0;
    Worst unmetLight; // the farthest light or corner of an unmet frame
};

void addFrame(ShowReport& show, const FrameReport& frame);

// The line of one frame (from 1), for --verbose: its points and scan time,
// corner cut, streak, far light, brightness ratio and blanked travel, before
// and after.
std::string describeFrame(const FrameReport& report, std::size_t frame);

// The show's note: frames, points and scans before and after, the worst
// measures after with their frames, and the frames held to the budget.
std::string describeShow(const ShowReport& show);

// The warnings, once each for the show: frames held to the point budget,
// and frames still drawn beyond the tolerance, with the ilda2svg command
// that shows the worst of them in OUT.
std::vector<std::string> showWarnings(const ShowReport& show, const OptimiserSettings& settings,
                                      const std::string& outName);

// Optimises the file that args (the words behind the program's name) name;
// "-" names in or out. What the model makes of the show, and failures, go
// to err.
int runOptimise(const std::vector<std::string>& args, std::FILE* in, std::FILE* out,
                std::FILE* err);

#endif
