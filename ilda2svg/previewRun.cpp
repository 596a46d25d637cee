#include "previewRun.hpp"

#include "ilda/ildaReading.hpp"
#include "light/frameLight.hpp"
#include "light/scannerFindings.hpp"
#include "light/scannerModel.hpp"
#include "platform/commandLine.hpp"
#include "platform/terminalText.hpp"
#include "svgDrawing.hpp"

#include <cerrno>
#include <cstring>
#include <optional>

namespace {

constexpr const char* usage =
    "usage: ilda2svg [--frame N] [--points] [--scan-rate N] [--scanner K [--tolerance T]] FILE\n";

struct Request {
    std::size_t frame = 1;
    std::uint32_t scanRate = defaultScanRate;
    bool markPoints = false;
    std::optional<std::uint32_t> scanner; // the scanner model's K, when asked for
    std::optional<std::uint32_t> tolerance;
    std::string fileName;
    bool help = false;
};

// The request, or the reason the words make none.
std::optional<Request> parseArgs(const std::vector<std::string>& args, std::string& problem)
{
    Request request;
    const auto readOption = [&](const std::vector<std::string>& words, std::size_t& i,
                                std::string& why) {
        const std::string& arg = words[i];
        if (arg == "--points") {
            request.markPoints = true;
        } else if (isOption(arg, "--frame")) {
            const auto number = numberOption(words, i, "--frame", 1, 999999999, why);
            request.frame = static_cast<std::size_t>(number.value_or(1));
            return number.has_value();
        } else if (isOption(arg, "--scan-rate")) {
            const auto rate =
                numberOption(words, i, "--scan-rate", slowestScanRate, fastestScanRate, why);
            request.scanRate = static_cast<std::uint32_t>(rate.value_or(defaultScanRate));
            return rate.has_value();
        } else if (isOption(arg, "--scanner")) {
            const auto rate =
                numberOption(words, i, "--scanner", slowestScanner, fastestScanner, why);
            request.scanner =
                rate ? std::optional(static_cast<std::uint32_t>(*rate)) : std::nullopt;
            return rate.has_value();
        } else if (isOption(arg, "--tolerance")) {
            const auto units =
                numberOption(words, i, "--tolerance", 1, largestScannerTolerance, why);
            request.tolerance =
                units ? std::optional(static_cast<std::uint32_t>(*units)) : std::nullopt;
            return units.has_value();
        } else {
            return false;
        }
        return true;
    };
    const std::optional<CommandLine> line = readCommandLine(args, readOption, problem);
    if (!line) {
        return std::nullopt;
    }
    request.help = line->help;
    if (request.help) {
        return request;
    }
    if (request.tolerance && !request.scanner) {
        problem = "--tolerance is for the scanner model: give --scanner K too";
        return std::nullopt;
    }
    const std::optional<std::string> file = oneFile(*line, problem);
    if (!file) {
        return std::nullopt;
    }
    request.fileName = *file;
    return request;
}

// Keeps the one frame asked for, and nothing of the others.
struct KeepFrame final : IldaSink {
    std::size_t wanted = 1;
    IldaFrame kept;
    void frame(const IldaFrame& frame) override
    {
        if (frame.index == wanted) {
            kept = frame;
        }
    }
};

void tell(std::FILE* err, const std::string& fileName, const char* level, const std::string& text)
{
    tellAbout(err, "ilda2svg", fileName, level, text);
}

void tell(std::FILE* err, const std::string& fileName, const IldaFinding& finding)
{
    tell(err, fileName, isNote(finding) ? "note" : "warning", describe(finding));
}

IldaFinding scanFinding(const IldaFrame& frame, std::uint32_t scanRate)
{
    const ScanTime time = scanTimeOf(frame.points.size(), scanRate);
    IldaFinding finding;
    finding.kind = time.flickers ? IldaFindingKind::flickers : IldaFindingKind::scanTime;
    finding.frame = frame.index;
    finding.value = frame.points.size();
    finding.value2 = scanRate;
    finding.value3 = time.mostPoints;
    return finding;
}

bool written(std::FILE* out)
{
    return std::fflush(out) == 0 && std::ferror(out) == 0;
}

} // namespace

int runPreview(const std::vector<std::string>& args, std::FILE* in, std::FILE* out, std::FILE* err)
{
    std::string problem;
    const std::optional<Request> request = parseArgs(args, problem);
    if (!request) {
        return refuseCommandLine(err, "ilda2svg", problem, usage, exitUsage);
    }
    if (request->help) {
        return showUsage(out, usage, exitDrawn, exitUnreadable);
    }
    const std::string& fileName = request->fileName;
    const bool standardInput = fileName == "-";
    std::FILE* file = standardInput ? in : std::fopen(fileName.c_str(), "rb");
    if (file == nullptr) {
        tell(err, fileName, "error", std::string("can't open: ") + std::strerror(errno));
        return exitUnreadable;
    }
    KeepFrame keep;
    keep.wanted = request->frame;
    IldaInput input = ildaFromFile(file);
    const IldaReading reading = readIlda(input, keep);
    if (!standardInput) {
        std::fclose(file);
    }
    const std::optional<IldaFinding> error = frameError(reading, request->frame);
    if (!reading.error) {
        for (const IldaFinding& finding : reading.findings) {
            // Damage that keeps the frame from being read is the error itself.
            if (!(error && error->kind == IldaFindingKind::damage &&
                  finding.kind == IldaFindingKind::damage)) {
                tell(err, fileName, finding);
            }
        }
    }
    if (error) {
        tell(err, fileName, "error", describe(*error));
        return exitUnreadable;
    }
    tell(err, fileName, scanFinding(keep.kept, request->scanRate));
    DrawOptions options;
    options.markPoints = request->markPoints;
    std::optional<ScannerPath> scanner;
    if (request->scanner) {
        const ScannerSettings settings{request->scanRate, *request->scanner,
                                       request->tolerance.value_or(defaultScannerTolerance)};
        scanner = scannerPathOf(keep.kept.points, settings.scanRate, settings.scanner);
        for (const ScannerFinding& finding :
             scannerFindingsOf(keep.kept.points, *scanner, keep.kept.index, settings)) {
            tell(err, fileName, "warning", describe(finding));
        }
        options.scanner = &*scanner;
    }
    const std::string svg = drawSvg(keep.kept, reading.frameCount, options);
    std::fwrite(svg.data(), 1, svg.size(), out);
    if (!written(out)) {
        tell(err, fileName, "error",
             std::string("can't write the picture: ") + std::strerror(errno));
        return exitUnreadable;
    }
    return exitDrawn;
}
