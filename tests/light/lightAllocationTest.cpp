// The light, the spots and the still runs of frame after frame, worked out
// in memory the caller keeps, take none anew once it has held the largest
// frame. Every allocation of this test program is counted to show it; it is
// not one for valgrind, which takes allocation over itself.
#include "framePoints.hpp"
#include "light/frameLight.hpp"
#include "light/frameView.hpp"
#include "light/stillBeam.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

namespace {

// The allocations made so far; the tests run on one thread.
std::size_t& allocationsMade()
{
    static std::size_t made = 0;
    return made;
}

} // namespace

void* operator new(std::size_t size)
{
    ++allocationsMade();
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t /*size*/) noexcept
{
    std::free(memory);
}

namespace {

// What the frames' light takes in the memory kept.
struct Kept {
    FrameLight light;
    FrameLight kinds;
    FrameLight atSpots;
    std::vector<Spot> spots;
    FrameStillBeam still;
};

void workOut(const std::vector<IldaPoint>& points, Kept& kept)
{
    lightOf(points, kept.light);
    kindsOfLight(points, kept.kinds);
    spotsOf(points, FrameView{30, 20}, kept.spots);
    lightOf(points, kept.spots, kept.atSpots);
    stillBeamOf(points, 1, kept.still);
}

TEST(LightAllocation, KeptMemoryServesEveryFrameAfterTheLargest)
{
    const std::vector<std::vector<IldaPoint>> frames = framesLargeThenSmall();
    Kept kept;
    for (const std::vector<IldaPoint>& points : frames) {
        workOut(points, kept);
    }
    for (const std::vector<IldaPoint>& points : frames) {
        const std::size_t before = allocationsMade();
        workOut(points, kept);
        const std::size_t taken = allocationsMade() - before;
        EXPECT_EQ(taken, 0U) << points.size() << " points";
    }
}

// The count itself: a frame's light on its own takes its lists anew.
TEST(LightAllocation, TheLightOfAFrameOnItsOwnTakesMemory)
{
    const std::vector<IldaPoint> points = framesLargeThenSmall().front();
    const std::size_t before = allocationsMade();
    const FrameLight light = lightOf(points);
    const FrameStillBeam still = stillBeamOf(points, 1);
    EXPECT_GE(allocationsMade() - before, 3U) << "kinds, moves and dwells, held runs";
    EXPECT_FALSE(light.dwells.empty());
    EXPECT_FALSE(still.held.empty());
}

} // namespace
