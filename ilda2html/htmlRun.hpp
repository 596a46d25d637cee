// The player page's run: the command line, the file, the page and the
// findings.
#ifndef POINTS2ILDA_HTML_RUN_HPP
#define POINTS2ILDA_HTML_RUN_HPP

#include <cstdio>
#include <string>
#include <vector>

// Exit statuses, as ilda2svg's.
constexpr int exitPageWritten = 0;
constexpr int exitPageUnreadable = 1;
constexpr int exitPageUsage = 2;

// Writes the page that args (the words behind the program's name) ask for:
// on out, or in the file -o names; findings and failures on err. The file
// named "-" is read from in.
int runPage(const std::vector<std::string>& args, std::FILE* in, std::FILE* out, std::FILE* err);

#endif
