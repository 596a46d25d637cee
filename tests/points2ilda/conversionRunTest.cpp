#include "conversionRun.hpp"
#include "platform/fileOpening.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/types.h>
#include <vector>

namespace {

std::FILE* streamHolding(const std::string& bytes)
{
    std::FILE* stream = openTemporaryFile();
    EXPECT_NE(stream, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::rewind(stream);
    return stream;
}

TEST(ReadReply, TakesOneWordAtATime)
{
    struct Case {
        std::string name;
        std::string consoleIn;
        std::vector<std::string> want; // three replies in a row
    };
    const std::vector<Case> cases = {
        {"two names on one line", "in.txt out.ild\n", {"in.txt", "out.ild", ""}},
        {"empty lines and blanks are skipped",
         "\n \t\r\n\v\fin.txt\n\n  out.ild",
         {"in.txt", "out.ild", ""}},
        {"end of input right behind a name", "in.txt", {"in.txt", "", ""}},
        {"nothing but whitespace", " \n\n", {"", "", ""}},
        {"bytes from 0x80 up belong to the name",
         "\xC3\xA9t\xE9.txt o",
         {"\xC3\xA9t\xE9.txt", "o", ""}},
        {"a NUL belongs to the name", std::string("a\0b c", 5), {std::string("a\0b", 3), "c", ""}},
        {"a name as long as any path",
         std::string(maxNameLength - 1, 'n') + " o",
         {std::string(maxNameLength - 1, 'n'), "o", ""}},
        {"a longer word is read whole, its start kept",
         std::string(3 * maxNameLength, 'n') + " o",
         {std::string(maxNameLength, 'n'), "o", ""}},
    };
    for (const Case& c : cases) {
        std::FILE* consoleIn = streamHolding(c.consoleIn);
        for (const std::string& want : c.want) {
            EXPECT_EQ(readReply(consoleIn), want) << c.name;
        }
        std::fclose(consoleIn);
    }
}

TEST(ReadReply, LeavesTheWhitespaceBehindTheWordUnread)
{
    std::FILE* consoleIn = streamHolding("in.txt\nrest");
    EXPECT_EQ(readReply(consoleIn), "in.txt");
    EXPECT_EQ(std::getc(consoleIn), '\n');
    std::fclose(consoleIn);
}

// These build their failing streams from /proc and glibc's fopencookie,
// which Windows lacks; the code they test is the same there.
#if !defined(_WIN32)
TEST(CloseFiles, AnEarlierFailedWriteIsAFailure)
{
    // The write fails on a stream opened for reading, and nothing is left
    // for the close to flush, so only the error indicator tells.
    std::FILE* outFile = openTemporaryFile();
    ASSERT_NE(outFile, nullptr);
    std::FILE* readOnly =
        std::fopen(("/proc/self/fd/" + std::to_string(fileno(outFile))).c_str(), "rb");
    ASSERT_NE(readOnly, nullptr);
    std::fprintf(readOnly, "%c", 'x');
    ASSERT_NE(std::ferror(readOnly), 0);
    EXPECT_EQ(closeFiles(streamHolding("0"), readOnly), exitFrameFailed);
    EXPECT_EQ(closeFiles(streamHolding("0"), outFile), exitConverted);
}

// A point list whose third chunk can't be read: the first two hold the
// count and some points, then the device fails.
ssize_t failOnThirdRead(void* cookie, char* into, std::size_t size)
{
    int& reads = *static_cast<int*>(cookie);
    if (++reads > 2) {
        return -1;
    }
    const std::string points = reads == 1 ? "65535\n" : "1 2 3\n";
    const std::size_t n = std::min(size, points.size());
    std::memcpy(into, points.data(), n);
    return static_cast<ssize_t>(n);
}

TEST(CloseFiles, AReadErrorOnThePointListIsAFailure)
{
    int reads = 0;
    std::FILE* inFile = fopencookie(&reads, "rb", {failOnThirdRead, nullptr, nullptr, nullptr});
    ASSERT_NE(inFile, nullptr);
    std::FILE* outFile = openTemporaryFile();
    ASSERT_NE(outFile, nullptr);
    PointListText text = pointListFromFile(inFile);
    convertPoints(text, outFile);
    // The frame is whole, its count's worth of records, yet not to be trusted.
    EXPECT_EQ(std::ftell(outFile), 32 + 8 * 65535);
    EXPECT_EQ(closeFiles(inFile, outFile), exitFrameFailed);
}
#endif

} // namespace
