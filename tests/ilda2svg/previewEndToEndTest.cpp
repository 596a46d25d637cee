// Runs the built ilda2svg on real files, renders its pictures with librsvg
// and looks at their pixels.
#include "ildaBytes.hpp"
#include "pngImage.hpp"
#include "programRun.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string usageLine = "usage: ilda2svg [--frame N] FILE\n";

// Where a frame coordinate lands in the 512-pixel picture: 128 units a pixel.
int column(int x)
{
    return (x + 32768) / 128;
}
int row(int y)
{
    return (32767 - y) / 128;
}

bool isBlack(const Pixel& p)
{
    return p.red < 16 && p.green < 16 && p.blue < 16;
}

// Close to the colour, as antialiasing leaves a line's middle.
bool isColour(const Pixel& p, int red, int green, int blue)
{
    return std::abs(p.red - red) < 48 && std::abs(p.green - green) < 48 &&
           std::abs(p.blue - blue) < 48;
}

bool isRed(const Pixel& p)
{
    return p.red > 150 && p.green < 100 && p.blue < 100;
}

std::string describe(const Pixel& p)
{
    return std::to_string(p.red) + " " + std::to_string(p.green) + " " + std::to_string(p.blue);
}

Header frameHeader(int format, int records, int number = 0, int total = 1)
{
    Header h;
    h.format = format;
    h.records = records;
    h.number = number;
    h.total = total;
    return h;
}

class Preview : public ::testing::Test {
protected:
    void SetUp() override { folder = makeTemporaryFolder(); }

    // Outside CI, where the build found no renderer, the pictures are not looked at.
    static bool canRender() { return !std::string(RSVG_CONVERT).empty(); }
    void TearDown() override { fs::remove_all(folder); }

    ProgramRun draw(const std::vector<std::string>& args)
    {
        RunOptions options;
        options.program = ILDA2SVG_BINARY;
        options.args = args;
        return runProgram(folder, "", options);
    }

    // Draws the file's frame and renders it 512 pixels wide.
    PngImage picture(const std::string& ildaBytes, const std::vector<std::string>& options = {})
    {
        writeFile(folder / "frame.ild", ildaBytes);
        std::vector<std::string> args = options;
        args.emplace_back("frame.ild");
        const ProgramRun run = draw(args);
        EXPECT_EQ(run.status, 0) << run.err;
        writeFile(folder / "frame.svg", run.out);
        const std::string command = std::string(RSVG_CONVERT) + " -w 512 -h 512 -o '" +
                                    (folder / "frame.png").string() + "' '" +
                                    (folder / "frame.svg").string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        PngImage image = decodePng(readFile(folder / "frame.png"));
        EXPECT_EQ(image.width, 512);
        EXPECT_EQ(image.height, 512);
        return image;
    }

    fs::path folder;
};

// A square of lit green lines, drawn clockwise from its lower left corner.
const std::string greenSquare = header(frameHeader(0, 4)) + record0(-16000, -16000, 0, 0, 24) +
                                record0(-16000, 16000, 0, 0, 24) + record0(16000, 16000, 0, 0, 24) +
                                record0(16000, -16000, 0, 0x80, 24) + closingHeader();

TEST_F(Preview, LitWhereTheLinesAreAndBlackElsewhere)
{
    if (!canRender()) {
        GTEST_SKIP() << "needs rsvg-convert (librsvg2-bin)";
    }
    const PngImage image = picture(greenSquare);
    ASSERT_FALSE(image.rgba.empty());
    // The middle of each side, the loop-back's included.
    for (const auto& [x, y] : {std::pair{-16000, 0}, {0, 16000}, {16000, 0}, {0, -16000}}) {
        const Pixel p = image.at(column(x), row(y));
        EXPECT_TRUE(isColour(p, 0, 255, 0)) << x << " " << y << ": " << describe(p);
    }
    for (const auto& [x, y] : {std::pair{0, 0}, {-30000, 30000}, {30000, -30000}, {0, 8000}}) {
        const Pixel p = image.at(column(x), row(y));
        EXPECT_TRUE(isBlack(p)) << x << " " << y << ": " << describe(p);
    }
}

TEST_F(Preview, PositiveYIsUp)
{
    if (!canRender()) {
        GTEST_SKIP() << "needs rsvg-convert (librsvg2-bin)";
    }
    const std::string bytes = header(frameHeader(1, 2)) + record1(-20000, 24000, 0, 0) +
                              record1(20000, 24000, 0x80, 0) + closingHeader();
    const PngImage image = picture(bytes);
    ASSERT_FALSE(image.rgba.empty());
    EXPECT_TRUE(isRed(image.at(256, row(24000)))) << describe(image.at(256, row(24000)));
    EXPECT_LT(row(24000), 100) << "near the top";
    EXPECT_TRUE(isBlack(image.at(256, row(-24000)))) << describe(image.at(256, row(-24000)));
}

TEST_F(Preview, PaletteAndTrueColours)
{
    if (!canRender()) {
        GTEST_SKIP() << "needs rsvg-convert (librsvg2-bin)";
    }
    // Frame 1 uses the file's own palette; frame 2 gives its colour itself.
    const std::string bytes =
        header(frameHeader(2, 2, 0, 0)) + byteString({255, 255, 255, 0, 128, 255}) +
        header(frameHeader(0, 2, 0, 2)) + record0(-20000, 0, 0, 0, 1) +
        record0(20000, 0, 0, 0x80, 1) + header(frameHeader(5, 2, 1, 2)) +
        record5(0, -20000, 0, 255, 0, 255) + record5(0, 20000, 0x80, 255, 0, 255) + closingHeader();
    const PngImage first = picture(bytes);
    ASSERT_FALSE(first.rgba.empty());
    EXPECT_TRUE(isColour(first.at(column(10000), row(0)), 0, 128, 255))
        << describe(first.at(column(10000), row(0)));
    const PngImage second = picture(bytes, {"--frame", "2"});
    ASSERT_FALSE(second.rgba.empty());
    EXPECT_TRUE(isColour(second.at(column(0), row(10000)), 255, 0, 255))
        << describe(second.at(column(0), row(10000)));
    EXPECT_TRUE(isBlack(second.at(column(10000), row(0)))) << "frame 1 is not drawn";
}

TEST_F(Preview, BlankedMovesAreNotLit)
{
    if (!canRender()) {
        GTEST_SKIP() << "needs rsvg-convert (librsvg2-bin)";
    }
    // Lit red, then a blanked move right across the picture, then lit again.
    const std::string bytes = header(frameHeader(0, 4)) + record0(-20000, 20000, 0, 0, 0) +
                              record0(-20000, 0, 0, 0, 0) + record0(20000, 0, 0, 0x40, 0) +
                              record0(20000, 20000, 0, 0x80, 0) + closingHeader();
    const PngImage image = picture(bytes);
    ASSERT_FALSE(image.rgba.empty());
    EXPECT_TRUE(isRed(image.at(column(-20000), row(10000))));
    EXPECT_TRUE(isRed(image.at(column(20000), row(10000))));
    bool faintSeen = false;
    for (int x = column(-18000); x <= column(18000); ++x) {
        const Pixel p = image.at(x, row(0));
        EXPECT_FALSE(isRed(p)) << "column " << x << ": " << describe(p);
        EXPECT_LT(p.red + p.green + p.blue, 3 * 128) << "column " << x;
        faintSeen = faintSeen || !isBlack(p);
    }
    EXPECT_TRUE(faintSeen) << "the blanked move is drawn faintly";
}

TEST_F(Preview, ExitStatusesAndMessages)
{
    writeFile(folder / "good.ild", greenSquare);
    writeFile(folder / "cut.ild", greenSquare.substr(0, 45));
    writeFile(folder / "text.ild", "3\n0 0 0\n");
    struct Case {
        std::string name;
        std::vector<std::string> args;
        int wantStatus;
        std::string wantErr;
    };
    const std::vector<Case> cases = {
        {"no file", {}, 2, "ilda2svg: no FILE given\n" + usageLine},
        {"two files", {"good.ild", "good.ild"}, 2, "ilda2svg: one FILE at a time\n" + usageLine},
        {"an unknown option", {"-x", "good.ild"}, 2, "ilda2svg: unknown option '-x'\n" + usageLine},
        {"frame 0",
         {"--frame", "0", "good.ild"},
         2,
         "ilda2svg: --frame takes a frame number from 1 up, not '0'\n" + usageLine},
        {"frame not a number",
         {"--frame=two", "good.ild"},
         2,
         "ilda2svg: --frame takes a frame number from 1 up, not 'two'\n" + usageLine},
        {"frame without its number",
         {"good.ild", "--frame"},
         2,
         "ilda2svg: --frame needs a number\n" + usageLine},
        {"a missing file",
         {"missing.ild"},
         1,
         "ilda2svg: missing.ild: error: can't open: No such file or directory\n"},
        {"a folder", {"."}, 1, "ilda2svg: .: error: can't read: Is a directory\n"},
        {"a file cut short",
         {"cut.ild"},
         1,
         "ilda2svg: cut.ild: error: cut inside a record: the header at offset 0 announces 4 "
         "records of 8 bytes, and the file ends at offset 45, in record 2\n"},
        {"not an ILDA file",
         {"text.ild"},
         1,
         "ilda2svg: text.ild: error: not an ILDA file: it does not start with \"ILDA\"\n"},
        {"no such frame",
         {"--frame", "2", "good.ild"},
         1,
         "ilda2svg: good.ild: error: no frame 2: the file holds 1 frame\n"},
        {"a sound file says nothing", {"good.ild"}, 0, ""},
        {"a name after --", {"--", "good.ild"}, 0, ""},
    };
    for (const Case& c : cases) {
        const ProgramRun run = draw(c.args);
        EXPECT_EQ(run.status, c.wantStatus) << c.name;
        EXPECT_EQ(run.err, c.wantErr) << c.name;
        if (c.wantStatus != 0) {
            EXPECT_EQ(run.out, "") << c.name << ": nothing on standard output";
        } else {
            EXPECT_EQ(run.out.rfind("<?xml", 0), 0U) << c.name;
        }
    }
    EXPECT_EQ(readFile(folder / "good.ild"), greenSquare) << "the file is only read";
    const ProgramRun help = draw({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, usageLine);
}

TEST_F(Preview, AFileTooLargeForMemoryIsRefused)
{
    if (underWrapper() || addressSanitizer) {
        GTEST_SKIP() << "both reserve address space beyond any small limit";
    }
    // Read whole into memory, 256 MB can't fit in 64 MB of address space.
    writeFile(folder / "huge.ild", greenSquare);
    fs::resize_file(folder / "huge.ild", 256 * 1024 * 1024);
    RunOptions options;
    options.program = ILDA2SVG_BINARY;
    options.args = {"huge.ild"};
    options.addressSpaceLimit = 64 * 1024 * 1024;
    const ProgramRun run = runProgram(folder, "", options);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "ilda2svg: huge.ild: error: can't read: too large to hold in memory\n");
    EXPECT_EQ(run.out, "");
}

TEST_F(Preview, SaysWhatMayTroubleAReaderOfTheConvertersFrames)
{
    // A frame as the converter writes it, through its own dialogue.
    writeFile(folder / "points.txt", "2 -100 200 0 300 -400 0");
    ASSERT_EQ(runProgram(folder, "points.txt out.ild\n").status, 0);
    const ProgramRun run = draw({"out.ild"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("d=\"M -100 200 300 -400\""), std::string::npos) << run.out;
    const std::vector<std::string> wantLines = {
        "ilda2svg: out.ild: warning: no closing header: the file ends after its last record, at "
        "offset 48",
        "ilda2svg: out.ild: note: the last point of a frame lacks the last-point bit (0x80): "
        "frame 1, at offset 46",
        "ilda2svg: out.ild: warning: frame numbers don't count from 0 in steps of 1: frame 1 is "
        "numbered 1, at offset 26",
        "ilda2svg: out.ild: warning: every frame is for projector 1",
    };
    for (const std::string& line : wantLines) {
        EXPECT_NE(("\n" + run.err).find("\n" + line), std::string::npos) << line << "\nin:\n"
                                                                         << run.err;
    }
    // With a closing header behind it, that finding is gone.
    writeFile(folder / "closed.ild", readFile(folder / "out.ild") + closingHeader());
    EXPECT_EQ(draw({"closed.ild"}).err.find("closing header"), std::string::npos);
}

TEST_F(Preview, TheShippedPicturesAreCurrent)
{
    int pictures = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(POINTS2ILDA_EXAMPLES)) {
        fs::path frame = entry.path();
        if (frame.extension() != ".ild") {
            continue;
        }
        ++pictures;
        fs::path svg = frame;
        svg.replace_extension(".svg");
        const ProgramRun run = draw({frame.string()});
        EXPECT_EQ(run.status, 0) << frame;
        EXPECT_TRUE(run.out == readFile(svg))
            << svg << " is made anew by: ilda2svg " << frame.filename().string() << " > "
            << svg.filename().string();
    }
    EXPECT_GT(pictures, 0);
}

} // namespace
