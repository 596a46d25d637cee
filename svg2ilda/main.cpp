// svg2ilda: draws SVG files as the frames of an ILDA file, each optimised
// so that a scanner draws it well.
#include "convertRun.hpp"
#include "platform/programMain.hpp"

int main(int argc, char* argv[])
{
    return programMain(argc, argv, "svg2ilda", runConvert, exitNotConverted);
}
