// pointlist-check: says what a point list gives the converter, and where and
// why the frame will differ from what the list's text seems to say.
#include "checkRun.hpp"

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
    // A write to a pipe whose reader has gone fails like any other write.
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
#if defined(_WIN32)
    // A list on standard input is read raw, as from a file; the points are
    // written with the same bytes on every host.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        return runCheck(args, stdin, stdout, stderr);
    } catch (const std::bad_alloc&) {
        std::fputs("pointlist-check: error: out of memory\n", stderr);
        return exitTrouble;
    }
}
