// ilda2svg: draws a frame of an ILDA file as an SVG picture on standard
// output, and says on standard error what in the file may trouble a reader.
#include "previewRun.hpp"

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    // A picture piped to a reader that has gone is a failed write, reported
    // like any other, rather than an end by a signal.
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
    const std::vector<std::string> args(argv + 1, argv + argc);
    return runPreview(args, stdout, stderr);
}
