#include "fixRun.hpp"

#include "platform/commandLine.hpp"
#include "platform/fileOpening.hpp"
#include "platform/terminalText.hpp"
#include "standardForm.hpp"

#include <cerrno>
#include <cstring>
#include <optional>

namespace {

constexpr const char* usage = "usage: ildafix [--format 0|1|4|5] [--projector P] IN OUT\n";

struct Request {
    FixOptions options;
    std::string in;
    std::string out;
    bool help = false;
};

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
        } else if (options && isOption(arg, "--format")) {
            const std::optional<std::string> value = optionValue(args, i, "--format", problem);
            const std::optional<std::uint64_t> format =
                value ? wholeNumber("--format", *value, 0, 5, problem) : std::nullopt;
            if (value && (!format || *format == 2 || *format == 3)) {
                problem = "--format takes 0, 1, 4 or 5, not '" + escapedForTerminal(*value) + "'";
            }
            if (!format || *format == 2 || *format == 3) {
                return std::nullopt;
            }
            request.options.format = static_cast<std::uint8_t>(*format);
        } else if (options && isOption(arg, "--projector")) {
            const std::optional<std::string> value = optionValue(args, i, "--projector", problem);
            const std::optional<std::uint64_t> projector =
                value ? wholeNumber("--projector", *value, 0, 255, problem) : std::nullopt;
            if (!projector) {
                return std::nullopt;
            }
            request.options.projector = static_cast<std::uint8_t>(*projector);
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
    if (files.size() != 2) {
        problem = files.size() < 2 ? "IN and OUT are both needed" : "one IN and one OUT at a time";
        return std::nullopt;
    }
    request.in = files[0];
    request.out = files[1];
    return request;
}

void tell(std::FILE* err, const std::string& fileName, const char* level, const std::string& text)
{
    std::fprintf(err, "ildafix: %s: %s: %s\n", escapedForTerminal(fileName).c_str(), level,
                 text.c_str());
}

std::string systemError(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

// Copies the whole of from, from its start, to out.
bool copyAll(std::FILE* from, std::FILE* out)
{
    std::rewind(from);
    std::vector<char> chunk(65536);
    for (std::size_t got = 0; (got = std::fread(chunk.data(), 1, chunk.size(), from)) > 0;) {
        if (std::fwrite(chunk.data(), 1, got, out) != got) {
            return false;
        }
    }
    return std::ferror(from) == 0 && std::fflush(out) == 0 && std::ferror(out) == 0;
}

// Where the standard form is written before it goes out: a new file beside
// OUT, or for standard output an unnamed temporary file, as the totals are
// set in place at the end.
struct Output {
    std::optional<PendingFile> pending;
    std::FILE* temporary = nullptr;
    std::FILE* stream() const { return pending ? pending->file : temporary; }
};

int fix(const Request& request, std::FILE* in, std::FILE* out, std::FILE* err)
{
    const bool fromInput = request.in == "-";
    const bool toOutput = request.out == "-";
    std::FILE* inFile = fromInput ? in : std::fopen(request.in.c_str(), "rb");
    if (inFile == nullptr) {
        tell(err, request.in, "error", systemError("can't open"));
        return exitNotFixed;
    }
    const auto closeIn = [&] {
        if (!fromInput) {
            std::fclose(inFile);
        }
    };
    // Putting OUT in place would replace IN, by whatever name OUT reaches it.
    if (!toOutput && namesOpenFile(request.out, inFile)) {
        closeIn();
        tell(err, request.in, "error",
             "OUT (" + escapedForTerminal(request.out) +
                 ") is IN itself: refused, IN is unchanged");
        return exitNotFixed;
    }
    Output output;
    if (toOutput) {
        output.temporary = openTemporaryFile();
    } else {
        output.pending = startFileBeside(request.out);
    }
    if (output.stream() == nullptr) {
        tell(err, request.out, "error", systemError("can't write"));
        closeIn();
        return exitNotFixed;
    }
    const auto discard = [&] {
        if (output.pending) {
            abandonFile(*output.pending);
        } else {
            std::fclose(output.temporary);
        }
    };
    IldaInput input = ildaFromFile(inFile);
    const FixOutcome outcome = rewriteStandard(input, output.stream(), request.options);
    closeIn();
    if (const std::optional<IldaFinding> error = frameError(outcome.reading, 1)) {
        tell(err, request.in, "error", describe(*error) + "; nothing is written");
        discard();
        return exitNotFixed;
    }
    if (!outcome.written) {
        tell(err, request.out, "error", systemError("can't write"));
        discard();
        return exitNotFixed;
    }
    if (toOutput) {
        const bool copied = copyAll(output.temporary, out);
        std::fclose(output.temporary);
        if (!copied) {
            tell(err, request.out, "error", systemError("can't write"));
            return exitNotFixed;
        }
    } else if (!finishFile(*output.pending)) {
        tell(err, request.out, "error", systemError("can't write"));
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
        std::fprintf(err, "ildafix: %s\n%s", problem.c_str(), usage);
        return exitFixUsage;
    }
    if (request->help) {
        std::fputs(usage, out);
        return std::fflush(out) == 0 && std::ferror(out) == 0 ? exitFixed : exitNotFixed;
    }
    return fix(*request, in, out, err);
}
