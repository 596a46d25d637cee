#include "ilda/mappedReading.hpp"
#include "platform/fileMapping.hpp"
#include "platform/fileOpening.hpp"

#include "ildaBytes.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>
#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace {

// Every frame's points and every palette's colours, with their numbers:
// what a sink can tell of a reading.
struct Record final : IldaSink {
    std::vector<std::vector<IldaPoint>> frames;
    std::vector<std::uint64_t> offsets;
    std::vector<std::vector<Rgb>> palettes;
    bool points = true;
    void frame(const IldaFrame& frame) override
    {
        frames.push_back(frame.points);
        offsets.push_back(frame.offset);
    }
    void palette(const IldaPalette& palette) override { palettes.push_back(palette.colours); }
    bool needsPoints() const override { return points; }
};

std::vector<std::string> findingsOf(const IldaReading& reading)
{
    std::vector<std::string> texts;
    for (const IldaFinding& finding : reading.findings) {
        texts.push_back(describe(finding));
    }
    return texts;
}

// A show of more than a megabyte, so that pages are given back as it is
// read: true-colour frames, a palette, indexed frames, flaws to find, and
// damage where it ends.
std::string largeShow()
{
    std::string bytes;
    for (int f = 0; f < 300; ++f) {
        bytes += header(frameHeader(5, 500, f, 7, f % 2));
        for (int i = 0; i < 500; ++i) {
            bytes += record5(i * 13 - 3000, f * 7, i == 499 ? 0x80 : (i % 97 == 0 ? 0x41 : 0), f,
                             i % 256, 255 - f % 256);
        }
    }
    bytes += header(paletteHeader(3)) + byteString({1, 2, 3, 4, 5, 6, 7, 8, 9});
    for (int f = 0; f < 3; ++f) {
        bytes += header(frameHeader(0, 2, f, 7)) + record0(1, 2, 3, 0, f) + record0(4, 5, 6, 0, 9);
    }
    return bytes + "ILDA" + std::string(10, '\0');
}

std::FILE* fileHolding(const std::string& bytes)
{
    std::FILE* file = openTemporaryFile();
    if (file != nullptr) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::rewind(file);
    }
    return file;
}

} // namespace

// Read from its mapping, twice over, the file gives what it gives in memory:
// the same frames, palettes and findings.
TEST(MappedReading, ReadsAsTheBytesInMemory)
{
    const std::string bytes = largeShow();
    Record inMemory;
    IldaInput input = ildaFromBytes(bytes);
    const IldaReading want = readIlda(input, inMemory);
    ASSERT_EQ(want.frameCount, 303U);
    ASSERT_TRUE(want.end);

    std::FILE* file = fileHolding(bytes);
    ASSERT_NE(file, nullptr);
    FileMapping mapping(file);
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass));
        Record mapped;
        const IldaReading got =
            mapping.mapped() ? readIldaMapped(mapping, mapped) : readIldaFile(file, mapped);
        EXPECT_EQ(got.frameCount, want.frameCount);
        EXPECT_EQ(findingsOf(got), findingsOf(want));
        EXPECT_TRUE(mapped.frames == inMemory.frames);
        EXPECT_TRUE(mapped.palettes == inMemory.palettes);
        std::rewind(file);
    }
    std::fclose(file);
}

// A sink that needs only the headers finds every frame where the file has
// it, and reading ends where it does with the points, but no frame comes
// with points, and nothing of points is found.
TEST(MappedReading, HeadersAloneFindEveryFrame)
{
    const std::string bytes = largeShow();
    std::FILE* file = fileHolding(bytes);
    ASSERT_NE(file, nullptr);
    Record full;
    const IldaReading all = readIldaFile(file, full);
    std::rewind(file);
    Record headers;
    headers.points = false;
    const IldaReading headersOnly = readIldaFile(file, headers);
    std::fclose(file);
    EXPECT_EQ(headersOnly.frameCount, all.frameCount);
    EXPECT_EQ(headers.offsets, full.offsets);
    EXPECT_EQ(headers.palettes.size(), 1U);
    ASSERT_TRUE(headersOnly.end);
    EXPECT_EQ(describe(*headersOnly.end), describe(*all.end));
    for (const std::vector<IldaPoint>& points : headers.frames) {
        EXPECT_TRUE(points.empty());
    }
    for (const IldaFinding& finding : headersOnly.findings) {
        EXPECT_NE(finding.kind, IldaFindingKind::reservedBitsSet);
        EXPECT_NE(finding.kind, IldaFindingKind::earlyLastPointBit);
    }
    EXPECT_NE(findingsOf(all), findingsOf(headersOnly))
        << "the points' findings are the full read's";
}

// A mapping starts where the stream stands, and leaves the stream there.
TEST(FileMapping, FromTheStreamsPosition)
{
    const std::string bytes = "0123456789";
    std::FILE* file = fileHolding(bytes);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fseek(file, 4, SEEK_SET), 0);
    {
        FileMapping mapping(file);
#if !defined(_WIN32)
        ASSERT_TRUE(mapping.mapped());
        EXPECT_EQ(mapping.bytes(), "456789");
        mapping.passed(6);
        EXPECT_EQ(mapping.bytes(), "456789");
#else
        EXPECT_FALSE(mapping.mapped()) << "read as a stream";
#endif
    }
    EXPECT_EQ(std::ftell(file), 4);
    std::fclose(file);

    std::FILE* empty = openTemporaryFile();
    ASSERT_NE(empty, nullptr);
    const FileMapping none(empty);
    EXPECT_TRUE(none.bytes().empty());
    std::fclose(empty);
}

#if !defined(_WIN32)
// A file cut short while its mapping is read gives no bus error: the reading
// ends, and says the file was shortened; no frame after the cut comes as
// the file's.
TEST(MappedReading, AFileCutWhileReadIsAnError)
{
    const std::string bytes = largeShow();
    std::FILE* file = fileHolding(bytes);
    ASSERT_NE(file, nullptr);
    struct Cutting final : IldaSink {
        std::FILE* file = nullptr;
        std::size_t frames = 0;
        void frame(const IldaFrame& /*frame*/) override
        {
            if (++frames == 10) {
                ASSERT_EQ(ftruncate(fileno(file), 4096), 0);
            }
        }
    } cutting;
    cutting.file = file;
    FileMapping mapping(file);
    ASSERT_TRUE(mapping.mapped());
    const IldaReading reading = readIldaMapped(mapping, cutting);
    EXPECT_TRUE(mapping.shortened());
    ASSERT_TRUE(reading.error);
    EXPECT_EQ(reading.error->kind, IldaFindingKind::shortened);
    EXPECT_EQ(describe(*reading.error),
              "can't read: the file was shortened while it was read (it had " +
                  std::to_string(bytes.size()) + " bytes); read it again once it is whole");
    EXPECT_LT(cutting.frames, 300U);
    std::fclose(file);
}

// A file read whole, never cut, is not said to be shortened.
TEST(MappedReading, AWholeFileIsNotShortened)
{
    std::FILE* file = fileHolding(largeShow());
    ASSERT_NE(file, nullptr);
    Record record;
    FileMapping mapping(file);
    const IldaReading reading = readIldaMapped(mapping, record);
    EXPECT_FALSE(mapping.shortened());
    EXPECT_FALSE(reading.error);
    std::fclose(file);
}
#endif
