#include "previewRun.hpp"

#include "ilda/ildaReading.hpp"
#include "light/frameLight.hpp"
#include "light/frameView.hpp"
#include "light/scannerFindings.hpp"
#include "light/scannerInset.hpp"
#include "light/scannerModel.hpp"
#include "light/stillBeam.hpp"
#include "platform/commandLine.hpp"
#include "platform/fileWriting.hpp"
#include "platform/terminalText.hpp"
#include "svgDrawing.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace {

constexpr const char* usage = "usage: ilda2svg [--frame N] [--points] [--scan-rate N] [--view V] "
                              "[--scanner K [--tolerance T] [--no-inset]] [-o OUT] "
                              "FILE\n";

constexpr const char* about =
    "Draws a frame of an ILDA file as the projector's light, an SVG picture on standard\n"
    "output or in OUT, and says on standard error what in the file may trouble a reader.\n"
    "  --frame N      the frame to draw, from 1 (1)\n"
    "  --points       a grey dot on every point\n"
    "  --scan-rate N  the points a second the projector scans, 1000 to 200000 (30000)\n"
    "  --view V       seen from V: front, side, top or YAW,PITCH in degrees\n"
    "  --scanner K    as a scanner rated K points a second draws it, 1000 to 200000\n"
    "  --tolerance T  with --scanner: the units a corner or a streak may be off (64)\n"
    "  --no-inset     with --scanner: no inset of the worst place, magnified\n"
    "  -o OUT         the picture's file (\"-\": standard output), written into place\n"
    "  --help, -h     this help\n"
    "  --version      the version\n"
    "  --             ends the options, for a name that begins with '-'\n"
    "FILE \"-\" reads standard input. See ilda2svg(1).\n";

struct Request {
    std::size_t frame = 1;
    std::uint32_t scanRate = defaultScanRate;
    bool markPoints = false;
    FrameView view;
    bool viewGiven = false;
    std::optional<std::uint32_t> scanner; // the scanner model's K, when asked for
    std::optional<std::uint32_t> tolerance;
    bool inset = true; // the worst place magnified, with the scanner
    std::string fileName;
    std::string out = "-";
    bool help = false;
    bool version = false;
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
        } else if (arg == "--no-inset") {
            request.inset = false;
        } else if (isOption(arg, "--frame")) {
            const auto number = numberOption(words, i, "--frame", 1, 999999999, why);
            request.frame = static_cast<std::size_t>(number.value_or(1));
            return number.has_value();
        } else if (isOption(arg, "--scan-rate")) {
            const auto rate =
                numberOption(words, i, "--scan-rate", slowestScanRate, fastestScanRate, why);
            request.scanRate = static_cast<std::uint32_t>(rate.value_or(defaultScanRate));
            return rate.has_value();
        } else if (isOption(arg, "--view")) {
            const std::optional<FrameView> view = viewOption(words, i, why);
            request.view = view.value_or(FrameView{});
            request.viewGiven = true;
            return view.has_value();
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
        } else if (arg == "-o") {
            if (++i == words.size()) {
                why = "-o needs a file name";
                return false;
            }
            request.out = words[i];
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
    request.version = line->version;
    if (request.help || request.version) {
        return request;
    }
    if (request.tolerance && !request.scanner) {
        problem = "--tolerance is for the scanner model: give --scanner K too";
        return std::nullopt;
    }
    if (!request.inset && !request.scanner) {
        problem = "--no-inset is for the scanner model: give --scanner K too";
        return std::nullopt;
    }
    // The mirrors move in X and Y alone: a scanner draws the frame as it is
    // seen from the front, and a view given with it, the front's too, is a
    // mistake of the command.
    if (request.scanner && request.viewGiven) {
        problem = "--scanner draws the frame as the projector does, from the front: give no "
                  "--view with it";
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
    finding.scan = {frame.points.size(), scanRate, time.mostPoints};
    return finding;
}

// Says where the frame holds the beam still, and gives the spots to mark:
// where the view shows the first point of each run.
std::vector<Spot> tellStillBeam(std::FILE* err, const std::string& fileName, const IldaFrame& frame,
                                std::uint32_t scanRate, const FrameView& view)
{
    const FrameStillBeam beam = stillBeamOf(frame.points, heldStillPoints(scanRate));
    StillBeamTally tally;
    tally.scanRate = scanRate;
    tallyStillBeam(tally, frame.index, beam);
    for (const StillBeamFinding& finding : describeStillBeam(tally)) {
        tell(err, fileName, finding.note ? "note" : "warning", finding.text);
    }
    const std::vector<Spot> seen = spotsOf(frame.points, view);
    std::vector<Spot> spots(beam.held.size());
    std::transform(beam.held.begin(), beam.held.end(), spots.begin(),
                   [&](const StillRun<std::size_t>& run) { return seen[run.first - 1]; });
    if (beam.oneSpot &&
        std::find(spots.begin(), spots.end(), seen[beam.oneSpot->first - 1]) == spots.end()) {
        spots.push_back(seen[beam.oneSpot->first - 1]);
    }
    return spots;
}

bool written(std::FILE* out)
{
    return std::fflush(out) == 0 && std::ferror(out) == 0;
}

// The picture on standard output, or into OUT by its name, IN (still open as
// inFile) read whole by then: exitDrawn, or exitUnreadable when it can't be
// written.
int writePicture(const Request& request, const std::string& svg, std::FILE* inFile, std::FILE* out,
                 std::FILE* err)
{
    if (request.out == "-") {
        std::fwrite(svg.data(), 1, svg.size(), out);
        if (!written(out)) {
            tell(err, request.fileName, "error",
                 std::string("can't write the picture: ") + std::strerror(errno));
            return exitUnreadable;
        }
        return exitDrawn;
    }
    OutputProblem problem;
    std::optional<OutputFile> output = startOutput(request.out, inFile, out, problem);
    if (output) {
        std::fwrite(svg.data(), 1, svg.size(), output->stream());
        if (!written(output->stream())) {
            problem = writeProblem(*output, errno);
        } else if (finishOutput(*output, problem)) {
            return exitDrawn;
        }
    }
    tellOutputProblem(err, "ilda2svg", request.fileName, request.out, problem);
    return exitUnreadable;
}

// Draws the frame asked for from the open file, and writes it.
int drawFrame(const Request& request, std::FILE* file, std::FILE* out, std::FILE* err)
{
    const std::string& fileName = request.fileName;
    KeepFrame keep;
    keep.wanted = request.frame;
    IldaInput input = ildaFromFile(file);
    const IldaReading reading = readIlda(input, keep);
    const std::optional<IldaFinding> error = frameError(reading, request.frame);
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
    tell(err, fileName, scanFinding(keep.kept, request.scanRate));
    for (const ViewFinding& finding :
         viewFindings(keep.kept, spotsOf(keep.kept.points, request.view), request.view)) {
        tell(err, fileName, "note", describe(finding));
    }
    DrawOptions options;
    options.markPoints = request.markPoints;
    options.view = request.view;
    options.stillSpots = tellStillBeam(err, fileName, keep.kept, request.scanRate, request.view);
    std::optional<ScannerPath> scanner;
    if (request.scanner) {
        const ScannerSettings settings{request.scanRate, *request.scanner,
                                       request.tolerance.value_or(defaultScannerTolerance)};
        scanner = scannerPathOf(keep.kept.points, settings.scanRate, settings.scanner);
        const std::vector<ScannerFinding> findings =
            scannerFindingsOf(keep.kept.points, *scanner, keep.kept.index, settings);
        for (const ScannerFinding& finding : findings) {
            tell(err, fileName, "warning", describe(finding));
        }
        options.scanner = &*scanner;
        if (request.inset) {
            options.inset = scannerInsetOf(keep.kept.points, findings);
            if (options.inset) {
                options.insetFinding = describe(findings[options.inset->number - 1]);
            }
        }
    }
    return writePicture(request, drawSvg(keep.kept, reading.frameCount, options), file, out, err);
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
        return showHelp(out, usage, about, exitDrawn, exitUnreadable);
    }
    if (request->version) {
        return showVersion(out, "ilda2svg", exitDrawn, exitUnreadable);
    }
    if (outputIsTerminal(request->out, out)) {
        tellTerminalRefused(err, "ilda2svg", request->out, "an SVG picture");
        return exitUnreadable;
    }
    const std::string& fileName = request->fileName;
    const bool standardInput = fileName == "-";
    std::FILE* file = standardInput ? in : std::fopen(fileName.c_str(), "rb");
    if (file == nullptr) {
        tell(err, fileName, "error", std::string("can't open: ") + std::strerror(errno));
        return exitUnreadable;
    }
    const int status = drawFrame(*request, file, out, err);
    if (!standardInput) {
        std::fclose(file);
    }
    return status;
}
