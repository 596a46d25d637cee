#include "checkRun.hpp"

#include "light/frameLight.hpp"
#include "light/scannerFindings.hpp"
#include "listCheck.hpp"
#include "platform/commandLine.hpp"
#include "platform/fileOpening.hpp"
#include "platform/terminalText.hpp"

#include <cerrno>
#include <cstring>
#include <optional>

namespace {

constexpr const char* usage = "usage: pointlist-check [--points] [--scanner K [--scan-rate N] "
                              "[--tolerance T]] FILE...\n";

struct Request {
    bool points = false;
    bool help = false;
    std::vector<std::string> fileNames;
    // The scanner model, when asked for.
    std::optional<std::uint32_t> scanner;
    std::optional<std::uint32_t> scanRate;
    std::optional<std::uint32_t> tolerance;
};

// A number option kept in into, or the reason it can't be.
bool numberInto(const std::vector<std::string>& words, std::size_t& i, const char* name,
                std::uint64_t low, std::uint64_t high, std::optional<std::uint32_t>& into,
                std::string& why)
{
    const auto number = numberOption(words, i, name, low, high, why);
    if (number) {
        into = static_cast<std::uint32_t>(*number);
    }
    return number.has_value();
}

// The request, or the reason the words make none.
std::optional<Request> parseArgs(const std::vector<std::string>& args, std::string& problem)
{
    Request request;
    const auto readOption = [&](const std::vector<std::string>& words, std::size_t& i,
                                std::string& why) {
        const std::string& arg = words[i];
        if (isOption(arg, "--scanner")) {
            return numberInto(words, i, "--scanner", slowestScanner, fastestScanner,
                              request.scanner, why);
        }
        if (isOption(arg, "--scan-rate")) {
            return numberInto(words, i, "--scan-rate", slowestScanRate, fastestScanRate,
                              request.scanRate, why);
        }
        if (isOption(arg, "--tolerance")) {
            return numberInto(words, i, "--tolerance", 1, largestScannerTolerance,
                              request.tolerance, why);
        }
        request.points = request.points || arg == "--points";
        return arg == "--points";
    };
    const std::optional<CommandLine> line = readCommandLine(args, readOption, problem);
    if (!line) {
        return std::nullopt;
    }
    request.help = line->help;
    request.fileNames = line->operands;
    if (request.help) {
        return request;
    }
    if (request.fileNames.empty()) {
        problem = "no FILE given";
        return std::nullopt;
    }
    if ((request.scanRate || request.tolerance) && !request.scanner) {
        problem = std::string(request.scanRate ? "--scan-rate" : "--tolerance") +
                  " is for the scanner model: give --scanner K too";
        return std::nullopt;
    }
    // The list as read is for converting, so it is one list's.
    if (request.points && request.fileNames.size() > 1) {
        problem = "--points takes one FILE";
        return std::nullopt;
    }
    return request;
}

void tellError(std::FILE* err, const std::string& fileName, const std::string& text)
{
    tellAbout(err, "pointlist-check", fileName, "error", text);
}

bool written(std::FILE* out)
{
    return std::fflush(out) == 0 && std::ferror(out) == 0;
}

// The frame the converter makes of the list: every point lit, in colour 1
// of the default palette.
std::vector<IldaPoint> framePoints(const ListCheck& check)
{
    std::vector<IldaPoint> points;
    points.reserve(check.points.size());
    for (const ListPoint& listed : check.points) {
        IldaPoint point;
        point.x = listed[0];
        point.y = listed[1];
        point.z = listed[2];
        point.index = 1;
        point.colour = defaultPalette()[1];
        points.push_back(point);
    }
    return points;
}

// What the scanner model says of the list's frame: corners and brightness,
// as warnings; whether there were any.
bool scannerWarnings(const std::string& fileName, const Request& request, const ListCheck& check,
                     std::FILE* err)
{
    const ScannerSettings settings{request.scanRate.value_or(defaultScanRate), *request.scanner,
                                   request.tolerance.value_or(defaultScannerTolerance)};
    const std::vector<ScannerFinding> findings =
        scannerFindingsOf(framePoints(check), 1, settings, false);
    for (const ScannerFinding& finding : findings) {
        const std::string line =
            escapedForTerminal(fileName) + ": warning: " + describe(finding) + "\n";
        std::fputs(line.c_str(), err);
    }
    return !findings.empty();
}

// Checks one list: exitListsAsWritten, exitWarned or exitTrouble.
int checkOne(const std::string& fileName, const Request& request, std::FILE* in, std::FILE* out,
             std::FILE* err)
{
    const bool points = request.points;
    const bool standardInput = fileName == "-";
    std::FILE* file = standardInput ? in : openPointList(fileName);
    if (file == nullptr) {
        tellError(err, fileName, std::string("can't open: ") + std::strerror(errno));
        return exitTrouble;
    }
    PointListText text = pointListFromFile(file);
    const ListCheck check = checkPointList(text, points || request.scanner.has_value());
    const int readError = std::ferror(file) != 0 ? errno : 0;
    if (!standardInput) {
        std::fclose(file);
    }
    if (readError != 0) {
        tellError(err, fileName, std::string("can't read: ") + std::strerror(readError));
        return exitTrouble;
    }
    bool warned = false;
    for (const ListFinding& finding : check.findings) {
        std::fputs(formatFinding(fileName, finding).c_str(), err);
        warned = warned || !isNote(finding.kind);
    }
    if (request.scanner) {
        warned = scannerWarnings(fileName, request, check, err) || warned;
    }
    if (points) {
        const std::string listed = pointsText(check);
        std::fwrite(listed.data(), 1, listed.size(), out);
        if (!written(out)) {
            tellError(err, fileName,
                      std::string("can't write the points: ") + std::strerror(errno));
            return exitTrouble;
        }
    }
    return warned ? exitWarned : exitListsAsWritten;
}

} // namespace

int runCheck(const std::vector<std::string>& args, std::FILE* in, std::FILE* out, std::FILE* err)
{
    std::string problem;
    const std::optional<Request> request = parseArgs(args, problem);
    if (!request) {
        return refuseCommandLine(err, "pointlist-check", problem, usage, exitTrouble);
    }
    if (request->help) {
        return showUsage(out, usage, exitListsAsWritten, exitTrouble);
    }
    int status = exitListsAsWritten;
    for (const std::string& fileName : request->fileNames) {
        const int one = checkOne(fileName, *request, in, out, err);
        status = one > status ? one : status;
    }
    return status;
}
