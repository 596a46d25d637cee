// Writing a file into place: the one way every program but the converter
// writes the file it is given by name, so that no run destroys a file it
// was not asked to write.
//
//   OUT is                          what happens
//   IN itself, by any name, path,   refused; IN is unchanged
//     hard or symbolic link
//   missing, or a regular file      a new file beside it, renamed over it
//                                   once whole; flushed to disk first where
//                                   it replaces a file, one made at OUT's
//                                   name during the run too (a new OUT is
//                                   left to the system, as cp leaves its
//                                   own); an existing file's permissions
//                                   (setuid and setgid too; and, where the
//                                   system lets, its owner) kept, a new
//                                   one's from the umask
//   a symbolic link to a file       the file it leads to is replaced so, beside
//                                   it; the link stays a link
//   a dangling symbolic link        refused, nothing made (as cp does)
//   a device, a FIFO, "-",          the bytes go to an unnamed temporary file
//     /dev/stdout, /dev/fd/N        first and are copied into it once whole:
//                                   never renamed over, and a failed run writes
//                                   nothing into it; /dev/stdout and /dev/fd/N
//                                   are the open descriptor itself, so a
//                                   shell's >> keeps appending
//   a socket, a folder              refused with the system's reason
//
// On Windows NUL and CON are written into the same way. The new file beside
// OUT is removed on every path that does not put it in place: a failure, an
// exception, and SIGINT, SIGTERM or SIGHUP, after which the process ends as
// the signal would have ended it.
#ifndef POINTS2ILDA_FILE_WRITING_HPP
#define POINTS2ILDA_FILE_WRITING_HPP

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

// Why OUT can't be written.
struct OutputProblem {
    enum class Kind : std::uint8_t {
        isIn,         // OUT reaches the file open as IN
        danglingLink, // OUT is a symbolic link to no file
        permissions,  // the new file can't be given OUT's permissions: systemError says why
        system,       // the system refused: systemError says why
        // The temporary file OUT's bytes go through (see temporaryFolder())
        // can't be made, or written or read back: systemError says why.
        temporaryNotMade,
        temporaryNotWritten,
    };
    Kind kind = Kind::system;
    int systemError = 0; // an errno value, for every kind but isIn and danglingLink
};

// The text of a problem, for "PROGRAM: FILE: error: TEXT": about IN when
// kind is isIn (naming OUT in it), otherwise about OUT.
std::string describeOutputProblem(const OutputProblem& problem, const std::string& outName);

// Says the problem on err as program's other messages are said:
// "PROGRAM: IN: error: ..." when OUT is IN, "PROGRAM: OUT: error: ..."
// otherwise, names escaped.
void tellOutputProblem(std::FILE* err, const char* program, const std::string& inName,
                       const std::string& outName, const OutputProblem& problem);

// OUT while it is written: the program writes stream(), which may be read
// back and written again anywhere before finishOutput. Dropped unfinished,
// it is abandoned: OUT is as it was.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    ~OutputFile();

    std::FILE* stream() const { return written; }

    // The parts, for the functions below.
    std::FILE* written = nullptr; // the new file beside OUT, or the unnamed temporary
    std::FILE* target = nullptr;  // what the temporary is copied into, when it is one
    bool targetOwned = false;     // target was opened here, and is closed here
    std::string newName;          // the new file's name beside OUT, when it is one
    std::string finalName;        // the name the new file takes
    unsigned permissions = 0;     // the new file's mode bits, where it is one
};

// Starts OUT for a run that reads inFile (nullptr when it reads no file);
// "-" is standardOutput. Gives nullopt and the problem when OUT can't be
// written; nothing is then made or changed.
std::optional<OutputFile> startOutput(const std::string& outName, std::FILE* inFile,
                                      std::FILE* standardOutput, OutputProblem& problem);

// Puts what was written in place: renamed over OUT (flushed to disk first
// where it replaces a file), or copied into it. false, with the problem,
// when that fails, and OUT is then as it was (a device or FIFO may have
// taken part of the bytes).
bool finishOutput(OutputFile& output, OutputProblem& problem);

// Every so many bytes written to output.stream(), a writer calls
// writeBehind: where the new file replaces one, the system starts putting
// what it has of it on the disk while the rest is made, so that the flush
// to the disk at the end waits for little. A hint: it does nothing for any
// other stream, and nothing fails.
constexpr std::uint64_t writeBehindBytes = std::uint64_t{8} << 20;
void writeBehind(std::FILE* stream);

// Writes bytes to stream, after what was written to it: bytes are what
// stands at offset in the file open as descriptor from, and are copied
// there by the system, file to file, where it can, so that they never pass
// through this process (Linux); else they are written from memory.
// bySystem is the caller's, kept from call to call: it is cleared where the
// system can't copy between the two files, so that the rest goes from
// memory at once. false, with errno telling why, where the write failed.
bool writeCopyOfFile(std::FILE* stream, int from, std::uint64_t offset, std::string_view bytes,
                     bool& bySystem);

// The problem to tell where writing output.stream() failed with error: the
// temporary file's when the bytes go through one, OUT's otherwise.
OutputProblem writeProblem(const OutputFile& output, int error);

// Drops what was written; OUT is as it was.
void abandonOutput(OutputFile& output);

// A picture, a page or a frame file is no text for a person: on a terminal
// it would fill the screen with markup or garble it, and a program that
// writes one refuses a terminal, as gzip does. True when OUT ("-" for
// standardOutput, or a name: /dev/tty, /dev/stdout, a terminal's device;
// CON on Windows) is a terminal. Asked before anything is written.
bool outputIsTerminal(const std::string& outName, std::FILE* standardOutput);

// The refusal, on err: "PROGRAM: OUT: error: refusing to write WHAT to a
// terminal; ..." with the way to name a file instead. what is the output,
// as "an SVG picture".
void tellTerminalRefused(std::FILE* err, const char* program, const std::string& outName,
                         const char* what);

// Removes the new file beside OUT, if one is being written, for a run that
// ends at once; safe in a signal or terminate handler.
void removeNewFileBeside();

#endif
