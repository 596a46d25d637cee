#include "programMain.hpp"

#include <csignal>
#include <new>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

int programMain(int argc, char* argv[], const char* name, ProgramRun run, int failureStatus)
{
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
#if defined(_WIN32)
    // Files, pictures and pages are the same bytes on every host; messages
    // on standard error keep the console's line ends.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        return run(args, stdin, stdout, stderr);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: error: out of memory\n", name);
        return failureStatus;
    }
}
