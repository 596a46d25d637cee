/*
 * Shortens a frame's blanked travel by choosing the order and direction of its lit runs. A greedy
 * pass builds an order from the first run, then a 2-opt pass reverses stretches of it for as long
 * as that helps. The second pass works on the runs' end places alone, and whole runs are copied or
 * reversed once, when it is done. The result replaces the given order only where its travel is
 * shorter.
 */
#include "runOrder.hpp"

#include "frameGeometry.hpp"

#include <algorithm>
#include <limits>

std::vector<LitRun> nearestNeighbourOrder(std::vector<LitRun> runs)
{
    if (runs.size() < 2 || runs.size() > mostReorderedRuns) {
        return runs;
    }
    std::vector<LitRun> order;
    order.reserve(runs.size());
    order.push_back(runs[0]);
    std::vector<bool> used(runs.size(), false);
    used[0] = true;
    for (std::size_t placed = 1; placed < runs.size(); ++placed) {
        // Needs runs with at least one point. The reference is last read before the push_back
        // below.
        const IldaPoint& end = order.back().points.back();
        std::size_t best = 0;
        bool reverse = false;
        double nearest = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < runs.size(); ++i) {
            if (used[i]) {
                continue;
            }
            const double toStart = distanceBetween(end, runs[i].points.front());
            const double toEnd = distanceBetween(end, runs[i].points.back());
            // Strictly less, so a tie goes to the earlier run, and to its start before its end.
            // With the beam at (0, 0), a run from (10, 0) to (4, 0) is 10 away by its start and 4
            // by its end, so it is drawn reversed.
            if (toStart < nearest) {
                nearest = toStart;
                best = i;
                reverse = false;
            }
            if (toEnd < nearest) {
                nearest = toEnd;
                best = i;
                reverse = true;
            }
        }
        used[best] = true;
        order.push_back(reverse ? reversedRun(runs[best]) : runs[best]);
    }
    return order;
}

std::vector<LitRun> shortOrder(const std::vector<LitRun>& runs)
{
    std::vector<LitRun> order = nearestNeighbourOrder(runs);
    const std::size_t n = order.size();
    if (n >= 2 && n <= mostTwoOptRuns) {
        // Reversing positions i to j reverses each run in it too, so only the
        // two jumps at its ends change.
        std::vector<IldaPoint> starts;
        std::vector<IldaPoint> ends;
        std::vector<bool> flipped(n, false);
        // at[i] is the index in order of the run now at position i; flipped[i] tells whether it is
        // drawn reversed.
        std::vector<std::size_t> at(n);
        for (std::size_t i = 0; i < n; ++i) {
            starts.push_back(order[i].points.front());
            ends.push_back(order[i].points.back());
            at[i] = i;
        }
        bool better = true;
        for (int pass = 0; pass < 100 && better; ++pass) {
            better = false;
            // From 1, so that the first run is neither moved nor turned. With j equal to i one run
            // is turned where it stands; with j at the last position the jump after it is the one
            // back to the first run.
            for (std::size_t i = 1; i < n; ++i) {
                for (std::size_t j = i; j < n; ++j) {
                    const IldaPoint& before = ends[i - 1];
                    const IldaPoint& after = starts[(j + 1) % n];
                    const double now =
                        distanceBetween(before, starts[i]) + distanceBetween(ends[j], after);
                    const double then =
                        distanceBetween(before, ends[j]) + distanceBetween(starts[i], after);
                    // The margin keeps rounding from passing for a gain and swapping equal orders
                    // back and forth until the passes run out.
                    if (then < now - 1e-9) {
                        std::reverse(starts.begin() + static_cast<std::ptrdiff_t>(i),
                                     starts.begin() + static_cast<std::ptrdiff_t>(j + 1));
                        std::reverse(ends.begin() + static_cast<std::ptrdiff_t>(i),
                                     ends.begin() + static_cast<std::ptrdiff_t>(j + 1));
                        std::reverse(at.begin() + static_cast<std::ptrdiff_t>(i),
                                     at.begin() + static_cast<std::ptrdiff_t>(j + 1));
                        std::reverse(flipped.begin() + static_cast<std::ptrdiff_t>(i),
                                     flipped.begin() + static_cast<std::ptrdiff_t>(j + 1));
                        // The stretch is now in reverse order, but each run in it is also drawn
                        // backwards, so its start and end change places.
                        for (std::size_t k = i; k <= j; ++k) {
                            std::swap(starts[k], ends[k]);
                            flipped[k] = !flipped[k];
                        }
                        better = true;
                    }
                }
            }
        }
        std::vector<LitRun> improved;
        improved.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            improved.push_back(flipped[i] ? reversedRun(order[at[i]]) : order[at[i]]);
        }
        order = std::move(improved);
    }
    // The greedy pass doesn't count the jump back to the first run, so its order can be longer
    // than the one given.
    return runsTravel(order) < runsTravel(runs) ? order : runs;
}
