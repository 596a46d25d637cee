// Feeds arbitrary bytes to the ILDA reader as a file, and draws every frame
// it gives: nothing may crash, the frames lie in the file, the findings stay
// one line each, and the picture stays a plain ASCII document whatever the
// file's names hold. Read from a stream, the file gives the same.
#include "ilda/ildaReading.hpp"
#include "scannerChecks.hpp"
#include "svgDrawing.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

struct Draw final : IldaSink {
    std::size_t size = 0;
    std::size_t frames = 0;
    std::vector<IldaPoint> firstPoints; // of each frame
    void frame(const IldaFrame& frame) override
    {
        require(frame.index == ++frames, "frames are counted from 1 in order");
        require(!frame.points.empty(), "a frame has points: 0 records is the closing header");
        require(frame.offset + 32 + frame.points.size() * 6 <= size, "the records lie in the file");
        firstPoints.push_back(frame.points.front());
        DrawOptions options;
        options.markPoints = frames % 2 == 0;
        const std::string svg = drawSvg(frame, frames, options);
        require(svg.rfind("<?xml", 0) == 0 && svg.size() > 7 &&
                    svg.compare(svg.size() - 7, 7, "</svg>\n") == 0,
                "one whole document");
        for (const char c : svg) {
            require(c == '\n' || (c >= ' ' && c <= '~'), "printable ASCII only");
        }
        // The scanner model, on frames small enough to keep the fuzzing quick.
        if (frame.points.size() <= 600) {
            const IldaPoint& p = frame.points.back();
            const ScannerSettings settings = scannerSettingsFrom(
                static_cast<std::uint64_t>(static_cast<std::uint16_t>(p.x)) << 40 |
                static_cast<std::uint64_t>(static_cast<std::uint16_t>(p.y)) << 20 |
                static_cast<std::uint64_t>(static_cast<std::uint16_t>(p.z)) | frame.points.size());
            checkScanner(frame.points, settings, true,
                         [](const char* what) { require(false, what); });
            const ScannerPath path =
                scannerPathOf(frame.points, settings.scanRate, settings.scanner);
            options.scanner = &path;
            const std::string scanner = drawSvg(frame, frames, options);
            require(scanner.rfind("<?xml", 0) == 0 &&
                        scanner.compare(scanner.size() - 7, 7, "</svg>\n") == 0,
                    "one whole scanner picture");
            for (const char c : scanner) {
                require(c == '\n' || (c >= ' ' && c <= '~'), "printable ASCII only");
            }
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Draw draw;
    draw.size = size;
    IldaInput input = ildaFromBytes(bytes);
    const IldaReading reading = readIlda(input, draw);
    require(reading.frameCount == draw.frames, "every frame is given");
    require(input.offset <= size, "no byte is read twice");
    for (const IldaFinding& finding : reading.findings) {
        const std::string text = describe(finding);
        require(!text.empty() && text.find('\n') == std::string::npos, "a finding is one line");
    }
    if (reading.error) {
        require(reading.frameCount == 0 || reading.error->kind == IldaFindingKind::readFailed,
                "only a file with no frame is no ILDA file");
    }
    if (const auto error = frameError(reading, reading.frameCount + 1)) {
        require(!describe(*error).empty(), "the frame behind the last has its reason");
    }
    // fmemopen refuses an empty buffer on some C libraries.
    if (size > 0) {
        std::FILE* file = fmemopen(const_cast<char*>(bytes.data()), size, "rb");
        require(file != nullptr, "fmemopen");
        Draw fromStream;
        fromStream.size = size;
        IldaInput streamInput = ildaFromFile(file);
        const IldaReading again = readIlda(streamInput, fromStream);
        std::fclose(file);
        require(again.frameCount == reading.frameCount &&
                    again.findings.size() == reading.findings.size() &&
                    fromStream.firstPoints == draw.firstPoints,
                "a stream reads as memory does");
    }
    return 0;
}
