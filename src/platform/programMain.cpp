#include "programMain.hpp"

#include "fileWriting.hpp"

#include <csignal>
#include <cstdlib>
#include <exception>
#include <new>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace {

// What the terminate handler says, set as the run starts: a handler is
// given nothing.
struct Ending {
    const char* name = "";
    int failureStatus = 1;
};
Ending ending;

// Memory so short that not even the exception for it can be made ends the
// run without one; whatever ends it so, no new file is left beside OUT.
[[noreturn]] void endAtOnce()
{
    removeNewFileBeside();
    if (!std::current_exception()) {
        std::fprintf(stderr, "%s: error: out of memory\n", ending.name);
        std::_Exit(ending.failureStatus);
    }
    std::abort();
}

} // namespace

void failWritesRatherThanSignal()
{
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

int programMain(int argc, char* argv[], const char* name, ProgramRun run, int failureStatus)
{
    ending = {name, failureStatus};
    std::set_terminate(endAtOnce);
    failWritesRatherThanSignal();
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
