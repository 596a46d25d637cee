/*
 * Builds small ILDA files in memory, byte by byte, and checks what the reader makes of them:
 * frames, palettes, findings, damage and the exact text that describes each. Most tests go through
 * readFrame, which passes the bytes to readIlda with a sink that keeps one frame and the palettes,
 * then asks frameError why that frame can't be had. The expected offsets follow from a 32-byte
 * header and from records of 8, 6, 10 and 8 bytes for formats 0, 1, 4 and 5. The later tests cut a
 * file into parts with nextIldaPart, read each with readIldaPart and join them with
 * IldaPartsJoined, and the result must say the same as one reading of the whole. Parts have to be
 * made and added in file order, since each one is worked out from the one before.
 */
#include "ilda/ildaReading.hpp"
#include "platform/fileOpening.hpp"

#include "ildaBytes.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// An expected point, in plain ints so that the tables can be written without casts. The status is
// the raw byte: 0x80 marks the last point and 0x40 a blanked one. The 2-D formats have no Z, and
// their points are expected with a z of 0.
struct Point {
    int x;
    int y;
    int z;
    int status;
    Rgb colour;
};

// Compares point by point and puts the case's name and the point's index in each message, because
// many cases share one test body.
void expectPoints(const IldaFrame& frame, const std::vector<Point>& want, const std::string& name)
{
    // The sizes have to agree before the loop indexes both vectors. A failed ASSERT leaves only
    // this helper, so the calling test goes on with its next check.
    ASSERT_EQ(frame.points.size(), want.size()) << name;
    for (std::size_t i = 0; i < want.size(); ++i) {
        const IldaPoint& got = frame.points[i];
        EXPECT_EQ(got.x, want[i].x) << name << ", point " << i;
        EXPECT_EQ(got.y, want[i].y) << name << ", point " << i;
        EXPECT_EQ(got.z, want[i].z) << name << ", point " << i;
        EXPECT_EQ(got.status, want[i].status) << name << ", point " << i;
        // The channels go through int because a byte-sized integer would be streamed as a
        // character.
        EXPECT_TRUE(got.colour == want[i].colour)
            << name << ", point " << i << ": " << int{got.colour.red} << " "
            << int{got.colour.green} << " " << int{got.colour.blue};
    }
}

// What reading a file gives: the reading itself and the frame asked for.
struct Read {
    IldaReading reading;
    IldaFrame frame;
    // Every palette of the file, in order, whichever frame was asked for.
    std::vector<IldaPalette> palettes;
    std::optional<IldaFinding> error; // why the frame can't be had
};

// Reads the whole file and keeps a copy of the frame with the index asked for, counted from 1.
// Where no frame has that index, the frame stays as it was constructed and the error holds the
// reason, so a test looks at the error before it trusts the frame.
Read readFrame(const std::string& bytes, std::size_t wanted = 1)
{
    // A local struct can't capture the function's variables, so the result and the wanted index
    // are handed to it as members.
    struct Keep final : IldaSink {
        Read* read = nullptr;
        std::size_t wanted = 1;
        void frame(const IldaFrame& frame) override
        {
            if (frame.index == wanted) {
                read->frame = frame;
            }
        }
        void palette(const IldaPalette& palette) override { read->palettes.push_back(palette); }
    };
    Read read;
    Keep keep;
    keep.read = &read;
    keep.wanted = wanted;
    IldaInput input = ildaFromBytes(bytes);
    read.reading = readIlda(input, keep);
    // Worked out after the reading is complete, since a missing frame is explained by how the
    // reading ended.
    read.error = frameError(read.reading, wanted);
    return read;
}

// The colours that the default palette gives for the indexes used in these tests: 0 is red, 16
// yellow, 24 green, 40 blue and 56 white.
const Rgb red{255, 0, 0};
const Rgb yellow{255, 255, 0};
const Rgb green{0, 255, 0};
const Rgb blue{0, 0, 255};
const Rgb white{255, 255, 255};

TEST(IldaReading, EveryFormatsRecords)
{
    struct Case {
        std::string name;
        std::string bytes;
        int wantFormat;
        std::vector<Point> wantPoints;
    };
    // Several cases have no closing header. That costs a finding but not the frame, and this test
    // looks only at the error, the frame and its bytes. Indexes 64 and 255 both lie beyond the
    // default palette's last index, 63.
    const std::vector<Case> cases = {
        {"format 0, default palette",
         header(frameHeader(0, 3)) + record0(-32768, 32767, -200, 0x00, 0) +
             record0(1, 2, 3, 0x40, 16) + record0(10, -1, 256, 0x80, 56) + closingHeader(),
         0,
         {{-32768, 32767, -200, 0x00, red}, {1, 2, 3, 0x40, yellow}, {10, -1, 256, 0x80, white}}},
        {"format 1, 2-D",
         header(frameHeader(1, 2)) + record1(-5, 7, 0x00, 24) + record1(5, -7, 0x80, 40),
         1,
         {{-5, 7, 0, 0x00, green}, {5, -7, 0, 0x80, blue}}},
        {"format 4, true colour stored blue, green, red",
         header(frameHeader(4, 2)) + record4(100, 200, 300, 0x00, 1, 2, 3) +
             record4(-100, -200, -300, 0x80, 250, 128, 0),
         4,
         {{100, 200, 300, 0x00, {1, 2, 3}}, {-100, -200, -300, 0x80, {250, 128, 0}}}},
        {"format 5, 2-D true colour",
         header(frameHeader(5, 1)) + record5(7, 8, 0x80, 9, 10, 11),
         5,
         {{7, 8, 0, 0x80, {9, 10, 11}}}},
        {"an index beyond the palette is white",
         header(frameHeader(0, 2)) + record0(0, 0, 0, 0, 64) + record0(0, 0, 0, 0x80, 255),
         0,
         {{0, 0, 0, 0, white}, {0, 0, 0, 0x80, white}}},
        {"a palette sets the colours of the frame after it",
         header(paletteHeader(2)) + byteString({1, 2, 3, 4, 5, 6}) + header(frameHeader(0, 2)) +
             record0(0, 0, 0, 0, 1) + record0(0, 0, 0, 0x80, 0),
         0,
         {{0, 0, 0, 0, {4, 5, 6}}, {0, 0, 0, 0x80, {1, 2, 3}}}},
    };
    for (const Case& c : cases) {
        const Read read = readFrame(c.bytes);
        // The streamed text is evaluated only when the expectation fails, which is when there is
        // an error to dereference.
        EXPECT_FALSE(read.error) << c.name << ": " << describe(*read.error);
        EXPECT_EQ(read.reading.frameCount, 1U) << c.name;
        EXPECT_EQ(read.frame.format, c.wantFormat) << c.name;
        expectPoints(read.frame, c.wantPoints, c.name);
        // The records as they stand: X, Y, Z in 3-D, status, then an index
        // or blue, green and red.
        const bool threeD = c.wantFormat == 0 || c.wantFormat == 4;
        const bool indexed = c.wantFormat <= 1;
        // Two bytes for each coordinate, one for the status, then the colour. Format 0 gives 2 * 3
        // + 1 + 1 = 8, format 1 gives 6, format 4 gives 10 and format 5 gives 8.
        const std::size_t recordBytes = 2U * (threeD ? 3U : 2U) + 1U + (indexed ? 1U : 3U);
        // The slice starts from the frame's own offset, not from the file's start: in the palette
        // case the frame's header is at 32 + 6 = 38 and its records begin at 70.
        EXPECT_EQ(read.frame.records,
                  std::string_view(c.bytes).substr(read.frame.offset + 32,
                                                   c.wantPoints.size() * recordBytes))
            << c.name;
        EXPECT_EQ(read.frame.header, std::string_view(c.bytes).substr(read.frame.offset, 32))
            << c.name;
    }
}

// The bytes of a record in every format a header can name, against the
// layouts written out: a palette's colour is three bytes, a point's as
// above, and no other format has records.
TEST(IldaReading, RecordBytesOfEveryFormat)
{
    // The counter is wider than a byte on purpose, since a std::uint8_t could never exceed 255 and
    // the loop would not end.
    for (unsigned format = 0; format <= 255; ++format) {
        std::size_t want = 0;
        if (format == 2) {
            want = 3;
        } else if (format == 0 || format == 1 || format == 4 || format == 5) {
            const bool threeD = format == 0 || format == 4;
            want = 2U * (threeD ? 3U : 2U) + 1U + (format <= 1 ? 1U : 3U);
        }
        EXPECT_EQ(ildaRecordBytes(static_cast<std::uint8_t>(format)), want) << "format " << format;
    }
}

TEST(IldaReading, KeepsTheFrameAskedFor)
{
    // The frame asked for has a value of its own in each header field, so that a field taken from
    // a neighbouring frame shows up. Its number is 1 while its index is 2, as numbers in headers
    // count from 0 and indexes from 1.
    Header second = frameHeader(0, 1);
    second.number = 1;
    second.total = 3;
    second.name = "two";
    second.company = "maker";
    second.projector = 2;
    Header first = frameHeader(1, 1);
    first.total = 3;
    Header third = frameHeader(4, 1);
    third.number = 2;
    third.total = 3;
    // A palette between the frames changes the colours of those after it.
    const std::string bytes = header(first) + record1(1, 1, 0x80, 0) + header(paletteHeader(1)) +
                              byteString({9, 8, 7}) + header(second) + record0(2, 2, 2, 0x80, 0) +
                              header(third) + record4(3, 3, 3, 0x80, 0, 0, 0) + closingHeader();
    const Read read = readFrame(bytes, 2);
    EXPECT_FALSE(read.error);
    EXPECT_EQ(read.reading.frameCount, 3U);
    // The first frame takes 32 + 6 bytes and the palette 32 + 3, so the second frame's header is
    // at 73.
    EXPECT_EQ(read.frame.offset, 32U + 6 + 32 + 3);
    EXPECT_EQ(read.frame.index, 2U);
    EXPECT_EQ(read.frame.name, "two");
    EXPECT_EQ(read.frame.company, "maker");
    EXPECT_EQ(read.frame.number, 1);
    EXPECT_EQ(read.frame.total, 3);
    EXPECT_EQ(read.frame.projector, 2);
    expectPoints(read.frame, {{2, 2, 2, 0x80, {9, 8, 7}}}, "frame 2");
    // Index 0 is still the default palette's red here, which shows that the later palette does not
    // reach back. at() throws on a frame without points, so an empty frame fails the test instead
    // of being read past its end.
    EXPECT_EQ(readFrame(bytes, 1).frame.points.at(0).colour, red) << "before the palette";
    ASSERT_EQ(read.palettes.size(), 1U);
    EXPECT_EQ(read.palettes[0].offset, 38U);
    EXPECT_EQ(read.palettes[0].colours, (std::vector<Rgb>{{9, 8, 7}}));
}

// Frames named alike share their names; a frame that differs in its name or
// its company alone has its own, and its header as it stands.
TEST(IldaReading, EachFrameHasItsOwnNames)
{
    // The steps from one frame to the next cover each kind of change: first the company alone,
    // then nothing, then the name alone.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"show", "maker"}, {"show", "other"}, {"show", "other"}, {"next", "other"}};
    std::string bytes;
    std::vector<std::string> headers;
    for (std::size_t i = 0; i < names.size(); ++i) {
        Header frame = frameHeader(0, 1);
        // The number differs in every frame, so even the two frames with equal names have
        // different header bytes.
        frame.number = static_cast<int>(i);
        frame.name = names[i].first;
        frame.company = names[i].second;
        headers.push_back(header(frame));
        bytes += headers.back() + record0(0, 0, 0, 0x80, 0);
    }
    bytes += closingHeader();
    // Keeps its own strings of the names and the header, so the comparison after the reading does
    // not lean on the frame that was passed in.
    struct Names final : IldaSink {
        std::vector<std::pair<std::string, std::string>> read;
        std::vector<std::string> headers;
        void frame(const IldaFrame& frame) override
        {
            read.emplace_back(frame.name, frame.company);
            headers.emplace_back(frame.header);
        }
    } seen;
    IldaInput input = ildaFromBytes(bytes);
    readIlda(input, seen);
    EXPECT_EQ(seen.read, names);
    EXPECT_EQ(seen.headers, headers);
}

// A palette applies until the next one, across any number of frames.
TEST(IldaReading, APaletteHoldsUntilTheNext)
{
    // The point has colour index 0, so its colour is the first one of whichever palette is in
    // force.
    const std::string frame = header(frameHeader(0, 1)) + record0(0, 0, 0, 0x80, 0);
    const std::string bytes = header(paletteHeader(1)) + byteString({1, 2, 3}) + frame + frame +
                              frame + header(paletteHeader(1)) + byteString({4, 5, 6}) + frame +
                              closingHeader();
    const std::vector<Rgb> want = {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {4, 5, 6}};
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        // Each round reads the file again from its start, so a frame's colour must come out right
        // whichever frame is asked for.
        EXPECT_EQ(readFrame(bytes, i + 1).frame.points.at(0).colour, want[i]);
    }
}

// A frame that gives no reader trouble: numbered from 0, total 1,
// projector 0, the last point marked, and a closing header.
const std::string soundFrame = header(frameHeader(0, 2)) + record0(0, 0, 0, 0x00, 0) +
                               record0(1, 1, 1, 0x80, 0) + closingHeader();

// One finding as the tests look at it: its kind and numbers, each named.
struct Want {
    // The order of the members matters: many cases fill them by position, so {kind, 38, 1, 2}
    // means offset 38, frame 1, count 2. Cases with named members must follow the declared order
    // too.
    IldaFindingKind kind;
    std::uint64_t offset = 0;
    std::size_t frame = 0;
    // How often the thing was met. A finding is reported once with its count, so 1 is the usual
    // value.
    std::size_t count = 1;
    // The size of the palette concerned, such as 64 for the default one.
    std::size_t colours = 0;
    // Empty where the default palette is in force. A value of 0 is a real offset, that of a
    // palette at the very start of the file.
    std::optional<std::uint64_t> paletteAt = std::nullopt;
    std::uint16_t frameNumber = 0;
    std::size_t frames = 0;
    std::uint8_t projector = 0;
    std::uint64_t bytes = 0;
};

// Compares every member, including those a case leaves out, so a finding that carries a number it
// has no use for fails as well.
void expectFinding(const IldaFinding& got, const Want& want)
{
    EXPECT_EQ(got.kind, want.kind) << describe(got);
    EXPECT_EQ(got.offset, want.offset) << describe(got);
    EXPECT_EQ(got.frame, want.frame) << describe(got);
    EXPECT_EQ(got.count, want.count) << describe(got);
    EXPECT_EQ(got.colours, want.colours) << describe(got);
    EXPECT_EQ(got.paletteAt, want.paletteAt) << describe(got);
    EXPECT_EQ(got.frameNumber, want.frameNumber) << describe(got);
    EXPECT_EQ(got.frames, want.frames) << describe(got);
    EXPECT_EQ(got.projector, want.projector) << describe(got);
    EXPECT_EQ(got.bytes, want.bytes) << describe(got);
}

// Takes the string by value, so the shared soundFrame is left as it is. The position is not
// checked and must lie within the string.
std::string withByte(std::string bytes, std::size_t at, int value)
{
    bytes[at] = static_cast<char>(value);
    return bytes;
}

TEST(IldaReading, Findings)
{
    using K = IldaFindingKind;
    Header numberedFrom1 = frameHeader(0, 1);
    numberedFrom1.number = 1;
    Header totalOf2 = frameHeader(0, 1);
    totalOf2.total = 2;
    Header projector1 = frameHeader(0, 1);
    projector1.projector = 1;
    Header secondOf2 = frameHeader(0, 1);
    secondOf2.number = 1;
    secondOf2.total = 2;
    // Copied from projector1, so this frame has projector 1 and secondOf2 has projector 0.
    // Together they must give no finding, while projector 1 alone in a file does.
    Header firstOf2 = projector1;
    firstOf2.total = 2;
    // The first of two frames with the projector left at 0, for the case where only the colour
    // indexes may give a finding.
    Header firstOf2Plain = frameHeader(0, 1);
    firstOf2Plain.total = 2;
    const std::string lastPoint = record0(0, 0, 0, 0x80, 0);
    struct Case {
        std::string name;
        std::string bytes;
        std::vector<Want> want; // every finding, in order
    };
    // Offsets point at the byte at fault. In a lone frame of format 0 the first record starts at
    // 32, its status is at 38 and its colour index at 39; the second record's are at 46 and 47. In
    // format 1 the second status is at 38 + 4 = 42. Behind a palette of two colours the frame's
    // header is at 38, its record at 70 and its index at 77. Bytes after the closing header are
    // the exception: the offset is that of the closing header, 48, not of the first extra byte,
    // 80.
    const std::vector<Case> cases = {
        {"a sound frame", soundFrame, {}},
        {"no closing header", header(frameHeader(0, 1)) + lastPoint, {{K::noClosingHeader, 40}}},
        {"reserved header byte 4", withByte(soundFrame, 4, 1), {{K::reservedHeaderBytes, 0, 1}}},
        {"reserved header byte 6", withByte(soundFrame, 6, 1), {{K::reservedHeaderBytes, 0, 1}}},
        {"reserved header byte 31 of two headers",
         withByte(withByte(soundFrame, 31, 1), 79, 2),
         {{K::reservedHeaderBytes, 0, 1, 2}}},
        {"status bits 0 to 5",
         header(frameHeader(0, 2)) + record0(0, 0, 0, 0x01, 0) + record0(0, 0, 0, 0xA0, 0) +
             closingHeader(),
         {{K::reservedBitsSet, 38, 1, 2}}},
        {"status bits of a 2-D frame",
         header(frameHeader(1, 2)) + record1(0, 0, 0x00, 0) + record1(0, 0, 0x81, 0) +
             closingHeader(),
         {{K::reservedBitsSet, 42, 1}}},
        {"status bits of a 2-D true-colour frame",
         header(frameHeader(5, 1)) + record5(0, 0, 0x82, 0, 0, 0) + closingHeader(),
         {{K::reservedBitsSet, 36, 1}}},
        {"the last point without the last-point bit",
         header(frameHeader(0, 2)) + record0(0, 0, 0, 0, 0) + record0(0, 0, 0, 0, 0) +
             closingHeader(),
         {{K::missingLastPointBit, 46, 1}}},
        {"the last-point bit before the last point",
         header(frameHeader(0, 2)) + lastPoint + lastPoint + closingHeader(),
         {{K::earlyLastPointBit, 38, 1}}},
        {"frame number 1 in a one-frame file",
         header(numberedFrom1) + lastPoint + closingHeader(),
         {{.kind = K::frameNumbers, .offset = 26, .frame = 1, .frameNumber = 1}}},
        {"total frames that don't fit",
         header(totalOf2) + lastPoint + closingHeader(),
         {{.kind = K::totalFrames, .frame = 1, .frames = 1}}},
        {"projector 1 alone",
         header(projector1) + lastPoint + closingHeader(),
         {{.kind = K::oneProjectorNotZero, .projector = 1}}},
        {"frames of two projectors",
         header(firstOf2) + lastPoint + header(secondOf2) + lastPoint + closingHeader(),
         {}},
        {"bytes after the closing header",
         soundFrame + "junk",
         {{.kind = K::bytesAfterClosingHeader, .offset = 48, .bytes = 4}}},
        {"one byte after the closing header",
         soundFrame + "j",
         {{.kind = K::bytesAfterClosingHeader, .offset = 48, .bytes = 1}}},
        {"a closing header of another format",
         soundFrame.substr(0, 48) + withByte(closingHeader(), 7, 255),
         {}},
        {"colour index beyond the default palette",
         header(frameHeader(0, 1)) + record0(0, 0, 0, 0x80, 64) + closingHeader(),
         {{.kind = K::colourIndexBeyondPalette, .offset = 39, .frame = 1, .colours = 64}}},
        {"a blanked point's index is not counted",
         header(frameHeader(0, 2)) + record0(0, 0, 0, 0x40, 64) + record0(0, 0, 0, 0x80, 99) +
             closingHeader(),
         {{.kind = K::colourIndexBeyondPalette, .offset = 47, .frame = 1, .colours = 64}}},
        // The palette in force at the first such point, not the file's last.
        {"colour index beyond a palette",
         header(paletteHeader(2)) + byteString({1, 1, 1, 2, 2, 2}) + header(firstOf2Plain) +
             record0(0, 0, 0, 0x80, 5) + header(paletteHeader(1)) + byteString({3, 3, 3}) +
             header(secondOf2) + record0(0, 0, 0, 0x80, 7) + closingHeader(),
         {{.kind = K::colourIndexBeyondPalette,
           .offset = 77,
           .frame = 1,
           .count = 2,
           .colours = 2,
           .paletteAt = 0}}},
        {"palettes of more than 256 colours, said once",
         header(paletteHeader(300)) + std::string(900, '\1') + header(paletteHeader(257)) +
             std::string(771, '\2') + soundFrame,
         {{.kind = K::largePalette, .frame = 1, .count = 2, .colours = 300}}},
        {"a format 3 section ends the reading",
         soundFrame.substr(0, 48) + header(frameHeader(3, 5)) + std::string(20, '\0'),
         {{K::format3Section, 48}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read read = readFrame(c.bytes);
        EXPECT_FALSE(read.error) << describe(*read.error);
        // Equal sizes are needed before indexing, and they also catch a finding that no case asked
        // for: a case with an empty list passes only if the reader finds nothing.
        ASSERT_EQ(read.reading.findings.size(), c.want.size());
        for (std::size_t i = 0; i < c.want.size(); ++i) {
            expectFinding(read.reading.findings[i], c.want[i]);
        }
    }
}

// The scan's text agrees with its numbers: one point takes, more take.
TEST(IldaReading, ScanTimeSaysItsNumbers)
{
    // The finding is filled in by hand rather than read from a file, so only the wording and the
    // rounding of describe are tested here.
    IldaFinding scan;
    scan.kind = IldaFindingKind::scanTime;
    scan.frame = 3;
    // The number of points, the points a second, and the size a frame should stay under. 1 / 30000
    // of a second is 0.033 ms, printed as 0.03.
    scan.scan = {1, 30000, 2000};
    EXPECT_EQ(describe(scan), "frame 3: 1 point takes 0.03 ms to scan at 30000 points a second, "
                              "so it is redrawn 30000 times a second");
    scan.kind = IldaFindingKind::flickers;
    // 4000 / 30000 of a second is 133.33 ms, and 30000 / 4000 gives 7.50 redraws a second.
    scan.scan = {4000, 30000, 2000};
    EXPECT_EQ(describe(scan), "frame 3: 4000 points take 133.33 ms to scan at 30000 points a "
                              "second, so it is redrawn 7.50 times a second; it flickers; at "
                              "30000 points a second keep a frame under 2000 points");
}

TEST(IldaReading, EveryTotalThatDiffersIsNamed)
{
    const std::string frame = record0(0, 0, 0, 0x80, 0);
    std::string bytes;
    // None of these totals is the 4 frames the file holds. 9 comes twice, apart, to show that
    // equal totals are counted together and listed where they were first met.
    for (const int total : {7, 9, 3, 9}) {
        Header h = frameHeader(0, 1);
        // A frame here takes 32 + 8 = 40 bytes, so the length so far divided by 40 is the number
        // of frames already written: 0, 1, 2, 3. With the numbers in place, the totals are the
        // only thing left to find.
        h.number = static_cast<int>(bytes.size() / 40);
        h.total = total;
        bytes += header(h) + frame;
    }
    const Read read = readFrame(bytes + closingHeader());
    ASSERT_EQ(read.reading.findings.size(), 1U);
    const IldaFinding& totals = read.reading.findings.front();
    EXPECT_EQ(totals.kind, IldaFindingKind::totalFrames);
    EXPECT_EQ(totals.totals,
              (std::vector<std::pair<std::uint16_t, std::size_t>>{{7, 1}, {9, 2}, {3, 1}}));
    EXPECT_EQ(describe(totals), "total frames is 7 in 1 header, 9 in 2 headers and 3 in 1 header, "
                                "but the file holds 4 frames");
}

// Damage behind sound frames ends the reading there: the frames before it
// stand, and one behind it can't be had, for the damage's reason.
TEST(IldaReading, DamageAfterASoundFrameKeepsTheFramesBeforeIt)
{
    using D = IldaDamage;
    // The sound frame without its closing header, 48 bytes long, so whatever a case appends begins
    // at offset 48, where the damage is expected.
    const std::string first = soundFrame.substr(0, 48);
    struct Case {
        std::string name;
        std::string bytes;
        D damage;
        std::string text;
        // The damage's numbers.
        std::uint64_t passedOver = 0;
        // The announced records, the bytes of each and the offset where the file ends. For the
        // frame one byte short, the second header is at 48, its records start at 80 and 88, and
        // the file ends at 48 + 47 = 95, one byte before record 2 would be complete.
        IldaCut cut{};
        std::uint8_t format = 0;
    };
    const std::vector<Case> cases = {
        {"padding of NUL bytes", first + std::string(80, '\0'), D::notAHeader,
         "no ILDA header at offset 48, where the section before it ends: the 80 bytes from there "
         "on are passed over",
         80},
        {"one byte of padding", first + std::string(1, '\0'), D::notAHeader,
         "no ILDA header at offset 48, where the section before it ends: the 1 byte from there "
         "on is passed over",
         1},
        {"a header of 31 bytes", first + closingHeader().substr(0, 31), D::cutHeader,
         "cut inside a header: 31 bytes at offset 48, where a header has 32", 31},
        {"a frame one byte short", first + soundFrame.substr(0, 47), D::cutRecord,
         "cut inside a record: the header at offset 48 announces 2 records of 8 bytes, and the "
         "file ends at offset 95, in record 2",
         0, IldaCut{2, 8, 95}},
        {"an unknown format", first + header(frameHeader(6, 1)) + std::string(8, '\0'),
         D::unknownFormat, "unknown format 6 in the header at offset 48: reading ends there", 0,
         IldaCut{}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read read = readFrame(c.bytes);
        // Damage behind a sound frame is no error for that frame; it is told in the reading's end
        // instead.
        EXPECT_FALSE(read.error);
        EXPECT_EQ(read.reading.frameCount, 1U);
        expectPoints(read.frame, {{0, 0, 0, 0x00, red}, {1, 1, 1, 0x80, red}}, c.name);
        ASSERT_TRUE(read.reading.end);
        EXPECT_EQ(read.reading.end->damage, c.damage);
        EXPECT_EQ(read.reading.end->offset, 48U);
        EXPECT_EQ(read.reading.end->bytes, c.passedOver);
        EXPECT_EQ(read.reading.end->cut, c.cut);
        EXPECT_EQ(read.reading.end->format, c.format);
        EXPECT_EQ(describe(*read.reading.end), c.text);
        // The same file asked for frame 2: now the damage is the reason the frame is missing, and
        // the text must be the same as the one in the reading's end.
        const std::optional<IldaFinding> behind = readFrame(c.bytes, 2).error;
        ASSERT_TRUE(behind);
        EXPECT_EQ(describe(*behind), c.text);
    }
}

TEST(IldaReading, BrokenFiles)
{
    struct Case {
        std::string name;
        std::string bytes;
        // The frame asked for, counted from 1. It is 1 except in the case of a sound file that
        // holds fewer frames.
        std::size_t frame;
        std::string wantError;
    };
    // What matters is how far the file gets before it breaks. 20 bytes that start with "ILDA" are
    // a cut header, not a foreign file. 45 bytes hold the header, record 1 up to offset 40 and
    // part of record 2, while 39 bytes end inside record 1. A palette alone gives no frame, so
    // damage behind it, at 32 + 3 = 35, is an error. A header of 0 records closes the file
    // whatever its format, 255 included.
    const std::vector<Case> cases = {
        {"empty", "", 1, "not an ILDA file: it does not start with \"ILDA\""},
        {"another kind of file", "GIF89a" + std::string(40, '\0'), 1,
         "not an ILDA file: it does not start with \"ILDA\""},
        {"cut inside the first header", soundFrame.substr(0, 20), 1,
         "cut inside a header: 20 bytes at offset 0, where a header has 32"},
        {"cut inside the first frame", soundFrame.substr(0, 45), 1,
         "cut inside a record: the header at offset 0 announces 2 records of 8 bytes, and the "
         "file ends at offset 45, in record 2"},
        {"a file one byte short of a record", soundFrame.substr(0, 39), 1,
         "cut inside a record: the header at offset 0 announces 2 records of 8 bytes, and the "
         "file ends at offset 39, in record 1"},
        {"unknown format", header(frameHeader(6, 1)) + std::string(8, '\0'), 1,
         "unknown format 6 in the header at offset 0: reading ends there"},
        // Damage behind a palette is no less damage behind a section.
        {"a palette, then padding",
         header(paletteHeader(1)) + byteString({1, 2, 3}) + std::string(80, '\0'), 1,
         "no ILDA header at offset 35, where the section before it ends: the 80 bytes from there "
         "on are passed over"},
        {"no such frame", soundFrame, 2, "no frame 2: the file holds 1 frame"},
        {"nothing but a closing header", closingHeader(), 1,
         "no frame 1: the file holds no frame (a header of 0 records, as a frame of no points "
         "would have, is the closing header)"},
        {"a format 3 section before any frame", header(frameHeader(3, 1)) + std::string(4, '\0'), 1,
         "no frame 1: the file holds no frame before the format 3 section at offset 0"},
        {"a closing header of format 255", withByte(closingHeader(), 7, 255), 1,
         "no frame 1: the file holds no frame (a header of 0 records, as a frame of no points "
         "would have, is the closing header)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read read = readFrame(c.bytes, c.frame);
        // Stops the test before the dereference below if the file was read without an error.
        ASSERT_TRUE(read.error);
        EXPECT_EQ(describe(*read.error), c.wantError);
    }
}

// The file in a stream reads as it does in memory, and the stream is read
// no further than the first header where it is no ILDA file.
TEST(IldaReading, FromAStream)
{
    std::FILE* file = openTemporaryFile();
    ASSERT_NE(file, nullptr);
    // Two sound files in a row, 160 bytes. The first closing header ends at 80, so the 80 bytes of
    // the second copy count as bytes after it and its frame is never given to the sink.
    const std::string bytes = soundFrame + soundFrame;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    // The position is at the end after writing, and a C stream needs a repositioning between a
    // write and a read.
    std::rewind(file);
    struct Count final : IldaSink {
        std::size_t frames = 0;
        void frame(const IldaFrame& /*frame*/) override { ++frames; }
    } count;
    IldaInput input = ildaFromFile(file);
    const IldaReading reading = readIlda(input, count);
    EXPECT_EQ(count.frames, 1U) << "the first closing header ends the file";
    ASSERT_EQ(reading.findings.size(), 1U);
    EXPECT_EQ(reading.findings[0].kind, IldaFindingKind::bytesAfterClosingHeader);
    EXPECT_EQ(reading.findings[0].bytes, 80U);
    std::fclose(file);

    std::FILE* notIlda = openTemporaryFile();
    ASSERT_NE(notIlda, nullptr);
    // Far longer than a header, so that an input that went on reading would show in its offset.
    const std::string text(100000, 'x');
    std::fwrite(text.data(), 1, text.size(), notIlda);
    std::rewind(notIlda);
    IldaInput textInput = ildaFromFile(notIlda);
    EXPECT_EQ(readIlda(textInput, count).error->kind, IldaFindingKind::notIlda);
    // The offset tells how much was taken from the stream: one header's worth out of 100000 bytes.
    EXPECT_EQ(textInput.offset, 32U);
    std::fclose(notIlda);
}

TEST(IldaReading, DefaultPaletteIsTheStandards)
{
    // The standard's table, one "index red green blue" a line.
    std::ifstream table(ILDA_PALETTE_FIXTURE);
    ASSERT_TRUE(table.is_open());
    std::size_t entries = 0;
    for (std::string line; std::getline(table, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        int index = 0;
        // Read as ints, because extracting into a byte-sized integer would take a single character
        // instead of a number. They are narrowed only for the comparison.
        int r = 0;
        int g = 0;
        int b = 0;
        ASSERT_TRUE(fields >> index >> r >> g >> b) << line;
        ASSERT_LT(index, 64);
        EXPECT_EQ(defaultPalette().at(static_cast<std::size_t>(index)),
                  (Rgb{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                       static_cast<std::uint8_t>(b)}))
            << "index " << index;
        ++entries;
    }
    // Without this count a table that is empty or cut short would pass, since the loop checks only
    // the lines it finds.
    EXPECT_EQ(entries, 64U);
}

} // namespace

namespace {

// Each section as a sink sees it: its kind, place, numbers and points.
struct Sections final : IldaSink {
    // One line of text for each section, in the order they came, so two readings can be compared
    // with a single == and a difference prints legibly. Frames and palettes share the list, which
    // makes their order part of the comparison.
    std::vector<std::string> seen;
    void frame(const IldaFrame& frame) override
    {
        std::ostringstream line;
        line << "frame " << frame.index << " at " << frame.offset << " " << frame.name << " "
             << int{frame.format} << " " << frame.number << " " << frame.total;
        for (const IldaPoint& point : frame.points) {
            line << " " << point.x << "," << point.y << "," << point.z << "," << int{point.status}
                 << "," << int{point.colour.red} << "," << int{point.colour.green} << ","
                 << int{point.colour.blue};
        }
        seen.push_back(line.str());
    }
    // The colours themselves are left out; a wrong one shows in the points of the frames that use
    // it.
    void palette(const IldaPalette& palette) override
    {
        seen.push_back("palette at " + std::to_string(palette.offset) + " of " +
                       std::to_string(palette.colours.size()));
    }
};

// What a reading says: each finding's text, the frames and the closing.
std::vector<std::string> said(const IldaReading& reading)
{
    // Flattens a reading into text so that two readings can be compared as a whole. It goes
    // through describe, so it compares what a user would be told.
    std::vector<std::string> lines = {"frames " + std::to_string(reading.frameCount)};
    for (const IldaFinding& finding : reading.findings) {
        lines.push_back(describe(finding));
    }
    lines.push_back(reading.error ? "error " + describe(*reading.error) : "no error");
    lines.push_back(reading.end ? "end " + describe(*reading.end) : "no end");
    // A reading without a closing total or names still gives this line, with fixed texts in their
    // place, so the line is there for every ending.
    lines.push_back("closing " + std::to_string(reading.closingTotal.value_or(65535)) + " " +
                    (reading.closingNames ? reading.closingNames->nameField : "none") + " " +
                    std::to_string(reading.closingFormat));
    return lines;
}

// Points of format 0 or 1, the first of colour index, the others from 1 on;
// the last-point bit on the second.
std::string pointRecords(int format, int count, int index, int status)
{
    std::string records;
    for (int i = 0; i < count; ++i) {
        // A frame of one point therefore lacks the last-point bit, one of two points has it right,
        // and a longer one has it too early and lacks it at the end.
        const int bits = (i == 1 ? 0x80 : 0) | status;
        const int colour = i == 0 ? index : i;
        records += format == 0 ? record0(i * 100, -i * 50, i, bits, colour)
                               : record1(i * 100, i * 50, bits, colour);
    }
    return records;
}

} // namespace

// Read in parts of any size, and the parts' readings joined, a file reads as
// it does whole: the same sections, in the same order, and the same findings.
TEST(IldaPartReading, ReadsAsTheWholeFile)
{
    // Frames of one to five points, indexed colours past a small palette
    // and a large one, numbers and totals out of place, projectors, names
    // that change, reserved bits and bytes, bits out of place.
    std::string show;
    // The number is wrong in frame f = 4 and the total differs in f = 6. The first colour index is
    // f * 7, from 0 to 56: it fits the default palette up to f = 3, is beyond the three-colour
    // palette for f = 4 to 6, and fits again in the palette of 300.
    for (int f = 0; f < 9; ++f) {
        Header h = frameHeader(f % 2 == 0 ? 0 : 1, f % 5 + 1, f == 4 ? 9 : f, f == 6 ? 3 : 9,
                               f == 0 ? 2 : 1);
        h.name = f < 5 ? "one" : "two";
        // Replaces the header's last byte, a reserved one, which is set to 1 in one frame. The NUL
        // is built with a count because a string made from the literal "\0" would be empty.
        show += header(h).substr(0, 31) + (f == 2 ? std::string(1, '\1') : std::string(1, '\0'));
        show += pointRecords(h.format, h.records, f * 7, f == 3 ? 1 : 0);
        if (f == 3) {
            show += header(paletteHeader(3)) + byteString({1, 2, 3, 4, 5, 6, 7, 8, 9});
        }
        if (f == 6) {
            std::string colours;
            for (int c = 0; c < 300; ++c) {
                // A colour channel is one byte, so the counter wraps at 256 while the palette goes
                // on to 300 colours.
                colours += byteString({c % 256, 255 - c % 256, 7});
            }
            show += header(paletteHeader(300)) + colours;
        }
    }
    // Every way a reading ends.
    const std::string frame = header(frameHeader(5, 1)) + record5(1, 2, 0x80, 3, 4, 5);
    const std::vector<std::pair<const char*, std::string>> endings = {
        {"closing header", closingHeader()},
        {"bytes after it", closingHeader() + "xyz"},
        {"none", ""},
        {"a cut header", "ILDA\0\0"},
        {"a cut record", header(frameHeader(5, 2)) + "12345"},
        {"format 3", header(frameHeader(3, 1)) + "1234" + closingHeader()},
        {"no header", "nothing"},
        {"an unknown format", header(frameHeader(9, 1)) + "1234" + closingHeader()},
    };
    for (const auto& [ending, bytes] : endings) {
        const std::string file = show + frame + bytes;
        Sections whole;
        IldaInput input = ildaFromBytes(file);
        const IldaReading reading = readIlda(input, whole);
        // Makes sure the file really gives findings to join; a file without any would make the
        // comparison below prove little.
        ASSERT_GT(reading.findings.size(), 5U) << ending;
        // Weight 1 gives each section a part of its own. 1000 is more than the 341 records,
        // palette colours and section headers before the ending add up to, and the weights between
        // move the cuts to different places among the palettes and frames.
        for (const std::size_t weight : std::vector<std::size_t>{1, 2, 3, 5, 8, 13, 1000}) {
            Sections parts;
            IldaPartsJoined joined;
            IldaPart part;
            std::size_t count = 0;
            // A default part stands for the file's start, and each call works out the next part
            // from the one before. The last part has to be read and joined too, as it holds the
            // reading's end, so the test comes after the body.
            do {
                part = nextIldaPart(file, part, weight);
                joined.add(readIldaPart(file, part, parts));
                ++count;
            } while (!part.last);
            EXPECT_EQ(parts.seen, whole.seen) << ending << ", parts of " << weight;
            EXPECT_EQ(said(joined.reading()), said(reading)) << ending << ", parts of " << weight;
            // Nine frames, two palettes and the frame of format 5 make 12 sections, and the place
            // where the reading ends makes 13, whatever the ending is.
            if (weight == 1) {
                // A part to each section, and one where the reading ends.
                EXPECT_EQ(count, 13U) << ending;
            }
        }
    }
}

// A sink that takes every frame from the first offset it is asked of to the
// file's end, as a run of its own.
struct TakesTheRest final : IldaSink {
    // The run's length in bytes, not the whole file's: the closing header stays outside, so the
    // reader still comes to it.
    std::uint64_t fileBytes = 0;
    std::size_t frames = 0;
    std::vector<std::string> seen;
    // Without this the reader would have no cause to ask knownFrom, and the test on parts would
    // prove nothing.
    bool takesKnownFrames() const override { return true; }
    IldaKnownFrames knownFrom(std::uint64_t offset) override
    {
        seen.push_back("asked at " + std::to_string(offset));
        // Only the file's start has a known run; the empty answer elsewhere means that no frames
        // are known from there.
        if (offset != 0) {
            return {};
        }
        return {fileBytes, frames};
    }
    void frame(const IldaFrame& frame) override
    {
        seen.push_back("frame " + std::to_string(frame.index));
    }
};

// A part is read whole, frame by frame: a sink that takes known frames is
// never asked for them, so that no run reaches into the part after.
TEST(IldaPartReading, APartIsNeverPassedOverAsKnownFrames)
{
    const std::string frame = header(frameHeader(5, 1)) + record5(1, 2, 0x80, 3, 4, 5);
    const std::string file = frame + frame + frame + closingHeader();
    TakesTheRest whole;
    whole.fileBytes = 3 * frame.size();
    whole.frames = 3;
    IldaInput input = ildaFromBytes(file);
    EXPECT_EQ(readIlda(input, whole).frameCount, 3U);
    // The run of 3 * 40 = 120 bytes is passed over in one step. No frame reaches the sink although
    // three are counted, and the next question comes at 120, where the closing header is.
    EXPECT_EQ(whole.seen, (std::vector<std::string>{"asked at 0",
                                                    "asked at " + std::to_string(whole.fileBytes)}))
        << "read as a whole, the sink takes the run";
    // Copied with its run, so it is just as ready to take the frames; only the record of the first
    // reading is cleared.
    TakesTheRest parts = whole;
    parts.seen.clear();
    IldaPartsJoined joined;
    IldaPart part;
    do {
        part = nextIldaPart(file, part, 1);
        joined.add(readIldaPart(file, part, parts));
    } while (!part.last);
    EXPECT_EQ(parts.seen, (std::vector<std::string>{"frame 1", "frame 2", "frame 3"}));
    EXPECT_EQ(joined.reading().frameCount, 3U);
}

// Where the file's first bytes are no header, the one part is where the
// reading ends, and its error is the reading's.
TEST(IldaPartReading, NoIldaFileIsOnePart)
{
    // An empty file and one of foreign text: both must still give one part, so that the loop over
    // parts reads it and comes to the error.
    for (const std::string& file : {std::string(), std::string("not ILDA at all")}) {
        const IldaPart part = nextIldaPart(file, {}, 4);
        EXPECT_TRUE(part.last);
        EXPECT_EQ(part.begin, 0U);
        EXPECT_EQ(part.end, file.size());
        Sections sink;
        IldaPartsJoined joined;
        joined.add(readIldaPart(file, part, sink));
        IldaInput input = ildaFromBytes(file);
        EXPECT_EQ(said(joined.reading()), said(readIlda(input, sink))) << file;
        EXPECT_TRUE(joined.reading().error.has_value());
    }
}

// A part ends at the first section at which its records and sections reach
// the weight, palettes counted; the part after takes up the count of frames
// and the palette in force.
TEST(IldaPartReading, APartReachesItsWeight)
{
    const std::string frame = header(frameHeader(1, 3)) + record1(1, 1, 0, 1) +
                              record1(2, 2, 0, 1) + record1(3, 3, 0x80, 1);
    const std::string palette = header(paletteHeader(2)) + byteString({1, 2, 3, 4, 5, 6});
    const std::string file = frame + frame + palette + frame + closingHeader();
    // A frame here weighs 4, three records and the section itself, so two frames reach 8 exactly.
    // A frame is 50 bytes long, which puts the first part's end at 100.
    const IldaPart first = nextIldaPart(file, {}, 8);
    EXPECT_EQ(first.begin, 0U);
    EXPECT_EQ(first.end, 2 * frame.size());
    EXPECT_EQ(first.frames, 2U);
    EXPECT_FALSE(first.last);
    const IldaPart second = nextIldaPart(file, first, 8);
    EXPECT_EQ(second.framesBefore, 2U);
    EXPECT_EQ(second.frames, 1U);
    // This is the palette in force where the part begins. The file's palette lies inside the
    // second part, so none is in force at its start, and the offset 100 appears only as the
    // palette at its end.
    EXPECT_FALSE(second.paletteAt.has_value());
    EXPECT_EQ(second.paletteAtEnd, std::optional<std::uint64_t>(2 * frame.size()));
    // Palette and frame weigh 3 + 4 = 7, short of 8, yet the part ends here, at 188 of 220 bytes:
    // the closing header is left to the last part.
    EXPECT_EQ(second.end, file.size() - 32);
    const IldaPart last = nextIldaPart(file, second, 8);
    EXPECT_TRUE(last.last);
    EXPECT_EQ(last.begin, file.size() - 32);
    // What one part ends with, the next begins with. That is how a part can be read alone and
    // still give its frames the right colours.
    EXPECT_EQ(last.paletteAt, second.paletteAtEnd);
}
