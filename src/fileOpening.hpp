// Opening the two files of a conversion: the point list for reading, and the
// frame file for writing, which is never the open point list itself.
#ifndef POINTS2ILDA_FILE_OPENING_HPP
#define POINTS2ILDA_FILE_OPENING_HPP

#include <climits>
#include <cstddef>
#include <cstdio>
#include <string>

// No path this long, or longer, can be opened on this host, so no more of a
// reply than this is ever kept.
#if defined(PATH_MAX)
constexpr std::size_t maxNameLength = PATH_MAX;
#else
constexpr std::size_t maxNameLength = 4096;
#endif

// Opens the point list for raw bytes; nullptr when it can't be opened or is
// a folder.
std::FILE* openPointList(const std::string& fileName);

// Opens the frame file for binary writing, emptied; nullptr when it can't be
// opened or is the very file open as inFile, which is then left untouched.
std::FILE* openFrameFile(const std::string& fileName, std::FILE* inFile);

#endif
