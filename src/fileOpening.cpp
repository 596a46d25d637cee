#include "fileOpening.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A name with a NUL byte would be cut short by the system and name another
// file; it names none. Nor does one too long for any path.
bool namesAFile(const std::string& fileName)
{
    return !fileName.empty() && fileName.size() < maxNameLength &&
           fileName.find('\0') == std::string::npos;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

// Opened for raw bytes: the reader applies the text translation itself, the
// same on every host. A folder opens for reading on some hosts but holds no
// text; the open stream itself says what it is.
std::FILE* openPointList(const std::string& fileName)
{
    if (!namesAFile(fileName)) {
        return nullptr;
    }
    std::FILE* inFile = std::fopen(fileName.c_str(), "rb");
    if (inFile == nullptr) {
        return nullptr;
    }
    struct stat in {};
    if (fstat(fileno(inFile), &in) != 0 || S_ISDIR(in.st_mode)) {
        std::fclose(inFile);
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
    const int fd = open(fileName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return nullptr;
    }
    struct stat in {};
    struct stat out {};
    const bool distinct =
        fstat(fileno(inFile), &in) == 0 && fstat(fd, &out) == 0 && !sameFile(in, out);
    // Devices and pipes have no length to empty, as with "wb".
    if (!distinct || (S_ISREG(out.st_mode) && ftruncate(fd, 0) != 0)) {
        close(fd);
        return nullptr;
    }
    std::FILE* outFile = fdopen(fd, "wb");
    if (outFile == nullptr) {
        close(fd);
    }
    return outFile;
}
