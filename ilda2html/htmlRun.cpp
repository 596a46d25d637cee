#include "htmlRun.hpp"

#include "ilda/ildaReading.hpp"
#include "light/frameLight.hpp"
#include "light/scannerFindings.hpp"
#include "pageWriting.hpp"
#include "platform/commandLine.hpp"
#include "platform/fileOpening.hpp"
#include "platform/terminalText.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <optional>

namespace {

constexpr const char* usage = "usage: ilda2html [--scan-rate N] [--scanner K [--tolerance T]] "
                              "[--fps F] [-o OUT] FILE\n";

struct Request {
    std::uint32_t scanRate = defaultScanRate;
    std::optional<std::uint32_t> scanner; // the scanner model's K, when asked for
    std::optional<std::uint32_t> tolerance;
    double framesPerSecond = 30;
    std::string out = "-";
    std::string fileName;
    bool help = false;
};

// Frames a second: a number from 1 to 1000, with a fraction if need be.
std::optional<double> framesPerSecond(const std::string& text, std::string& problem)
{
    char* end = nullptr;
    errno = 0;
    const double value = text.empty() || text.find_first_not_of("0123456789.") != std::string::npos
                             ? 0
                             : std::strtod(text.c_str(), &end);
    if (end == nullptr || *end != '\0' || errno != 0 || value < 1 || value > 1000) {
        problem = "--fps takes a number from 1 to 1000, not '" + escapedForTerminal(text) + "'";
        return std::nullopt;
    }
    return value;
}

std::optional<Request> parseArgs(const std::vector<std::string>& args, std::string& problem)
{
    Request request;
    const auto readOption = [&](const std::vector<std::string>& words, std::size_t& i,
                                std::string& why) {
        const std::string& arg = words[i];
        if (isOption(arg, "--scan-rate")) {
            const auto rate =
                numberOption(words, i, "--scan-rate", slowestScanRate, fastestScanRate, why);
            request.scanRate = static_cast<std::uint32_t>(rate.value_or(defaultScanRate));
            return rate.has_value();
        }
        if (isOption(arg, "--scanner") || isOption(arg, "--tolerance")) {
            const bool scanner = isOption(arg, "--scanner");
            const auto number =
                scanner ? numberOption(words, i, "--scanner", slowestScanner, fastestScanner, why)
                        : numberOption(words, i, "--tolerance", 1, largestScannerTolerance, why);
            if (number) {
                (scanner ? request.scanner : request.tolerance) =
                    static_cast<std::uint32_t>(*number);
            }
            return number.has_value();
        }
        if (isOption(arg, "--fps")) {
            const std::optional<std::string> value = optionValue(words, i, "--fps", why);
            const std::optional<double> fps = value ? framesPerSecond(*value, why) : std::nullopt;
            request.framesPerSecond = fps.value_or(request.framesPerSecond);
            return fps.has_value();
        }
        if (arg == "-o") {
            if (++i == words.size()) {
                why = "-o needs a file name";
                return false;
            }
            request.out = words[i];
            return true;
        }
        return false;
    };
    const std::optional<CommandLine> line = readCommandLine(args, readOption, problem);
    if (!line) {
        return std::nullopt;
    }
    request.help = line->help;
    if (request.help) {
        return request;
    }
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
    return std::to_string(frames) + (frames == 1 ? " frame is" : " frames are") +
           " redrawn fewer than 15 times a second at " + std::to_string(scanRate) +
           " points a second, so they flicker; keep a frame under " +
           std::to_string(scanTimeOf(1, scanRate).mostPoints) + " points";
}

// Counts the frames too long to scan, beside writing the page.
struct CountFlicker final : IldaSink {
    PageWriter* page = nullptr;
    std::uint32_t scanRate = defaultScanRate;
    std::size_t flickers = 0;
    // With a scanner, what the model says of the show's frames.
    std::optional<ScannerSettings> scanner;
    std::vector<ScannerFinding> scannerFindings;
    void frame(const IldaFrame& frame) override
    {
        flickers += scanTimeOf(frame.points.size(), scanRate).flickers ? 1U : 0U;
        if (scanner) {
            addToShow(scannerFindings, scannerFindingsOf(frame.points, frame.index, *scanner));
        }
        page->frame(frame);
    }
};

int writePage(const Request& request, std::FILE* file, std::FILE* out, std::FILE* err)
{
    const bool toOutput = request.out == "-";
    std::optional<PendingFile> pending;
    std::FILE* pageFile = out;
    if (!toOutput) {
        pending = startFileBeside(request.out);
        if (!pending) {
            tell(err, request.out, "error", std::string("can't write: ") + std::strerror(errno));
            return exitPageUnreadable;
        }
        pageFile = pending->file;
    }
    PageOptions options;
    options.scanRate = request.scanRate;
    options.framesPerSecond = request.framesPerSecond;
    options.fileName = request.fileName;
    options.scanner = request.scanner.value_or(0);
    PageWriter page(pageFile, options);
    CountFlicker counting;
    counting.page = &page;
    counting.scanRate = request.scanRate;
    if (request.scanner) {
        counting.scanner = ScannerSettings{request.scanRate, *request.scanner,
                                           request.tolerance.value_or(defaultScannerTolerance)};
    }
    IldaInput input = ildaFromFile(file);
    const IldaReading reading = readIlda(input, counting);
    const std::optional<IldaFinding> error = frameError(reading, 1);
    std::vector<std::pair<std::string, std::string>> findings;
    if (!reading.error) {
        std::transform(reading.findings.begin(), reading.findings.end(),
                       std::back_inserter(findings), [](const IldaFinding& finding) {
                           return std::pair<std::string, std::string>(
                               isNote(finding) ? "note" : "warning", describe(finding));
                       });
        if (const auto flicker = flickering(counting.flickers, request.scanRate)) {
            findings.emplace_back("warning", *flicker);
        }
        std::transform(counting.scannerFindings.begin(), counting.scannerFindings.end(),
                       std::back_inserter(findings), [](const ScannerFinding& finding) {
                           return std::pair<std::string, std::string>("warning", describe(finding));
                       });
    }
    for (const auto& [level, text] : findings) {
        if (!(error && error->kind == IldaFindingKind::damage && text == describe(*error))) {
            tell(err, request.fileName, level.c_str(), text);
        }
    }
    if (error) {
        tell(err, request.fileName, "error", describe(*error));
        if (pending) {
            abandonFile(*pending);
        }
        return exitPageUnreadable;
    }
    page.finish(findings);
    const bool written =
        !page.failed() &&
        (pending ? finishFile(*pending) : std::fflush(out) == 0 && std::ferror(out) == 0);
    if (!written) {
        tell(err, toOutput ? request.fileName : request.out, "error",
             std::string("can't write the page: ") + std::strerror(errno));
        return exitPageUnreadable;
    }
    return exitPageWritten;
}

} // namespace

int runPage(const std::vector<std::string>& args, std::FILE* in, std::FILE* out, std::FILE* err)
{
    std::string problem;
    const std::optional<Request> request = parseArgs(args, problem);
    if (!request) {
        return refuseCommandLine(err, "ilda2html", problem, usage, exitPageUsage);
    }
    if (request->help) {
        return showUsage(out, usage, exitPageWritten, exitPageUnreadable);
    }
    const bool standardInput = request->fileName == "-";
    std::FILE* file = standardInput ? in : std::fopen(request->fileName.c_str(), "rb");
    if (file == nullptr) {
        tell(err, request->fileName, "error", std::string("can't open: ") + std::strerror(errno));
        return exitPageUnreadable;
    }
    const int status = writePage(*request, file, out, err);
    if (!standardInput) {
        std::fclose(file);
    }
    return status;
}
