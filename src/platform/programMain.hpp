// The entry that the programs reading their command line share: what the
// process is set up with before the run, and how it ends when memory runs out.
#ifndef POINTS2ILDA_PROGRAM_MAIN_HPP
#define POINTS2ILDA_PROGRAM_MAIN_HPP

#include <cstdio>
#include <string>
#include <vector>

// A program's run: the words behind its name, and its three streams.
using ProgramRun = int (*)(const std::vector<std::string>& args, std::FILE* in, std::FILE* out,
                           std::FILE* err);

// A write to a pipe whose reader has gone, or past a file-size limit, fails
// and is seen like any other failed write, rather than ending the process by
// a signal.
void failWritesRatherThanSignal();

// Runs run with the command line, its writes failing rather than signalling
// as above; on Windows standard input and output carry bytes unchanged, as
// on Linux. Memory that runs out ends the run with
// "NAME: error: out of memory" and failureStatus.
int programMain(int argc, char* argv[], const char* name, ProgramRun run, int failureStatus);

#endif
