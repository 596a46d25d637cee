// The preview run: the command line, the file, the picture and the findings.
#ifndef POINTS2ILDA_PREVIEW_RUN_HPP
#define POINTS2ILDA_PREVIEW_RUN_HPP

#include <cstdio>
#include <string>
#include <vector>

// Exit statuses, one per outcome.
constexpr int exitDrawn = 0;
constexpr int exitUnreadable = 1;
constexpr int exitUsage = 2;

// Draws the frame or frames that args (the words behind the program's name)
// ask for: the SVG document on out or in the files named, findings, what
// the file holds and failures on err. The file named "-" is read from in.
int runPreview(const std::vector<std::string>& args, std::FILE* in, std::FILE* out, std::FILE* err);

#endif
