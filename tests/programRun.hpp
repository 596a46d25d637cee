// Runs the built program as a user would: in a folder of its own, with its
// console on pipes or on a pseudo-terminal.
#ifndef POINTS2ILDA_TESTS_PROGRAM_RUN_HPP
#define POINTS2ILDA_TESTS_PROGRAM_RUN_HPP

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

// A program that has not ended by then is killed, and the test fails.
constexpr std::chrono::seconds programDeadline{120};

struct ProgramRun {
    std::string out;
    std::string err;
    int status = -1; // the exit status, or -1 when it did not exit normally
    int signal = 0;  // the signal that ended it, if one did
    long maxResidentKiB = 0;
};

struct RunOptions {
    std::vector<std::string> args;
    std::string program = POINTS2ILDA_BINARY; // the built program to run
    long fileSizeLimit = -1;                  // bytes a file may grow to; -1: no limit
    long addressSpaceLimit = -1;              // bytes of address space; -1: no limit
    long stackLimit = -1;                     // bytes of stack; -1: no limit
    // Standard output is a pipe whose reader has gone before the program starts.
    bool consoleOutClosed = false;
    // Standard output is this file (such as /dev/full), opened for writing, when set.
    std::string consoleOutFile{};
    // File descriptor 3 is a pipe whose reader has gone, so /dev/fd/3 names it.
    bool readerlessPipeOnFd3 = false;
    // Standard input starts with a word of this many letters n, made as it
    // is fed, so the test itself never holds it.
    std::size_t longWordFirst = 0;
    // A program that has not ended by then is killed, and the test fails:
    // shorter for one that must fail at once rather than wait.
    std::chrono::seconds deadline = programDeadline;
};

// True when the program runs under a wrapper such as valgrind, which needs
// address space and stack of its own beyond any small limit.
bool underWrapper();

// The tests and the program are built alike; under AddressSanitizer the
// program reserves terabytes of address space for its shadow memory.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool addressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool addressSanitizer = true;
#else
constexpr bool addressSanitizer = false;
#endif
#else
constexpr bool addressSanitizer = false;
#endif

// Feeds consoleIn to standard input, then closes it; gives what came out.
ProgramRun runProgram(const std::filesystem::path& folder, const std::string& consoleIn,
                      const RunOptions& options = {});

// The built program with the words args, in folder, as runProgram runs it.
ProgramRun runBuilt(const std::filesystem::path& folder, const std::string& program,
                    const std::vector<std::string>& args, const std::string& consoleIn = "");

// The program in a dialogue that the test takes part in, reply by reply.
struct ConsoleRun {
    int toProgram = -1;   // its standard input
    int fromProgram = -1; // its standard output (and, on a terminal, its error)
    pid_t pid = -1;
    std::string seen; // everything it has shown so far
};

// Standard input, output and error on one pseudo-terminal, which is the
// program's controlling terminal (/dev/tty); the converter unless options
// name another program.
ConsoleRun startOnTerminal(const std::filesystem::path& folder, const RunOptions& options);
ConsoleRun startOnTerminal(const std::filesystem::path& folder);
// Standard input and output on pipes; standard error goes nowhere.
ConsoleRun startOnPipes(const std::filesystem::path& folder);
// Reads until the program has shown want, or until the time is up.
bool waitForText(ConsoleRun& run, const std::string& want,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Reads what the program shows within the time, without waiting for anything.
void readFor(ConsoleRun& run, std::chrono::milliseconds time);
void typeText(ConsoleRun& run, const std::string& text);
// Reads all the program still shows, waits for it to end, and gives its
// exit status.
int finish(ConsoleRun& run);

// A new empty folder, removed by the caller.
std::filesystem::path makeTemporaryFolder();
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

// The built program's --help shows its usage line and more, and its
// --version "NAME (points2ilda) VERSION", both on standard output.
void expectHelpAndVersion(const std::filesystem::path& folder, const std::string& program,
                          const std::string& usageLine);

// The scanner model of the built ilda2svg (at drawer), set by options (a 30K
// scanner where they name none), draws a frame of file in folder: the test
// fails on a cut corner, a blanked jump or any other warning.
void expectScannerFindsNothing(const std::filesystem::path& folder, const std::string& drawer,
                               std::vector<std::string> options, std::size_t frame,
                               const std::string& file);

#endif
