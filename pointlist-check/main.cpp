// pointlist-check: says what a point list gives the converter, and where and
// why the frame will differ from what the list's text seems to say.
#include "checkRun.hpp"
#include "platform/programMain.hpp"

int main(int argc, char* argv[])
{
    return programMain(argc, argv, "pointlist-check", runCheck, exitTrouble);
}
