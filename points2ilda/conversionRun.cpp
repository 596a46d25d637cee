#include "conversionRun.hpp"

#include "ilda/frameWriter.hpp"
#include "platform/fileOpening.hpp"

#include <cstdint>
#include <new>
#include <vector>
#if __has_include(<stdio_ext.h>)
#include <stdio_ext.h>
#endif

namespace {

bool isReplyWhitespace(int c)
{
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

// Each piece of text is written out at once, so a prompt is visible before a
// reply is awaited whether the console is a terminal, a pipe or a file.
void say(std::FILE* consoleOut, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), consoleOut);
    std::fflush(consoleOut);
}

} // namespace

void convertPoints(PointListText& text, std::FILE* outFile)
{
    std::uint16_t numOfPoints = 0;
    writeHeaderStart(outFile);
    readCount(text, numOfPoints);
    writeHeaderRest(outFile, numOfPoints);
    // Records written before a coordinate is first read hold 0.
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t z = 0;
    // A counter wider than 16 bits, so that a count of 65535 ends.
    for (std::uint32_t i = 1; i <= numOfPoints; ++i) {
        readTriple(text, x, y, z);
        writePointRecord(outFile, x, y, z);
    }
}

std::string readReply(std::FILE* consoleIn)
{
    std::string fileName;
    if (std::feof(consoleIn) != 0 || std::ferror(consoleIn) != 0) {
        return fileName;
    }
    int c = std::getc(consoleIn);
    while (isReplyWhitespace(c)) {
        c = std::getc(consoleIn);
    }
    // A word too long to name a file is read to its end, but only its start
    // is kept: memory stays bounded however long the reply.
    while (c != EOF && !isReplyWhitespace(c)) {
        if (fileName.size() < maxNameLength) {
            fileName.push_back(static_cast<char>(c));
        }
        c = std::getc(consoleIn);
    }
    if (c != EOF) {
        std::ungetc(c, consoleIn);
    }
    return fileName;
}

int closeFiles(std::FILE* inFile, std::FILE* outFile)
{
    // A read error ended the list early, so the frame may hold repeated
    // points where the list had others.
    const bool readWhole = std::ferror(inFile) == 0;
    std::fclose(inFile);
    // A write that failed anywhere in the file, not only in the last flush,
    // leaves the frame incomplete.
    const bool written = std::ferror(outFile) == 0;
    const bool closed = std::fclose(outFile) == 0;
    return readWhole && written && closed ? exitConverted : exitFrameFailed;
}

namespace {

// The dialogue and the conversion; a failed allocation ends it by bad_alloc.
int converse(std::FILE* consoleIn, std::FILE* consoleOut)
{
    say(consoleOut, "Enter input (text) File Name: ");
    std::string fileName = readReply(consoleIn);
    std::FILE* inFile = openPointList(fileName);
    if (inFile == nullptr) {
        say(consoleOut, "Unable to open file \n");
        say(consoleOut, fileName);
        say(consoleOut, " for reading.\n");
        return exitCannotOpen;
    }

    // What the run needs is allocated before the output is touched, so a
    // failed allocation leaves it as it was. The output buffer is larger
    // than the default, so a full frame leaves in a few writes; on the heap,
    // as a small stack is enough for the whole run.
    PointListText text = pointListFromFile(inFile);
    std::vector<char> outBuffer(std::size_t{1} << 16);

    say(consoleOut, "Enter output (ILDA) File Name: ");
    fileName = readReply(consoleIn);
    std::FILE* outFile = openFrameFile(fileName, inFile);
    if (outFile == nullptr) {
        say(consoleOut, "ERR: Unable to open file ");
        say(consoleOut, fileName);
        say(consoleOut, " for writing\n");
        std::fclose(inFile);
        return exitCannotOpen;
    }

    std::setvbuf(outFile, outBuffer.data(), _IOFBF, outBuffer.size());
#if __has_include(<stdio_ext.h>)
    // Only this thread writes the frame, so the stream need not take its lock
    // on each of the many formatted writes.
    __fsetlocking(outFile, FSETLOCKING_BYCALLER);
#endif
    convertPoints(text, outFile);
    return closeFiles(inFile, outFile);
}

} // namespace

int runConversion(std::FILE* consoleIn, std::FILE* consoleOut)
{
    try {
        return converse(consoleIn, consoleOut);
    } catch (const std::bad_alloc&) {
        // Whatever was begun is not to be trusted; the streams still open
        // are flushed and closed as the process ends.
        return exitFrameFailed;
    }
}
