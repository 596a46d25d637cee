// Times the optimiser frame by frame on one core: each frame of an ILDA file
// optimised as ildaopt optimises it (its measures before and after worked out
// too), the time of each taken alone, so that the median frame is seen apart
// from the few slow ones that a whole run's mean hides.
//
//   ildaopt_frame_times FILE [TOLERANCE]
// (R = K = 30,000; TOLERANCE as ildaopt's, 64 by default).
#include "ilda/ildaReading.hpp"
#include "light/frameOptimiser.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Frames final : IldaSink {
    std::vector<std::vector<IldaPoint>> points;
    void frame(const IldaFrame& frame) override { points.push_back(frame.points); }
};

struct Timed {
    double ms = 0;
    std::size_t frame = 0; // from 1
};

// The value a share of the way up the sorted times, as the benchmarks' upper
// median takes it.
double at(const std::vector<Timed>& sorted, double share)
{
    const auto index = static_cast<std::size_t>(share * static_cast<double>(sorted.size()));
    return sorted[std::min(index, sorted.size() - 1)].ms;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2 || argc > 3) {
        std::fputs("usage: ildaopt_frame_times FILE [TOLERANCE]\n", stderr);
        return 2;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    if (in == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    Frames frames;
    IldaInput input = ildaFromFile(in);
    const IldaReading reading = readIlda(input, frames);
    std::fclose(in);
    if (reading.error || frames.points.empty()) {
        std::fprintf(stderr, "%s: no frame read\n", argv[1]);
        return 1;
    }
    OptimiserSettings settings;
    settings.measured = true;
    if (argc == 3) {
        settings.tolerance = static_cast<std::uint32_t>(std::stoul(argv[2]));
    }
    std::vector<Timed> times;
    std::size_t before = 0;
    std::size_t after = 0;
    for (const std::vector<IldaPoint>& points : frames.points) {
        const auto start = std::chrono::steady_clock::now();
        const OptimisedFrame optimised = optimiseFrame(points, settings);
        const FrameMeasures measured =
            optimised.after ? *optimised.after : measuresOf(optimised.points, settings);
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        times.push_back({took.count(), times.size() + 1});
        before += points.size();
        after += measured.points;
    }
    double total = 0;
    for (const Timed& t : times) {
        total += t.ms;
    }
    std::sort(times.begin(), times.end(),
              [](const Timed& a, const Timed& b) { return a.ms < b.ms; });
    std::printf("%zu frames, %zu points -> %zu, T = %u: a frame's median %.2f ms (quartiles %.2f "
                "to %.2f), slowest %.2f ms (frame %zu), %.0f ms in all on one core\n",
                times.size(), before, after, settings.tolerance, at(times, 0.5), at(times, 0.25),
                at(times, 0.75), times.back().ms, times.back().frame, total);
    return 0;
}
