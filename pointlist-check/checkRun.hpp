// The checker's run: the command line, each file, and the exit status.
#ifndef POINTS2ILDA_CHECK_RUN_HPP
#define POINTS2ILDA_CHECK_RUN_HPP

#include <cstdio>
#include <string>
#include <vector>

// Exit statuses, one per outcome.
constexpr int exitListsAsWritten = 0; // no warning (notes allowed)
constexpr int exitWarned = 1;         // a list gives a frame other than its text seems to say
constexpr int exitTrouble = 2;        // a wrong command line, or a file that can't be read

// Checks the lists that args (the words behind the program's name) name:
// findings on err, and with --points the list as read on out. stdin serves
// for the name "-".
int runCheck(const std::vector<std::string>& args, std::FILE* in, std::FILE* out, std::FILE* err);

#endif
