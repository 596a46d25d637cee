// points2ilda: converts a text list of 3-D points into a one-frame ILDA file.
// Command-line arguments are ignored; the names are asked for on the console.
#include "conversionRun.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

// Memory that runs out ends the run at once with exitFrameFailed, open
// streams flushed and closed, so that it ends so even where there is no
// memory left for the exception that would otherwise carry it out.
[[noreturn]] void endOutOfMemory()
{
    std::exit(exitFrameFailed);
}

} // namespace

int main()
{
    // A write to a pipe whose reader has gone, or past a file-size limit,
    // fails and is seen like any other failed write, rather than ending the
    // process by a signal. On the console that write is lost and the run goes
    // on; on the frame file it ends the run with exitFrameFailed.
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    std::set_new_handler(endOutOfMemory);
    return runConversion(stdin, stdout);
}
