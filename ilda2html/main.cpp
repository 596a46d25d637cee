// ilda2html: writes a page that plays an ILDA show in any browser, on standard
// output or in a file, and says on standard error what may trouble a reader.
#include "htmlRun.hpp"
#include "platform/programMain.hpp"

int main(int argc, char* argv[])
{
    return programMain(argc, argv, "ilda2html", runPage, exitPageUnreadable);
}
