// A frame's light as lit paths, each reached by a blanked jump: what the
// optimiser orders, splits and holds. Repeats of a place are one place and
// points along one line in one colour are one move, so the paths of a frame
// are the same however its moves were split and its places held before.
#ifndef POINTS2ILDA_LIT_RUNS_HPP
#define POINTS2ILDA_LIT_RUNS_HPP

#include "ilda/ildaReading.hpp"

#include <cstddef>
#include <vector>

// A lit path: the point where the beam arrives dark, then one point for each
// move that gives light, in scan order; each move takes the colour of the
// point it arrives at. A point at the place before it in another colour is a
// move of no length, so that its dot keeps its colour. A spot (a path that
// never leaves its place) keeps its lit holds as its picture.
struct LitRun {
    std::vector<IldaPoint> points;
    std::vector<IldaPoint> spot; // a spot's lit holds as they are; none for a path that moves
};

struct FrameRuns {
    std::vector<LitRun> runs;
    // Every move of the frame gives light: one run, from its sharpest corner
    // round to it again, with no blanked jump.
    bool closed = false;
};

FrameRuns litRunsOf(const std::vector<IldaPoint>& points);

// The run drawn the other way: every move keeps its colour, so the colours
// shift by one point.
LitRun reversedRun(const LitRun& run);

// The length of the frame's moves that give no light, the loop back included.
double blankedTravel(const std::vector<IldaPoint>& points);
// The blanked travel between runs drawn in this order, back to the first.
double runsTravel(const std::vector<LitRun>& runs);

// A lit copy of paint's colour at the place of at.
IldaPoint litCopy(const IldaPoint& paint, const IldaPoint& at);

#endif
