/*
 * Turns the command line into one HTML page, with what is found in the input told on err as well
 * as put on the page. runPage has the words parsed into a Request, answers help and usage faults,
 * refuses a terminal as output, opens the input and leaves the rest to writePage. There the order
 * matters: the input is read through the page writer first, the figures that reading gathers
 * become the findings, and only then is the page finished with them and the output completed. An
 * error found in the reading ends the run before the page is finished.
 */
#include "htmlRun.hpp"

#include "ilda/ildaReading.hpp"
#include "ilda/mappedReading.hpp"
#include "light/frameLight.hpp"
#include "light/frameView.hpp"
#include "light/scannerFindings.hpp"
#include "light/scannerInset.hpp"
#include "pageWriting.hpp"
#include "platform/commandLine.hpp"
#include "platform/fileWriting.hpp"
#include "platform/terminalText.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>

namespace {

constexpr const char* usage =
    "usage: ilda2html [--scan-rate N] [--scanner K [--tolerance T]] [--fps F] [--view V] [-o OUT] "
    "FILE\n";

constexpr const char* about =
    "Writes one page that plays every frame of an ILDA file in a browser, with the\n"
    "file's findings, to standard output or to OUT.\n"
    "  --scan-rate N  the points a second the projector scans, 1000 to 200000 (30000)\n"
    "  --scanner K    opens the page in the view of a scanner rated K points a second\n"
    "  --tolerance T  with --scanner: the units a corner or a streak may be off (64)\n"
    "  --fps F        frames a second, 1 to 1000 (30); a frame stays at least one scan\n"
    "  --view V       opens the page seen from V: front, side, top or YAW,PITCH\n"
    "  -o OUT         the page's file, written into place as ilda2html(1) says\n"
    "  --help, -h     this help\n"
    "  --version      the version\n"
    "  --             ends the options, for a name that begins with '-'\n"
    "FILE \"-\" reads standard input. See ilda2html(1).\n";

// What the options ask for, with the defaults of those not given. scanner and tolerance are
// optional so that "not given" can be told from any value: parseArgs needs that to refuse a
// tolerance alone, and writePage to fill in the defaults.
struct Request : HelpOrVersion {
    std::uint32_t scanRate = defaultScanRate;
    std::optional<std::uint32_t> scanner; // the scanner model's K, when asked for
    std::optional<std::uint32_t> tolerance;
    double framesPerSecond = 30;
    FrameView view;
    std::string out = "-";
    std::string fileName;
};

// Frames a second: a number from 1 to 1000, with a fraction if need be.
std::optional<double> framesPerSecond(const std::string& text, std::string& problem)
{
    char* end = nullptr;
    errno = 0;
    // The character check comes first because strtod would also take signs, spaces, exponents,
    // hexadecimal, "inf" and "nan". A text refused here leaves end null, which the next test looks
    // at before it reads *end.
    const double value = text.empty() || text.find_first_not_of("0123456789.") != std::string::npos
                             ? 0
                             : std::strtod(text.c_str(), &end);
    // A text of allowed characters can still be no number: for "1.2.3" strtod stops at the second
    // dot, so *end is '.' and the text is refused.
    if (end == nullptr || *end != '\0' || errno != 0 || value < 1 || value > 1000) {
        problem = "--fps takes a number from 1 to 1000, not '" + escapedForTerminal(text) + "'";
        return std::nullopt;
    }
    return value;
}

std::optional<Request> parseArgs(const std::vector<std::string>& args, std::string& problem)
{
    Request request;
    // The lambdas write into request by reference, so request has to outlive the rules. Each hands
    // its problem text back through why and returns whether the value was good.
    const std::vector<OptionRule> rules = {
        numberRule("--scan-rate", slowestScanRate, fastestScanRate, request.scanRate),
        numberRule("--scanner", slowestScanner, fastestScanner, request.scanner),
        numberRule("--tolerance", 1, largestScannerTolerance, request.tolerance),
        textRule("--fps", "a number",
                 [&](const std::string& text, std::string& why) {
                     const std::optional<double> fps = framesPerSecond(text, why);
                     request.framesPerSecond = fps.value_or(request.framesPerSecond);
                     return fps.has_value();
                 }),
        textRule("--view", viewNeeds(),
                 [&](const std::string& text, std::string& why) {
                     const std::optional<FrameView> view = viewValue(text, why);
                     request.view = view.value_or(FrameView{});
                     return view.has_value();
                 }),
        fileRule("-o", request.out),
    };
    const std::optional<CommandLine> line = readCommandLine(args, rules, request, problem);
    if (!line) {
        return std::nullopt;
    }
    // Returned before the checks below, so that asking for help or the version needs no FILE.
    if (request.asked()) {
        return request;
    }
    // Checked once all the options are read, so --tolerance may stand before --scanner.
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

void tell(std::FILE* err, const std::string& fileName, const char* level, const std::string& text)
{
    tellAbout(err, "ilda2html", fileName, level, text);
}

// How many frames flicker at the scan rate, said once for the show.
std::optional<std::string> flickering(std::size_t frames, std::uint32_t scanRate)
{
    if (frames == 0) {
        return std::nullopt;
    }
    // The wording follows the count: 1 gives "1 frame is ... it flickers", 3 gives "3 frames are
    // ... they flicker". scanTimeOf is asked about a single point merely for its mostPoints at
    // this scan rate.
    return std::to_string(frames) + (frames == 1 ? " frame is" : " frames are") +
           " redrawn fewer than " + std::to_string(flickerRedraws) + " times a second at " +
           std::to_string(scanRate) + " points a second, so " +
           (frames == 1 ? "it flickers" : "they flicker") + "; keep a frame under " +
           std::to_string(scanTimeOf(1, scanRate).mostPoints) + " points";
}

int writePage(const Request& request, std::FILE* file, std::FILE* out, std::FILE* err)
{
    // A file that is no ILDA file fails before OUT is opened, which may wait
    // (a FIFO without a reader).
    IldaInput input;
    if (const std::optional<IldaFinding> error = startIldaFile(file, input)) {
        tell(err, request.fileName, "error", describe(*error));
        return exitPageUnreadable;
    }
    // The page is made whole before it goes out, so a failed run writes
    // nothing, on standard output either.
    OutputProblem problem;
    std::optional<OutputFile> output = startOutput(request.out, file, out, problem);
    if (!output) {
        tellOutputProblem(err, "ilda2html", request.fileName, request.out, problem);
        return exitPageUnreadable;
    }
    PageOptions options;
    options.scanRate = request.scanRate;
    options.framesPerSecond = request.framesPerSecond;
    options.fileName = request.fileName;
    options.view = request.view;
    // 0 stands for no scanner: the page writer then leaves the scanner model out, and the
    // tolerance goes unused.
    options.scanner = request.scanner.value_or(0);
    options.tolerance = request.tolerance.value_or(defaultScannerTolerance);
    PageWriter page(output->stream(), options);
    const IldaReading reading = page.read(file, input);
    // A reference to figures the page itself holds, so it is good only while page lives. Asking
    // for them waits for every run of frames still being worked out.
    const PageShowFigures& shown = page.figures();
    const std::optional<IldaFinding> error = frameError(reading, 1);
    std::vector<PageFinding> findings;
    // After a reading error no findings are gathered, so the error is told alone.
    if (!reading.error) {
        std::transform(reading.findings.begin(), reading.findings.end(),
                       std::back_inserter(findings), [](const IldaFinding& finding) {
                           return PageFinding{isNote(finding) ? "note" : "warning",
                                              describe(finding), finding.frame, std::nullopt};
                       });
        if (const auto flicker = flickering(shown.flickers, request.scanRate)) {
            // On the page it links to the first frame that flickers.
            findings.push_back(
                {"warning", *flicker, shown.firstFlickering, std::nullopt, PageFindingOf::flicker});
        }
        // The frames held still come first; the page works them out again
        // for another scan rate.
        const std::vector<StillBeamFinding> still = describeStillBeam(page.stillBeam());
        for (std::size_t i = 0; i < still.size(); ++i) {
            // Just the first finding can be of held frames, and only if there are some. With
            // heldFrames at 2 and three findings, the first is tagged heldStill and the other two
            // stillBeam; with heldFrames at 0 all three are stillBeam.
            const bool held = i == 0 && page.stillBeam().heldFrames > 0;
            std::optional<std::pair<std::int16_t, std::int16_t>> place;
            if (still[i].place) {
                place = std::pair{still[i].place->x, still[i].place->y};
            }
            findings.push_back({still[i].note ? "note" : "warning", still[i].text, still[i].frame,
                                place, held ? PageFindingOf::heldStill : PageFindingOf::stillBeam});
        }
        std::transform(shown.scannerFindings.begin(), shown.scannerFindings.end(),
                       std::back_inserter(findings), [](const ScannerFinding& finding) {
                           return PageFinding{"warning", describe(finding), finding.frame,
                                              std::pair{finding.x, finding.y},
                                              PageFindingOf::scanner};
                       });
    }
    const auto tellFindings = [&] {
        for (const PageFinding& finding : findings) {
            // A damage finding that is also the run's error is left out here, since it is told as
            // the error right after; otherwise the same text would appear twice.
            if (!(error && error->kind == IldaFindingKind::damage &&
                  finding.text == describe(*error))) {
                tell(err, request.fileName, finding.level.c_str(), finding.text);
            }
        }
        if (!reading.error) {
            // The view's notes are told on err alone: they are not among the findings handed to
            // finish.
            for (const ViewFinding& note : shown.viewNotes) {
                tell(err, request.fileName, "note", describe(note));
            }
        }
    };
    if (error) {
        tellFindings();
        tell(err, request.fileName, "error", describe(*error));
        return exitPageUnreadable;
    }
    // The page is whole before anything is said of the file, so that a run
    // that runs out of memory making it says that alone.
    page.finish(findings);
    tellFindings();
    const bool failed = page.failed();
    // errno is saved at once, before finishOutput or the telling can change it.
    const int pageError = errno;
    // A page that failed skips finishOutput, and its reason is the errno saved above; if
    // finishOutput is what fails, the reason is in problem.
    if (failed || !finishOutput(*output, problem)) {
        tell(err, request.out == "-" ? request.fileName : request.out, "error",
             std::string("can't write the page: ") +
                 std::strerror(failed ? pageError : problem.systemError));
        return exitPageUnreadable;
    }
    return exitPageWritten;
}

} // namespace

int runPage(const std::vector<std::string>& args, std::FILE* in, std::FILE* out, std::FILE* err)
{
    std::string problem;
    const std::optional<Request> request = parseArgs(args, problem);
    const ProgramAbout program{"ilda2html",        usage,        about, exitPageWritten,
                               exitPageUnreadable, exitPageUsage};
    // Behind this line request is dereferenced without a check, so a command line that failed to
    // parse must have been answered here.
    if (const std::optional<int> answered = answerBeforeRun(program, request, problem, out, err)) {
        return *answered;
    }
    // Refused before the input is opened, so nothing is read for a page that can't go out.
    if (outputIsTerminal(request->out, out)) {
        tellTerminalRefused(err, "ilda2html", request->out, "an HTML page");
        return exitPageUnreadable;
    }
    const bool standardInput = request->fileName == "-";
    std::FILE* file = standardInput ? in : std::fopen(request->fileName.c_str(), "rb");
    if (file == nullptr) {
        tell(err, request->fileName, "error", std::string("can't open: ") + std::strerror(errno));
        return exitPageUnreadable;
    }
    // Stays the status when memory runs out, as the assignment below is then never reached.
    int status = exitPageUnreadable;
    // What was written so far is dropped as the run unwinds.
    try {
        status = writePage(*request, file, out, err);
    } catch (const std::bad_alloc&) {
        tell(err, request->fileName, "error", "out of memory; no page is written");
    }
    // By now writePage has returned or unwound, so the page writer that read from file is gone.
    // The stream in belongs to the caller and is left open.
    if (!standardInput) {
        std::fclose(file);
    }
    return status;
}
