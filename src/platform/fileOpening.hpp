// Opening the two files of a conversion: the point list for reading, and the
// frame file for writing, which is never the open point list itself.
#ifndef POINTS2ILDA_FILE_OPENING_HPP
#define POINTS2ILDA_FILE_OPENING_HPP

#include <climits>
#include <cstddef>
#include <cstdio>
#include <string>

// No path this long, or longer, can be opened on this host, so no more of a
// reply than this is ever kept. On Windows a path has at most 32,767 UTF-16
// units, each at most three bytes of UTF-8.
#if defined(_WIN32)
constexpr std::size_t maxNameLength = 32767 * 3;
#elif defined(PATH_MAX)
constexpr std::size_t maxNameLength = PATH_MAX;
#else
constexpr std::size_t maxNameLength = 4096;
#endif

// Opens the point list for raw bytes; nullptr, with errno telling why, when
// it can't be opened or is a folder.
std::FILE* openPointList(const std::string& fileName);

// Opens the frame file for binary writing, emptied; nullptr when it can't be
// opened or is the very file open as inFile, which is then left untouched.
std::FILE* openFrameFile(const std::string& fileName, std::FILE* inFile);

// True when fileName names the very file open as file (by any name, link
// or path); false when it names another or none.
bool namesOpenFile(const std::string& fileName, std::FILE* file);
// True when the open descriptor fd is the very file open as file.
bool descriptorIsOpenFile(int fd, std::FILE* file);

// An unnamed file for reading and writing, removed as it is closed, in
// temporaryFolder(); nullptr, with errno telling why, where it can't be made.
std::FILE* openTemporaryFile();

// The folder temporary files are made in: TMPDIR where the user names a
// folder that can be written in, /tmp otherwise (where TMPDIR is not set,
// or is missing, no folder, or not writable). On Windows the user's
// temporary folder, where the C library's own tmpfile() would try the root
// of the drive.
std::string temporaryFolder();

// That folder as a message names it, with TMPDIR, whatever it holds, so
// that the user sees where the file was to be: "TMPDIR (/var/tmp)", "/tmp
// (TMPDIR is not set)", "/tmp (TMPDIR, /x, can't be written in)"; escaped
// for the terminal.
std::string temporaryFolderShown();

#endif
