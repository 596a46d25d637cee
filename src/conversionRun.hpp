// The conversion run: the console dialogue, both files, and the exit status.
#ifndef POINTS2ILDA_CONVERSION_RUN_HPP
#define POINTS2ILDA_CONVERSION_RUN_HPP

#include "pointListReader.hpp"

#include <cstdio>
#include <string>

// Exit statuses, one per outcome.
constexpr int exitConverted = 0;
constexpr int exitCannotOpen = 1;
constexpr int exitWriteFailed = 255;

// One reply: the next whitespace-delimited word of consoleIn, of any length.
// Empty once consoleIn has ended. The whitespace behind the word stays unread.
std::string readReply(std::FILE* consoleIn);

// Writes the whole frame: the header with the count read from text, then
// exactly that many records, each from one triple read.
void convertPoints(PointListText& text, std::FILE* outFile);

// Closes the frame file: exitConverted when every write and the close
// succeeded, exitWriteFailed otherwise.
int closeFrameFile(std::FILE* outFile);

// Asks for the two names on consoleOut, converts, and gives the exit status.
int runConversion(std::FILE* consoleIn, std::FILE* consoleOut);

#endif
