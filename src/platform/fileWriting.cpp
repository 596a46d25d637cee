/*
 * Starts, finishes and abandons the writing of an output, and words the problems met on the way.
 * startOutput checks the name and hands on to the host's part, which yields an OutputFile. Its
 * bytes go to written: either a new file to be renamed into place, marked by a non-empty newName,
 * or a temporary, marked by a non-null target, whose bytes finishOutput copies across. closeAll
 * and abandonOutput clear what they release, so that the destructor may run after either of them
 * without closing or removing anything twice.
 */
#include "fileWriting.hpp"

#include "fileOpening.hpp"
#include "fileWritingHost.hpp"
#include "terminalText.hpp"

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

using namespace writeIntoPlace;

namespace {

// Copies the whole of the temporary file from, from its start, into to;
// false, with the problem, where either side fails.
bool copyAll(std::FILE* from, std::FILE* to, OutputProblem& problem)
{
    // Reads errno as soon as a step has failed, before another call can change it.
    const auto failed = [&](OutputProblem::Kind kind) {
        problem = {kind, errno};
        return false;
    };
    // The flush brings buffered bytes into the file before they are read back, and ferror catches
    // an earlier write that failed unnoticed. The seek is needed because the position is wherever
    // the writer left it.
    if (std::fflush(from) != 0 || std::ferror(from) != 0 || std::fseek(from, 0, SEEK_SET) != 0) {
        return failed(OutputProblem::Kind::temporaryNotWritten);
    }
    std::vector<char> chunk(65536);
    // 150,000 bytes go as 65,536, 65,536 and 18,928, then a read of 0 ends the loop. An empty
    // temporary copies nothing and still succeeds.
    for (std::size_t got = 0; (got = std::fread(chunk.data(), 1, chunk.size(), from)) > 0;) {
        if (std::fwrite(chunk.data(), 1, got, to) != got) {
            return failed(OutputProblem::Kind::system);
        }
    }
    // fread gives 0 at the end and on an error alike; without this test a failed read would pass
    // for a whole copy.
    if (std::ferror(from) != 0) {
        return failed(OutputProblem::Kind::temporaryNotWritten);
    }
    // Small writes may still sit in the stream's buffer, so a full disk or closed pipe may show
    // only here. A target that isn't owned is not closed later, so this is its last check.
    if (std::fflush(to) != 0 || std::ferror(to) != 0) {
        return failed(OutputProblem::Kind::system);
    }
    return true;
}

// Closes every stream of output, keeping the first error; true when all
// closed cleanly.
bool closeAll(OutputFile& output, int& error)
{
    bool closed = true;
    const auto close = [&](std::FILE*& stream) {
        // fclose stands before closed in the test, so that a second stream is still closed after
        // the first has failed, while the first error is the one kept.
        if (stream != nullptr && std::fclose(stream) != 0 && closed) {
            closed = false;
            error = errno;
        }
        stream = nullptr;
    };
    close(output.written);
    // A target that isn't owned stays open for whoever opened it; it is only forgotten.
    if (output.targetOwned) {
        close(output.target);
    }
    output.target = nullptr;
    output.targetOwned = false;
    return closed;
}

} // namespace

namespace writeIntoPlace {

// setvbuf must come before any reading or writing on the stream, so this is called right after
// opening.
void useLargeBuffer(std::FILE* stream)
{
    // A hint: the stream's own buffer serves where this one can't be had.
    static_cast<void>(std::setvbuf(stream, nullptr, _IOFBF, streamBufferBytes));
}

OutputProblem systemProblem(int error)
{
    return {OutputProblem::Kind::system, error};
}

std::optional<OutputFile> throughTemporary(std::FILE* target, bool owned, OutputProblem& problem)
{
    OutputFile output;
    // The target is handed to output before the temporary is tried, so that a failure below can't
    // leak it.
    output.target = target;
    output.targetOwned = owned;
    output.written = openTemporaryFile();
    if (output.written == nullptr) {
        problem = {OutputProblem::Kind::temporaryNotMade, errno};
        return std::nullopt; // output's destructor closes an owned target
    }
    useLargeBuffer(output.written);
    return output;
}

// Takes over fd whatever happens: the stream owns it once fdopen succeeds, and it is closed here
// if that fails. With a negative fd nothing is called before errno is read, so the caller's failed
// open is what gets reported.
std::optional<OutputFile> intoOwnedDescriptor(int fd, OutputProblem& problem)
{
    std::FILE* target = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (target == nullptr) {
        problem = systemProblem(errno);
        if (fd >= 0) {
            close(fd);
        }
        return std::nullopt;
    }
    return throughTemporary(target, true, problem);
}

} // namespace writeIntoPlace

std::string describeOutputProblem(const OutputProblem& problem, const std::string& outName)
{
    switch (problem.kind) {
    case OutputProblem::Kind::isIn:
        return "OUT (" + outName + ") is IN itself: refused, IN is unchanged";
    case OutputProblem::Kind::danglingLink:
        return "can't write: a symbolic link to no file: refused, nothing is made";
    case OutputProblem::Kind::permissions:
        return std::string("can't give the new file the permissions it must have: ") +
               std::strerror(problem.systemError);
    case OutputProblem::Kind::temporaryNotMade:
        return "can't make the temporary file for it in " + temporaryFolderShown() + ": " +
               std::strerror(problem.systemError);
    case OutputProblem::Kind::temporaryNotWritten:
        return "can't write the temporary file for it in " + temporaryFolderShown() + ": " +
               std::strerror(problem.systemError);
    case OutputProblem::Kind::system:
        break;
    }
    return std::string("can't write: ") + std::strerror(problem.systemError);
}

void tellOutputProblem(std::FILE* err, const char* program, const std::string& inName,
                       const std::string& outName, const OutputProblem& problem)
{
    const bool aboutIn = problem.kind == OutputProblem::Kind::isIn;
    tellAbout(err, program, aboutIn ? inName : outName, "error",
              describeOutputProblem(problem, escapedForTerminal(outName)));
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : written(std::exchange(other.written, nullptr)), target(std::exchange(other.target, nullptr)),
      targetOwned(std::exchange(other.targetOwned, false)), newName(std::move(other.newName)),
      finalName(std::move(other.finalName)), permissions(other.permissions)
{
    // A moved-from string may keep its text; left there, it would make other's destructor remove
    // the file that now belongs to this object.
    other.newName.clear();
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept
{
    if (this != &other) {
        // What this object held is dropped first, its unfinished new file included; the
        // self-assignment test keeps that from destroying the very output being moved.
        abandonOutput(*this);
        written = std::exchange(other.written, nullptr);
        target = std::exchange(other.target, nullptr);
        targetOwned = std::exchange(other.targetOwned, false);
        newName = std::move(other.newName);
        finalName = std::move(other.finalName);
        permissions = other.permissions;
        other.newName.clear();
    }
    return *this;
}

OutputFile::~OutputFile()
{
    abandonOutput(*this);
}

std::optional<OutputFile> startOutput(const std::string& outName, std::FILE* inFile,
                                      std::FILE* standardOutput, OutputProblem& problem)
{
    if (outName == "-") {
        return startStandardOutput(standardOutput, inFile, problem);
    }
    // A name with a NUL byte would be cut short by the system and name
    // another file; it names none. Nor does one too long for any path.
    if (outName.empty() || outName.size() >= maxNameLength ||
        outName.find('\0') != std::string::npos) {
        problem = systemProblem(ENOENT);
        return std::nullopt;
    }
    return startNamed(outName, inFile, problem);
}

bool outputIsTerminal(const std::string& outName, std::FILE* standardOutput)
{
    return outName == "-" ? descriptorIsTerminal(fileno(standardOutput)) : namesTerminal(outName);
}

void tellTerminalRefused(std::FILE* err, const char* program, const std::string& outName,
                         const char* what)
{
    tellAbout(err, program, outName, "error",
              std::string("refusing to write ") + what +
                  " to a terminal; give -o FILE, or send standard output to a file (> FILE) or "
                  "a pipe");
}

// A non-null target means that written is the temporary, so it is the temporary that failed.
OutputProblem writeProblem(const OutputFile& output, int error)
{
    return {output.target != nullptr ? OutputProblem::Kind::temporaryNotWritten
                                     : OutputProblem::Kind::system,
            error};
}

bool finishOutput(OutputFile& output, OutputProblem& problem)
{
    int error = 0;
    bool done = false;
    OutputProblem copyProblem;
    // Only a file replaced is flushed to the disk first: a crash then leaves
    // the old file or the new one, never an empty one in the old one's
    // place. A new OUT replaces nothing, and the system writes it when it
    // will, as it does cp's; the wait for the disk would be as long again.
    const bool replacing = !output.newName.empty() && replacesAFile(output);
    if (output.target != nullptr) {
        done = copyAll(output.written, output.target, copyProblem);
        error = copyProblem.systemError;
    } else if (output.written != nullptr) {
        // The steps stop at the first failure. fflush comes before flushToDisk, which can't reach
        // bytes still in the stream's buffer.
        done = std::fflush(output.written) == 0 && std::ferror(output.written) == 0 &&
               keepPermissions(output) && (!replacing || flushToDisk(output.written));
        error = errno;
    }
    int closeError = 0;
    // Closed before the renaming, as a failed close can mean lost bytes, and then the old file
    // must stay. Its error counts only where nothing failed earlier.
    const bool closed = closeAll(output, closeError);
    if (done && !closed) {
        done = false;
        error = closeError;
    }
    if (done && !output.newName.empty()) {
        done = putInPlace(output, replacing, error);
    }
    if (!done) {
        abandonOutput(output);
        // copyProblem.kind is still system unless copyAll failed and set it.
        problem = {copyProblem.kind, error};
    }
    return done;
}

void abandonOutput(OutputFile& output)
{
    int error = 0;
    // The close error is ignored, since the bytes are unwanted; closing comes first because
    // Windows won't remove a file that is open this way.
    closeAll(output, error);
    if (!output.newName.empty()) {
        std::remove(output.newName.c_str());
        forgetNewFile(output);
        output.newName.clear();
    }
}
