// Feeds arbitrary bytes to ildaopt's rewriting: for any input it accepts,
// its output is accepted again, with the same frames, none of more than
// 65,535 points, and the scanner model finds no corner cut and no light
// along a jump in any frame the rules could be met in (the optimiser says
// of a frame whose search ended short).
#include "ilda/standardForm.hpp"
#include "light/frameOptimiser.hpp"
#include "light/scannerFindings.hpp"
#include "platform/fileOpening.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

void require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

struct Frames final : IldaSink {
    std::vector<std::vector<IldaPoint>> frames;
    void frame(const IldaFrame& frame) override { frames.push_back(frame.points); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    // The first byte picks the scanner, the tolerance, the order and the jobs;
    // the rest is the file.
    OptimiserSettings settings;
    const std::uint32_t scanners[] = {20000, 30000, 60000};
    const std::uint32_t tolerances[] = {64, 256};
    settings.scanner = scanners[data[0] % 3];
    settings.tolerance = tolerances[(data[0] / 3) % 2];
    settings.keepOrder = (data[0] / 6) % 2 == 1;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    // Frames are optimised on one to three threads, and said in their order.
    std::vector<bool> capped;
    FixOptions options;
    options.jobs = 1 + (data[0] / 12) % 3;
    options.reshape = [&](const IldaFrame& frame) {
        OptimisedFrame optimised = optimiseFrame(frame.points, settings);
        const bool missed = optimised.held || optimised.unmet;
        return ReshapedFrame{std::move(optimised.points),
                             [&capped, missed] { capped.push_back(missed); }};
    };
    std::FILE* out = openTemporaryFile();
    require(out != nullptr, "a temporary file");
    IldaInput input = ildaFromBytes(bytes);
    const FixOutcome outcome = rewriteStandard(input, out, options);
    std::string written;
    std::rewind(out);
    char chunk[4096];
    for (std::size_t got = 0; (got = std::fread(chunk, 1, sizeof chunk, out)) > 0;) {
        written.append(chunk, got);
    }
    std::fclose(out);
    if (outcome.reading.error || outcome.framesWritten == 0) {
        return 0;
    }
    require(outcome.written, "the output written");

    Frames again;
    IldaInput back = ildaFromBytes(written);
    const IldaReading reading = readIlda(back, again);
    require(!reading.error && !reading.end, "the output read back whole");
    require(again.frames.size() == outcome.framesWritten, "every frame written");
    const ScannerSettings model{settings.scanRate, settings.scanner, settings.tolerance};
    for (std::size_t f = 0; f < again.frames.size(); ++f) {
        const std::vector<IldaPoint>& points = again.frames[f];
        require(points.size() <= mostFramePoints, "no frame beyond 65,535 points");
        if (capped[f] || points.empty()) {
            continue;
        }
        for (const ScannerFinding& finding : scannerFindingsOf(points, f + 1, model)) {
            require(finding.kind == ScannerFindingKind::faintHolds, "no corner cut, no streak");
        }
    }
    return 0;
}
