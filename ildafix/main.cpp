// ildafix: rewrites any ILDA file in the standard form (or the portable one),
// and says what it changed.
#include "fixRun.hpp"
#include "platform/programMain.hpp"

int main(int argc, char* argv[])
{
    return programMain(argc, argv, "ildafix", runFix, exitNotFixed);
}
