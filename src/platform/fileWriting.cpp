#include "fileWriting.hpp"

#include "fileOpening.hpp"
#include "terminalText.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <utility>
#include <vector>
#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <climits>
#include <cstdlib>
#include <unistd.h>
#endif

namespace {

OutputProblem systemProblem(int error)
{
    return {OutputProblem::Kind::system, error};
}

// Copies the whole of from, from its start, into to.
bool copyAll(std::FILE* from, std::FILE* to)
{
    if (std::fflush(from) != 0 || std::fseek(from, 0, SEEK_SET) != 0) {
        return false;
    }
    std::vector<char> chunk(65536);
    for (std::size_t got = 0; (got = std::fread(chunk.data(), 1, chunk.size(), from)) > 0;) {
        if (std::fwrite(chunk.data(), 1, got, to) != got) {
            return false;
        }
    }
    return std::ferror(from) == 0 && std::fflush(to) == 0 && std::ferror(to) == 0;
}

// Closes every stream of output, keeping the first error; true when all
// closed cleanly.
bool closeAll(OutputFile& output, int& error)
{
    bool closed = true;
    const auto close = [&](std::FILE*& stream) {
        if (stream != nullptr && std::fclose(stream) != 0 && closed) {
            closed = false;
            error = errno;
        }
        stream = nullptr;
    };
    close(output.written);
    if (output.targetOwned) {
        close(output.target);
    }
    output.target = nullptr;
    output.targetOwned = false;
    return closed;
}

// An output that goes through an unnamed temporary file into target.
std::optional<OutputFile> throughTemporary(std::FILE* target, bool owned, OutputProblem& problem)
{
    OutputFile output;
    output.target = target;
    output.targetOwned = owned;
    output.written = openTemporaryFile();
    if (output.written == nullptr) {
        problem = systemProblem(errno);
        return std::nullopt; // output's destructor closes an owned target
    }
    return output;
}

// An output through an unnamed temporary file into the descriptor fd, which
// it takes; fd < 0 is an open that failed, with errno telling why.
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

#if defined(_WIN32)

// The devices a name reaches in any folder: written into, never replaced.
bool namesDevice(const std::string& name)
{
    return _stricmp(name.c_str(), "NUL") == 0 || _stricmp(name.c_str(), "CON") == 0;
}

void forgetNewFile(const OutputFile& /*output*/) {}

// A new file of a name no other has, beside finalName.
std::optional<OutputFile> besideFile(const std::string& finalName, OutputProblem& problem)
{
    OutputFile output;
    output.finalName = finalName;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        output.newName = finalName + ".tmp-" + std::to_string(GetCurrentProcessId()) + "-" +
                         std::to_string(attempt);
        const int fd =
            _open(output.newName.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
        if (fd >= 0) {
            output.written = _fdopen(fd, "w+b");
            if (output.written == nullptr) {
                problem = systemProblem(errno);
                _close(fd);
                std::remove(output.newName.c_str());
                output.newName.clear();
                return std::nullopt;
            }
            return output;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    problem = systemProblem(errno);
    output.newName.clear();
    return std::nullopt;
}

bool flushToDisk(std::FILE* file)
{
    return _commit(_fileno(file)) == 0;
}

bool keepPermissions(const OutputFile& /*output*/)
{
    return true;
}

bool putInPlace(OutputFile& output, int& error)
{
    if (MoveFileExA(output.newName.c_str(), output.finalName.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
        return true;
    }
    error = EACCES;
    return false;
}

std::optional<OutputFile> startNamed(const std::string& outName, std::FILE* inFile,
                                     OutputProblem& problem)
{
    if (namesDevice(outName)) {
        return intoOwnedDescriptor(_open(outName.c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT),
                                   problem);
    }
    if (inFile != nullptr && namesOpenFile(outName, inFile)) {
        problem = {OutputProblem::Kind::isIn, 0};
        return std::nullopt;
    }
    const DWORD attributes = GetFileAttributesA(outName.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        problem = systemProblem(EISDIR);
        return std::nullopt;
    }
    return besideFile(outName, problem);
}

#else

// The new file beside OUT of this run, for the signal handlers, which can
// reach nothing else: a run writes one file at a time. Its name is set and
// cleared with the signals held, so that a handler sees a whole name.
struct NewFileName {
    char name[maxNameLength + 8];
    volatile std::sig_atomic_t set;
};
NewFileName newFileName{};

constexpr int endingSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void removeNewFileAndEnd(int signalNumber)
{
    removeNewFileBeside();
    // The handler was reset as it was entered; the signal, held until it
    // returns, then ends the process as it would have.
    raise(signalNumber);
}

// Holds the ending signals while the name changes; gives what was held before.
sigset_t holdEndingSignals()
{
    sigset_t held;
    sigset_t before;
    sigemptyset(&held);
    for (const int signalNumber : endingSignals) {
        sigaddset(&held, signalNumber);
    }
    sigprocmask(SIG_BLOCK, &held, &before);
    return before;
}

void releaseSignals(const sigset_t& before)
{
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

// Signals the process was told to ignore stay ignored.
void removeNewFileOnSignals()
{
    for (const int signalNumber : endingSignals) {
        struct sigaction old {};
        if (sigaction(signalNumber, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = removeNewFileAndEnd;
        action.sa_flags = static_cast<int>(SA_RESETHAND);
        sigemptyset(&action.sa_mask);
        sigaction(signalNumber, &action, nullptr);
    }
}

void rememberNewFile(const std::string& name)
{
    std::memcpy(newFileName.name, name.c_str(), name.size() + 1);
    newFileName.set = 1;
}

void forgetNewFile(const OutputFile& output)
{
    if (!output.newName.empty()) {
        newFileName.set = 0;
    }
}

// The permissions a new file gets here.
mode_t newFileMode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The new file's name beside finalName: finalName.XXXXXX, so that a user
// sees whose it is, or a short one in its folder where that would pass the
// longest name a folder holds.
std::string newNamePattern(const std::string& finalName)
{
    constexpr std::size_t longestName = 255;
    const std::size_t slash = finalName.rfind('/');
    const std::size_t lastPart = finalName.size() - (slash == std::string::npos ? 0 : slash + 1);
    if (lastPart + 7 <= longestName) {
        return finalName + ".XXXXXX";
    }
    return finalName.substr(0, slash == std::string::npos ? 0 : slash + 1) + ".new.XXXXXX";
}

// A new file of a name no other has, beside finalName, with the permissions
// of the file it replaces (existing), or those a new file would get.
std::optional<OutputFile> besideFile(const std::string& finalName, const struct stat* existing,
                                     OutputProblem& problem)
{
    OutputFile output;
    output.finalName = finalName;
    std::string pattern = newNamePattern(finalName);
    if (pattern.size() >= sizeof newFileName.name) {
        problem = systemProblem(ENAMETOOLONG);
        return std::nullopt;
    }
    removeNewFileOnSignals();
    const sigset_t before = holdEndingSignals();
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) {
        rememberNewFile(pattern);
        output.newName = pattern;
    }
    releaseSignals(before);
    if (fd < 0) {
        problem = systemProblem(errno);
        return std::nullopt;
    }
    // Only the superuser may give a file to another owner; anyone else
    // replaces a file with one of their own, in its group where they are a
    // member of it, as sed -i does.
    if (existing != nullptr && fchown(fd, existing->st_uid, existing->st_gid) != 0 &&
        fchown(fd, static_cast<uid_t>(-1), existing->st_gid) != 0) {
        errno = 0;
    }
    const mode_t mode = existing != nullptr ? existing->st_mode & 07777 : newFileMode();
    if (fchmod(fd, mode) != 0) {
        problem = {OutputProblem::Kind::permissions, errno};
        close(fd);
        abandonOutput(output);
        return std::nullopt;
    }
    output.permissions = mode;
    output.written = fdopen(fd, "w+b");
    if (output.written == nullptr) {
        problem = systemProblem(errno);
        close(fd);
        abandonOutput(output);
        return std::nullopt;
    }
    return output;
}

bool flushToDisk(std::FILE* file)
{
    return fsync(fileno(file)) == 0;
}

// A write by anyone but the superuser clears the setuid and setgid bits, so
// the new file is given its permissions again once written.
bool keepPermissions(const OutputFile& output)
{
    return (output.permissions & 06000) == 0 ||
           fchmod(fileno(output.written), static_cast<mode_t>(output.permissions)) == 0;
}

// The folder's entry is flushed too where the system allows; the file is in
// place by then whatever the folder's flush gives.
void flushFolderOf(const std::string& name)
{
    const std::size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : name.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

bool putInPlace(OutputFile& output, int& error)
{
    const sigset_t before = holdEndingSignals();
    const bool renamed = std::rename(output.newName.c_str(), output.finalName.c_str()) == 0;
    error = errno;
    if (renamed) {
        forgetNewFile(output);
        output.newName.clear();
    }
    releaseSignals(before);
    if (renamed) {
        flushFolderOf(output.finalName);
    }
    return renamed;
}

// The descriptor a whole, plain path names, if it is one of this process's:
// /dev/stdout and its kin, /dev/fd/N, and /proc's own links to them.
std::optional<int> descriptorOfPath(const std::string& path)
{
    constexpr std::string_view standardNames[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
    const auto* const standard =
        std::find(std::begin(standardNames), std::end(standardNames), path);
    if (standard != std::end(standardNames)) {
        return static_cast<int>(standard - std::begin(standardNames));
    }
    const std::string self = "/proc/" + std::to_string(getpid());
    const std::string_view folders[] = {"/dev", self, "/proc/self", "/proc/thread-self"};
    const auto* const folder =
        std::find_if(std::begin(folders), std::end(folders), [&](std::string_view start) {
            return path.compare(0, start.size(), start) == 0;
        });
    if (folder == std::end(folders)) {
        return std::nullopt;
    }
    std::string_view rest = path;
    rest.remove_prefix(folder->size());
    // A thread's own folder, /proc/PID/task/TID, holds the same descriptors.
    if (rest.substr(0, 6) == "/task/") {
        const std::size_t end = rest.find('/', 6);
        if (end == std::string_view::npos ||
            rest.substr(6, end - 6).find_first_not_of("0123456789") != std::string_view::npos) {
            return std::nullopt;
        }
        rest.remove_prefix(end);
    }
    if (rest.substr(0, 4) != "/fd/" || rest.size() == 4 || rest.size() > 13 ||
        rest.find_first_not_of("0123456789", 4) != std::string_view::npos) {
        return std::nullopt;
    }
    return std::stoi(std::string(rest.substr(4)));
}

// The descriptor that a name leads to, however it is spelled: its folder's
// links resolved and each link it is followed, until a descriptor's name or
// something that is no link (//dev/stdout, /dev/./fd/1, a link to
// /dev/stdout: each is the open descriptor).
std::optional<int> namedDescriptor(const std::string& name)
{
    namespace fs = std::filesystem;
    std::string seen = name;
    for (int links = 0; links < 40; ++links) {
        const fs::path path(seen);
        std::error_code error;
        const fs::path folder =
            fs::canonical(path.parent_path().empty() ? fs::path(".") : path.parent_path(), error);
        if (error || !path.has_filename()) {
            return std::nullopt;
        }
        const std::string whole = (folder / path.filename()).lexically_normal().string();
        if (const std::optional<int> fd = descriptorOfPath(whole)) {
            return fd;
        }
        char target[PATH_MAX];
        const ssize_t length = readlink(whole.c_str(), target, sizeof target - 1);
        if (length < 0) {
            return std::nullopt;
        }
        const std::string next(target, static_cast<std::size_t>(length));
        seen = next.front() == '/' ? next : (folder / next).string();
    }
    return std::nullopt;
}

// A terminal or /dev/null can be open as IN and still take OUT's bytes;
// any other file that is IN can't be written without destroying it.
bool wouldDestroyIn(int fd, std::FILE* inFile)
{
    struct stat status {};
    return inFile != nullptr && fstat(fd, &status) == 0 && !S_ISCHR(status.st_mode) &&
           descriptorIsOpenFile(fd, inFile);
}

// An open descriptor, written through a copy of it, so that it keeps its
// place and its flags (a shell's >> appends).
std::optional<OutputFile> intoDescriptor(int fd, std::FILE* inFile, OutputProblem& problem)
{
    if (wouldDestroyIn(fd, inFile)) {
        problem = {OutputProblem::Kind::isIn, 0};
        return std::nullopt;
    }
    return intoOwnedDescriptor(fcntl(fd, F_DUPFD_CLOEXEC, 0), problem);
}

// A device or a FIFO, opened as it is: a FIFO waits here for its reader.
std::optional<OutputFile> intoDevice(const std::string& name, std::FILE* inFile,
                                     OutputProblem& problem)
{
    const int fd = open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        problem = systemProblem(errno);
        return std::nullopt;
    }
    struct stat status {};
    // Swapped for a file since it was looked at: opened without emptying, it
    // can't be written as a device, nor replaced as a file by this name.
    if (fstat(fd, &status) != 0 || S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) {
        close(fd);
        problem = systemProblem(EAGAIN);
        return std::nullopt;
    }
    std::optional<OutputFile> output = intoDescriptor(fd, inFile, problem);
    close(fd);
    return output;
}

std::optional<OutputFile> startNamed(const std::string& outName, std::FILE* inFile,
                                     OutputProblem& problem)
{
    if (const std::optional<int> fd = namedDescriptor(outName)) {
        return intoDescriptor(*fd, inFile, problem);
    }
    struct stat status {};
    if (lstat(outName.c_str(), &status) != 0) {
        if (errno != ENOENT) {
            problem = systemProblem(errno);
            return std::nullopt;
        }
        return besideFile(outName, nullptr, problem);
    }
    std::string fileName = outName;
    if (S_ISLNK(status.st_mode)) {
        if (stat(outName.c_str(), &status) != 0) {
            problem = errno == ENOENT ? OutputProblem{OutputProblem::Kind::danglingLink, 0}
                                      : systemProblem(errno);
            return std::nullopt;
        }
        // The file the link leads to is replaced, in its own folder.
        char resolved[PATH_MAX];
        if (realpath(outName.c_str(), resolved) == nullptr) {
            problem = systemProblem(errno);
            return std::nullopt;
        }
        fileName = resolved;
    }
    if (S_ISDIR(status.st_mode)) {
        problem = systemProblem(EISDIR);
        return std::nullopt;
    }
    // A socket can't be opened as a file.
    if (S_ISSOCK(status.st_mode)) {
        problem = systemProblem(ENXIO);
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode)) {
        return intoDevice(fileName, inFile, problem);
    }
    if (inFile != nullptr && namesOpenFile(fileName, inFile)) {
        problem = {OutputProblem::Kind::isIn, 0};
        return std::nullopt;
    }
    return besideFile(fileName, &status, problem);
}

#endif

} // namespace

void removeNewFileBeside()
{
#if !defined(_WIN32)
    if (newFileName.set != 0) {
        unlink(newFileName.name);
        newFileName.set = 0;
    }
#endif
}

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
    other.newName.clear();
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept
{
    if (this != &other) {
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
#if defined(_WIN32)
        return throughTemporary(standardOutput, false, problem);
#else
        if (wouldDestroyIn(fileno(standardOutput), inFile)) {
            problem = {OutputProblem::Kind::isIn, 0};
            return std::nullopt;
        }
        return throughTemporary(standardOutput, false, problem);
#endif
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

bool finishOutput(OutputFile& output, OutputProblem& problem)
{
    int error = 0;
    bool done = false;
    if (output.target != nullptr) {
        done = copyAll(output.written, output.target);
        error = errno;
    } else if (output.written != nullptr) {
        done = std::fflush(output.written) == 0 && std::ferror(output.written) == 0 &&
               keepPermissions(output) && flushToDisk(output.written);
        error = errno;
    }
    int closeError = 0;
    const bool closed = closeAll(output, closeError);
    if (done && !closed) {
        done = false;
        error = closeError;
    }
    if (done && !output.newName.empty()) {
        done = putInPlace(output, error);
    }
    if (!done) {
        abandonOutput(output);
        problem = systemProblem(error);
    }
    return done;
}

void abandonOutput(OutputFile& output)
{
    int error = 0;
    closeAll(output, error);
    if (!output.newName.empty()) {
        std::remove(output.newName.c_str());
        forgetNewFile(output);
        output.newName.clear();
    }
}
