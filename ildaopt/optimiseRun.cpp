#include "optimiseRun.hpp"

#include "ilda/standardForm.hpp"
#include "light/frameLight.hpp"
#include "light/scannerFindings.hpp"
#include "light/scannerModel.hpp"
#include "platform/commandLine.hpp"
#include "platform/fileWriting.hpp"
#include "platform/terminalText.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <tuple>

namespace {

constexpr const char* usage =
    "usage: ildaopt [--scan-rate R] [--scanner K] [--tolerance T] [--keep-order] IN OUT\n";

constexpr const char* about =
    "Rewrites every frame of the ILDA file IN as OUT so that a scanner draws it as it\n"
    "looks, with as few points as the scanner model shows are needed.\n"
    "  --scan-rate R  the points a second the projector scans, 1000 to 200000 (30000)\n"
    "  --scanner K    the scanner's rating in points a second, 1000 to 200000 (30000)\n"
    "  --tolerance T  how far, in units, the drawing may be from the frame (64)\n"
    "  --keep-order   keeps the lit paths in their order and direction\n"
    "  --help, -h     this help\n"
    "  --version      the version\n"
    "  --             ends the options, for a name that begins with '-'\n"
    "IN or OUT \"-\": standard input or output. See ildaopt(1).\n";

struct Request {
    OptimiserSettings settings;
    std::string in;
    std::string out;
    bool help = false;
    bool version = false;
};

std::optional<Request> parseArgs(const std::vector<std::string>& args, std::string& problem)
{
    Request request;
    OptimiserSettings& settings = request.settings;
    const auto readOption = [&](const std::vector<std::string>& words, std::size_t& i,
                                std::string& why) {
        const std::string& arg = words[i];
        const auto number = [&](const char* name, std::uint64_t least, std::uint64_t most,
                                std::uint32_t& value) {
            const auto read = numberOption(words, i, name, least, most, why);
            if (read) {
                value = static_cast<std::uint32_t>(*read);
            }
            return read.has_value();
        };
        if (isOption(arg, "--scan-rate")) {
            return number("--scan-rate", slowestScanRate, fastestScanRate, settings.scanRate);
        }
        if (isOption(arg, "--scanner")) {
            return number("--scanner", slowestScanner, fastestScanner, settings.scanner);
        }
        if (isOption(arg, "--tolerance")) {
            return number("--tolerance", 1, largestScannerTolerance, settings.tolerance);
        }
        if (arg == "--keep-order") {
            settings.keepOrder = true;
            return true;
        }
        return false;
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
    const auto files = inAndOut(*line, problem);
    if (!files) {
        return std::nullopt;
    }
    std::tie(request.in, request.out) = *files;
    return request;
}

void tell(std::FILE* err, const std::string& fileName, const char* level, const std::string& text)
{
    tellAbout(err, "ildaopt", fileName, level, text);
}

std::string systemError(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

std::string number(double value, const char* format)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string units(double value)
{
    return number(value, "%.0f") + " units";
}

std::string scanText(const FrameMeasures& measures)
{
    return std::to_string(measures.points) + (measures.points == 1 ? " point (" : " points (") +
           number(measures.scanSeconds * 1000, "%.1f") + " ms a scan)";
}

bool sameReport(const FrameReport& a, const FrameReport& b)
{
    return describeFrames(a, 1, 1) == describeFrames(b, 1, 1);
}

void tellReports(std::FILE* err, const Request& request, const std::vector<FrameReport>& reports)
{
    const bool agree = reports.size() > 1 &&
                       std::all_of(reports.begin(), reports.end(),
                                   [&](const FrameReport& r) { return sameReport(r, reports[0]); });
    for (std::size_t i = 0; i < reports.size(); ++i) {
        if (reports[i].capped) {
            tell(err, request.in, "warning",
                 "frame " + std::to_string(i + 1) +
                     " needs more than 65535 points to be drawn within " +
                     std::to_string(request.settings.tolerance) +
                     " units: written with as many as a frame holds, as close to it as they allow");
        }
        if (reports[i].unmet) {
            tell(err, request.in, "warning",
                 "frame " + std::to_string(i + 1) +
                     ": the search for the fewest points ended before every place was drawn "
                     "within " +
                     std::to_string(request.settings.tolerance) +
                     " units; look at it with ilda2svg --scanner");
        }
        if (!agree) {
            tell(err, request.in, "note", describeFrames(reports[i], i + 1, 1));
        }
    }
    if (agree) {
        tell(err, request.in, "note", describeFrames(reports[0], 0, reports.size()));
    }
}

int optimise(const Request& request, std::FILE* in, std::FILE* out, std::FILE* err)
{
    const bool fromInput = request.in == "-";
    std::FILE* inFile = fromInput ? in : std::fopen(request.in.c_str(), "rb");
    if (inFile == nullptr) {
        tell(err, request.in, "error", systemError("can't open"));
        return exitNotOptimised;
    }
    const auto closeIn = [&] {
        if (!fromInput) {
            std::fclose(inFile);
        }
    };
    // The totals are set in place at the end, so the frames are written where
    // they can be read back: a new file beside OUT, or a temporary one copied
    // out once whole.
    OutputProblem problem;
    std::optional<OutputFile> output = startOutput(request.out, inFile, out, problem);
    if (!output) {
        closeIn();
        tellOutputProblem(err, "ildaopt", request.in, request.out, problem);
        return exitNotOptimised;
    }
    std::vector<FrameReport> reports;
    FixOptions options;
    options.reshape = [&](const IldaFrame& frame) {
        FrameReport report;
        report.before = measuresOf(frame.points, request.settings);
        OptimisedFrame optimised = optimiseFrame(frame.points, request.settings);
        report.after = measuresOf(optimised.points, request.settings);
        report.capped = optimised.held;
        report.unmet = optimised.unmet && !optimised.held;
        reports.push_back(report);
        return std::move(optimised.points);
    };
    IldaInput input = ildaFromFile(inFile);
    const FixOutcome outcome = rewriteStandard(input, output->stream(), options);
    closeIn();
    if (const std::optional<IldaFinding> error = frameError(outcome.reading, 1)) {
        tell(err, request.in, "error", describe(*error) + "; nothing is written");
        return exitNotOptimised;
    }
    if (!outcome.written) {
        tell(err, request.out, "error", systemError("can't write"));
        return exitNotOptimised;
    }
    if (!finishOutput(*output, problem)) {
        tellOutputProblem(err, "ildaopt", request.in, request.out, problem);
        return exitNotOptimised;
    }
    for (const FixChange& change : outcome.changes) {
        tell(err, request.in, isWarning(change) ? "warning" : "note", describe(change));
    }
    tellReports(err, request, reports);
    return exitOptimised;
}

} // namespace

std::string describeFrames(const FrameReport& report, std::size_t frame, std::size_t frames)
{
    const FrameMeasures& b = report.before;
    const FrameMeasures& a = report.after;
    const std::string which = frames > 1 ? "each of the " + std::to_string(frames) + " frames"
                                         : "frame " + std::to_string(frame);
    return which + ": " + scanText(b) + ", now " + scanText(a) + "; corners cut by up to " +
           units(b.cornerCut) + ", now " + units(a.cornerCut) +
           "; light along blanked jumps up to " + units(b.streak) + ", now " + units(a.streak) +
           "; blanked travel " + units(b.blankedTravel) + ", now " + units(a.blankedTravel);
}

int runOptimise(const std::vector<std::string>& args, std::FILE* in, std::FILE* out, std::FILE* err)
{
    std::string problem;
    const std::optional<Request> request = parseArgs(args, problem);
    if (!request) {
        return refuseCommandLine(err, "ildaopt", problem, usage, exitOptimiseUsage);
    }
    if (request->help) {
        return showHelp(out, usage, about, exitOptimised, exitNotOptimised);
    }
    if (request->version) {
        return showVersion(out, "ildaopt", exitOptimised, exitNotOptimised);
    }
    // What was written so far is dropped as the run unwinds.
    try {
        return optimise(*request, in, out, err);
    } catch (const std::bad_alloc&) {
        tell(err, request->in, "error", "out of memory; nothing is written");
        return exitNotOptimised;
    }
}
