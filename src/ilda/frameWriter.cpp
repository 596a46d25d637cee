// Every byte goes through a "%c" conversion of its own, which writes the low
// 8 bits of its int argument: 0 included, and a negative char as its byte.
// Write results are not looked at here; the caller reads the stream's error
// indicator once, before closing.
#include "frameWriter.hpp"

char getMsb(int inWord)
{
    return static_cast<char>((inWord >> 8) & 0xFF);
}

char getLsb(int inWord)
{
    return static_cast<char>(inWord & 0xFF);
}

void writeHeaderStart(std::FILE* outFile)
{
    std::fprintf(outFile, "%c%c%c%c", 'I', 'L', 'D', 'A');
    std::fprintf(outFile, "%c%c%c", 0, 0, 0);
    std::fprintf(outFile, "%c", 0); // format 0: 3-D, indexed colour
    std::fprintf(outFile, "%c%c%c%c%c%c%c%c", ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ');
    std::fprintf(outFile, "%c%c%c%c%c%c%c%c", 'Q', 'u', 'o', 'r', 'v', 'e', 'x', ' ');
}

void writeHeaderRest(std::FILE* outFile, std::uint16_t numOfPoints)
{
    std::fprintf(outFile, "%c%c", getMsb(numOfPoints), getLsb(numOfPoints));
    std::fprintf(outFile, "%c%c", 0, 1); // frame number
    std::fprintf(outFile, "%c%c", 0, 1); // total frames
    std::fprintf(outFile, "%c", 1);      // scanner head
    std::fprintf(outFile, "%c", 0);
}

void writePointRecord(std::FILE* outFile, std::int16_t x, std::int16_t y, std::int16_t z)
{
    std::fprintf(outFile, "%c%c", getMsb(x), getLsb(x));
    std::fprintf(outFile, "%c%c", getMsb(y), getLsb(y));
    std::fprintf(outFile, "%c%c", getMsb(z), getLsb(z));
    std::fprintf(outFile, "%c%c", 0, 1); // status 0 (not blanked), colour index 1
}
