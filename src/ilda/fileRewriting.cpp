#include "fileRewriting.hpp"

#include "platform/fileWriting.hpp"
#include "platform/terminalText.hpp"

#include <cerrno>
#include <new>
#include <optional>

namespace {

void tell(std::FILE* err, const RewriteRun& run, const std::string& fileName, const char* level,
          const std::string& text)
{
    tellAbout(err, run.program, fileName, level, text);
}

bool rewriteOpened(const RewriteRun& run, std::FILE* inFile, std::FILE* out, std::FILE* err)
{
    IldaInput input;
    if (const std::optional<IldaFinding> error = startIldaFile(inFile, input)) {
        tell(err, run, run.in, "error", describe(*error) + "; nothing is written");
        return false;
    }
    // The totals are set in place at the end, so the standard form is
    // written where it can be read back: a new file beside OUT, or a
    // temporary one copied out once whole.
    OutputProblem problem;
    std::optional<OutputFile> output = startOutput(run.out, inFile, out, problem);
    if (!output) {
        tellOutputProblem(err, run.program, run.in, run.out, problem);
        return false;
    }
    // OUT written as a file of its own may take IN's unchanged frames
    // straight from IN's file; bytes bound for a temporary go through memory.
    FixOptions options = run.options;
    options.copiesFromIn = output->target == nullptr;
    const FixOutcome outcome = rewriteStandard(input, output->stream(), options);
    if (const std::optional<IldaFinding> error = frameError(outcome.reading, 1)) {
        tell(err, run, run.in, "error", describe(*error) + "; nothing is written");
        return false;
    }
    if (!outcome.written) {
        tell(err, run, run.out, "error", systemError("can't write", outcome.writeError));
        return false;
    }
    if (!finishOutput(*output, problem)) {
        tellOutputProblem(err, run.program, run.in, run.out, problem);
        return false;
    }
    for (const FixChange& change : outcome.changes) {
        tell(err, run, run.in, isWarning(change) ? "warning" : "note", describe(change));
    }
    return true;
}

} // namespace

bool rewriteFile(const RewriteRun& run, std::FILE* in, std::FILE* out, std::FILE* err)
{
    if (outputIsTerminal(run.out, out)) {
        tellTerminalRefused(err, run.program, run.out, "an ILDA file");
        return false;
    }
    const bool fromInput = run.in == "-";
    std::FILE* inFile = fromInput ? in : std::fopen(run.in.c_str(), "rb");
    if (inFile == nullptr) {
        tell(err, run, run.in, "error", systemError("can't open", errno));
        return false;
    }
    bool rewritten = false;
    // What was written so far is dropped as the run unwinds.
    try {
        rewritten = rewriteOpened(run, inFile, out, err);
    } catch (const std::bad_alloc&) {
        tell(err, run, run.in, "error", "out of memory; nothing is written");
    }
    if (!fromInput) {
        std::fclose(inFile);
    }
    return rewritten;
}
