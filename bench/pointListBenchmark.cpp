// The reader and the frame writer alone, on the largest frame: 65,535 points.
#include "ilda/frameWriter.hpp"
#include "pointlist/pointListReader.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace {

// The highest number a std::uint16_t holds, which is the type readCount fills.
constexpr int largestCount = 65535;

// A list of random coordinates, one triple a line, as tools write them.
std::string randomPointList()
{
    // The fixed seed gives the same list on each run, so timings of different builds compare like
    // with like.
    std::mt19937 random(1);
    std::uniform_int_distribution<int> coordinate(-32768, 32767);
    std::string list = std::to_string(largestCount) + "\n";
    for (int i = 0; i < largestCount; ++i) {
        list += std::to_string(coordinate(random)) + " " + std::to_string(coordinate(random)) +
                " " + std::to_string(coordinate(random)) + "\n";
    }
    return list;
}

void readPointList(benchmark::State& state)
{
    const std::string list = randomPointList();
    // The list is made before the loop, so a pass times only the wrapping of its bytes and the
    // parsing, from the first byte each time.
    for (auto _ : state) {
        PointListText text = pointListFromBytes(list);
        std::uint16_t numOfPoints = 0;
        readCount(text, numOfPoints);
        std::int16_t x = 0;
        std::int16_t y = 0;
        std::int16_t z = 0;
        // i is wider than numOfPoints on purpose: a 16-bit i would wrap from 65,535 to 0 and the
        // loop would not end.
        for (std::uint32_t i = 1; i <= numOfPoints; ++i) {
            readTriple(text, x, y, z);
            // Without these the compiler could drop parsing whose results go unused.
            benchmark::DoNotOptimize(x);
            benchmark::DoNotOptimize(y);
            benchmark::DoNotOptimize(z);
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(list.size()));
    state.SetItemsProcessed(state.iterations() * largestCount);
}
BENCHMARK(readPointList)->Unit(benchmark::kMillisecond);

void writeFrame(benchmark::State& state)
{
    std::FILE* outFile = std::fopen("/dev/null", "wb");
    if (outFile == nullptr) {
        state.SkipWithError("can't open /dev/null");
        return;
    }
    for (auto _ : state) {
        writeHeaderStart(outFile);
        writeHeaderRest(outFile, largestCount);
        for (int i = 0; i < largestCount; ++i) {
            // v runs from -32768 to 32766. At i = 0, -v is 32768, which the cast wraps back to
            // -32768.
            const auto v = static_cast<std::int16_t>(i - 32768);
            writePointRecord(outFile, v, static_cast<std::int16_t>(-v),
                             static_cast<std::int16_t>(i));
        }
        // Flushed inside the pass, so that bytes still buffered are not charged to the next one.
        std::fflush(outFile);
    }
    std::fclose(outFile);
    state.SetBytesProcessed(state.iterations() *
                            (32 + 8 * static_cast<std::int64_t>(largestCount)));
    state.SetItemsProcessed(state.iterations() * largestCount);
}
BENCHMARK(writeFrame)->Unit(benchmark::kMillisecond);

} // namespace
