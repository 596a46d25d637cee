// ildaopt: rewrites every frame of an ILDA file so that a given scanner
// draws it well, with as few points as that needs.
#include "optimiseRun.hpp"
#include "platform/programMain.hpp"

int main(int argc, char* argv[])
{
    return programMain(argc, argv, "ildaopt", runOptimise, exitNotOptimised);
}
