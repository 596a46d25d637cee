// The order the lit paths of a frame are drawn in, so that the blanked
// travel between them is short.
#ifndef POINTS2ILDA_RUN_ORDER_HPP
#define POINTS2ILDA_RUN_ORDER_HPP

#include "light/litRuns.hpp"

#include <cstddef>
#include <vector>

// Runs are reordered up to these many: beyond, the order is kept.
constexpr std::size_t mostReorderedRuns = 8192;
constexpr std::size_t mostTwoOptRuns = 1024;

// The runs from the first, each followed by the nearest start or end of
// those left (reversed when its end is nearer).
std::vector<LitRun> nearestNeighbourOrder(std::vector<LitRun> runs);
// Nearest neighbour, then 2-opt (which reverses runs too); the given order
// where that is no shorter. The first run stays first, in its direction.
std::vector<LitRun> shortOrder(const std::vector<LitRun>& runs);

#endif
