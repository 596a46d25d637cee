#include "fixRun.hpp"

#include "ilda/standardForm.hpp"
#include "platform/commandLine.hpp"
#include "platform/fileWriting.hpp"
#include "platform/terminalText.hpp"

#include <cerrno>
#include <new>
#include <optional>
#include <tuple>

namespace {

constexpr const char* usage =
    "usage: ildafix [--portable] [--format 0|1|4|5] [--projector P] IN OUT\n";

constexpr const char* about =
    "Rewrites the ILDA file IN as OUT in the standard form, with the same light, and\n"
    "says what it changed.\n"
    "  --portable     for readers of formats 0 and 1 without palettes: format 0 (or 1\n"
    "                 with --format 1, where every Z is 0), the default palette's colours\n"
    "  --format F     every frame in format 0 or 1 (indexed colours), 4 or 5 (true colour)\n"
    "  --projector P  every section for projector P, 0 to 255\n"
    "  --help, -h     this help\n"
    "  --version      the version\n"
    "  --             ends the options, for a name that begins with '-'\n"
    "IN or OUT \"-\": standard input or output. See ildafix(1).\n";

struct Request {
    FixOptions options;
    std::string in;
    std::string out;
    bool help = false;
    bool version = false;
};

std::optional<Request> parseArgs(const std::vector<std::string>& args, std::string& problem)
{
    Request request;
    const auto readOption = [&](const std::vector<std::string>& words, std::size_t& i,
                                std::string& why) {
        const std::string& arg = words[i];
        if (arg == "--portable") {
            request.options.portable = true;
            return true;
        }
        if (isOption(arg, "--format")) {
            const std::optional<std::string> value = optionValue(words, i, "--format", why);
            if (!value) {
                return false;
            }
            if (*value != "0" && *value != "1" && *value != "4" && *value != "5") {
                why = "--format takes 0, 1, 4 or 5, not '" + escapedForTerminal(*value) + "'";
                return false;
            }
            request.options.format = static_cast<std::uint8_t>(std::stoi(*value));
            return true;
        }
        if (isOption(arg, "--projector")) {
            const auto projector = numberOption(words, i, "--projector", 0, 255, why);
            if (projector) {
                request.options.projector = static_cast<std::uint8_t>(*projector);
            }
            return projector.has_value();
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
    if (const std::optional<std::string> clash = fixOptionsProblem(request.options)) {
        problem = *clash;
        return std::nullopt;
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
    tellAbout(err, "ildafix", fileName, level, text);
}

int fix(const Request& request, std::FILE* in, std::FILE* out, std::FILE* err)
{
    const bool fromInput = request.in == "-";
    std::FILE* inFile = fromInput ? in : std::fopen(request.in.c_str(), "rb");
    if (inFile == nullptr) {
        tell(err, request.in, "error", systemError("can't open", errno));
        return exitNotFixed;
    }
    const auto closeIn = [&] {
        if (!fromInput) {
            std::fclose(inFile);
        }
    };
    // A file that is no ILDA file fails before OUT is opened, which may wait
    // (a FIFO without a reader).
    IldaInput input;
    if (const std::optional<IldaFinding> error = startIldaFile(inFile, input)) {
        closeIn();
        tell(err, request.in, "error", describe(*error) + "; nothing is written");
        return exitNotFixed;
    }
    // The totals are set in place at the end, so the standard form is
    // written where it can be read back: a new file beside OUT, or a
    // temporary one copied out once whole.
    OutputProblem problem;
    std::optional<OutputFile> output = startOutput(request.out, inFile, out, problem);
    if (!output) {
        closeIn();
        tellOutputProblem(err, "ildafix", request.in, request.out, problem);
        return exitNotFixed;
    }
    const FixOutcome outcome = rewriteStandard(input, output->stream(), request.options);
    closeIn();
    if (const std::optional<IldaFinding> error = frameError(outcome.reading, 1)) {
        tell(err, request.in, "error", describe(*error) + "; nothing is written");
        return exitNotFixed;
    }
    if (!outcome.written) {
        tell(err, request.out, "error", systemError("can't write", outcome.writeError));
        return exitNotFixed;
    }
    if (!finishOutput(*output, problem)) {
        tellOutputProblem(err, "ildafix", request.in, request.out, problem);
        return exitNotFixed;
    }
    for (const FixChange& change : outcome.changes) {
        tell(err, request.in, isWarning(change) ? "warning" : "note", describe(change));
    }
    return exitFixed;
}

} // namespace

int runFix(const std::vector<std::string>& args, std::FILE* in, std::FILE* out, std::FILE* err)
{
    std::string problem;
    const std::optional<Request> request = parseArgs(args, problem);
    if (!request) {
        return refuseCommandLine(err, "ildafix", problem, usage, exitFixUsage);
    }
    if (request->help) {
        return showHelp(out, usage, about, exitFixed, exitNotFixed);
    }
    if (request->version) {
        return showVersion(out, "ildafix", exitFixed, exitNotFixed);
    }
    // What was written so far is dropped as the run unwinds.
    try {
        return fix(*request, in, out, err);
    } catch (const std::bad_alloc&) {
        tell(err, request->in, "error", "out of memory; nothing is written");
        return exitNotFixed;
    }
}
