// The conversion run: the console dialogue, both files, and the exit status.
#ifndef POINTS2ILDA_CONVERSION_RUN_HPP
#define POINTS2ILDA_CONVERSION_RUN_HPP

#include "pointlist/pointListReader.hpp"

#include <cstdio>
#include <string>

// Exit statuses, one per outcome.
constexpr int exitConverted = 0;
constexpr int exitCannotOpen = 1;
// The frame was written, but it is not to be trusted: a write or the close
// failed, or reading the point list did.
constexpr int exitFrameFailed = 255;

// One reply: the next whitespace-delimited word of consoleIn, of any length,
// of which at most maxNameLength characters are kept. Empty once consoleIn
// has ended. The whitespace behind the word stays unread.
std::string readReply(std::FILE* consoleIn);

// Writes the whole frame: the header with the count read from text, then
// exactly that many records, each from one triple read.
void convertPoints(PointListText& text, std::FILE* outFile);

// Closes the point list, then the frame file: exitConverted when the list
// was read without error and every write and the close succeeded,
// exitFrameFailed otherwise.
int closeFiles(std::FILE* inFile, std::FILE* outFile);

// Asks for the two names on consoleOut, converts, and gives the exit status.
int runConversion(std::FILE* consoleIn, std::FILE* consoleOut);

#endif
