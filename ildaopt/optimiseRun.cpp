/*
 * Rewrites a file's frames for a given scanner and sums up how their drawing changed. runOptimise
 * parses the command line and passes the request to optimise, which gives rewriteFile a reshape
 * callback. That callback makes a frame's new points and its FrameReport, and leaves a second
 * callback that adds the report to the ShowReport once the frame is written. The totals and worst
 * values are thus complete when rewriteFile has succeeded, and describeShow and showWarnings put
 * them into words then.
 */
#include "optimiseRun.hpp"

#include "ilda/fileRewriting.hpp"
#include "light/frameLight.hpp"
#include "light/scannerFindings.hpp"
#include "light/scannerModel.hpp"
#include "platform/commandLine.hpp"
#include "platform/terminalText.hpp"
#include "platform/workerThreads.hpp"

#include <algorithm>
#include <optional>
#include <tuple>

namespace {

constexpr const char* usage =
    "usage: ildaopt [--scan-rate R] [--scanner K] [--tolerance T] [--max-points N] "
    "[--keep-order] [--portable] [--jobs J] [--verbose] IN OUT\n"
    "       ildaopt [OPTION]... -o OUT IN\n";

constexpr const char* about =
    "Rewrites every frame of the ILDA file IN as OUT so that a scanner draws it as it\n"
    "looks, with as few points as the scanner model shows are needed.\n"
    "  --scan-rate R   the points a second the projector scans, 1000 to 200000 (30000)\n"
    "  --scanner K     the scanner's rating in points a second, 1000 to 200000 (30000)\n"
    "  --tolerance T   how far, in units, the drawing may be from the frame (64)\n"
    "  --max-points N  the most points a frame is given, 1 to 65535 (the most that\n"
    "                  scan at R without flicker, or the input frame's count where\n"
    "                  that is more)\n"
    "  --keep-order    keeps the lit paths in their order and direction\n"
    "  --portable      for readers of formats 0 and 1 without palettes: format 0, the\n"
    "                  default palette's colours\n"
    "  --jobs J        frames optimised at once, 1 to 256 (the machine's cores)\n"
    "  --verbose       a line for every frame too, as it is written\n"
    "  -o OUT          OUT given as an option; IN is then the one name\n"
    "  --help, -h      this help\n"
    "  --version       the version\n"
    "  --              ends the options, for a name that begins with '-'\n"
    "IN or OUT \"-\": standard input or output. See ildaopt(1).\n";

struct Request : HelpOrVersion {
    OptimiserSettings settings;
    // Stands unless --jobs replaces it.
    std::size_t jobs = defaultJobs();
    bool portable = false;
    bool verbose = false;
    std::string in;
    std::string out;
};

std::optional<Request> parseArgs(const std::vector<std::string>& args, std::string& problem)
{
    Request request;
    OptimiserSettings& settings = request.settings;
    std::optional<std::string> out;
    // The rules write straight into request and out, so an option that isn't given leaves its
    // default standing. Both must stay in place until readCommandLine has returned.
    const std::vector<OptionRule> rules = {
        numberRule("--scan-rate", slowestScanRate, fastestScanRate, settings.scanRate),
        numberRule("--scanner", slowestScanner, fastestScanner, settings.scanner),
        numberRule("--tolerance", 1, largestScannerTolerance, settings.tolerance),
        numberRule("--max-points", 1, mostFramePoints, settings.maxPoints),
        numberRule("--jobs", 1, mostJobs, request.jobs),
        flagRule("--keep-order", settings.keepOrder),
        flagRule("--verbose", request.verbose),
        flagRule("--portable", request.portable),
        fileRule("-o", out),
    };
    const std::optional<CommandLine> line = readCommandLine(args, rules, request, problem);
    if (!line) {
        return std::nullopt;
    }
    // Help and version are answered without file names, so this comes before inAndOut asks for
    // them.
    if (request.asked()) {
        return request;
    }
    const auto files = inAndOut(*line, out, problem);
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

// format must take exactly one double. The text is cut at 31 characters, which leaves ample room
// for ordinary values in the short formats used here.
std::string number(double value, const char* format)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Takes both forms whole, so that a verb can agree with its noun: "1 frame needs", "3 frames
// need".
std::string counted(std::size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string units(double value)
{
    return number(value, "%.0f") + " units";
}

// A value of 0 or less is shown as "none", not as a number.
std::string ratio(double fainter)
{
    return fainter > 0 ? number(fainter, "%.1f") : "none";
}

// The time is given in milliseconds whatever its length, unlike in showScan: 0.0333 seconds reads
// "33.3 ms a scan".
std::string scanText(const FrameMeasures& measures)
{
    return counted(measures.points, "point", "points") + " (" +
           number(measures.scanSeconds * 1000, "%.1f") + " ms a scan)";
}

// A second's worth and more in seconds, less in milliseconds.
std::string duration(double seconds)
{
    // 0.25 gives "250.0 ms", 1 gives "1.00 s" and 12.5 gives "12.50 s".
    return seconds < 1 ? number(seconds * 1000, "%.1f") + " ms" : number(seconds, "%.2f") + " s";
}

std::string showScan(std::size_t points, double seconds)
{
    return counted(points, "point", "points") + " (" + duration(seconds) + " of scans)";
}

// " (frame F)" where a frame has the worst value.
std::string inFrame(const Worst& worst)
{
    return worst.frame == 0 ? "" : " (frame " + std::to_string(worst.frame) + ")";
}

void keepWorst(Worst& worst, double value, std::size_t frame)
{
    // The comparison is strict, so among equal values the earliest frame is kept, and a value no
    // greater than the starting one leaves the frame number untouched.
    if (value > worst.value) {
        worst = {value, frame};
    }
}

// A name as a shell reads it back: in single quotes unless it is plain.
std::string shellWord(const std::string& name)
{
    // An empty name isn't plain: without quotes it would vanish from the command line. The cast
    // makes bytes above 127 compare as large values, so names with such bytes are quoted too.
    const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
               std::string_view("._/-+,:=@%").find(c) != std::string_view::npos;
    });
    if (plain) {
        return name;
    }
    std::string quoted = "'";
    for (const char c : name) {
        // A single quote can't stand inside single quotes, so the quoted part is closed, an
        // escaped quote is added and a new part is opened: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// The frame's report, made on a worker: the optimiser and the measures are
// pure, so frames are optimised at once on as many threads.
FrameReport optimised(const IldaFrame& frame, const OptimiserSettings& settings,
                      std::vector<IldaPoint>& points)
{
    FrameReport report;
    // A copy of the settings asks the optimiser for its own measures of the frame before and
    // after; measuresOf fills in whichever it didn't give.
    OptimiserSettings measuring = settings;
    measuring.measured = true;
    OptimisedFrame result = optimiseFrame(frame.points, measuring);
    report.before = result.before ? *result.before : measuresOf(frame.points, settings);
    report.after = result.after ? *result.after : measuresOf(result.points, settings);
    report.held = result.held;
    report.reachedTolerance = result.reachedTolerance;
    report.unmet = result.unmet;
    // Moved out last, because measuresOf above may still need result.points.
    points = std::move(result.points);
    return report;
}

// The show's report is folded frame by frame as they are written, so that
// memory stays that of the frames being optimised, whatever the show; a
// frame's line for --verbose is said then too.
int optimise(const Request& request, std::FILE* in, std::FILE* out, std::FILE* err)
{
    // Both callbacks refer to this object, so it must outlive the call of rewriteFile.
    ShowReport show;
    RewriteRun run{"ildaopt", request.in, request.out, {}};
    run.options.jobs = request.jobs;
    run.options.portable = request.portable;
    run.options.reshape = [&](const IldaFrame& frame) {
        ReshapedFrame reshaped;
        // The callback below takes a copy of the report, since it runs after this call has
        // returned and the local one is gone.
        const FrameReport report = optimised(frame, request.settings, reshaped.points);
        // Said in the frames' order, on the writing thread.
        reshaped.written = [&, report] {
            // This must come before the note: it raises show.frames, which is then this frame's
            // number.
            addFrame(show, report);
            if (request.verbose) {
                tell(err, request.in, "note", describeFrame(report, show.frames));
            }
        };
        return reshaped;
    };
    // After a failure the show may cover just some of the frames, so no summary or warning is
    // given.
    if (!rewriteFile(run, in, out, err)) {
        return exitNotOptimised;
    }
    tell(err, request.in, "note", describeShow(show));
    for (const std::string& warning : showWarnings(show, request.settings, request.out)) {
        tell(err, request.in, "warning", warning);
    }
    return exitOptimised;
}

} // namespace

void addFrame(ShowReport& show, const FrameReport& frame)
{
    // Counted from 1, because a frame number of 0 in a Worst means that no frame has been kept.
    const std::size_t number = ++show.frames;
    show.pointsBefore += frame.before.points;
    show.pointsAfter += frame.after.points;
    show.secondsBefore += frame.before.scanSeconds;
    show.secondsAfter += frame.after.scanSeconds;
    const FrameMeasures& after = frame.after;
    keepWorst(show.cornerCut, after.cornerCut, number);
    // The show has one figure for light that strays from the picture and light along blanked
    // jumps: a farLight of 12 and a streak of 90 count as 90.
    keepWorst(show.farLight, std::max(after.farLight, after.streak), number);
    keepWorst(show.fainter, after.fainter, number);
    // A held frame is judged by the tolerance it did reach, so the show can name the one drawn
    // most loosely.
    if (frame.held) {
        ++show.held;
        keepWorst(show.heldTolerance, frame.reachedTolerance, number);
    }
    if (frame.unmet) {
        ++show.unmet;
        keepWorst(show.unmetLight, std::max({after.cornerCut, after.farLight, after.streak}),
                  number);
        // If keepWorst kept no frame, this one is named, so that showWarnings has a frame to point
        // to. The value isn't touched, so a later unmet frame whose light exceeds it still takes
        // the place.
        if (show.unmetLight.frame == 0) {
            show.unmetLight.frame = number; // unmet on brightness alone
        }
    }
}

// Light along blanked jumps and light away from the picture are told apart here, where the show's
// summary has a single figure for both.
std::string describeFrame(const FrameReport& report, std::size_t frame)
{
    const FrameMeasures& b = report.before;
    const FrameMeasures& a = report.after;
    return "frame " + std::to_string(frame) + ": " + scanText(b) + ", now " + scanText(a) +
           "; corners cut by up to " + units(b.cornerCut) + ", now " + units(a.cornerCut) +
           "; light along blanked jumps up to " + units(b.streak) + ", now " + units(a.streak) +
           "; light up to " + units(b.farLight) + " from the picture, now " + units(a.farLight) +
           "; brightness ratio " + ratio(b.fainter) + ", now " + ratio(a.fainter) +
           "; blanked travel " + units(b.blankedTravel) + ", now " + units(a.blankedTravel);
}

std::string describeShow(const ShowReport& show)
{
    const std::string held =
        show.held == 0
            ? "no frame held to the point budget"
            : counted(show.held, "frame", "frames") + " held to the point budget, drawn within " +
                  units(show.heldTolerance.value) + " at worst" + inFrame(show.heldTolerance);
    // A frame number of 0 shows that no frame's ratio was kept, so words stand in place of a
    // number.
    const std::string brightness =
        show.fainter.frame == 0
            ? "no brightness ratio (no straight lit hold)"
            : "brightness ratio " + ratio(show.fainter.value) + inFrame(show.fainter);
    return counted(show.frames, "frame", "frames") + ": " +
           showScan(show.pointsBefore, show.secondsBefore) + ", now " +
           showScan(show.pointsAfter, show.secondsAfter) + "; at worst now, corners cut by " +
           units(show.cornerCut.value) + inFrame(show.cornerCut) + ", light " +
           units(show.farLight.value) + " from the picture" + inFrame(show.farLight) + ", " +
           brightness + "; " + held;
}

// Gives at most two texts, one for held frames and one for unmet ones; a frame that is both counts
// in each. The list is empty when neither occurred.
std::vector<std::string> showWarnings(const ShowReport& show, const OptimiserSettings& settings,
                                      const std::string& outName)
{
    std::vector<std::string> warnings;
    const std::string tolerance = std::to_string(settings.tolerance) + " units";
    if (show.held > 0) {
        // The hint about --max-points is left out when the budget already stands at
        // mostFramePoints, the largest value the option takes, since it can't be raised further.
        warnings.push_back(
            counted(show.held, "frame needs", "frames need") +
            " more points than the point budget to be drawn within " + tolerance +
            ": written within the budget, drawn within " + units(show.heldTolerance.value) +
            " at worst" + inFrame(show.heldTolerance) +
            (settings.maxPoints == mostFramePoints ? "" : "; --max-points sets the budget"));
    }
    if (show.unmet > 0) {
        const std::string frame = std::to_string(show.unmetLight.frame);
        // The suggested command repeats this run's scanner, scan rate and tolerance, so that the
        // frame is looked at under the same settings. The name is quoted for the shell first, and
        // the result is then escaped for the terminal.
        warnings.push_back(counted(show.unmet, "frame is", "frames are") +
                           " still drawn beyond the tolerance reached, the worst frame " + frame +
                           "; look at it with ilda2svg --scanner " +
                           std::to_string(settings.scanner) + " --scan-rate " +
                           std::to_string(settings.scanRate) + " --tolerance " +
                           std::to_string(settings.tolerance) + " --frame " + frame + " " +
                           escapedForTerminal(shellWord(outName)));
    }
    return warnings;
}

int runOptimise(const std::vector<std::string>& args, std::FILE* in, std::FILE* out, std::FILE* err)
{
    std::string problem;
    const std::optional<Request> request = parseArgs(args, problem);
    const ProgramAbout program{"ildaopt",        usage, about, exitOptimised, exitNotOptimised,
                               exitOptimiseUsage};
    // The dereference below relies on this giving a status whenever parseArgs gave no request.
    if (const std::optional<int> answered = answerBeforeRun(program, request, problem, out, err)) {
        return *answered;
    }
    return optimise(*request, in, out, err);
}
