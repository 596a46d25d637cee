#include "conversionRun.hpp"

#include "frameWriter.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <system_error>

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

// A name with a NUL byte would be cut short by the system and name another
// file; it names none.
bool namesAFile(const std::string& fileName)
{
    return !fileName.empty() && fileName.find('\0') == std::string::npos;
}

// Opened for raw bytes: the reader applies the text translation itself, the
// same on every host. A folder opens for reading on some hosts but holds no
// text: it counts as a file that can't be opened.
std::FILE* openPointList(const std::string& fileName)
{
    if (!namesAFile(fileName)) {
        return nullptr;
    }
    std::FILE* inFile = std::fopen(fileName.c_str(), "rb");
    std::error_code error;
    if (inFile != nullptr && std::filesystem::is_directory(fileName, error)) {
        std::fclose(inFile);
        return nullptr;
    }
    return inFile;
}

// The output is never the point list itself, by any path or link: opening it
// for writing would empty the input before it is read.
std::FILE* openFrameFile(const std::string& fileName, const std::string& pointListName)
{
    if (!namesAFile(fileName)) {
        return nullptr;
    }
    std::error_code error;
    if (std::filesystem::equivalent(fileName, pointListName, error) && !error) {
        return nullptr;
    }
    return std::fopen(fileName.c_str(), "wb");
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
    while (c != EOF && !isReplyWhitespace(c)) {
        fileName.push_back(static_cast<char>(c));
        c = std::getc(consoleIn);
    }
    if (c != EOF) {
        std::ungetc(c, consoleIn);
    }
    return fileName;
}

int closeFrameFile(std::FILE* outFile)
{
    // A write that failed anywhere in the file, not only in the last flush,
    // leaves the frame incomplete.
    const bool written = std::ferror(outFile) == 0;
    const bool closed = std::fclose(outFile) == 0;
    return written && closed ? exitConverted : exitWriteFailed;
}

int runConversion(std::FILE* consoleIn, std::FILE* consoleOut)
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
    const std::string pointListName = fileName;

    say(consoleOut, "Enter output (ILDA) File Name: ");
    fileName = readReply(consoleIn);
    std::FILE* outFile = openFrameFile(fileName, pointListName);
    if (outFile == nullptr) {
        say(consoleOut, "ERR: Unable to open file ");
        say(consoleOut, fileName);
        say(consoleOut, " for writing\n");
        std::fclose(inFile);
        return exitCannotOpen;
    }

    // A larger buffer than the default: a full frame leaves in a few writes.
    std::array<char, 1 << 16> outBuffer{};
    std::setvbuf(outFile, outBuffer.data(), _IOFBF, outBuffer.size());
    PointListText text = pointListFromFile(inFile);
    convertPoints(text, outFile);
    std::fclose(inFile);
    return closeFrameFile(outFile);
}
