// ilda2svg: draws a frame of an ILDA file, or many, as SVG pictures, and
// says on standard error what the file holds and what in it may trouble a
// reader.
#include "platform/programMain.hpp"
#include "previewRun.hpp"

int main(int argc, char* argv[])
{
    return programMain(argc, argv, "ilda2svg", runPreview, exitUnreadable);
}
