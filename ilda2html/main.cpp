// ilda2html: writes a page that plays an ILDA show in any browser, on standard
// output or in a file, and says on standard error what may trouble a reader.
#include "htmlRun.hpp"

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
    // A page piped to a reader that has gone is a failed write, reported
    // like any other, rather than an end by a signal.
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
    // So is a write past a file-size limit, as on a full disk.
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
#if defined(_WIN32)
    // The page is the same bytes on every host: no CR before each line
    // feed. Findings on standard error keep the console's line ends.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        return runPage(args, stdin, stdout, stderr);
    } catch (const std::bad_alloc&) {
        std::fputs("ilda2html: error: out of memory\n", stderr);
        return exitPageUnreadable;
    }
}
