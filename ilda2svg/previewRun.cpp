#include "previewRun.hpp"

#include "ilda/ildaReading.hpp"
#include "light/frameLight.hpp"
#include "platform/commandLine.hpp"
#include "platform/terminalText.hpp"
#include "svgDrawing.hpp"

#include <cerrno>
#include <cstring>
#include <optional>

namespace {

constexpr const char* usage = "usage: ilda2svg [--frame N] [--points] [--scan-rate N] FILE\n";

struct Request {
    std::size_t frame = 1;
    std::uint32_t scanRate = defaultScanRate;
    bool markPoints = false;
    std::string fileName;
    bool help = false;
};

// The request, or the reason the words make none.
std::optional<Request> parseArgs(const std::vector<std::string>& args, std::string& problem)
{
    Request request;
    std::vector<std::string> files;
    bool options = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "--help" || arg == "-h")) {
            request.help = true;
        } else if (options && arg == "--points") {
            request.markPoints = true;
        } else if (options && isOption(arg, "--frame")) {
            const std::optional<std::string> value = optionValue(args, i, "--frame", problem);
            const std::optional<std::uint64_t> number =
                value ? wholeNumber("--frame", *value, 1, 999999999, problem) : std::nullopt;
            if (!number) {
                return std::nullopt;
            }
            request.frame = static_cast<std::size_t>(*number);
        } else if (options && isOption(arg, "--scan-rate")) {
            const std::optional<std::string> value = optionValue(args, i, "--scan-rate", problem);
            const std::optional<std::uint64_t> rate =
                value
                    ? wholeNumber("--scan-rate", *value, slowestScanRate, fastestScanRate, problem)
                    : std::nullopt;
            if (!rate) {
                return std::nullopt;
            }
            request.scanRate = static_cast<std::uint32_t>(*rate);
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            problem = "unknown option '" + escapedForTerminal(arg) + "'";
            return std::nullopt;
        } else {
            files.push_back(arg);
        }
    }
    if (request.help) {
        return request;
    }
    if (files.size() != 1) {
        problem = files.empty() ? "no FILE given" : "one FILE at a time";
        return std::nullopt;
    }
    request.fileName = files.front();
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
    std::fprintf(err, "ilda2svg: %s: %s: %s\n", escapedForTerminal(fileName).c_str(), level,
                 text.c_str());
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
        std::fprintf(err, "ilda2svg: %s\n%s", problem.c_str(), usage);
        return exitUsage;
    }
    if (request->help) {
        std::fputs(usage, out);
        return written(out) ? exitDrawn : exitUnreadable;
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
    const std::string svg = drawSvg(keep.kept, reading.frameCount, options);
    std::fwrite(svg.data(), 1, svg.size(), out);
    if (!written(out)) {
        tell(err, fileName, "error",
             std::string("can't write the picture: ") + std::strerror(errno));
        return exitUnreadable;
    }
    return exitDrawn;
}
