#include "previewRun.hpp"

#include "ilda/ildaReading.hpp"
#include "svgDrawing.hpp"

#include <cerrno>
#include <cstring>
#include <new>
#include <optional>

namespace {

constexpr const char* usage = "usage: ilda2svg [--frame N] FILE\n";

struct Request {
    std::size_t frame = 1;
    std::string fileName;
    bool help = false;
};

// A frame number: decimal digits only, from 1 up.
std::optional<std::size_t> frameNumber(const std::string& text)
{
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const std::size_t number = std::stoul(text);
    return number > 0 ? std::optional(number) : std::nullopt;
}

// The request, or the reason the words make none.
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
        } else if (options && (arg == "--frame" || arg.rfind("--frame=", 0) == 0)) {
            std::string value;
            if (arg == "--frame") {
                if (++i == args.size()) {
                    problem = "--frame needs a number";
                    return std::nullopt;
                }
                value = args[i];
            } else {
                value = arg.substr(8);
            }
            const std::optional<std::size_t> number = frameNumber(value);
            if (!number) {
                problem = "--frame takes a frame number from 1 up, not '" + value + "'";
                return std::nullopt;
            }
            request.frame = *number;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            problem = "unknown option '" + arg + "'";
            return std::nullopt;
        } else {
            files.push_back(arg);
        }
    }
    if (request.help) {
        return request;
    }
    if (files.size() != 1) {
        problem = files.empty() ? "no FILE given" : "one FILE at a time";
        return std::nullopt;
    }
    request.fileName = files.front();
    return request;
}

// The whole file, or nullopt with the reason in problem. It is only read.
std::optional<std::string> readWholeFile(const std::string& fileName, std::string& problem)
{
    std::FILE* file = std::fopen(fileName.c_str(), "rb");
    if (file == nullptr) {
        problem = std::string("can't open: ") + std::strerror(errno);
        return std::nullopt;
    }
    std::string bytes;
    int error = 0;
    try {
        std::vector<char> chunk(65536);
        std::size_t got = 0;
        while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) {
            bytes.append(chunk.data(), got);
        }
        error = std::ferror(file) != 0 ? errno : 0;
    } catch (const std::bad_alloc&) {
        // The whole file is read into memory; one larger than that is refused.
        std::fclose(file);
        problem = "can't read: too large to hold in memory";
        return std::nullopt;
    }
    std::fclose(file);
    if (error != 0) {
        problem = std::string("can't read: ") + std::strerror(error);
        return std::nullopt;
    }
    return bytes;
}

void tell(std::FILE* err, const std::string& fileName, const std::string& kind,
          const std::string& text)
{
    std::fprintf(err, "ilda2svg: %s: %s: %s\n", fileName.c_str(), kind.c_str(), text.c_str());
}

} // namespace

int runPreview(const std::vector<std::string>& args, std::FILE* out, std::FILE* err)
{
    std::string problem;
    const std::optional<Request> request = parseArgs(args, problem);
    if (!request) {
        std::fprintf(err, "ilda2svg: %s\n%s", problem.c_str(), usage);
        return exitUsage;
    }
    if (request->help) {
        std::fputs(usage, out);
        return std::fflush(out) == 0 && std::ferror(out) == 0 ? exitDrawn : exitUnreadable;
    }
    const std::string& fileName = request->fileName;
    const std::optional<std::string> bytes = readWholeFile(fileName, problem);
    if (!bytes) {
        tell(err, fileName, "error", problem);
        return exitUnreadable;
    }
    const IldaFile file = readIlda(*bytes, request->frame);
    if (!file.error.empty()) {
        tell(err, fileName, "error", file.error);
        return exitUnreadable;
    }
    for (const IldaFinding& finding : file.findings) {
        tell(err, fileName, finding.note ? "note" : "warning", finding.text);
    }
    const std::string svg = drawSvg(file.frame, request->frame, file.frameCount);
    std::fwrite(svg.data(), 1, svg.size(), out);
    if (std::fflush(out) != 0 || std::ferror(out) != 0) {
        std::fprintf(err, "ilda2svg: can't write the picture: %s\n", std::strerror(errno));
        return exitUnreadable;
    }
    return exitDrawn;
}
