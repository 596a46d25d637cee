// Writing into place on Windows: a new file beside OUT, moved over it, and
// the devices NUL and CON written into.
#include "fileWriting.hpp"

#include "fileOpening.hpp"
#include "fileWritingHost.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <sys/stat.h>
#include <windows.h>

using namespace writeIntoPlace;

namespace {

// The devices a name reaches in any folder: written into, never replaced.
bool namesDevice(const std::string& name)
{
    return _stricmp(name.c_str(), "NUL") == 0 || _stricmp(name.c_str(), "CON") == 0;
}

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

} // namespace

namespace writeIntoPlace {

std::optional<OutputFile> startStandardOutput(std::FILE* standardOutput, std::FILE* /*inFile*/,
                                              OutputProblem& problem)
{
    return throughTemporary(standardOutput, false, problem);
}

void forgetNewFile(const OutputFile& /*output*/) {}

bool flushToDisk(std::FILE* file)
{
    return _commit(_fileno(file)) == 0;
}

bool keepPermissions(const OutputFile& /*output*/)
{
    return true;
}

// Where the name can't be looked at, a file is taken to be there.
bool replacesAFile(const OutputFile& output)
{
    if (GetFileAttributesA(output.finalName.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return true;
    }
    const DWORD why = GetLastError();
    return why != ERROR_FILE_NOT_FOUND && why != ERROR_PATH_NOT_FOUND;
}

bool putInPlace(OutputFile& output, bool replacing, int& error)
{
    const char* const from = output.newName.c_str();
    const char* const to = output.finalName.c_str();
    // Not replacing, no file is replaced: one made at OUT's name since it
    // was looked at (by another run) is replaced only once the new file,
    // opened again, is on the disk, as any file replaced.
    if (!replacing) {
        if (MoveFileExA(from, to, 0) != 0) {
            return true;
        }
        const DWORD why = GetLastError();
        if (why != ERROR_ALREADY_EXISTS && why != ERROR_FILE_EXISTS) {
            error = EACCES;
            return false;
        }
        const HANDLE file = CreateFileA(from, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        const bool flushed = file != INVALID_HANDLE_VALUE && FlushFileBuffers(file) != 0;
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
        }
        if (!flushed) {
            error = EIO;
            return false;
        }
    }
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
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

// A console, not the NUL device, which is a character device too.
bool descriptorIsTerminal(int fd)
{
    DWORD mode = 0;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

bool namesTerminal(const std::string& outName)
{
    return _stricmp(outName.c_str(), "CON") == 0 || _stricmp(outName.c_str(), "CONOUT$") == 0;
}

} // namespace writeIntoPlace

// No new file is removed on a signal here: a console's Ctrl-C ends the
// process without one.
void removeNewFileBeside() {}

void writeBehind(std::FILE* /*stream*/) {}

bool writeCopyOfFile(std::FILE* stream, int /*from*/, std::uint64_t /*offset*/,
                     std::string_view bytes, bool& bySystem)
{
    // No copy by the system here: the bytes go from memory.
    bySystem = false;
    return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
}
