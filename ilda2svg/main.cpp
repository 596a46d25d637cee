// ilda2svg: draws a frame of an ILDA file as an SVG picture on standard
// output, and says on standard error what in the file may trouble a reader.
#include "platform/programMain.hpp"
#include "previewRun.hpp"

int main(int argc, char* argv[])
{
    return programMain(argc, argv, "ilda2svg", runPreview, exitUnreadable);
}
