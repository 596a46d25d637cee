// ildafix: rewrites any ILDA file in the standard form every reader accepts,
// and says what it changed.
#include "fixRun.hpp"

#include <csignal>
#include <cstdio>
#include <new>
#include <string>
#include <vector>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char* argv[])
{
    // A write to a pipe whose reader has gone, or past a file-size limit,
    // fails like any other write.
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
#if defined(_WIN32)
    // ILDA files are bytes: no line-end translation on standard input or output.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        return runFix(args, stdin, stdout, stderr);
    } catch (const std::bad_alloc&) {
        std::fputs("ildafix: error: out of memory\n", stderr);
        return exitNotFixed;
    }
}
