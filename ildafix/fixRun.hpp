// The fixer's run: the command line, reading IN, writing OUT in the
// standard form, and saying what changed.
#ifndef POINTS2ILDA_FIX_RUN_HPP
#define POINTS2ILDA_FIX_RUN_HPP

#include <cstdio>
#include <string>
#include <vector>

// Exit statuses, one per outcome.
constexpr int exitFixed = 0;
constexpr int exitNotFixed = 1; // IN can't be read or is no ILDA file, or OUT can't be written
constexpr int exitFixUsage = 2;

// Rewrites the file that args (the words behind the program's name) name;
// "-" names in or out. What changed, and failures, go to err.
int runFix(const std::vector<std::string>& args, std::FILE* in, std::FILE* out, std::FILE* err);

#endif
