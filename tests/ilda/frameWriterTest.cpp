/*
 * Checks the bytes the frame writer puts out: the split of a number into two bytes, a whole frame
 * of three points, and the point count in the header. The stream tests hand their writing calls to
 * one helper, which runs them on a temporary file and reads everything back. The tests can so
 * compare exact bytes, including order and length.
 */
#include "ilda/frameWriter.hpp"
#include "platform/fileOpening.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Everything written to a temporary binary stream.
template <typename Write>
Bytes bytesWrittenBy(Write write)
{
    std::FILE* file = openTemporaryFile();
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and can't stand
    // in a function that returns Bytes.
    EXPECT_NE(file, nullptr);
    write(file);
    std::rewind(file);
    Bytes bytes;
    // c is an int so that a byte of 0xFF stays distinct from EOF and doesn't end the reading
    // early.
    for (int c = std::getc(file); c != EOF; c = std::getc(file)) {
        bytes.push_back(static_cast<unsigned char>(c));
    }
    std::fclose(file);
    return bytes;
}

TEST(ByteSplit, GivesHighAndLowByteOfEvery16BitPattern)
{
    struct Case {
        int inWord;
        unsigned char msb;
        unsigned char lsb;
    };
    // Negative and large values share patterns: -1 and 65535 both give 0xFF, 0xFF, and -200 gives
    // 0xFF, 0x38.
    const std::vector<Case> cases = {
        {-32768, 0x80, 0x00}, {-200, 0xFF, 0x38},  {-1, 0xFF, 0xFF},  {0, 0x00, 0x00},
        {10, 0x00, 0x0A},     {255, 0x00, 0xFF},   {256, 0x01, 0x00}, {32767, 0x7F, 0xFF},
        {40000, 0x9C, 0x40},  {65535, 0xFF, 0xFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<unsigned char>(getMsb(c.inWord)), c.msb) << c.inWord;
        EXPECT_EQ(static_cast<unsigned char>(getLsb(c.inWord)), c.lsb) << c.inWord;
    }
}

TEST(FrameWriter, WritesTheFrameByteForByte)
{
    const Bytes bytes = bytesWrittenBy([](std::FILE* outFile) {
        writeHeaderStart(outFile);
        writeHeaderRest(outFile, 3);
        writePointRecord(outFile, 0, 0, 0);
        writePointRecord(outFile, 100, -200, 50);
        writePointRecord(outFile, -32768, 10, 32767);
    });
    // 24 bytes of header start, 8 with the count 3 as 0x00, 0x03, then 8 a point: x, y and z high
    // byte first, and 0x00, 0x01. That makes 56.
    const Bytes want = {
        0x49, 0x4C, 0x44, 0x41, 0x00, 0x00, 0x00, 0x00, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
        0x20, 0x20, 0x51, 0x75, 0x6F, 0x72, 0x76, 0x65, 0x78, 0x20, 0x00, 0x03, 0x00, 0x01,
        0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x64,
        0xFF, 0x38, 0x00, 0x32, 0x00, 0x01, 0x80, 0x00, 0x00, 0x0A, 0x7F, 0xFF, 0x00, 0x01,
    };
    EXPECT_EQ(bytes, want);
}

TEST(FrameWriter, HeaderCountIsBigEndian)
{
    // 266 is 0x010A, two unlike bytes, so a swapped order would show.
    const std::vector<std::pair<std::uint16_t, Bytes>> cases = {
        {0, {0x00, 0x00}},     {256, {0x01, 0x00}},   {266, {0x01, 0x0A}},
        {32768, {0x80, 0x00}}, {65535, {0xFF, 0xFF}},
    };
    for (const auto& [numOfPoints, want] : cases) {
        const Bytes bytes =
            bytesWrittenBy([n = numOfPoints](std::FILE* outFile) { writeHeaderRest(outFile, n); });
        // Fatal, since the iterators below need at least two bytes.
        ASSERT_EQ(bytes.size(), 8U);
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 2), want) << numOfPoints;
        EXPECT_EQ(Bytes(bytes.begin() + 2, bytes.end()),
                  (Bytes{0x00, 0x01, 0x00, 0x01, 0x01, 0x00}));
    }
}

} // namespace
