// points2ilda: converts a text list of 3-D points into a one-frame ILDA file.
// Command-line arguments are ignored; the names are asked for on the console.
#include "conversionRun.hpp"

#include <cstdio>

int main()
{
    return runConversion(stdin, stdout);
}
