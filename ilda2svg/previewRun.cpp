#include "previewRun.hpp"

#include "ilda/ildaReading.hpp"
#include "ilda/rereadableInput.hpp"
#include "light/frameLight.hpp"
#include "light/frameView.hpp"
#include "light/scannerFindings.hpp"
#include "light/scannerInset.hpp"
#include "light/scannerModel.hpp"
#include "light/stillBeam.hpp"
#include "platform/commandLine.hpp"
#include "platform/fileOpening.hpp"
#include "platform/fileWriting.hpp"
#include "platform/terminalText.hpp"
#include "showSummary.hpp"
#include "svgDrawing.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

constexpr std::uint64_t mostFrameNumber = 999999999;

constexpr const char* usage =
    "usage: ilda2svg [--frame N|all|A-B] [--sheet] [--points] "
    "[--scan-rate N] [--view V] [--scanner K [--tolerance T] [--no-inset]] "
    "[-o OUT|DIR/] FILE\n"
    "       ilda2svg --summary [--scan-rate N] FILE\n";

constexpr const char* about =
    "Draws a frame of an ILDA file, or many, as the projector's light: an SVG picture on\n"
    "standard output or in OUT, a picture a frame in DIR/, or a sheet of them. Says on\n"
    "standard error what in the file may trouble a reader, and what the file holds.\n"
    "  --frame N      the frame to draw, from 1 (1); all, or A-B: those frames,\n"
    "                 a picture each into DIR/ (NAME-00001.svg ...), or with --sheet\n"
    "  --sheet        the frames (all unless --frame says) small, in one picture\n"
    "  --summary      only what the file holds and its findings: no picture\n"
    "  --points       a grey dot on every point\n"
    "  --scan-rate N  the points a second the projector scans, 1000 to 200000 (30000)\n"
    "  --view V       seen from V: front, side, top or YAW,PITCH in degrees\n"
    "  --scanner K    as a scanner rated K points a second draws it, 1000 to 200000\n"
    "  --tolerance T  with --scanner: the units a corner or a streak may be off (64)\n"
    "  --no-inset     with --scanner: no inset of the worst place, magnified\n"
    "  -o OUT         the picture's file (\"-\": standard output), written into place;\n"
    "                 DIR/, with its '/': a picture a frame in that folder\n"
    "  --help, -h     this help\n"
    "  --version      the version\n"
    "  --             ends the options, for a name that begins with '-'\n"
    "FILE \"-\" reads standard input. See ilda2svg(1).\n";

struct Request : HelpOrVersion {
    std::size_t frame = 1;
    std::size_t lastFrame = 1; // of the frames drawn: frame to lastFrame
    bool allFrames = false;
    bool severalFrames = false; // --frame all or A-B
    bool frameGiven = false;
    bool sheet = false;
    bool summary = false;
    std::string pictureOption; // the first option given that shapes a picture
    std::uint32_t scanRate = defaultScanRate;
    bool markPoints = false;
    bool inset = true; // the worst place magnified, with the scanner
    FrameView view;
    bool viewGiven = false;
    std::optional<std::uint32_t> scanner; // the scanner model's K, when asked for
    std::optional<std::uint32_t> tolerance;
    std::string fileName;
    std::string out = "-";
};

// --frame N, all or A-B, from its text.
bool readFrames(const std::string& value, Request& request, std::string& why)
{
    request.frameGiven = true;
    if (value == "all") {
        request.allFrames = true;
        request.severalFrames = true;
        return true;
    }
    // Each part's form first, so that a word is named whole.
    const std::size_t dash = value.find('-');
    const auto digits = [](const std::string& text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    };
    const std::string firstText = value.substr(0, dash);
    const std::string lastText = dash == std::string::npos ? firstText : value.substr(dash + 1);
    if (!digits(firstText) || !digits(lastText)) {
        why = "--frame takes a number, all or A-B, not '" + escapedForTerminal(value) + "'";
        return false;
    }
    const std::optional<std::uint64_t> first =
        wholeNumber("--frame", firstText, 1, mostFrameNumber, why);
    const std::optional<std::uint64_t> last =
        first ? wholeNumber("--frame", lastText, 1, mostFrameNumber, why) : std::nullopt;
    if (!last) {
        return false;
    }
    if (*last < *first) {
        why = "--frame A-B takes A no greater than B, not '" + escapedForTerminal(value) + "'";
        return false;
    }
    request.frame = static_cast<std::size_t>(*first);
    request.lastFrame = static_cast<std::size_t>(*last);
    request.severalFrames = dash != std::string::npos;
    return true;
}

// A folder for OUT: its name ends in '/' (or '\\' on Windows).
bool namesFolder(const std::string& out)
{
#if defined(_WIN32)
    return !out.empty() && (out.back() == '/' || out.back() == '\\');
#else
    return !out.empty() && out.back() == '/';
#endif
}

// Why the options given can't go together; nullopt where they can.
std::optional<std::string> requestProblem(const Request& request)
{
    if (request.summary && !request.pictureOption.empty()) {
        return "--summary draws no picture: give no " + request.pictureOption + " with it";
    }
    if (request.sheet && namesFolder(request.out)) {
        return "--sheet draws the frames in one picture: name its file with -o, not a folder";
    }
    if (request.severalFrames && !request.sheet && !namesFolder(request.out)) {
        return "--frame all and --frame A-B draw a picture a frame: name their folder with -o "
               "DIR/ (its '/' included), or draw them in one with --sheet";
    }
    return std::nullopt;
}

// The request, or the reason the words make none.
std::optional<Request> parseArgs(const std::vector<std::string>& args, std::string& problem)
{
    Request request;
    // Every option but --summary and --scan-rate shapes a picture, which
    // --summary draws none of: the first given is noted.
    const auto shaping = [&request](OptionRule rule) {
        const auto note = [&request, name = rule.name] {
            if (request.pictureOption.empty()) {
                request.pictureOption = name;
            }
        };
        if (rule.setFlag) {
            rule.setFlag = [note, set = rule.setFlag] {
                note();
                set();
            };
        }
        if (rule.setNumber) {
            rule.setNumber = [note, set = rule.setNumber](std::uint64_t number) {
                note();
                set(number);
            };
        }
        if (rule.setText) {
            rule.setText = [note, set = rule.setText](const std::string& text, std::string& why) {
                note();
                return set(text, why);
            };
        }
        return rule;
    };
    OptionRule noInset;
    noInset.name = "--no-inset";
    noInset.setFlag = [&request] { request.inset = false; };
    const std::vector<OptionRule> rules = {
        shaping(flagRule("--points", request.markPoints)),
        shaping(textRule("--frame", "a number",
                         [&](const std::string& text, std::string& why) {
                             return readFrames(text, request, why);
                         })),
        shaping(flagRule("--sheet", request.sheet)),
        flagRule("--summary", request.summary),
        numberRule("--scan-rate", slowestScanRate, fastestScanRate, request.scanRate),
        shaping(textRule("--view", viewNeeds(),
                         [&](const std::string& text, std::string& why) {
                             const std::optional<FrameView> view = viewValue(text, why);
                             request.view = view.value_or(FrameView{});
                             request.viewGiven = true;
                             return view.has_value();
                         })),
        shaping(numberRule("--scanner", slowestScanner, fastestScanner, request.scanner)),
        shaping(numberRule("--tolerance", 1, largestScannerTolerance, request.tolerance)),
        shaping(std::move(noInset)),
        shaping(fileRule("-o", request.out)),
    };
    const std::optional<CommandLine> line = readCommandLine(args, rules, request, problem);
    if (!line) {
        return std::nullopt;
    }
    if (request.asked()) {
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
    // A sheet is of every frame unless a range is asked.
    request.allFrames = request.allFrames || (request.sheet && !request.frameGiven);
    if (const std::optional<std::string> why = requestProblem(request)) {
        problem = *why;
        return std::nullopt;
    }
    const std::optional<std::string> file = oneFile(*line, problem);
    if (!file) {
        return std::nullopt;
    }
    request.fileName = *file;
    return request;
}

// Sums up the file, and keeps the one frame asked for, if any, and nothing
// of the others.
struct Survey final : IldaSink {
    ShowSummary summary;
    std::size_t wanted = 0;
    IldaFrame kept;
    void frame(const IldaFrame& frame) override
    {
        addFrame(summary, frame);
        if (frame.index == wanted) {
            kept = frame;
        }
    }
    void palette(const IldaPalette& /*palette*/) override { ++summary.palettes; }
};

void tell(std::FILE* err, const std::string& fileName, const char* level, const std::string& text)
{
    tellAbout(err, "ilda2svg", fileName, level, text);
}

void tell(std::FILE* err, const std::string& fileName, const IldaFinding& finding)
{
    tell(err, fileName, isNote(finding) ? "note" : "warning", describe(finding));
}

// The file's own findings, but the damage that is the error itself.
void tellReading(std::FILE* err, const std::string& fileName, const IldaReading& reading,
                 const std::optional<IldaFinding>& error)
{
    if (reading.error) {
        return;
    }
    for (const IldaFinding& finding : reading.findings) {
        if (!(error && error->kind == IldaFindingKind::damage &&
              finding.kind == IldaFindingKind::damage)) {
            tell(err, fileName, finding);
        }
    }
}

void tellSummary(std::FILE* err, const std::string& fileName, const ShowSummary& summary)
{
    tell(err, fileName, "note", "the file holds " + describe(summary));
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

// The spots to mark where the frame holds the beam still, into spots: where
// the view shows the first point of each run. What the rule finds is
// tallied; the beam and the view's spots are worked out in scratch.
void stillSpotsOf(const IldaFrame& frame, const FrameView& view, StillBeamTally& tally,
                  DrawScratch& scratch, std::vector<Spot>& spots)
{
    stillBeamOf(frame.points, heldStillPoints(tally.scanRate), scratch.still);
    const FrameStillBeam& beam = scratch.still;
    tallyStillBeam(tally, frame.index, beam);
    spotsOf(frame.points, view, scratch.spots);
    const std::vector<Spot>& seen = scratch.spots;
    spots.resize(beam.held.size());
    std::transform(beam.held.begin(), beam.held.end(), spots.begin(),
                   [&](const StillRun<std::size_t>& run) { return seen[run.first - 1]; });
    if (beam.oneSpot &&
        std::find(spots.begin(), spots.end(), seen[beam.oneSpot->first - 1]) == spots.end()) {
        spots.push_back(seen[beam.oneSpot->first - 1]);
    }
}

void tellStillBeam(std::FILE* err, const std::string& fileName, const StillBeamTally& tally)
{
    for (const StillBeamFinding& finding : describeStillBeam(tally)) {
        tell(err, fileName, finding.note ? "note" : "warning", finding.text);
    }
}

// What the frames drawn give to say beyond the file's findings: each kind
// once, for the frames drawn together.
struct DrawnFindings {
    StillBeamTally still;
    std::vector<ViewFinding> view;
    std::vector<ScannerFinding> scanner;
};

// The options to draw frame with into options, those of the frame before
// gone but the memory of their still spots; its findings added to found.
void drawOptionsOf(const Request& request, const IldaFrame& frame,
                   std::optional<ScannerPath>& scanner, DrawnFindings& found, DrawScratch& scratch,
                   DrawOptions& options)
{
    std::vector<Spot> stillSpots = std::move(options.stillSpots);
    options = DrawOptions{};
    options.stillSpots = std::move(stillSpots);
    options.markPoints = request.markPoints;
    options.view = request.view;
    spotsOf(frame.points, request.view, scratch.spots);
    for (const ViewFinding& finding : viewFindings(frame, scratch.spots, request.view)) {
        const auto same =
            std::find_if(found.view.begin(), found.view.end(),
                         [&](const ViewFinding& f) { return f.kind == finding.kind; });
        if (same == found.view.end()) {
            found.view.push_back(finding);
        } else {
            ++same->count;
        }
    }
    stillSpotsOf(frame, request.view, found.still, scratch, options.stillSpots);
    scanner.reset();
    if (request.scanner) {
        const ScannerSettings settings{request.scanRate, *request.scanner,
                                       request.tolerance.value_or(defaultScannerTolerance)};
        scanner = scannerPathOf(frame.points, settings.scanRate, settings.scanner);
        const std::vector<ScannerFinding> findings =
            scannerFindingsOf(frame.points, *scanner, frame.index, settings);
        addToShow(found.scanner, findings);
        options.scanner = &*scanner;
        if (request.inset) {
            options.inset = scannerInsetOf(frame.points, findings);
            if (options.inset) {
                options.insetFinding = describe(findings[options.inset->number - 1]);
            }
        }
    }
}

void tellDrawn(std::FILE* err, const std::string& fileName, const DrawnFindings& found)
{
    for (const ViewFinding& finding : found.view) {
        tell(err, fileName, "note", describe(finding));
    }
    tellStillBeam(err, fileName, found.still);
    for (const ScannerFinding& finding : found.scanner) {
        tell(err, fileName, "warning", describe(finding));
    }
}

bool written(std::FILE* out)
{
    return std::fflush(out) == 0 && std::ferror(out) == 0;
}

// Bytes into an output started, false with the problem where they can't be.
bool writeInto(const OutputFile& output, std::string_view bytes, OutputProblem& problem)
{
    if (std::fwrite(bytes.data(), 1, bytes.size(), output.stream()) != bytes.size() ||
        std::ferror(output.stream()) != 0) {
        problem = writeProblem(output, errno);
        return false;
    }
    return true;
}

// What was written flushed and put in place, false with the problem where
// it can't be.
bool finishInto(OutputFile& output, OutputProblem& problem)
{
    if (!written(output.stream())) {
        problem = writeProblem(output, errno);
        return false;
    }
    return finishOutput(output, problem);
}

// A whole picture into OUT by its name, put in place: false with the
// problem where it can't be.
bool writeNamed(const std::string& outName, const std::string& svg, std::FILE* inFile,
                std::FILE* out, OutputProblem& problem)
{
    std::optional<OutputFile> output = startOutput(outName, inFile, out, problem);
    return output && writeInto(*output, svg, problem) && finishInto(*output, problem);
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
    if (writeNamed(request.out, svg, inFile, out, problem)) {
        return exitDrawn;
    }
    tellOutputProblem(err, "ilda2svg", request.fileName, request.out, problem);
    return exitUnreadable;
}

// A frame asked for that can't be drawn: the frames before what went wrong,
// where there are any, then the error.
int tellUnreadable(std::FILE* err, const std::string& fileName, const IldaReading& reading,
                   const ShowSummary& summary, const IldaFinding& error)
{
    if (!reading.error && summary.frames > 0) {
        tellSummary(err, fileName, summary);
    }
    tell(err, fileName, "error", describe(error));
    return exitUnreadable;
}

// Draws the frame asked for from the open file, and writes it.
int drawFrame(const Request& request, std::FILE* file, std::FILE* out, std::FILE* err)
{
    const std::string& fileName = request.fileName;
    Survey survey;
    survey.summary.scanRate = request.scanRate;
    survey.wanted = request.frame;
    IldaInput input = ildaFromFile(file);
    const IldaReading reading = readIlda(input, survey);
    const std::optional<IldaFinding> error = frameError(reading, request.frame);
    tellReading(err, fileName, reading, error);
    if (error) {
        return tellUnreadable(err, fileName, reading, survey.summary, *error);
    }
    tell(err, fileName, scanFinding(survey.kept, request.scanRate));
    DrawnFindings found;
    found.still.scanRate = request.scanRate;
    std::optional<ScannerPath> scanner;
    DrawScratch scratch;
    DrawOptions options;
    drawOptionsOf(request, survey.kept, scanner, found, scratch, options);
    tellDrawn(err, fileName, found);
    tellSummary(err, fileName, survey.summary);
    return writePicture(request, drawSvg(survey.kept, reading.frameCount, options, scratch), file,
                        out, err);
}

// Only what the file holds, and its findings.
int summarise(const Request& request, std::FILE* file, std::FILE* err)
{
    Survey survey;
    survey.summary.scanRate = request.scanRate;
    IldaInput input = ildaFromFile(file);
    const IldaReading reading = readIlda(input, survey);
    const std::optional<IldaFinding> error = frameError(reading, 1);
    tellReading(err, request.fileName, reading, error);
    if (!reading.error) {
        tellSummary(err, request.fileName, survey.summary);
    }
    if (error) {
        tell(err, request.fileName, "error", describe(*error));
        return exitUnreadable;
    }
    return exitDrawn;
}

// The name a frame's picture takes in a folder: the input's name without
// its folder and extension ("frame" for standard input), and the frame's
// number, from 1, in 5 digits.
std::string pictureName(const std::string& folder, const std::string& fileName, std::size_t frame)
{
    std::string name = fileName == "-" ? std::string("frame") : fileName;
#if defined(_WIN32)
    const std::size_t slash = name.find_last_of("/\\:");
#else
    const std::size_t slash = name.find_last_of('/');
#endif
    if (slash != std::string::npos) {
        name.erase(0, slash + 1);
    }
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) {
        name.erase(dot);
    }
    std::string number = std::to_string(frame);
    number.insert(0, number.size() < 5 ? 5 - number.size() : 0, '0');
    return folder + (name.empty() ? std::string("frame") : name) + "-" + number + ".svg";
}

// Draws each frame of the range as it is read again: a picture into the
// folder, or a cell of the sheet. Writing stops at the first failure.
struct DrawEach final : IldaSink {
    const Request* request = nullptr;
    std::FILE* inFile = nullptr;
    std::FILE* out = nullptr;
    std::size_t first = 1;
    std::size_t last = 1;
    std::size_t frameCount = 0;
    OutputFile* sheet = nullptr; // where the cells go, for a sheet
    DrawnFindings found;
    bool failed = false;
    std::string failedName; // the picture that failed, or the sheet
    OutputProblem problem;
    // Kept from frame to frame, for their memory.
    DrawScratch scratch;
    DrawOptions options;
    void frame(const IldaFrame& frame) override
    {
        if (failed || frame.index < first || frame.index > last) {
            return;
        }
        std::optional<ScannerPath> scanner;
        drawOptionsOf(*request, frame, scanner, found, scratch, options);
        if (sheet != nullptr) {
            failed = !writeInto(*sheet,
                                sheetCell(frame, sheetPlace(frame.index - first), options, scratch),
                                problem);
            return;
        }
        failedName = pictureName(request->out, request->fileName, frame.index);
        failed = !writeNamed(failedName, drawSvg(frame, frameCount, options, scratch), inFile, out,
                             problem);
    }
};

// The frames of a range, or of the whole file, each into a folder or all on
// a sheet. The file is read twice, a pipe through a temporary copy: first to
// know its frames, so that a range it doesn't hold fails before anything is
// written and the sheet knows its size, then to draw them.
int drawFrames(const Request& request, std::FILE* file, std::FILE* out, std::FILE* err)
{
    const std::string& fileName = request.fileName;
    IldaInput input;
    if (const std::optional<IldaFinding> error = startIldaFile(file, input)) {
        tell(err, fileName, "error", describe(*error));
        return exitUnreadable;
    }
    Rereadable source(input);
    Survey survey;
    survey.summary.scanRate = request.scanRate;
    IldaReading reading;
    if (!source.read(survey, reading)) {
        // A stream that can't seek is copied to be read twice.
        tell(err, fileName, "error",
             "can't read it twice: its copy in " + temporaryFolderShown() +
                 " failed: " + std::strerror(errno));
        return exitUnreadable;
    }
    const std::size_t last =
        request.allFrames ? std::max<std::size_t>(1, reading.frameCount) : request.lastFrame;
    const std::optional<IldaFinding> error = frameError(reading, last);
    tellReading(err, fileName, reading, error);
    if (error) {
        return tellUnreadable(err, fileName, reading, survey.summary, *error);
    }
    DrawEach each;
    each.request = &request;
    each.inFile = file;
    each.out = out;
    each.failedName = request.out;
    each.first = request.frame;
    each.last = last;
    each.frameCount = reading.frameCount;
    each.found.still.scanRate = request.scanRate;
    std::optional<OutputFile> sheet;
    if (request.sheet) {
        sheet = startOutput(request.out, file, out, each.problem);
        if (!sheet) {
            tellOutputProblem(err, "ilda2svg", fileName, request.out, each.problem);
            return exitUnreadable;
        }
        each.sheet = &*sheet;
        each.failed = !writeInto(*sheet,
                                 sheetStart(sheetLayoutOf(last - request.frame + 1), request.frame,
                                            last, reading.frameCount, request.view),
                                 each.problem);
    }
    IldaReading again;
    if (!source.read(each, again) || again.frameCount != reading.frameCount) {
        // The file changed between the readings: what was drawn is not it.
        tell(err, fileName, "error", "it changed while it was read");
        return exitUnreadable;
    }
    tellDrawn(err, fileName, each.found);
    tellSummary(err, fileName, survey.summary);
    if (sheet) {
        each.failed = each.failed || !writeInto(*sheet, sheetEnd(), each.problem) ||
                      !finishInto(*sheet, each.problem);
    }
    if (each.failed) {
        tellOutputProblem(err, "ilda2svg", fileName, each.failedName, each.problem);
        return exitUnreadable;
    }
    return exitDrawn;
}

} // namespace

int runPreview(const std::vector<std::string>& args, std::FILE* in, std::FILE* out, std::FILE* err)
{
    std::string problem;
    const std::optional<Request> request = parseArgs(args, problem);
    const ProgramAbout program{"ilda2svg", usage, about, exitDrawn, exitUnreadable, exitUsage};
    if (const std::optional<int> answered = answerBeforeRun(program, request, problem, out, err)) {
        return *answered;
    }
    if (!request->summary && !namesFolder(request->out) && outputIsTerminal(request->out, out)) {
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
    const int status = request->summary ? summarise(*request, file, err)
                       : request->severalFrames || request->sheet || namesFolder(request->out)
                           ? drawFrames(*request, file, out, err)
                           : drawFrame(*request, file, out, err);
    if (!standardInput) {
        std::fclose(file);
    }
    return status;
}
