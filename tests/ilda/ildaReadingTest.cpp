#include "ilda/ildaReading.hpp"

#include "ildaBytes.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Point {
    int x;
    int y;
    int z;
    int status;
    Rgb colour;
};

void expectPoints(const IldaFrame& frame, const std::vector<Point>& want, const std::string& name)
{
    ASSERT_EQ(frame.points.size(), want.size()) << name;
    for (std::size_t i = 0; i < want.size(); ++i) {
        const IldaPoint& got = frame.points[i];
        EXPECT_EQ(got.x, want[i].x) << name << ", point " << i;
        EXPECT_EQ(got.y, want[i].y) << name << ", point " << i;
        EXPECT_EQ(got.z, want[i].z) << name << ", point " << i;
        EXPECT_EQ(got.status, want[i].status) << name << ", point " << i;
        EXPECT_TRUE(got.colour == want[i].colour)
            << name << ", point " << i << ": " << int{got.colour.red} << " "
            << int{got.colour.green} << " " << int{got.colour.blue};
    }
}

Header frameHeader(int format, int records)
{
    Header h;
    h.format = format;
    h.records = records;
    return h;
}

Header paletteHeader(int colours)
{
    Header h;
    h.format = 2;
    h.records = colours;
    h.total = 0;
    return h;
}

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
        {"a palette sets the colours of the frame after it",
         header(paletteHeader(2)) + byteString({1, 2, 3, 4, 5, 6}) + header(frameHeader(0, 2)) +
             record0(0, 0, 0, 0, 1) + record0(0, 0, 0, 0x80, 0),
         0,
         {{0, 0, 0, 0, {4, 5, 6}}, {0, 0, 0, 0x80, {1, 2, 3}}}},
    };
    for (const Case& c : cases) {
        const IldaFile file = readIlda(c.bytes, 1);
        EXPECT_EQ(file.error, "") << c.name;
        EXPECT_EQ(file.frameCount, 1U) << c.name;
        EXPECT_EQ(file.frame.format, c.wantFormat) << c.name;
        expectPoints(file.frame, c.wantPoints, c.name);
    }
}

TEST(IldaReading, KeepsTheFrameAskedFor)
{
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
    const IldaFile file = readIlda(bytes, 2);
    EXPECT_EQ(file.error, "");
    EXPECT_EQ(file.frameCount, 3U);
    EXPECT_EQ(file.frame.offset, 32U + 6 + 32 + 3);
    EXPECT_EQ(file.frame.name, "two");
    EXPECT_EQ(file.frame.company, "maker");
    EXPECT_EQ(file.frame.number, 1);
    EXPECT_EQ(file.frame.total, 3);
    EXPECT_EQ(file.frame.projector, 2);
    expectPoints(file.frame, {{2, 2, 2, 0x80, {9, 8, 7}}}, "frame 2");
    EXPECT_EQ(readIlda(bytes, 1).frame.points.at(0).colour, red) << "before the palette";
}

// A frame that gives no reader trouble: numbered from 0, total 1,
// projector 0, the last point marked, and a closing header.
const std::string soundFrame = header(frameHeader(0, 2)) + record0(0, 0, 0, 0x00, 0) +
                               record0(1, 1, 1, 0x80, 0) + closingHeader();

TEST(IldaReading, Findings)
{
    Header numberedFrom1 = frameHeader(0, 1);
    numberedFrom1.number = 1;
    Header totalOf2 = frameHeader(0, 1);
    totalOf2.total = 2;
    Header projector1 = frameHeader(0, 1);
    projector1.projector = 1;
    std::string reservedByte = soundFrame;
    reservedByte[5] = 1;
    std::string reservedLastByte = soundFrame;
    reservedLastByte[31] = 1;
    struct Case {
        std::string name;
        std::string bytes;
        // Parts of the text of the one finding the file gives; none: no finding.
        std::vector<std::string> wantParts;
        bool wantNote = false;
    };
    const std::vector<Case> cases = {
        {"a sound frame", soundFrame, {}},
        {"no closing header",
         header(frameHeader(0, 1)) + record0(0, 0, 0, 0x80, 0),
         {"no closing header: the file ends after its last record, at offset 40",
          "readers that read up to the closing header report the file as cut short"}},
        {"reserved header bytes",
         reservedByte,
         {"reserved header bytes (4 to 6 and 31) are not 0 in 1 header, the first at offset 0"}},
        {"reserved last header byte", reservedLastByte, {"reserved header bytes"}},
        {"status bits 0 to 5",
         header(frameHeader(0, 2)) + record0(0, 0, 0, 0x01, 0) + record0(0, 0, 0, 0xA0, 0) +
             closingHeader(),
         {"reserved status bits (0 to 5) are set: 2 points, the first in frame 1, at offset 38"}},
        {"the last point without the last-point bit",
         header(frameHeader(0, 2)) + record0(0, 0, 0, 0, 0) + record0(0, 0, 0, 0, 0) +
             closingHeader(),
         {"the last point of a frame lacks the last-point bit (0x80): frame 1, at offset 46"},
         true},
        {"the last-point bit before the last point",
         header(frameHeader(0, 2)) + record0(0, 0, 0, 0x80, 0) + record0(0, 0, 0, 0x80, 0) +
             closingHeader(),
         {"the last-point bit (0x80) is set before a frame's last point: frame 1, at offset 38"}},
        {"frame number 1 in a one-frame file",
         header(numberedFrom1) + record0(0, 0, 0, 0x80, 0) + closingHeader(),
         {"frame numbers don't count from 0 in steps of 1: frame 1 is numbered 1, at offset 26"}},
        {"total frames that don't fit",
         header(totalOf2) + record0(0, 0, 0, 0x80, 0) + closingHeader(),
         {"total frames is 2 in 1 header, but the file holds 1 frame"}},
        {"projector 1 alone",
         header(projector1) + record0(0, 0, 0, 0x80, 0) + closingHeader(),
         {"every frame is for projector 1"}},
        {"bytes after the closing header",
         soundFrame + "junk",
         {"4 bytes after the closing header at offset 48 are passed over"}},
        {"colour index beyond the palette",
         header(frameHeader(0, 1)) + record0(0, 0, 0, 0x80, 64) + closingHeader(),
         {"colour indexes beyond the palette of 64 colours, drawn white: frame 1, at offset 39"}},
        {"a format 3 section ends the reading",
         soundFrame.substr(0, 48) + header(frameHeader(3, 5)) + std::string(20, '\0'),
         {"format 3 (an obsolete true-colour table) at offset 48 can't be read"}},
    };
    for (const Case& c : cases) {
        const IldaFile file = readIlda(c.bytes, 1);
        EXPECT_EQ(file.error, "") << c.name;
        ASSERT_EQ(file.findings.size(), c.wantParts.empty() ? 0U : 1U) << c.name;
        for (const std::string& part : c.wantParts) {
            EXPECT_NE(file.findings.front().text.find(part), std::string::npos)
                << c.name << ": " << file.findings.front().text;
        }
        if (!c.wantParts.empty()) {
            EXPECT_EQ(file.findings.front().note, c.wantNote) << c.name;
        }
    }
}

TEST(IldaReading, BrokenFiles)
{
    struct Case {
        std::string name;
        std::string bytes;
        std::size_t frame;
        std::string wantError;
    };
    const std::vector<Case> cases = {
        {"empty", "", 1, "not an ILDA file: it does not start with \"ILDA\""},
        {"another kind of file", "GIF89a" + std::string(40, '\0'), 1, "not an ILDA file"},
        {"cut inside the first header", soundFrame.substr(0, 20), 1,
         "cut inside a header: 20 bytes at offset 0, where a header has 32"},
        {"cut inside the closing header", soundFrame.substr(0, 50), 1,
         "cut inside a header: 2 bytes at offset 48"},
        {"cut inside a record", soundFrame.substr(0, 45), 1,
         "cut inside a record: the header at offset 0 announces 2 records of 8 bytes, and the "
         "file ends at offset 45, in record 2"},
        {"unknown format", header(frameHeader(6, 1)) + std::string(8, '\0'), 1,
         "unknown format 6 in the header at offset 0"},
        {"something else behind a section", soundFrame.substr(0, 48) + std::string(32, 'x'), 1,
         "no ILDA header at offset 48"},
        {"no such frame", soundFrame, 2, "no frame 2: the file holds 1 frame"},
        {"nothing but a closing header", closingHeader(), 1,
         "no frame 1: the file holds no frame (a header of 0 records"},
    };
    for (const Case& c : cases) {
        const IldaFile file = readIlda(c.bytes, c.frame);
        EXPECT_NE(file.error.find(c.wantError), std::string::npos) << c.name << ": " << file.error;
    }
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
    EXPECT_EQ(entries, 64U);
}

} // namespace
