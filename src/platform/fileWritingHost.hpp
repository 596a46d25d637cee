// The write-into-place's parts that differ by host, each host's in its own
// file (fileWritingPosix.cpp, fileWritingWindows.cpp), and the common parts
// they are built of (fileWriting.cpp). For those files alone.
#ifndef POINTS2ILDA_FILE_WRITING_HOST_HPP
#define POINTS2ILDA_FILE_WRITING_HOST_HPP

#include "fileWriting.hpp"

#include <cstdio>
#include <optional>
#include <string>

namespace writeIntoPlace {

// Common to the hosts.
OutputProblem systemProblem(int error);
// An output that goes through an unnamed temporary file into target, which
// it closes when owned.
std::optional<OutputFile> throughTemporary(std::FILE* target, bool owned, OutputProblem& problem);
// An output through an unnamed temporary file into the descriptor fd, which
// it takes; fd < 0 is an open that failed, with errno telling why.
std::optional<OutputFile> intoOwnedDescriptor(int fd, OutputProblem& problem);

// What is written goes to the system in writes of this much, not one for
// each small section a program writes.
constexpr std::size_t streamBufferBytes = std::size_t{1} << 20;
void useLargeBuffer(std::FILE* stream);

// The host's own.
// OUT "-": standard output, unless it is IN.
std::optional<OutputFile> startStandardOutput(std::FILE* standardOutput, std::FILE* inFile,
                                              OutputProblem& problem);
// OUT by a name that can name a file.
std::optional<OutputFile> startNamed(const std::string& outName, std::FILE* inFile,
                                     OutputProblem& problem);
bool flushToDisk(std::FILE* file);
// A file is at OUT's name now (or the name can't be looked at), which
// putting the new file in place replaces.
bool replacesAFile(const OutputFile& output);
// The new file's permissions set again once written, where writing cleared some.
bool keepPermissions(const OutputFile& output);
// Renames the new file over OUT, and makes the rename last where it
// replaced a file. Not replacing, it replaces a file found at OUT's name
// after all (made since the look) only once the new file is on the disk.
// false, with the error, where it can't.
bool putInPlace(OutputFile& output, bool replacing, int& error);
// The new file is no longer this run's to remove on a signal.
void forgetNewFile(const OutputFile& output);
// An open descriptor that is a terminal.
bool descriptorIsTerminal(int fd);
// A name, not "-", that reaches a terminal.
bool namesTerminal(const std::string& outName);

} // namespace writeIntoPlace

#endif
