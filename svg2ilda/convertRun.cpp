/*
 * Runs the whole conversion behind the command line: parseArgs turns the words into a Request, and
 * runConvert settles help, usage errors and a terminal as OUT before it calls convert. There each
 * SVG file goes through readSvg and framePoints into a Frame in memory. Only when the last file
 * has given its frame is the output started, so a drawing that fails leaves OUT unopened. The
 * frames are then written as one ILDA byte string, which rewriteStandard reads back, reshapes with
 * the optimiser if asked, and writes out.
 */
#include "convertRun.hpp"

#include "ilda/ildaWriting.hpp"
#include "ilda/standardForm.hpp"
#include "light/frameOptimiser.hpp"
#include "platform/commandLine.hpp"
#include "platform/fileOpening.hpp"
#include "platform/fileWriting.hpp"
#include "platform/terminalText.hpp"
#include "platform/workerThreads.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <new>

namespace {

constexpr const char* usage =
    "usage: svg2ilda [--margin M] [--flatness F] [--colour C] [--keep-black] [--no-optimise] "
    "[--format N] [--portable] [--scan-rate R] [--scanner K] [--tolerance T] [--max-points N] "
    "[--keep-order] FILE.svg... -o OUT\n";

// The ranges and defaults are plain text here, while parseArgs takes its limits from numbers and
// constants such as slowestScanRate. A changed limit has to be changed in both places.
constexpr const char* about =
    "Draws each SVG file as one frame of the ILDA file OUT, in the order given, with\n"
    "blanked moves between the shapes, optimised for the scanner.\n"
    "  -o OUT          the ILDA file written; \"-\" for standard output\n"
    "  --margin M      percent of the field left free on each side, 0 to 45 (5)\n"
    "  --flatness F    the farthest, in units, a curve may be from its lines, 1 to 4096 (16)\n"
    "  --colour C      every line in the colour C (#rrggbb, rgb(), a name)\n"
    "  --keep-black    black stays no light (otherwise black is drawn as white light)\n"
    "  --no-optimise   the lines as they are, joined by blanked jumps\n"
    "  --format N      every frame in format 0, 1, 4 or 5 (5: true colour)\n"
    "  --portable      for readers of formats 0 and 1 without palettes\n"
    "  --scan-rate R   the points a second the projector scans, 1000 to 200000 (30000)\n"
    "  --scanner K     the scanner's rating in points a second, 1000 to 200000 (30000)\n"
    "  --tolerance T   how far, in units, the drawing may be from the lines (64)\n"
    "  --max-points N  the most points a frame is given, 1 to 65535\n"
    "  --keep-order    keeps the lines in the drawing's order and direction\n"
    "  --help, -h      this help\n"
    "  --version       the version\n"
    "  --              ends the options, for a name that begins with '-'\n"
    "See svg2ilda(1).\n";

// Both the upper limit of --flatness and the coarsest value fittingFlatness tries, so that a
// flatness it suggests is one the option accepts.
constexpr std::uint64_t mostFlatness = 4096;

// What the command line asks for. When asked() of the base is true, parseArgs returns before files
// and out are filled, so they may be empty then.
struct Request : HelpOrVersion {
    OptimiserSettings settings;
    SvgSettings svg;
    LightRule light;
    bool optimise = true;
    std::optional<std::uint8_t> format;
    bool portable = false;
    std::vector<std::string> files;
    std::string out;
};

// Gives nullopt with problem set when the words can't be used. The rules hold references to
// request and out and fill them while readCommandLine runs; what depends on more than one option
// is checked afterwards.
std::optional<Request> parseArgs(const std::vector<std::string>& args, std::string& problem)
{
    Request request;
    OptimiserSettings& settings = request.settings;
    std::optional<std::string> out;
    OptionRule noOptimise;
    noOptimise.name = "--no-optimise";
    // This option turns a member off, so it brings its own action instead of naming the member in
    // a flagRule.
    noOptimise.setFlag = [&request] { request.optimise = false; };
    const std::vector<OptionRule> rules = {
        fileRule("-o", out),
        numberRule("--margin", 0, 45, request.svg.marginPercent),
        numberRule("--flatness", 1, mostFlatness, request.svg.flatness),
        textRule("--colour", "a colour",
                 [&](const std::string& text, std::string& why) {
                     // An unreadable colour leaves the optional empty, which is the rule's failure
                     // too: why is set and false is returned.
                     request.light.colour = svgColour(text);
                     if (!request.light.colour) {
                         why = "--colour: '" + shortenedForTerminal(text, 40) +
                               "' is no colour (#rrggbb, rgb(r, g, b) or a name)";
                     }
                     return request.light.colour.has_value();
                 }),
        textRule("--format", "a number",
                 [&](const std::string& text, std::string& why) {
                     const std::optional<std::uint64_t> format =
                         wholeNumber("--format", text, 0, 5, why);
                     // wholeNumber lets 0 to 5 through as one range, and the two numbers inside it
                     // that are no frame format are refused here. With 2 the words are "--format:
                     // 2 is no frame format (0, 1, 4 or 5)".
                     if (format && (*format == 2 || *format == 3)) {
                         why = "--format: " + std::to_string(*format) +
                               " is no frame format (0, 1, 4 or 5)";
                         return false;
                     }
                     if (format) {
                         request.format = static_cast<std::uint8_t>(*format);
                     }
                     // Empty when wholeNumber refused the text; why was handed to it for the
                     // reason, and request.format stays unset.
                     return format.has_value();
                 }),
        numberRule("--scan-rate", slowestScanRate, fastestScanRate, settings.scanRate),
        numberRule("--scanner", slowestScanner, fastestScanner, settings.scanner),
        numberRule("--tolerance", 1, largestScannerTolerance, settings.tolerance),
        numberRule("--max-points", 1, mostFramePoints, settings.maxPoints),
        flagRule("--keep-black", request.light.keepBlack),
        flagRule("--keep-order", settings.keepOrder),
        flagRule("--portable", request.portable),
        std::move(noOptimise),
    };
    const std::optional<CommandLine> line = readCommandLine(args, rules, request, problem);
    if (!line) {
        return std::nullopt;
    }
    // Returned ahead of the checks below, so that --help works with no file and no -o.
    if (request.asked()) {
        return request;
    }
    if (line->operands.empty()) {
        problem = "no SVG file is named";
        return std::nullopt;
    }
    // out is an optional of its own, so that an option never given can be told from a name;
    // request.out is filled only at the end.
    if (!out) {
        problem = "no OUT is named: -o OUT.ild, or -o - for standard output";
        return std::nullopt;
    }
    // One file becomes one frame, so the count of files is the count of frames. framesAsIlda later
    // narrows that count to 16 bits and relies on this check.
    if (line->operands.size() > mostFrames) {
        problem = "more than " + std::to_string(mostFrames) + " files: a file holds at most " +
                  std::to_string(mostFrames) + " frames";
        return std::nullopt;
    }
    FixOptions fix;
    fix.format = request.format;
    fix.portable = request.portable;
    // Format and portable are checked together before a file is opened. convert builds its own
    // FixOptions from the same two members later.
    if (const auto why = fixOptionsProblem(fix)) {
        problem = *why;
        return std::nullopt;
    }
    request.files = line->operands;
    request.out = *out;
    return request;
}

void tell(std::FILE* err, const std::string& fileName, const char* level, const std::string& text)
{
    tellAbout(err, "svg2ilda", fileName, level, text);
}

// The whole file, or nullopt with errno set.
std::optional<std::string> wholeFile(std::FILE* file)
{
    // Read until fread gives nothing, which happens at the end and on an error alike; ferror tells
    // the two apart. Bytes that came before an error are thrown away.
    std::string bytes;
    char chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        bytes.append(chunk, got);
    }
    if (std::ferror(file) != 0) {
        return std::nullopt;
    }
    return bytes;
}

std::int16_t fieldUnit(double value)
{
    return static_cast<std::int16_t>(std::clamp(std::lround(value), -32768L, 32767L));
}

// The flatness at which the drawing would fit a frame, or nullopt: the
// coarsest is tried first, since where it does not fit (straight lines
// alone), none does.
std::optional<double> fittingFlatness(std::string_view bytes, SvgSettings settings)
{
    // settings is a copy, so the flatness that fits() puts into it stays in here. Each try reads
    // the whole drawing again, which is why the values are doubled and not stepped by one.
    double flatness = settings.flatness;
    const auto fits = [&](double tried) {
        settings.flatness = tried;
        return readSvg(bytes, settings).points <= mostFramePoints;
    };
    if (!fits(mostFlatness)) {
        return std::nullopt;
    }
    // Doubles until a value fits. From 16, when 32 is too fine and 64 fits, the loop stops with
    // flatness at 32 and 64 is returned.
    while (flatness * 2 < mostFlatness && !fits(flatness * 2)) {
        flatness *= 2;
    }
    // The doubled value can pass the limit when the start is no power of two: from 3000 the loop
    // does not run and 4096 is returned, which was found to fit above.
    return std::min<double>(flatness * 2, mostFlatness);
}

struct Frame {
    // convert refuses a drawing with more than mostFramePoints points, and framePoints only drops
    // points, so the size fits the 16-bit record count of a header.
    std::vector<IldaPoint> points;
};

// The frames in memory, as one ILDA file in true colour, for the standard
// form's writing to take them from.
std::string framesAsIlda(const std::vector<Frame>& frames)
{
    std::string bytes;
    const auto total = static_cast<std::uint16_t>(frames.size());
    for (std::size_t f = 0; f < frames.size(); ++f) {
        IldaHeader header;
        header.format = 5;
        header.records = static_cast<std::uint16_t>(frames[f].points.size());
        // Frames are numbered from 0 while total is their count: three frames have the numbers 0,
        // 1 and 2 and a total of 3.
        header.number = static_cast<std::uint16_t>(f);
        header.total = total;
        appendIldaHeader(bytes, header);
        appendIldaRecords(bytes, frames[f].points, 5);
    }
    // An ILDA file ends with a header that announces no records, so records is left at its default
    // here and no records follow.
    IldaHeader closing;
    closing.format = 5;
    closing.total = total;
    appendIldaHeader(bytes, closing);
    return bytes;
}

std::string lines(std::size_t n)
{
    return std::to_string(n) + (n == 1 ? " line" : " lines");
}

// Returns an exit code after telling err why. The first file that can't be used ends the run,
// since OUT is to hold a frame for every file named.
int convert(const Request& request, std::FILE* out, std::FILE* err)
{
    std::vector<Frame> frames;
    // Summed over the files, so that one note at the end speaks for the whole run.
    std::size_t blackTurned = 0;
    SvgSettings svg = request.svg;
    // Past this many points the reader goes on counting but keeps no more lines, so drawing.points
    // is exact enough to report while memory stays bounded.
    svg.mostPoints = mostFramePoints;
    for (const std::string& name : request.files) {
        std::FILE* file = name == "-" ? nullptr : openPointList(name);
        // Has to come before the test for nullptr: for "-" nothing was opened, and errno would say
        // nothing about it.
        if (name == "-") {
            tell(err, name, "error", "an SVG file is named, not read from standard input");
            return exitNotConverted;
        }
        if (file == nullptr) {
            tell(err, name, "error", systemError("can't open", errno) + "; nothing is written");
            return exitNotConverted;
        }
        // Asked while the input is open and before the output is started, so that a drawing named
        // as OUT too is still whole when the run stops.
        if (request.out != "-" && namesOpenFile(request.out, file)) {
            std::fclose(file);
            tell(err, name, "error", "it is OUT too; nothing is written, and it is unchanged");
            return exitNotConverted;
        }
        const std::optional<std::string> bytes = wholeFile(file);
        // fclose may change errno, so it is saved first. It means something only when bytes is
        // empty.
        const int readError = errno;
        std::fclose(file);
        if (!bytes) {
            tell(err, name, "error", systemError("can't read", readError) + "; nothing is written");
            return exitNotConverted;
        }
        const SvgDrawing drawing = readSvg(*bytes, svg);
        // Told before the error is looked at, so the warnings that led up to a failure are seen as
        // well.
        for (const SvgMessage& message : drawing.messages) {
            tell(err, name, message.warning ? "warning" : "note", message.text);
        }
        if (drawing.error) {
            tell(err, name, "error", *drawing.error + "; nothing is written");
            return exitNotConverted;
        }
        if (drawing.points > mostFramePoints) {
            // Straight lines alone have their points whatever the flatness.
            const auto fits =
                drawing.curved ? fittingFlatness(*bytes, svg) : std::optional<double>();
            tell(err, name, "error",
                 "its frame would have " + std::to_string(drawing.points) +
                     " points, more than a frame holds (65535); " +
                     (fits ? "--flatness " + std::to_string(std::lround(*fits)) + " would fit it"
                           : std::string("no --flatness fits it")) +
                     "; nothing is written");
            return exitNotConverted;
        }
        // framePoints sets its count back to 0 for each drawing, so it needs a variable of its own
        // beside the running total.
        std::size_t turned = 0;
        frames.push_back({framePoints(drawing, request.light, turned)});
        blackTurned += turned;
        // A frame without points is not written: one such file ends the run even when the others
        // gave frames.
        if (frames.back().points.empty()) {
            tell(err, name, "error",
                 "nothing to draw: every line is black, kept as no light; "
                 "nothing is written");
            return exitNotConverted;
        }
    }
    const std::string& first = request.files.front();
    // At most one of these notes is told. With --colour the black lines were not counted, and with
    // --keep-black the count tells whether a line was left dark at all.
    if (request.light.colour) {
        tell(err, first, "note", "every line is drawn in the colour of --colour");
    } else if (request.light.keepBlack && blackTurned > 0) {
        tell(err, first, "note", "black lines are kept as no light (--keep-black)");
    } else if (blackTurned > 0) {
        tell(err, first, "note",
             lines(blackTurned) +
                 " in black or near-black drawn as white light, since black gives no light "
                 "(--keep-black keeps them dark, --colour C draws every line in C)");
    }

    OutputProblem problem;
    // From here on OUT is involved, and later failures are reported through problem. The file name
    // in those messages is the first drawing's, whichever frame was being written.
    std::optional<OutputFile> output = startOutput(request.out, nullptr, out, problem);
    if (!output) {
        tellOutputProblem(err, "svg2ilda", first, request.out, problem);
        return exitNotConverted;
    }
    const std::string bytes = framesAsIlda(frames);
    IldaInput input = ildaFromBytes(bytes);
    FixOptions options;
    options.format = request.format;
    options.portable = request.portable;
    options.jobs = defaultJobs();
    // Without reshape the frames go out as framePoints made them: lit lines joined by blanked
    // jumps. The lambda holds request by reference, which outlives the rewriting.
    if (request.optimise) {
        options.reshape = [&](const IldaFrame& frame) {
            return ReshapedFrame{optimiseFrame(frame.points, request.settings).points, {}};
        };
    }
    const FixOutcome outcome = rewriteStandard(input, output->stream(), options);
    if (!outcome.written) {
        problem = writeProblem(*output, outcome.writeError);
        tellOutputProblem(err, "svg2ilda", first, request.out, problem);
        return exitNotConverted;
    }
    // The result counts as converted only after this succeeds; a failure to finish the output
    // gives the same exit code as a drawing that can't be read.
    if (!finishOutput(*output, problem)) {
        tellOutputProblem(err, "svg2ilda", first, request.out, problem);
        return exitNotConverted;
    }
    return exitConverted;
}

} // namespace

// Both limits have to be met. Pure blue has a luminance of 0.0722 but a channel of 255, so it is a
// colour; (20, 20, 20) has 0.078 and 20, so it is black.
bool isNearBlack(const Rgb& colour)
{
    // Luminance alone would make pure blue black; its brightest channel is
    // looked at too.
    const double luminance =
        (0.2126 * colour.red + 0.7152 * colour.green + 0.0722 * colour.blue) / 255;
    const int brightest = std::max({colour.red, colour.green, colour.blue});
    return luminance < 0.1 && brightest < 64;
}

std::vector<IldaPoint> framePoints(const SvgDrawing& drawing, const LightRule& rule,
                                   std::size_t& blackTurned)
{
    std::vector<IldaPoint> points;
    blackTurned = 0;
    for (const DrawnLine& line : drawing.lines) {
        Rgb colour = line.colour;
        // A colour given for every line comes first, so black lines take it and are not counted as
        // turned.
        if (rule.colour) {
            colour = *rule.colour;
        } else if (line.unsetColour || isNearBlack(colour)) {
            // Counted before keepBlack is looked at, so the count includes lines left out as dark;
            // convert needs that for its --keep-black note.
            ++blackTurned;
            if (rule.keepBlack) {
                continue;
            }
            colour = {255, 255, 255};
        }
        // Opacity dims the light: 255 at 0.5 is 127.5 and becomes 128. It is applied after the
        // test for black, so a faint white line stays faint and is not taken for black.
        const auto scaled = [&](std::uint8_t channel) {
            return static_cast<std::uint8_t>(
                std::lround(channel * std::clamp(line.opacity, 0.0, 1.0)));
        };
        colour = {scaled(colour.red), scaled(colour.green), scaled(colour.blue)};
        // Dimmed down to nothing, for example at opacity 0: the line would only cost the scanner
        // points.
        if (colour == Rgb{}) {
            continue;
        }
        // Where this line begins in the frame. The blanking, the search for doubles and the
        // removal below all look no further back than this.
        const std::size_t start = points.size();
        for (const FieldPoint& at : line.points) {
            IldaPoint point;
            point.x = fieldUnit(at.x);
            point.y = fieldUnit(at.y);
            point.colour = colour;
            point.status = points.size() == start ? blankingBit : 0;
            // Points that round to the same units are kept once. Only points of the same line are
            // compared, so a line that starts where the last one ended still gets its blanked
            // start.
            if (points.size() > start && points.back().x == point.x && points.back().y == point.y) {
                continue;
            }
            points.push_back(point);
        }
        // With (10.2, 5) and (10.4, 5) both points round to (10, 5), one is left, and the line is
        // taken out again.
        if (points.size() - start < 2) {
            points.resize(start); // a line too short to be seen
        }
    }
    // Set after the loop, because a line that is taken out again must not carry the mark away with
    // it.
    if (!points.empty()) {
        points.back().status |= lastPointBit;
    }
    return points;
}

int runConvert(const std::vector<std::string>& args, std::FILE* /*in*/, std::FILE* out,
               std::FILE* err)
{
    std::string problem;
    const std::optional<Request> request = parseArgs(args, problem);
    const ProgramAbout program{"svg2ilda",       usage,           about, exitConverted,
                               exitNotConverted, exitConvertUsage};
    // Help, version and unusable arguments end here; behind this line request holds a value and is
    // used without a test.
    if (const std::optional<int> answered = answerBeforeRun(program, request, problem, out, err)) {
        return *answered;
    }
    // Asked before a drawing is read, so that the refusal comes at once and no binary data reaches
    // the screen.
    if (outputIsTerminal(request->out, out)) {
        tellTerminalRefused(err, "svg2ilda", request->out, "an ILDA file");
        return exitNotConverted;
    }
    // Running out of memory at some point in convert becomes an ordinary failed run with a
    // message. Other exceptions pass through to the caller.
    try {
        return convert(*request, out, err);
    } catch (const std::bad_alloc&) {
        tell(err, request->files.front(), "error", "out of memory; nothing is written");
        return exitNotConverted;
    }
}
