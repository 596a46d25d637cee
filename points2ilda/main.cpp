// points2ilda: converts a text list of 3-D points into a one-frame ILDA file.
// Command-line arguments are ignored; the names are asked for on the console.
#include "conversionRun.hpp"
#include "platform/programMain.hpp"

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
    // On the console a failed write is lost and the run goes on; on the
    // frame file it ends the run with exitFrameFailed.
    failWritesRatherThanSignal();
    std::set_new_handler(endOutOfMemory);
    return runConversion(stdin, stdout);
}
