/*
 * Turns the command line into a request and hands it to the shared rewriter, then gives the
 * outcome as an exit status. runFix has parseArgs fill a Request, or a problem text where the
 * words can't be used. answerBeforeRun may then end the run with a status of its own. What remains
 * goes to rewriteFile, whose result picks between exitFixed and exitNotFixed.
 */
#include "fixRun.hpp"

#include "ilda/fileRewriting.hpp"
#include "platform/commandLine.hpp"
#include "platform/terminalText.hpp"

#include <optional>
#include <tuple>

namespace {

constexpr const char* usage =
    "usage: ildafix [--portable] [--format 0|1|4|5] [--projector P] IN OUT\n"
    "       ildafix [OPTION]... -o OUT IN\n";

constexpr const char* about =
    "Rewrites the ILDA file IN as OUT in the standard form, with the same light, and\n"
    "says what it changed.\n"
    "  --portable     for readers of formats 0 and 1 without palettes: format 0 (or 1\n"
    "                 with --format 1, where every Z is 0), the default palette's colours\n"
    "  --format F     every frame in format 0 or 1 (indexed colours), 4 or 5 (true colour)\n"
    "  --projector P  every section for projector P, 0 to 255\n"
    "  -o OUT         OUT given as an option; IN is then the one name\n"
    "  --help, -h     this help\n"
    "  --version      the version\n"
    "  --             ends the options, for a name that begins with '-'\n"
    "IN or OUT \"-\": standard input or output. See ildafix(1).\n";

struct Request : HelpOrVersion {
    FixOptions options;
    std::string in;
    std::string out;
};

// --format F: one of the formats a frame may be written in.
bool readFormat(const std::string& text, std::string& problem, FixOptions& options)
{
    // The text is compared whole, so "04" is refused, and std::stoi below can't throw: it sees one
    // of four single digits.
    if (text != "0" && text != "1" && text != "4" && text != "5") {
        problem = "--format takes 0, 1, 4 or 5, not '" + escapedForTerminal(text) + "'";
        return false;
    }
    options.format = static_cast<std::uint8_t>(std::stoi(text));
    return true;
}

std::optional<Request> parseArgs(const std::vector<std::string>& args, std::string& problem)
{
    Request request;
    FixOptions& options = request.options;
    std::optional<std::string> out;
    // The rules write straight into request and out, so both must stay in place until
    // readCommandLine has returned.
    const std::vector<OptionRule> rules = {
        flagRule("--portable", options.portable),
        textRule("--format", "a number",
                 [&](const std::string& text, std::string& why) {
                     return readFormat(text, why, options);
                 }),
        numberRule("--projector", 0, 255, options.projector),
        fileRule("-o", out),
    };
    const std::optional<CommandLine> line = readCommandLine(args, rules, request, problem);
    if (!line) {
        return std::nullopt;
    }
    // Returns before the options are checked against each other and the names are asked for, so
    // help and version work without IN and OUT.
    if (request.asked()) {
        return request;
    }
    if (const std::optional<std::string> clash = fixOptionsProblem(request.options)) {
        problem = *clash;
        return std::nullopt;
    }
    const auto files = inAndOut(*line, out, problem);
    if (!files) {
        return std::nullopt;
    }
    std::tie(request.in, request.out) = *files;
    return request;
}

} // namespace

int runFix(const std::vector<std::string>& args, std::FILE* in, std::FILE* out, std::FILE* err)
{
    std::string problem;
    const std::optional<Request> request = parseArgs(args, problem);
    const ProgramAbout program{"ildafix", usage, about, exitFixed, exitNotFixed, exitFixUsage};
    // The dereferences below rely on this giving a status whenever request is empty.
    if (const std::optional<int> answered = answerBeforeRun(program, request, problem, out, err)) {
        return *answered;
    }
    const RewriteRun run{"ildafix", request->in, request->out, request->options};
    return rewriteFile(run, in, out, err) ? exitFixed : exitNotFixed;
}
