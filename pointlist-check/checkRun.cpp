#include "checkRun.hpp"

#include "light/frameLight.hpp"
#include "listCheck.hpp"
#include "platform/commandLine.hpp"
#include "platform/fileOpening.hpp"
#include "platform/terminalText.hpp"

#include <cerrno>
#include <cstring>
#include <optional>

namespace {

constexpr const char* usage = "usage: pointlist-check [--points] [--scan-rate N] FILE...\n";

constexpr const char* about =
    "Reads each point list as points2ilda does, and says where and why the frame will\n"
    "differ from what the text seems to say.\n"
    "  --points       the list as it is read, on standard output (one FILE)\n"
    "  --help, -h     this help\n"
    "  --version      the version\n"
    "  --             ends the options, for a name that begins with '-'\n"
    "FILE \"-\" reads standard input. See pointlist-check(1).\n";

struct Request {
    bool points = false;
    std::uint32_t scanRate = defaultScanRate;
    bool help = false;
    bool version = false;
    std::vector<std::string> fileNames;
};

// The request, or the reason the words make none.
std::optional<Request> parseArgs(const std::vector<std::string>& args, std::string& problem)
{
    Request request;
    const auto readOption = [&](const std::vector<std::string>& words, std::size_t& i,
                                std::string& why) {
        if (isOption(words[i], "--scan-rate")) {
            const auto rate =
                numberOption(words, i, "--scan-rate", slowestScanRate, fastestScanRate, why);
            request.scanRate = static_cast<std::uint32_t>(rate.value_or(defaultScanRate));
            return rate.has_value();
        }
        request.points = request.points || words[i] == "--points";
        return words[i] == "--points";
    };
    const std::optional<CommandLine> line = readCommandLine(args, readOption, problem);
    if (!line) {
        return std::nullopt;
    }
    request.help = line->help;
    request.version = line->version;
    request.fileNames = line->operands;
    if (request.help || request.version) {
        return request;
    }
    if (request.fileNames.empty()) {
        problem = "no FILE given";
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
    const ListCheck check = checkPointList(text, points, request.scanRate);
    // A failed read that set no errno is still a failed read.
    const int readError = std::ferror(file) == 0 ? 0 : text.readError != 0 ? text.readError : EIO;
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
    // What the frame does with the beam, behind what its text does.
    for (const std::string& line : formatStillBeam(fileName, check)) {
        std::fputs(line.c_str(), err);
        warned = true;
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
        return showHelp(out, usage, about, exitListsAsWritten, exitTrouble);
    }
    if (request->version) {
        return showVersion(out, "pointlist-check", exitListsAsWritten, exitTrouble);
    }
    int status = exitListsAsWritten;
    for (const std::string& fileName : request->fileNames) {
        const int one = checkOne(fileName, *request, in, out, err);
        status = one > status ? one : status;
    }
    return status;
}
