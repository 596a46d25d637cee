/*
 * Pins down which values readCount and readTriple store for a given run of bytes, including
 * malformed, overflowing and truncated lists. Most tests build a small list, read it with
 * readFrame as the conversion would, and compare the count and triples with values worked out by
 * hand. expectBothSourcesRead repeats such a read from memory and from a temporary file in several
 * chunk sizes, so the result may depend neither on the source nor on where a chunk ends. The last
 * tests aim at read errors, long digit runs, fields split by a chunk edge, and the largest count.
 */
#include "pointlist/pointListReader.hpp"
#include "platform/fileOpening.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// One point in the signed 16-bit form that readTriple stores, so wrapped values can be compared
// directly.
struct Triple {
    std::int16_t x;
    std::int16_t y;
    std::int16_t z;
    // Compares the three coordinates, and lets whole vectors of triples be compared with
    // EXPECT_EQ.
    bool operator==(const Triple&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Triple;
// without it a failure would show raw bytes instead of coordinates.
void PrintTo(const Triple& t, std::ostream* os)
{
    *os << "(" << t.x << ", " << t.y << ", " << t.z << ")";
}

struct Frame {
    // Starts at 0 because a count that can't be read is not stored: the frame is then empty.
    std::uint16_t numOfPoints = 0;
    std::vector<Triple> records;
};

// Reads the way the conversion does: the count once, then exactly that many
// triple reads, with every coordinate starting at 0.
Frame readFrame(PointListText& text)
{
    Frame frame;
    readCount(text, frame.numOfPoints);
    // Declared outside the loop on purpose: a field that can't be read keeps its last value. The
    // list "3 1 2 3 4" therefore gives (1, 2, 3), (4, 2, 3), (4, 2, 3).
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t z = 0;
    // The counter is wider than the count. With 16 bits it would wrap from 65535 to 0, and a count
    // of 65535 would never end the loop.
    for (std::uint32_t i = 1; i <= frame.numOfPoints; ++i) {
        readTriple(text, x, y, z);
        frame.records.push_back({x, y, z});
    }
    return frame;
}

// Chunk sizes the tables are read with: the program's own, and small ones
// that move short lists across many chunk edges.
const std::size_t chunkSizes[] = {1, 8, pointListChunkSize};

Frame readFrameFromBytes(const std::string& bytes, std::size_t chunkSize = pointListChunkSize)
{
    PointListText text = pointListFromBytes(bytes, chunkSize);
    return readFrame(text);
}

// The same bytes through a real stream, read with fread rather than copied
// from memory.
Frame readFrameFromFile(const std::string& bytes, std::size_t chunkSize = pointListChunkSize)
{
    std::FILE* file = openTemporaryFile();
    EXPECT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    // Takes the stream back to its first byte; C also requires a repositioning or flush between
    // writing a stream and reading from it.
    std::rewind(file);
    PointListText text = pointListFromFile(file, chunkSize);
    Frame frame = readFrame(text);
    // The reader treats a read error as the end of the input, so a failing stream would otherwise
    // look like a list that is merely short.
    EXPECT_EQ(std::ferror(file), 0);
    std::fclose(file);
    return frame;
}

void expectBothSourcesRead(const std::string& name, const std::string& text,
                           std::uint16_t wantCount, const std::vector<Triple>& wantRecords)
{
    // Three chunk sizes and two sources make six reads for each list, and the messages name the
    // one that differs.
    for (const std::size_t chunkSize : chunkSizes) {
        for (const auto& [source, frame] :
             {std::pair{"memory", readFrameFromBytes(text, chunkSize)},
              std::pair{"file", readFrameFromFile(text, chunkSize)}}) {
            EXPECT_EQ(frame.numOfPoints, wantCount)
                << name << " from " << source << " in chunks of " << chunkSize;
            EXPECT_EQ(frame.records, wantRecords)
                << name << " from " << source << " in chunks of " << chunkSize;
        }
    }
}

// Covers zero, both ends of the 16-bit range, an explicit plus sign and, as 007 in the texts,
// leading zeros.
const std::vector<Triple> exampleRecords = {{0, 0, 0}, {100, -200, 50}, {-32768, 32767, 7}};

TEST(PointListReader, LayoutAndLineEndsDoNotMatter)
{
    struct Case {
        std::string name;
        std::string text;
    };
    // The rows hold the same nine numbers behind the count, so one expected vector serves them.
    // The first row adds a fourth triple, which must not be read, and some rows end without a line
    // break, so the end of input must finish a number too.
    const std::vector<Case> cases = {
        {"one triple per line", "3\n0 0 0\n100 -200 50\n-32768 +32767 007\n1 2 3\n"},
        {"one value per line", "3\n0\n0\n0\n100\n-200\n50\n-32768\n+32767\n007\n"},
        {"all on one line", "3 0 0 0 100 -200 50 -32768 +32767 007"},
        {"CR LF line ends", "3\r\n0 0 0\r\n100 -200 50\r\n-32768 +32767 007\r\n"},
        {"tabs, form feeds, vertical tabs", "\t3\v0\f0 0\t100 -200\n\n50 -32768 +32767 007"},
    };
    for (const Case& c : cases) {
        expectBothSourcesRead(c.name, c.text, 3, exampleRecords);
    }
}

TEST(PointListReader, CountIsKeptModulo65536)
{
    // The count starts at a value no row stores, so that a read that fails
    // is seen to store nothing.
    constexpr std::uint16_t before = 12345;
    struct Case {
        std::string text;
        std::uint16_t want;
    };
    // The low 16 bits are kept: 70000 - 65536 = 4464, and -200 becomes 65336. Past 4294967295 the
    // value is first held at 2147483647 or, with a minus sign, -2147483648, whose low 16 bits are
    // 65535 and 0. "0x1F" stores 0, since the number ends at the x.
    const std::vector<Case> cases = {
        {"-1", 65535},
        {"65536", 0},
        {"70000", 4464},
        {"-65535", 1},
        {"-200", 65336},
        {"+5", 5},
        {"-0", 0},
        {"007", 7},
        {"0x1F", 0},
        {"4294967295", 65535},
        {"4294967296", 65535},
        {"-4294967296", 0},
        // Nothing readable leaves the count as it was.
        {"", before},
        {" \n\t\r\n", before},
        {"abc", before},
        {".5", before},
        {"\xEF\xBB\xBF"
         "3",
         before},
        {"-", before},
        {"- 3", before},
        {"\x1A"
         "3",
         before},
    };
    for (const std::size_t chunkSize : chunkSizes) {
        for (const Case& c : cases) {
            PointListText text = pointListFromBytes(c.text, chunkSize);
            // Set again for each row, or a row that must store nothing would show the count of the
            // row before it.
            std::uint16_t numOfPoints = before;
            readCount(text, numOfPoints);
            EXPECT_EQ(numOfPoints, c.want) << "text: " << c.text << ", chunks of " << chunkSize;
        }
    }
}

TEST(PointListReader, CoordinateIsKeptModulo65536AsSigned)
{
    struct Case {
        std::string text;
        std::int16_t want;
    };
    // The same 16 bits as for the count, now read as signed: 65535 gives -1, and -32769 gives
    // 32767. -4294967295 still fits and wraps to 1, while -4294967296 is one too many and gives 0.
    const std::vector<Case> cases = {
        {"100", 100},       {"-200", -200},     {"+32767", 32767},  {"32768", -32768},
        {"65535", -1},      {"65536", 0},       {"70000", 4464},    {"-1", -1},
        {"-32769", 32767},  {"-65535", 1},      {"4294967295", -1}, {"4294967296", -1},
        {"-4294967296", 0}, {"-4294967295", 1},
    };
    for (const Case& c : cases) {
        // The two zeros behind the value guard y and z: a digit left over from the value would
        // land in y and fail the row.
        expectBothSourcesRead(c.text, "1 " + c.text + " 0 0", 1, {{c.want, 0, 0}});
    }
}

TEST(PointListReader, FieldAndFailureRules)
{
    struct Case {
        std::string name;
        std::string text;
        std::uint16_t wantCount;
        std::vector<Triple> wantRecords;
    };
    // The 32,767-character limit ends the first field within the zeros, giving 0; the rest of the
    // zeros and the 5 form the second field.
    const std::string zeros40000(40000, '0');
    const std::string zeros32767(32767, '0');
    // One zero fewer, because the minus sign takes up one of the 32,767 characters; the 5 is again
    // the first character of the next field.
    const std::string zeros32766(32766, '0');
    // The count is 30 because the carriage return between 3 and 0 is dropped. Five values follow:
    // three for the first triple, then 50 as the x of the second and nothing more, so triples 2 to
    // 30 are alike.
    std::vector<Triple> crOnlyRecords(30, Triple{50, 100, -200});
    crOnlyRecords.front() = {0, 100, -200};
    // Note what each failure leaves behind. A comma, full stop or letter stays in place and blocks
    // the later reads as well, but a lone sign is consumed: in "3 1 2 3 - 5 6 7" the second triple
    // stores nothing and the third reads 5, 6 and 7.
    const std::vector<Case> cases = {
        {"too many digits: the overflowing digit ends the field",
         "1 99999999999 5 6",
         1,
         {{-1, 9, 5}}},
        {"a field holds at most 32767 characters", "1 " + zeros40000 + "5 7", 1, {{0, 5, 7}}},
        {"the 32768th digit begins the next field", "1 " + zeros32767 + "5 7 8", 1, {{0, 5, 7}}},
        {"the sign counts towards those 32767", "1 -" + zeros32766 + "5 9 8", 1, {{0, 5, 9}}},
        {"a minus sign ends the field before it", "1 1-2-3", 1, {{1, -2, -3}}},
        {"a plus sign ends the field before it", "1 1+2+3", 1, {{1, 2, 3}}},
        {"a comma stops every later read", "2 1 2 3 4,5,6", 2, {{1, 2, 3}, {4, 2, 3}}},
        {"a full stop stops every later read", "2 1 2 3 4.5 6 7", 2, {{1, 2, 3}, {4, 2, 3}}},
        {"short list repeats the last values", "3 1 2 3 4", 3, {{1, 2, 3}, {4, 2, 3}, {4, 2, 3}}},
        {"a lone sign is used up", "3 1 2 3 - 5 6 7", 3, {{1, 2, 3}, {1, 2, 3}, {5, 6, 7}}},
        {"a sign at the end of input", "2 5 -", 2, {{5, 0, 0}, {5, 0, 0}}},
        {"Ctrl-Z ends the input",
         "2 1 2 3 4\x1A"
         "5 6",
         2,
         {{1, 2, 3}, {4, 2, 3}}},
        {"nothing behind a Ctrl-Z is read, however many chunks follow",
         "3 1 2 3 4\x1A"
         " 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20",
         3,
         {{1, 2, 3}, {4, 2, 3}, {4, 2, 3}}},
        {"a Ctrl-Z ends a field",
         "1 12\x1A"
         "34 5 6",
         1,
         {{12, 0, 0}}},
        {"text behind the last triple is never read",
         "2 1 2 3 4 5 6 7 8 9 x 1 2 3 4 5 6",
         2,
         {{1, 2, 3}, {4, 5, 6}}},
        {"a carriage return joins digits", "2 1\r2 3 4 5 6", 2, {{12, 3, 4}, {5, 6, 4}}},
        // Read as 30 0 0100 -200 50.
        {"carriage returns alone as line ends", "3\r0 0 0\r100 -200 50\r", 30, crOnlyRecords},
        {"nothing read at all leaves 0", "3abc", 3, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"bytes from 0x80 up are not digits",
         "2 7 \x80"
         "8 9",
         2,
         {{7, 0, 0}, {7, 0, 0}}},
    };
    for (const Case& c : cases) {
        expectBothSourcesRead(c.name, c.text, c.wantCount, c.wantRecords);
    }
}

TEST(PointListReader, NulIsNotWhitespace)
{
    // Given its length, since the literal would stop at the NUL.
    const std::string text("2 7 \0 8 9", 9);
    // The NUL acts like a letter: it stops the reads for good, so the 8 and 9 behind it never
    // reach y and z.
    expectBothSourcesRead("NUL", text, 2, {{7, 0, 0}, {7, 0, 0}});
}

// A folder can't be opened as a file on Windows, so this read error is a
// POSIX one.
#if !defined(_WIN32)
TEST(PointListReader, ReadErrorIsTheEndOfInput)
{
    // A folder opens for reading here, but every read of it fails.
    std::FILE* folder = std::fopen(".", "rb");
    ASSERT_NE(folder, nullptr);
    PointListText text = pointListFromFile(folder);
    std::uint16_t numOfPoints = 0;
    readCount(text, numOfPoints);
    // Three different values other than 0, so that anything stored by the failed read would show.
    std::int16_t x = 5;
    std::int16_t y = 6;
    std::int16_t z = 7;
    errno = 0; // as any call after the read may leave it
    readTriple(text, x, y, z);
    EXPECT_NE(std::ferror(folder), 0) << "the stream tells of the error";
    // errno was cleared after the first failed read, so the reason has to come from the text
    // itself.
    EXPECT_EQ(text.readError, EISDIR) << "and the text keeps why, as the read failed";
    std::fclose(folder);
    EXPECT_EQ(numOfPoints, 0);
    EXPECT_EQ((Triple{x, y, z}), (Triple{5, 6, 7}));
}
#endif

TEST(PointListReader, DigitRunsOfEveryLength)
{
    // Runs of one to twelve digits, with and without sign and leading zeros,
    // ended by each kind of character.
    for (int length = 1; length <= 12; ++length) {
        const std::string digits =
            std::string("123456789012").substr(0, static_cast<std::size_t>(length));
        // Held in 64 bits, since runs of eleven and twelve digits don't fit in 32.
        const std::uint64_t value = std::stoull(digits);
        // Ten digits, 1234567890, still fit and wrap as usual. Eleven digits pass 4294967295, so
        // the value becomes 0x7FFFFFFF, whose low 16 bits are -1.
        const auto want = static_cast<std::int16_t>(
            static_cast<std::uint16_t>(value > 0xFFFFFFFFU ? 0x7FFFFFFFU : value));
        // '/' and ':' are the ASCII neighbours of '0' and '9', where a digit test that is off by
        // one would show. Only x is compared below, because y and z differ with the ending: a
        // comma stops them, while "-7" becomes y itself.
        for (const char* end : {" ", "\n", "\t", "x", ",", ":", "/", "\x80", "-7", "+7", "\r\n"}) {
            const std::string text = "1 " + digits + end + " 5 6";
            const Frame frame = readFrameFromBytes(text);
            ASSERT_EQ(frame.records.size(), 1U);
            EXPECT_EQ(frame.records[0].x, want) << text;
            // Up to twelve zeros and a 9 make more digits than 4294967295 has, yet the number
            // stays -9: the value decides about overflow, not the number of digits.
            const std::string zeros =
                "1 -" + std::string(static_cast<std::size_t>(length), '0') + "9 5 6";
            EXPECT_EQ(readFrameFromBytes(zeros).records[0], (Triple{-9, 5, 6})) << zeros;
        }
    }
}

TEST(PointListReader, FieldsAcrossEveryChunkBoundaryPosition)
{
    // The list is read in chunks; padding moves a
    // triple across the boundary one byte at a time, carriage returns too.
    const std::vector<std::pair<std::string, Triple>> triples = {
        {"-12345 +678 9", {-12345, 678, 9}},
        {"1\r2\r\n3 4\r\n", {12, 3, 4}},
        {"-\r7 00000000000008 9", {-7, 8, 9}},
    };
    // The triple starts at offset pad + 1. At the smallest padding it ends before the first chunk
    // edge, at the largest it starts behind it, and the steps between put the edge at each
    // position within it.
    for (std::size_t pad = pointListChunkSize - 24; pad <= pointListChunkSize + 16; ++pad) {
        for (const auto& [triple, want] : triples) {
            const std::string text = "1" + std::string(pad, ' ') + triple;
            for (const Frame& frame : {readFrameFromFile(text), readFrameFromBytes(text)}) {
                ASSERT_EQ(frame.records.size(), 1U);
                EXPECT_EQ(frame.records[0], want) << "padding " << pad << ", " << triple;
            }
        }
    }
}

TEST(PointListReader, ManyPointsAcrossManyRefills)
{
    std::string text = "65535\r\n";
    std::vector<Triple> want;
    for (int i = 0; i < 65535; ++i) {
        // Runs from -32768 to 32766, so x alone takes 65535 different values and a point lost or
        // read twice at a refill shifts the rest visibly.
        const auto x = static_cast<std::int16_t>(i - 32768);
        const auto y = static_cast<std::int16_t>(-i);
        // Wraps for larger i: 5000 * 7 = 35000 is kept as -30536. The text below is made from the
        // narrowed values, so the numbers in the list are in range and must come back unchanged.
        const auto z = static_cast<std::int16_t>(i * 7);
        text += std::to_string(x) + " " + std::to_string(y) + "\r\n" + std::to_string(z) + "\r\n";
        want.push_back({x, y, z});
    }
    // 65535 is the largest count the 16 bits can hold, so this also shows that the loop in
    // readFrame ends there.
    expectBothSourcesRead("65535 points", text, 65535, want);
}

} // namespace
