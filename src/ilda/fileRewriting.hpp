// Rewriting one ILDA file as another, the run of every program that does:
// IN read far enough to be known for an ILDA file before OUT is opened
// (which may wait, as a FIFO without a reader does), OUT written into
// place, and what changed said.
#ifndef POINTS2ILDA_FILE_REWRITING_HPP
#define POINTS2ILDA_FILE_REWRITING_HPP

#include "ilda/standardForm.hpp"

#include <cstdio>
#include <string>

struct RewriteRun {
    const char* program = ""; // the name its messages begin with
    std::string in;           // "-" for standard input
    std::string out;          // "-" for standard output
    FixOptions options;
};

// Rewrites IN as OUT in the standard form: true once OUT is in place and
// the changes are said on err, false once the failure is (OUT is then as
// it was). A terminal is refused as OUT before IN is opened; running out
// of memory, on a reshaping worker too, is a failure like another.
bool rewriteFile(const RewriteRun& run, std::FILE* in, std::FILE* out, std::FILE* err);

#endif
