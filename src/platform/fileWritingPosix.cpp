// Writing into place on POSIX hosts: a new file beside OUT, renamed over it
// and removed on an ending signal, and devices, FIFOs and this process's own
// descriptors written into.
#include "fileWriting.hpp"

#include "fileOpening.hpp"
#include "fileWritingHost.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

using namespace writeIntoPlace;

namespace {

// The new file beside OUT of this run, for the signal handlers, which can
// reach nothing else: a run writes one file at a time. Its name is set and
// cleared with the signals held, so that a handler sees a whole name.
// writeBehind, called where the file's name is not known, asks it too.
struct NewFileName {
    char name[maxNameLength + 8];
    volatile std::sig_atomic_t set;
    bool replaces; // a file was at OUT's name when it was made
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
        newFileName.replaces = existing != nullptr;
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
    useLargeBuffer(output.written);
    return output;
}

// The folder of name: its own name, "." or "/".
std::string folderOf(const std::string& name)
{
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
}

// The folder's entry is flushed too where the system allows; the file is in
// place by then whatever the folder's flush gives.
void flushFolderOf(const std::string& name)
{
    const int fd = open(folderOf(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Renames from to to only where no file has that name, the look and the
// rename one step where the system can (elsewhere a look just before
// serves); false with EEXIST where a file is there, or can't be looked for.
bool renameIfFree(const char* from, const char* to)
{
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
#endif
    struct stat status {};
    if (lstat(to, &status) == 0 || errno != ENOENT) {
        errno = EEXIST;
        return false;
    }
    return std::rename(from, to) == 0;
}

// Renames the new file over OUT, its name forgotten for the signals once
// done; unless replacing, only where no file is at OUT's name.
bool renameInPlace(OutputFile& output, bool replacing, int& error)
{
    const char* const from = output.newName.c_str();
    const char* const to = output.finalName.c_str();
    const sigset_t before = holdEndingSignals();
    const bool renamed = replacing ? std::rename(from, to) == 0 : renameIfFree(from, to);
    error = errno;
    if (renamed) {
        forgetNewFile(output);
        output.newName.clear();
    }
    releaseSignals(before);
    return renamed;
}

// Puts every file written on the folder's file system on the disk: the new
// file is closed by the time a file is found at OUT's name, and its
// permissions may let no one open it again.
void flushFolderFiles(const std::string& name)
{
    const int fd = open(folderOf(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#if defined(__linux__)
    if (fd >= 0 && syncfs(fd) == 0) {
        close(fd);
        return;
    }
#endif
    if (fd >= 0) {
        close(fd);
    }
    sync();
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

} // namespace

namespace writeIntoPlace {

void forgetNewFile(const OutputFile& output)
{
    if (!output.newName.empty()) {
        newFileName.set = 0;
    }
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

// Anything at the name, a link too, is replaced by the rename; where the
// name can't be looked at, a file is taken to be there.
bool replacesAFile(const OutputFile& output)
{
    struct stat status {};
    return lstat(output.finalName.c_str(), &status) == 0 || errno != ENOENT;
}

bool putInPlace(OutputFile& output, bool replacing, int& error)
{
    // A file made at OUT's name since it was looked at (by another run) is
    // replaced only once the new file is on the disk, as any file replaced.
    bool renamed = !replacing && renameInPlace(output, false, error);
    if (!renamed && (replacing || error == EEXIST)) {
        if (!replacing) {
            flushFolderFiles(output.finalName);
            replacing = true;
        }
        renamed = renameInPlace(output, true, error);
    }
    if (renamed && replacing) {
        flushFolderOf(output.finalName);
    }
    return renamed;
}

std::optional<OutputFile> startStandardOutput(std::FILE* standardOutput, std::FILE* inFile,
                                              OutputProblem& problem)
{
    if (wouldDestroyIn(fileno(standardOutput), inFile)) {
        problem = {OutputProblem::Kind::isIn, 0};
        return std::nullopt;
    }
    return throughTemporary(standardOutput, false, problem);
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

bool descriptorIsTerminal(int fd)
{
    return isatty(fd) == 1;
}

// Only a character device can be a terminal, and only such a device is
// opened to ask, without waiting and without becoming the run's terminal.
bool namesTerminal(const std::string& outName)
{
    if (const std::optional<int> fd = namedDescriptor(outName)) {
        return descriptorIsTerminal(*fd);
    }
    struct stat status {};
    if (stat(outName.c_str(), &status) != 0 || !S_ISCHR(status.st_mode)) {
        return false;
    }
    const int fd = open(outName.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool terminal = descriptorIsTerminal(fd);
    close(fd);
    return terminal;
}

} // namespace writeIntoPlace

void removeNewFileBeside()
{
    if (newFileName.set != 0) {
        unlink(newFileName.name);
        newFileName.set = 0;
    }
}

void writeBehind(std::FILE* stream)
{
#if defined(__linux__)
    // Only the new file beside OUT that replaces a file is flushed to the
    // disk at the end (see finishOutput): an unnamed temporary (no link) is
    // copied out and dropped, and a new OUT left to the system.
    if (newFileName.set == 0 || !newFileName.replaces) {
        return;
    }
    const int fd = fileno(stream);
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink == 0) {
        return;
    }
    // What the system holds lies before its position: the last steps are
    // started (those before were, with the calls before).
    const off_t end = lseek(fd, 0, SEEK_CUR);
    const auto step = static_cast<off_t>(2 * writeBehindBytes);
    if (end > 0) {
        const off_t from = end > step ? end - step : 0;
        static_cast<void>(sync_file_range(fd, from, end - from, SYNC_FILE_RANGE_WRITE));
    }
#else
    static_cast<void>(stream);
#endif
}

namespace {

#if defined(__linux__)
// Where copy_file_range says so, these two files can't be copied between
// by the system (another file system, a kind of file it does not copy, a
// kernel without it): the bytes go from memory.
bool systemCannotCopy(int error)
{
    return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP ||
           error == EBADF || error == EOVERFLOW || error == ETXTBSY || error == EPERM;
}

// Copies what it can of the bytes at offset of from to the stream's place,
// by the system; gives how many, and -1 where the write failed (errno
// says why). Fewer than asked where from ends first or the system can't
// copy: the rest is the caller's.
long long copiedBySystem(std::FILE* stream, int from, std::uint64_t offset, std::size_t length,
                         bool& bySystem)
{
    if (std::fflush(stream) != 0) {
        return -1;
    }
    const off_t start = ftello(stream);
    if (start < 0) {
        bySystem = false;
        return 0;
    }
    auto in = static_cast<off_t>(offset);
    off_t out = start;
    std::size_t left = length;
    while (left > 0) {
        const ssize_t copied = copy_file_range(from, &in, fileno(stream), &out, left, 0);
        if (copied > 0) {
            left -= static_cast<std::size_t>(copied);
        } else if (copied == 0) {
            break; // from ends here: it was cut, which its reading tells
        } else if (errno != EINTR) {
            if (!systemCannotCopy(errno)) {
                return -1;
            }
            bySystem = false;
            break;
        }
    }
    // The stream goes on behind the copy.
    if (fseeko(stream, out, SEEK_SET) != 0) {
        return -1;
    }
    return static_cast<long long>(length - left);
}
#endif

} // namespace

bool writeCopyOfFile(std::FILE* stream, int from, std::uint64_t offset, std::string_view bytes,
                     bool& bySystem)
{
#if defined(__linux__)
    if (bySystem) {
        const long long copied = copiedBySystem(stream, from, offset, bytes.size(), bySystem);
        if (copied < 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(copied));
    }
#else
    static_cast<void>(from);
    static_cast<void>(offset);
    bySystem = false;
#endif
    return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
}
