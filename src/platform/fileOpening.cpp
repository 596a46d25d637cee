#include "fileOpening.hpp"

#include "terminalText.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// A name with a NUL byte would be cut short by the system and name another
// file; it names none. Nor does one too long for any path.
bool namesAFile(const std::string& fileName)
{
    return !fileName.empty() && fileName.size() < maxNameLength &&
           fileName.find('\0') == std::string::npos;
}

// 0 when the open stream is no folder; otherwise errno's value for why it
// can't be read: EISDIR, or fstat's own error.
int folderError(std::FILE* file)
{
    struct stat status {};
    if (fstat(fileno(file), &status) != 0) {
        return errno;
    }
    return (status.st_mode & S_IFMT) == S_IFDIR ? EISDIR : 0;
}

#if defined(_WIN32)

// A file's identity: its volume and its index there, the same by any name,
// path, short name or hard link.
bool sameFile(int fd, std::FILE* inFile)
{
    const auto handle = [](int descriptor) {
        return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    };
    BY_HANDLE_FILE_INFORMATION out{};
    BY_HANDLE_FILE_INFORMATION in{};
    // A device has no identity and can't be the point list; a file on disk
    // that can't be told apart from it is taken for it.
    if (GetFileInformationByHandle(handle(fd), &out) == 0) {
        return GetFileType(handle(fd)) == FILE_TYPE_DISK;
    }
    if (GetFileInformationByHandle(handle(_fileno(inFile)), &in) == 0) {
        return false;
    }
    return in.dwVolumeSerialNumber == out.dwVolumeSerialNumber &&
           in.nFileIndexHigh == out.nFileIndexHigh && in.nFileIndexLow == out.nFileIndexLow;
}

int openForWriting(const std::string& fileName)
{
    return _open(fileName.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                 _S_IREAD | _S_IWRITE);
}

// Devices have no length to empty, as with "wb".
bool empty(int fd)
{
    return GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) != FILE_TYPE_DISK ||
           _chsize_s(fd, 0) == 0;
}

#else

bool sameFile(int fd, std::FILE* inFile)
{
    struct stat in {};
    struct stat out {};
    // A file that can't be told apart from the point list is taken for it.
    if (fstat(fileno(inFile), &in) != 0 || fstat(fd, &out) != 0) {
        return true;
    }
    if (in.st_dev == out.st_dev) {
        return in.st_ino == out.st_ino;
    }
    // A second view of the same file, as a mirroring filesystem (bindfs and
    // other FUSE mirrors) gives, has a device of its own but passes the inode
    // number, size and times through; two distinct files agree on all of them
    // to the nanosecond only by a chance not worth a user's list.
    return in.st_ino == out.st_ino && in.st_size == out.st_size &&
           in.st_mtim.tv_sec == out.st_mtim.tv_sec && in.st_mtim.tv_nsec == out.st_mtim.tv_nsec &&
           in.st_ctim.tv_sec == out.st_ctim.tv_sec && in.st_ctim.tv_nsec == out.st_ctim.tv_nsec;
}

int openForWriting(const std::string& fileName)
{
    return open(fileName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
}

// Devices and pipes have no length to empty, as with "wb".
bool empty(int fd)
{
    struct stat status {};
    return fstat(fd, &status) == 0 && (!S_ISREG(status.st_mode) || ftruncate(fd, 0) == 0);
}

#endif

} // namespace

bool namesOpenFile(const std::string& fileName, std::FILE* file)
{
    if (!namesAFile(fileName)) {
        return false;
    }
#if defined(_WIN32)
    const int fd = _open(fileName.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
#else
    const int fd = open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
#endif
    if (fd < 0) {
        return false;
    }
    const bool same = sameFile(fd, file);
    close(fd);
    return same;
}

bool descriptorIsOpenFile(int fd, std::FILE* file)
{
    return sameFile(fd, file);
}

namespace {

#if !defined(_WIN32)
// TMPDIR, where it is set and names a folder this process can make files in.
std::optional<std::string> usableTemporaryDirectory()
{
    const char* const named = std::getenv("TMPDIR");
    struct stat status {};
    if (named == nullptr || *named == '\0' || stat(named, &status) != 0 ||
        !S_ISDIR(status.st_mode) || faccessat(AT_FDCWD, named, W_OK | X_OK, AT_EACCESS) != 0) {
        return std::nullopt;
    }
    return std::string(named);
}
#endif

} // namespace

std::string temporaryFolder()
{
#if defined(_WIN32)
    char folder[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof folder, folder);
    return length == 0 || length > MAX_PATH ? std::string() : std::string(folder, length);
#else
    return usableTemporaryDirectory().value_or("/tmp");
#endif
}

std::string temporaryFolderShown()
{
#if defined(_WIN32)
    return "the temporary folder (" + escapedForTerminal(temporaryFolder()) + ")";
#else
    if (const std::optional<std::string> usable = usableTemporaryDirectory()) {
        return "TMPDIR (" + escapedForTerminal(*usable) + ")";
    }
    const char* const named = std::getenv("TMPDIR");
    if (named == nullptr || *named == '\0') {
        return "/tmp (TMPDIR is not set)";
    }
    return "/tmp (TMPDIR, " + escapedForTerminal(named) + ", can't be written in)";
#endif
}

std::FILE* openTemporaryFile()
{
    const std::string folder = temporaryFolder();
#if defined(_WIN32)
    char name[MAX_PATH + 1];
    if (folder.empty() || GetTempFileNameA(folder.c_str(), "ild", 0, name) == 0) {
        errno = EACCES;
        return nullptr;
    }
    return std::fopen(name, "w+bTD"); // T: kept in memory where it can be; D: removed on close
#else
    // Removed at once, so that it is gone with the last descriptor whatever
    // ends the run.
    std::string pattern = folder + "/points2ilda-XXXXXX";
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    unlink(pattern.c_str());
    std::FILE* const file = fdopen(fd, "w+b");
    if (file == nullptr) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return file;
#endif
}

// Opened for raw bytes: the reader applies the text translation itself, the
// same on every host. A folder opens for reading on some hosts but holds no
// text; the open stream itself says what it is.
std::FILE* openPointList(const std::string& fileName)
{
    if (!namesAFile(fileName)) {
        errno = ENOENT;
        return nullptr;
    }
    std::FILE* inFile = std::fopen(fileName.c_str(), "rb");
    const int error = inFile != nullptr ? folderError(inFile) : 0;
    if (error != 0) {
        std::fclose(inFile);
        errno = error;
        return nullptr;
    }
    return inFile;
}

// Opened first without emptying it, so that the open file itself, not its
// name, is compared with the open point list: no rename, link or swap since
// the point list was opened can make the run empty it. Only then is it
// emptied, as "wb" would have done.
std::FILE* openFrameFile(const std::string& fileName, std::FILE* inFile)
{
    if (!namesAFile(fileName)) {
        return nullptr;
    }
    const int fd = openForWriting(fileName);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* outFile = nullptr;
    if (!sameFile(fd, inFile) && empty(fd)) {
        outFile = fdopen(fd, "wb");
    }
    if (outFile == nullptr) {
        close(fd);
    }
    return outFile;
}
