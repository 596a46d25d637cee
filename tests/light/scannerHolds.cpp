// For the page's tests: each hold of a file's first frame as the program's
// scanner model has it, to hold the page's own model to. Prints a JSON
// array of [start x, start y, length, shade], the shade -1 for a hold
// whose light is not compared (blanked, black or a spot).
//   scanner_holds FILE SCAN_RATE SCANNER_RATE
#include "ilda/ildaReading.hpp"
#include "light/frameLight.hpp"
#include "light/scannerModel.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

struct FirstFrame final : IldaSink {
    std::optional<IldaFrame> first;
    void frame(const IldaFrame& frame) override
    {
        if (!first) {
            first = frame;
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("usage: scanner_holds FILE SCAN_RATE SCANNER_RATE\n", stderr);
        return 2;
    }
    std::FILE* file = std::fopen(argv[1], "rb");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    IldaInput input = ildaFromFile(file);
    FirstFrame sink;
    const IldaReading reading = readIlda(input, sink);
    std::fclose(file);
    if (reading.error || !sink.first) {
        std::fputs("scanner_holds: no frame\n", stderr);
        return 1;
    }
    const std::vector<IldaPoint>& points = sink.first->points;
    const auto rate = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const ScannerPath path = scannerPathOf(points, rate, std::strtod(argv[3], nullptr));
    const double median = medianBrightness(path, points);
    std::printf("[");
    for (std::size_t i = 0; i < points.size(); ++i) {
        const bool compared = givesLight(points[i]) && path.holdLengths[i] >= shortestComparedHold;
        const int shade = compared ? scannerShade(holdBrightness(path, i), median) : -1;
        std::printf("%s[%.17g,%.17g,%.17g,%d]", i == 0 ? "" : ",", path.holdStarts[i].x,
                    path.holdStarts[i].y, path.holdLengths[i], shade);
    }
    std::printf("]\n");
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
