/*
 * Runs the point list checker: it turns the command line into a Request, checks the named files
 * one after another, and folds their outcomes into one exit status. Findings and failures go to
 * err, while out is kept for the list that --points asks for. checkOne takes a file through
 * opening, reading, findings, still beam, scanner model and listing, in that order, and a failure
 * on the way ends that file alone. The Request is fixed once parsed, so files share nothing but
 * the streams and the running status.
 */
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

constexpr const char* usage =
    "usage: pointlist-check [--points] [--scan-rate N] [--scanner K [--tolerance T]] FILE...\n";

// The ranges and defaults here are typed text: a change to the constants that parseArgs and
// Request use must be made here by hand as well.
constexpr const char* about =
    "Reads each point list as points2ilda does, and says where and why the frame will\n"
    "differ from what the text seems to say.\n"
    "  --points       the list as it is read, on standard output (one FILE)\n"
    "  --scan-rate N  the points a second the projector scans, 1000 to 200000 (30000)\n"
    "  --scanner K    the corners and brightness a scanner rated K points a second gives\n"
    "  --tolerance T  with --scanner: the units a corner may be cut (64)\n"
    "  --help, -h     this help\n"
    "  --version      the version\n"
    "  --             ends the options, for a name that begins with '-'\n"
    "FILE \"-\" reads standard input. See pointlist-check(1).\n";

struct Request : HelpOrVersion {
    bool points = false;
    std::uint32_t scanRate = defaultScanRate;
    std::vector<std::string> fileNames;
    // The scanner model, when asked for.
    std::optional<std::uint32_t> scanner;
    // Left empty unless given, so that parseArgs can tell a stray --tolerance from the default,
    // which scannerWarnings fills in later.
    std::optional<std::uint32_t> tolerance;
};

// The request, or the reason the words make none.
std::optional<Request> parseArgs(const std::vector<std::string>& args, std::string& problem)
{
    Request request;
    const std::vector<OptionRule> rules = {
        flagRule("--points", request.points),
        numberRule("--scan-rate", slowestScanRate, fastestScanRate, request.scanRate),
        numberRule("--scanner", slowestScanner, fastestScanner, request.scanner),
        numberRule("--tolerance", 1, largestScannerTolerance, request.tolerance),
    };
    const std::optional<CommandLine> line = readCommandLine(args, rules, request, problem);
    if (!line) {
        return std::nullopt;
    }
    request.fileNames = line->operands;
    // Returns ahead of the checks below, so that asking for help or the version needs no FILE.
    if (request.asked()) {
        return request;
    }
    if (request.fileNames.empty()) {
        problem = "no FILE given";
        return std::nullopt;
    }
    if (request.tolerance && !request.scanner) {
        problem = "--tolerance is for the scanner model: give --scanner K too";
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
    // Output may sit in the stream's buffer until the flush, so a full disk may show only here;
    // ferror also catches an fwrite that failed earlier.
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
    // Reads *request.scanner unchecked, so call this only when --scanner was given. The points
    // must have been kept by checkPointList too, or the model would see an empty frame.
    const ScannerSettings settings{request.scanRate, *request.scanner,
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
    // The points are kept only for the two uses that need them, the listing and the scanner model;
    // the other findings are made without them.
    const ListCheck check =
        checkPointList(text, points || request.scanner.has_value(), request.scanRate);
    // A failed read that set no errno is still a failed read.
    const int readError = std::ferror(file) == 0 ? 0 : text.readError != 0 ? text.readError : EIO;
    // The error state is taken above because the stream can't be asked once closed. Standard input
    // belongs to the caller and stays open.
    if (!standardInput) {
        std::fclose(file);
    }
    if (readError != 0) {
        tellError(err, fileName, std::string("can't read: ") + std::strerror(readError));
        return exitTrouble;
    }
    if (check.ildaFile) {
        tellError(err, fileName,
                  "an ILDA file, not a point list: see it with ilda2svg or ilda2html");
        return exitTrouble;
    }
    bool warned = false;
    for (const ListFinding& finding : check.findings) {
        std::fputs(formatFinding(fileName, finding).c_str(), err);
        // A note is printed but leaves the status alone: a count of 0, by itself, still ends in
        // exitListsAsWritten.
        warned = warned || !isNote(finding.kind);
    }
    // What the frame does with the beam, behind what its text does.
    for (const std::string& line : formatStillBeam(fileName, check)) {
        std::fputs(line.c_str(), err);
        warned = true;
    }
    if (request.scanner) {
        // The call stands left of the ||, since with warned already true on the left it would be
        // skipped and its lines lost.
        warned = scannerWarnings(fileName, request, check, err) || warned;
    }
    if (points) {
        const std::string listed = pointsText(check);
        std::fwrite(listed.data(), 1, listed.size(), out);
        if (!written(out)) {
            tellError(err, fileName,
                      std::string("can't write the points: ") + std::strerror(errno));
            // A listing that can't be written outranks warnings already printed, so the file
            // counts as trouble.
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
    const ProgramAbout program{"pointlist-check",  usage,       about,
                               exitListsAsWritten, exitTrouble, exitTrouble};
    if (const std::optional<int> answered = answerBeforeRun(program, request, problem, out, err)) {
        return *answered;
    }
    int status = exitListsAsWritten;
    for (const std::string& fileName : request->fileNames) {
        const int one = checkOne(fileName, *request, in, out, err);
        // The worst outcome wins, which relies on the statuses rising with severity: files giving
        // 1, 2 and 0 end in 2. A file in trouble doesn't stop those behind it.
        status = one > status ? one : status;
    }
    return status;
}
