// Runs the built ilda2svg on real files, renders its pictures with librsvg
// and looks at their pixels.
#include "ildaBytes.hpp"
#include "pngImage.hpp"
#include "programRun.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Compared character for character: the usage errors with status 2 end in this text, and
// expectHelpAndVersion is given it too. framesEndToEndTest.cpp holds its own copy, so a change to
// the program's usage has to be made in both.
const std::string usageLine =
    "usage: ilda2svg [--frame N|all|A-B] [--sheet] [--points] [--scan-rate N] [--view V] "
    "[--scanner K [--tolerance T] [--no-inset]] [-o OUT|DIR/] FILE\n"
    "       ilda2svg --summary [--scan-rate N] FILE\n";

// What a run says the file holds, last of its notes.
std::string holds(const std::string& fileName, const std::string& what)
{
    // The closing newline is part of the result, so a caller can join this note to the line before
    // or after it and compare the whole of standard error. The text passed as what therefore
    // carries no newline and no full stop.
    return "ilda2svg: " + fileName + ": note: the file holds " + what + "\n";
}

// Where a frame coordinate lands in the 512-pixel picture: 128 units a pixel.
int column(int x)
{
    // Adding 32768 first keeps the dividend from going negative for coordinates in the field, so
    // the integer division rounds down evenly across the picture: -32768 gives 0, 0 gives 256 and
    // 32767 gives 511.
    return (x + 32768) / 128;
}
int row(int y)
{
    // The subtraction turns the axis over, since rows count downwards while Y counts upwards:
    // 32767 gives 0, 0 gives 255 and -32768 gives 511. The middle of the field is thus column 256
    // but row 255.
    return (32767 - y) / 128;
}

bool isBlack(const Pixel& p)
{
    // The small allowance lets faint rendering noise pass as black. The blanked-move test also
    // uses the negation, so a pixel with a channel at 16 or more counts there as something drawn.
    return p.red < 16 && p.green < 16 && p.blue < 16;
}

// Close to the colour, as antialiasing leaves a line's middle.
bool isColour(const Pixel& p, int red, int green, int blue)
{
    // Each channel may be off by at most 47, so a wanted 128 accepts 81 to 175. That is narrow
    // enough to tell 0, 128 and 255 apart, which the palette and true-colour checks depend on.
    return std::abs(p.red - red) < 48 && std::abs(p.green - green) < 48 &&
           std::abs(p.blue - blue) < 48;
}

bool isRed(const Pixel& p)
{
    // Looser than isColour with pure red: (160, 90, 0) passes here and fails there. It suits
    // checks that ask whether a red line is present, not which exact shade it has; white and
    // yellow still fail because of their green.
    return p.red > 150 && p.green < 100 && p.blue < 100;
}

std::string describe(const Pixel& p)
{
    // Gives the channels as decimal numbers for a failure message, such as "0 255 0", so that a
    // failed pixel check shows what was found instead of only that it failed.
    return std::to_string(p.red) + " " + std::to_string(p.green) + " " + std::to_string(p.blue);
}

// Each test writes its ILDA bytes into a folder of its own and then takes one of two ways: draw
// runs the program and leaves its status and texts to be compared, while picture goes on to render
// the SVG so that pixels can be looked up through column and row. Tests of the second kind first
// ask canRender and skip without a renderer; the text tests run regardless.
class Preview : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so no test sees files left by another
    // and names such as good.ild can be used again freely.
    void SetUp() override { folder = makeTemporaryFolder(); }

    // Outside CI, where the build found no renderer, the pictures are not looked at.
    static bool canRender() { return !std::string(RSVG_CONVERT).empty(); }
    // Runs after a failed ASSERT and after a skip as well, since both merely return from the test
    // body. The files of a failing test are therefore gone afterwards, and its messages must tell
    // enough by themselves.
    void TearDown() override { fs::remove_all(folder); }

    // The tests pass bare names such as good.ild, which are found because the run is given the
    // folder. The expected messages rely on this too: they show the name as it was passed, without
    // a temporary path in it.
    ProgramRun draw(const std::vector<std::string>& args)
    {
        return runBuilt(folder, ILDA2SVG_BINARY, args);
    }

    // Draws the file's frame and renders it 512 pixels wide.
    PngImage picture(const std::string& ildaBytes, const std::vector<std::string>& options = {})
    {
        // The names frame.ild, frame.svg and frame.png are the same at each call, so a second call
        // in a test overwrites the files of the first. The returned image is what a test keeps.
        writeFile(folder / "frame.ild", ildaBytes);
        std::vector<std::string> args = options;
        args.emplace_back("frame.ild");
        const ProgramRun run = draw(args);
        // EXPECT is used because GoogleTest's ASSERT macros return without a value and can't stand
        // in a function that returns one. A failed run therefore goes on to the rendering, and
        // callers check that rgba isn't empty before they read pixels.
        EXPECT_EQ(run.status, 0) << run.err;
        writeFile(folder / "frame.svg", run.out);
        PngImage image =
            renderedSvg(RSVG_CONVERT, folder / "frame.svg", folder / "frame.png", 512, 512);
        // column and row assume 128 units a pixel, which holds only at this size. With another
        // size the later checks would look in the wrong places, so the cause is reported here
        // first.
        EXPECT_EQ(image.width, 512);
        EXPECT_EQ(image.height, 512);
        return image;
    }

    // Set by SetUp before the test body starts and used by draw and picture as well as by the
    // tests, which build paths from it to write inputs and look at results.
    fs::path folder;
};

// A square of lit green lines, drawn clockwise from its lower left corner.
const std::string greenSquare = header(frameHeader(0, 4)) + record0(-16000, -16000, 0, 0, 24) +
                                record0(-16000, 16000, 0, 0, 24) + record0(16000, 16000, 0, 0, 24) +
                                record0(16000, -16000, 0, 0x80, 24) + closingHeader();

// Checks both directions: light on all four sides and none off them. The last side has no record
// of its own; it is the way back from the last point to the first, so it is lit only if the
// program closes the loop.
TEST_F(Preview, LitWhereTheLinesAreAndBlackElsewhere)
{
    if (!canRender()) {
        GTEST_SKIP() << "needs rsvg-convert (librsvg2-bin)";
    }
    const PngImage image = picture(greenSquare);
    // Stops the test before at is asked for pixels of an image that has none. The same guard
    // follows the other calls of picture.
    ASSERT_FALSE(image.rgba.empty());
    // The middle of each side, the loop-back's included.
    for (const auto& [x, y] : {std::pair{-16000, 0}, {0, 16000}, {16000, 0}, {0, -16000}}) {
        // The side at x = -16000 is looked up at column 131, row 255: (-16000 + 32768) / 128 is
        // 131 and (32767 - 0) / 128 is 255.
        const Pixel p = image.at(column(x), row(y));
        EXPECT_TRUE(isColour(p, 0, 255, 0)) << x << " " << y << ": " << describe(p);
    }
    // The centre and (0, 8000) lie inside the square and the other two points lie outside it, so a
    // shape that is filled instead of outlined would fail here.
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
    // The line lies well off the middle, because a picture drawn upside down would look the same
    // with a line at Y = 0.
    const std::string bytes = header(frameHeader(1, 2)) + record1(-20000, 24000, 0, 0) +
                              record1(20000, 24000, 0x80, 0) + closingHeader();
    const PngImage image = picture(bytes);
    ASSERT_FALSE(image.rgba.empty());
    EXPECT_TRUE(isRed(image.at(256, row(24000)))) << describe(image.at(256, row(24000)));
    // Checks the test's own helper: (32767 - 24000) / 128 is 68. If row had its axis the wrong way
    // round, a picture with the same mistake would pass the check above but not this one.
    EXPECT_LT(row(24000), 100) << "near the top";
    // Row 443 is the mirror place of the line, where it would appear if Y were drawn downwards.
    EXPECT_TRUE(isBlack(image.at(256, row(-24000)))) << describe(image.at(256, row(-24000)));
}

TEST_F(Preview, PaletteAndTrueColours)
{
    if (!canRender()) {
        GTEST_SKIP() << "needs rsvg-convert (librsvg2-bin)";
    }
    // Frame 1 uses the file's own palette; frame 2 gives its colour itself.
    // Each is one lit move from a blanked point, the way back dark.
    const std::string bytes = header(frameHeader(2, 2, 0, 0)) +
                              byteString({255, 255, 255, 0, 128, 255}) +
                              header(frameHeader(0, 2, 0, 2)) + record0(-20000, 0, 0, 0x40, 1) +
                              record0(20000, 0, 0, 0x80, 1) + header(frameHeader(5, 2, 1, 2)) +
                              record5(0, -20000, 0x40, 255, 128, 0) +
                              record5(0, 20000, 0x80, 255, 128, 0) + closingHeader();
    // With no --frame the first frame is drawn. The palette section before it isn't counted as a
    // frame, which is why the next picture asks for frame 2 and not 3.
    const PngImage first = picture(bytes);
    ASSERT_FALSE(first.rgba.empty());
    EXPECT_TRUE(isColour(first.at(column(10000), row(0)), 0, 128, 255))
        << describe(first.at(column(10000), row(0)));
    const PngImage second = picture(bytes, {"--frame", "2"});
    ASSERT_FALSE(second.rgba.empty());
    // Orange: red and blue apart, so that a swap of the two would show.
    EXPECT_TRUE(isColour(second.at(column(0), row(10000)), 255, 128, 0))
        << describe(second.at(column(0), row(10000)));
    // Frame 1's line runs along Y = 0 and would pass through this point, while frame 2's runs
    // along X = 0 and stays clear of it. Light here would mean that both were drawn.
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
    // The four points make two red uprights at X = -20000 and 20000, joined at the bottom by the
    // blanked move and at the top by the lit way back. Only the bottom one is scanned below.
    const PngImage image = picture(bytes);
    ASSERT_FALSE(image.rgba.empty());
    EXPECT_TRUE(isRed(image.at(column(-20000), row(10000))));
    EXPECT_TRUE(isRed(image.at(column(20000), row(10000))));
    bool faintSeen = false;
    // The scan covers columns 115 to 396. It stops short of the red uprights at columns 99 and
    // 412, whose width and smoothed edges would otherwise be taken for light on the blanked move.
    for (int x = column(-18000); x <= column(18000); ++x) {
        const Pixel p = image.at(x, row(0));
        EXPECT_FALSE(isRed(p)) << "column " << x << ": " << describe(p);
        // The channels together stay under 384, an average below half brightness, so a bright move
        // in a colour other than red is caught as well.
        EXPECT_LT(p.red + p.green + p.blue, 3 * 128) << "column " << x;
        // One pixel that isn't black is enough, because the faint line may have gaps. Asking it of
        // every column would fail on a dashed line.
        faintSeen = faintSeen || !isBlack(p);
    }
    EXPECT_TRUE(faintSeen) << "the blanked move is drawn faintly";
}

TEST_F(Preview, ExitStatusesAndMessages)
{
    writeFile(folder / "good.ild", greenSquare);
    // 45 bytes are the header of 32, the first record of 8 and 5 bytes of the second, which is why
    // the message below names offset 45 and record 2.
    writeFile(folder / "cut.ild", greenSquare.substr(0, 45));
    writeFile(folder / "text.ild", "3\n0 0 0\n");
    // Ends just before the time, since the time depends on the scan rate: 4 points take 4 / 30000
    // s, or 0.13 ms, at the default rate and 4 / 200000 s, or 0.02 ms, at the rate one case asks
    // for.
    const std::string oneFrame = "1 frame (format 0); points a frame: least 4, median 4, most 4; "
                                 "the longest scan: frame 1: 4 points take ";
    // What a successful run on good.ild says at the default rate: first the drawn frame's scan
    // time, then what the file holds. The redraw rate is 30000 / 4 = 7500 times a second.
    const std::string goodScan =
        "ilda2svg: good.ild: note: frame 1: 4 points take 0.13 ms to scan at 30000 points a "
        "second, so it is redrawn 7500 times a second\n" +
        holds("good.ild", oneFrame +
                              "0.13 ms to scan at 30000 points a second, so it is redrawn 7500 "
                              "times a second; no frame flickers");
    // wantErr is the whole of standard error, not a part of it, so a finding added to the program
    // shows up here as a failure. The name serves only to tell the cases apart in messages.
    struct Case {
        std::string name;
        std::vector<std::string> args;
        int wantStatus;
        std::string wantErr;
    };
    // The statuses fall into three groups: 2 for a wrong command line, with the usage after the
    // message; 1 for a file that can't be read or lacks the frame, without the usage; 0 for a
    // picture drawn. The missing frame also gets the note of what the file holds, because the
    // frames have to be counted before the number can be refused.
    const std::vector<Case> cases = {
        {"no file", {}, 2, "ilda2svg: no FILE given\n" + usageLine},
        {"two files", {"good.ild", "good.ild"}, 2, "ilda2svg: one FILE at a time\n" + usageLine},
        {"an unknown option", {"-x", "good.ild"}, 2, "ilda2svg: unknown option '-x'\n" + usageLine},
        {"frame 0",
         {"--frame", "0", "good.ild"},
         2,
         "ilda2svg: --frame takes a number from 1 up, not '0'\n" + usageLine},
        {"frame not a number",
         {"--frame=two", "good.ild"},
         2,
         "ilda2svg: --frame takes a number, all or A-B, not 'two'\n" + usageLine},
        {"a frame number of ten digits",
         {"--frame", "1234567890", "good.ild"},
         2,
         "ilda2svg: --frame '1234567890' is too large: at most 999999999\n" + usageLine},
        {"a scan rate too slow",
         {"--scan-rate", "999", "good.ild"},
         2,
         "ilda2svg: --scan-rate takes a number from 1000 up, not '999'\n" + usageLine},
        {"a scan rate too fast",
         {"--scan-rate=200001", "good.ild"},
         2,
         "ilda2svg: --scan-rate '200001' is too large: at most 200000\n" + usageLine},
        {"an option shown escaped",
         {"--frame=\x1b[2J", "good.ild"},
         2,
         "ilda2svg: --frame takes a number, all or A-B, not '\\x1b[2J'\n" + usageLine},
        {"frame without its number",
         {"good.ild", "--frame"},
         2,
         "ilda2svg: --frame needs a number\n" + usageLine},
        {"a view of three angles",
         {"--view", "30,20,10", "good.ild"},
         2,
         "ilda2svg: --view takes front, side, top or YAW,PITCH in degrees from -360 to 360, "
         "not '30,20,10'\n" +
             usageLine},
        {"a view beyond a turn, shown escaped",
         {"--view=361,0\x1b", "good.ild"},
         2,
         "ilda2svg: --view takes front, side, top or YAW,PITCH in degrees from -360 to 360, "
         "not '361,0\\x1b'\n" +
             usageLine},
        {"a view by an unknown name",
         {"--view", "back", "good.ild"},
         2,
         "ilda2svg: --view takes front, side, top or YAW,PITCH in degrees from -360 to 360, "
         "not 'back'\n" +
             usageLine},
        {"view without its value",
         {"good.ild", "--view"},
         2,
         "ilda2svg: --view needs a view: front, side, top or YAW,PITCH in degrees from -360 to "
         "360\n" +
             usageLine},
        {"a view from the side says only the scan time",
         {"--view", "side", "good.ild"},
         0,
         goodScan},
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
         holds("good.ild", oneFrame +
                               "0.13 ms to scan at 30000 points a second, so it is redrawn 7500 "
                               "times a second; no frame flickers") +
             "ilda2svg: good.ild: error: no frame 2: the file holds 1 frame\n"},
        {"a sound file says only its scan time", {"good.ild"}, 0, goodScan},
        {"a name after --", {"--", "good.ild"}, 0, goodScan},
        {"the scan rate asked for",
         {"--scan-rate", "200000", "good.ild"},
         0,
         "ilda2svg: good.ild: note: frame 1: 4 points take 0.02 ms to scan at 200000 points a "
         "second, so it is redrawn 50000 times a second\n" +
             holds("good.ild", oneFrame +
                                   "0.02 ms to scan at 200000 points a second, so it is redrawn "
                                   "50000 times a second; no frame flickers")},
    };
    for (const Case& c : cases) {
        const ProgramRun run = draw(c.args);
        EXPECT_EQ(run.status, c.wantStatus) << c.name;
        EXPECT_EQ(run.err, c.wantErr) << c.name;
        // A failed run must leave standard output empty, or a redirected picture file would hold a
        // broken piece of SVG that looks like a result.
        if (c.wantStatus != 0) {
            EXPECT_EQ(run.out, "") << c.name << ": nothing on standard output";
        } else {
            // rfind with position 0 can match only at the very start, so this asks whether the
            // output begins with the XML declaration without searching the whole picture.
            EXPECT_EQ(run.out.rfind("<?xml", 0), 0U) << c.name;
        }
    }
    EXPECT_EQ(readFile(folder / "good.ild"), greenSquare) << "the file is only read";
    expectHelpAndVersion(folder, ILDA2SVG_BINARY, usageLine);
}

// Light adds up where it overlaps, whatever the order of the moves: red
// over green is yellow, and a black lit move over red leaves it red.
TEST_F(Preview, LightAddsUp)
{
    if (!canRender()) {
        GTEST_SKIP() << "needs rsvg-convert (librsvg2-bin)";
    }
    const std::string crossing =
        header(frameHeader(4, 5)) + record4(-20000, 0, 0, 0x40, 0, 0, 0) +
        record4(20000, 0, 0, 0, 255, 0, 0) + record4(0, -20000, 0, 0x40, 0, 0, 0) +
        record4(0, 20000, 0, 0, 0, 255, 0) + record4(0, 20000, 0, 0xC0, 0, 0, 0) + closingHeader();
    // A move takes the colour of the point it ends at, so the two lit moves are red and green
    // although their starting points are black. The last point's 0xC0 is the last-point bit and
    // the blanking bit together, which keeps the way back dark and out of the sums.
    const PngImage image = picture(crossing);
    ASSERT_FALSE(image.rgba.empty());
    EXPECT_TRUE(isColour(image.at(column(0), row(0)), 255, 255, 0)) << describe(image.at(256, 256));
    // Halfway along each arm only one line passes, so its pure colour shows that the yellow in the
    // middle comes from the overlap and not from the lines themselves.
    EXPECT_TRUE(isColour(image.at(column(10000), row(0)), 255, 0, 0));
    EXPECT_TRUE(isColour(image.at(column(0), row(10000)), 0, 255, 0));
    // A red line, then a lit retrace in black over the same path.
    const std::string retrace = header(frameHeader(4, 3)) + record4(-20000, 0, 0, 0x40, 0, 0, 0) +
                                record4(20000, 0, 0, 0, 255, 0, 0) +
                                record4(-20000, 0, 0, 0x80, 0, 0, 0) + closingHeader();
    const PngImage red = picture(retrace);
    ASSERT_FALSE(red.rgba.empty());
    EXPECT_TRUE(isRed(red.at(column(5000), row(0)))) << describe(red.at(column(5000), row(0)));
}

// The lit loop-back adds its light where it retraces a lit move, as the
// projector's does, and its gaps show the move beneath: red back over a
// green line is yellow in its dashes, green between them.
TEST_F(Preview, TheLitLoopBackAddsToWhatItRetraces)
{
    if (!canRender()) {
        GTEST_SKIP() << "needs rsvg-convert (librsvg2-bin)";
    }
    // The second point draws the green move, and the way back takes the first point's red. Both
    // cover the same path, so what differs along it is only whether a dash or a gap lies on top.
    const PngImage image = picture(header(frameHeader(4, 2)) + record4(-20000, 0, 0, 0, 255, 0, 0) +
                                   record4(20000, 0, 0, 0x80, 0, 255, 0) + closingHeader());
    ASSERT_FALSE(image.rgba.empty());
    // Dashes of 2,048 units and gaps of 768 from the last point back.
    const Pixel dash = image.at(column(20000 - 1024), row(0));
    // Both samples are taken at the middle of their piece: the first dash covers 0 to 2048 units
    // back from the last point and the gap 2048 to 2816. A gap is only 6 pixels wide, so the
    // middle leaves about 3 pixels on either side before the smoothed edge of a dash.
    const Pixel gap = image.at(column(20000 - 2048 - 384), row(0));
    EXPECT_TRUE(isColour(dash, 255, 255, 0)) << describe(dash);
    EXPECT_TRUE(isColour(gap, 0, 255, 0)) << describe(gap);
}

// A frame drawn only of dwell points shows as clearly as one of lines.
TEST_F(Preview, DwellPointsShowAsDots)
{
    if (!canRender()) {
        GTEST_SKIP() << "needs rsvg-convert (librsvg2-bin)";
    }
    std::string records;
    const int spots[3][2] = {{-15000, 0}, {0, 15000}, {15000, 0}};
    for (const auto& spot : spots) {
        // The beam arrives blanked, so no lit line joins the spots. The four lit points that
        // follow don't move, and their light can appear only if moves of no length are drawn. Five
        // records at each of three spots give the 15 in the header.
        records += record5(spot[0], spot[1], 0x40, 0, 0, 0);
        for (int i = 0; i < 4; ++i) {
            records += record5(spot[0], spot[1], 0, 255, 0, 255);
        }
    }
    const PngImage image = picture(header(frameHeader(5, 15)) + records + closingHeader());
    ASSERT_FALSE(image.rgba.empty());
    for (const auto& spot : spots) {
        // Looks two pixels to either side as well, so a dot must be at least five pixels wide in
        // full colour; a single lit pixel wouldn't pass.
        for (const int dx : {-2, 0, 2}) {
            const Pixel p = image.at(column(spot[0]) + dx, row(spot[1]));
            EXPECT_TRUE(isColour(p, 255, 0, 255))
                << spot[0] << " " << spot[1] << ": " << describe(p);
        }
    }
}

// A spot where the beam is held still is ringed: white dashes on black, away
// from the light; a spot held just short of it is not.
TEST_F(Preview, ASpotHeldStillIsRinged)
{
    if (!canRender()) {
        GTEST_SKIP() << "needs rsvg-convert (librsvg2-bin)";
    }
    // The limit is 1 ms: at the default 30000 points a second 30 points take exactly that and 29
    // take 0.97 ms. The pair holds the boundary from both sides.
    for (const int held : {29, 30}) {
        SCOPED_TRACE(std::to_string(held) + " points on the spot");
        std::string records;
        for (int i = 0; i < held; ++i) {
            records += record5(8000, 8000, 0, 255, 0, 0);
        }
        // Two points away from the spot give the frame real lines and end the run of held points,
        // so held alone decides whether the limit is reached.
        records += record5(-16000, -16000, 0, 255, 0, 0) + record5(16000, -16000, 0x80, 255, 0, 0);
        const PngImage image =
            picture(header(frameHeader(5, held + 2)) + records + closingHeader());
        ASSERT_FALSE(image.rgba.empty());
        // Around the spot, at the ring's radius: white on the dashes.
        int white = 0;
        // 32 samples at steps of a sixteenth of pi go once round the spot. The radius of 3200
        // units is 25 pixels, far enough out to miss the spot's own light.
        for (int step = 0; step < 32; ++step) {
            const double angle = step * 3.14159265 / 16;
            const Pixel p = image.at(column(8000 + static_cast<int>(3200 * std::cos(angle))),
                                     row(8000 + static_cast<int>(3200 * std::sin(angle))));
            // All three channels must be high, so the red lines that cross the circle aren't
            // counted as part of the ring.
            white += p.red > 200 && p.green > 200 && p.blue > 200 ? 1 : 0;
        }
        if (held == 30) {
            // The ring is dashed and some samples fall on its black parts or on a red line, so a
            // quarter of the 32 is asked for and not all of them.
            EXPECT_GE(white, 8);
        } else {
            EXPECT_EQ(white, 0);
        }
        // The spot itself stays the light's.
        EXPECT_TRUE(isRed(image.at(column(8000), row(8000))))
            << describe(image.at(column(8000), row(8000)));
    }
}

TEST_F(Preview, ReadsStandardInputAndPipes)
{
    writeFile(folder / "good.ild", greenSquare);
    RunOptions options;
    options.program = ILDA2SVG_BINARY;
    options.args = {"-"};
    const ProgramRun fromInput = runProgram(folder, greenSquare, options);
    EXPECT_EQ(fromInput.status, 0) << fromInput.err;
    // The picture must not depend on how the input arrives. The messages do differ: the next check
    // finds "-" where the file's name would stand.
    EXPECT_EQ(fromInput.out, draw({"good.ild"}).out);
    EXPECT_EQ(fromInput.err.rfind("ilda2svg: -: note: frame 1: 4 points", 0), 0U) << fromInput.err;
    // A named pipe is opened by name like a file but can't be rewound, so it covers a case that
    // neither good.ild nor standard input does.
    ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
    const std::string feed =
        "cat '" + (folder / "good.ild").string() + "' > '" + (folder / "pipe").string() + "' &";
    // The command ends in '&' because opening a pipe for writing waits until someone opens it for
    // reading. In the foreground cat would wait for a reader that is started only after system
    // returns, and the test would hang.
    ASSERT_EQ(std::system(feed.c_str()), 0);
    const ProgramRun fromPipe = draw({"pipe"});
    EXPECT_EQ(fromPipe.status, 0) << fromPipe.err;
    EXPECT_EQ(fromPipe.out, fromInput.out);
}

// Damage behind a sound frame: that frame draws, a warning names the
// offset, and a frame behind the damage can't be had.
TEST_F(Preview, DamageAfterASoundFrame)
{
    // The last 32 bytes taken off are the closing header, which leaves a header of 32 bytes and
    // four records of 8. The 80 zero bytes thus begin at offset 64, the number in both messages.
    const std::string padded =
        greenSquare.substr(0, greenSquare.size() - 32) + std::string(80, '\0');
    writeFile(folder / "padded.ild", padded);
    const ProgramRun drawn = draw({"padded.ild"});
    EXPECT_EQ(drawn.status, 0);
    // Only the start is compared, as the usual notes on the frame follow the warning. The status
    // stays 0 because the asked-for frame stands before the damage.
    EXPECT_EQ(drawn.err.rfind("ilda2svg: padded.ild: warning: no ILDA header at offset 64, where "
                              "the section before it ends: the 80 bytes from there on are passed "
                              "over\n",
                              0),
              0U)
        << drawn.err;
    // To reach a second frame the run would have to pass the damage, so the same finding that was
    // a warning above is now the error that ends it.
    const ProgramRun behind = draw({"--frame", "2", "padded.ild"});
    EXPECT_EQ(behind.status, 1);
    EXPECT_EQ(behind.out, "");
    // What stands before the damage is said, the damage itself only as the error.
    EXPECT_EQ(behind.err,
              holds("padded.ild", "1 frame (format 0); points a frame: least 4, median 4, most 4; "
                                  "the longest scan: frame 1: 4 points take 0.13 ms to scan at "
                                  "30000 points a second, so it is redrawn 7500 times a second; "
                                  "no frame flickers") +
                  "ilda2svg: padded.ild: error: no ILDA header at offset 64, where the "
                  "section before it ends: the 80 bytes from there on are passed over\n");
}

TEST_F(Preview, ALargestFrameFlickers)
{
    std::string records;
    // 65535 is the largest count that fits the header's 16 bits. X runs from -32768 to 32766, one
    // unit a point, and only the last record carries the last-point bit.
    for (int i = 0; i < 65535; ++i) {
        records += record5(i - 32768, 0, i == 65534 ? 0x80 : 0, 255, 0, 0);
    }
    writeFile(folder / "large.ild", header(frameHeader(5, 65535)) + records + closingHeader());
    const ProgramRun run = draw({"large.ild"});
    EXPECT_EQ(run.status, 0);
    // One unit a point is a beam that crawls: every 65 points stay on a spot.
    EXPECT_EQ(run.err, "ilda2svg: large.ild: warning: frame 1: 65535 points take 2.18 s to scan at "
                       "30000 points a second, so it is redrawn 0.46 times a second; it flickers; "
                       "at 30000 points a second keep a frame under 2000 points\n"
                       "ilda2svg: large.ild: warning: frame 1: the beam is held still for 2.17 ms "
                       "of every scan (0.1% of it) at (-32768, 0), points 1 to 65, at 30000 "
                       "points a second; 1008 runs in the frame are held 1 ms or more, and this "
                       "is the longest\n" +
                           holds("large.ild",
                                 "1 frame (format 5); points a frame: least 65535, median 65535, "
                                 "most 65535; the longest scan: frame 1: 65535 points take 2.18 s "
                                 "to scan at 30000 points a second, so it is redrawn 0.46 times a "
                                 "second; 1 frame flickers (redrawn fewer than 15 times a "
                                 "second): 1"));
}

// Memory stays that of one section, whatever the size of the file, and a
// file that is no ILDA file is known by its first header.
TEST_F(Preview, MemoryDoesNotGrowWithTheFile)
{
    std::string records;
    for (int i = 0; i < 65535; ++i) {
        records += record4(i - 32768, i % 1000, 0, i == 65534 ? 0x80 : 0, 255, 0, 0);
    }
    {
        // The inner block closes the stream, and so writes out what it still buffers, before the
        // program opens the file. Without it the end of the file could be missing.
        std::ofstream many(folder / "many.ild", std::ios::binary);
        for (int frame = 0; frame < 40; ++frame) {
            // The number in the header counts from 0 while --frame counts from 1, so the frame
            // asked for below is the one numbered 39 here.
            Header h = frameHeader(4, 65535, frame, 40);
            many << header(h) << records;
        }
        many << closingHeader();
    }
    // Asking for the last frame makes the run pass all the others, which is where memory would
    // pile up if sections were kept.
    const ProgramRun many = draw({"--frame", "40", "many.ild"});
    EXPECT_EQ(many.status, 0) << many.err;
    // A sanitizer or a wrapper adds memory of its own, so the measure would say nothing about the
    // program. The run itself and its status are still checked.
    if (!underWrapper() && !addressSanitizer) {
        EXPECT_LT(many.maxResidentKiB, 32 * 1024)
            << "a file of " << fs::file_size(folder / "many.ild");
    }
    // This file never ends. A program that read its whole input before looking at it wouldn't
    // return, so the run ending at all is part of the check.
    const ProgramRun zeros = draw({"/dev/zero"});
    EXPECT_EQ(zeros.status, 1);
    EXPECT_EQ(zeros.err, "ilda2svg: /dev/zero: error: not an ILDA file: it does not start with "
                         "\"ILDA\"\n");
}

TEST_F(Preview, APictureThatCantBeWrittenIsAnError)
{
    writeFile(folder / "good.ild", greenSquare);
    // A file-size limit on the picture's file, as a full disk would be.
    // Its messages go through a pipe to a file outside the limit.
    const std::string limited =
        "cd \"" + folder.string() + "\" && ( ulimit -f 0; exec \"" + ILDA2SVG_BINARY +
        "\" good.ild > pic.svg ) 2>&1 | cat > err.txt; exit ${PIPESTATUS[0]}";
    // The limit is set inside the parentheses and so holds for the program but not for cat, which
    // writes err.txt. PIPESTATUS[0] passes on the program's status, where a pipeline would
    // otherwise give cat's; it is a bash feature, hence the bash -c. The single quotes keep the
    // outer shell from expanding it, so the paths must not contain one.
    const int status = std::system(("bash -c '" + limited + "'").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    // Going over the limit raises SIGXFSZ, which by default kills the process. Status 1 and the
    // message show that the program lives on and reports the failed write itself.
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(readFile(folder / "err.txt")
                  .find("ilda2svg: good.ild: error: can't write the picture: File too large\n"),
              std::string::npos)
        << readFile(folder / "err.txt");
    RunOptions options;
    options.program = ILDA2SVG_BINARY;
    options.args = {"good.ild"};
    options.consoleOutClosed = true;
    const ProgramRun closed = runProgram(folder, "", options);
    EXPECT_EQ(closed.status, 1);
    // Searched for and not compared whole, because the notes on the frame also go to standard
    // error in this run.
    EXPECT_NE(closed.err.find("ilda2svg: good.ild: error: can't write the picture: Broken pipe\n"),
              std::string::npos)
        << closed.err;
    options.args = {"--help"};
    const ProgramRun help = runProgram(folder, "", options);
    // Help that can't be written counts as a failure too, but it is told by the status alone, with
    // nothing on standard error.
    EXPECT_EQ(help.status, 1);
    EXPECT_EQ(help.err, "");
}

// -o names the picture's file, written into place; "-" is standard output.
TEST_F(Preview, OutNamesThePicturesFile)
{
    writeFile(folder / "good.ild", greenSquare);
    // The picture and findings of a plain run serve as the measure for the runs with -o, so the
    // test needs no expected SVG of its own.
    const ProgramRun plain = draw({"good.ild"});
    ASSERT_EQ(plain.status, 0);
    ProgramRun run = draw({"-o", "pic.svg", "good.ild"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, plain.err) << "the same findings";
    // The texts are compared inside EXPECT_TRUE, not with EXPECT_EQ, so that a failure doesn't
    // print two whole pictures.
    EXPECT_TRUE(readFile(folder / "pic.svg") == plain.out);
    // The option comes after the file name here, which shows that the order on the command line is
    // free.
    run = draw({"good.ild", "-o", "-"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out == plain.out);
    struct Case {
        std::string name;
        std::vector<std::string> args;
        int status;
        // Compared with the end of standard error only, since notes on the frame may come before
        // the error.
        std::string lastLine; // of standard error
    };
    const std::vector<Case> cases = {
        {"OUT that is IN",
         {"-o", "good.ild", "good.ild"},
         1,
         "ilda2svg: good.ild: error: OUT (good.ild) is IN itself: refused, IN is unchanged\n"},
        {"OUT in no folder",
         {"-o", "missing/pic.svg", "good.ild"},
         1,
         "ilda2svg: missing/pic.svg: error: can't write: No such file or directory\n"},
        {"no name", {"good.ild", "-o"}, 2, "ilda2svg: -o needs a file name\n" + usageLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run = draw(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_GE(run.err.size(), c.lastLine.size());
        // std::min keeps the start of the substring within the text. With 10 characters of output
        // and 50 expected the start is 0 and the comparison fails in the ordinary way; the plain
        // subtraction would wrap round and substr would throw.
        EXPECT_EQ(run.err.substr(run.err.size() - std::min(run.err.size(), c.lastLine.size())),
                  c.lastLine)
            << run.err;
        EXPECT_EQ(run.out, "");
    }
    // After the refused case that names the input as OUT, the input must still hold its bytes. The
    // next check shows that a missing folder isn't made on the way.
    EXPECT_TRUE(readFile(folder / "good.ild") == greenSquare);
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

// A picture is never written to a terminal, standard output or OUT, as
// gzip refuses: the screen would fill with markup. The run's terminal is a
// pseudo-terminal, its own /dev/tty.
TEST_F(Preview, APictureIsNeverWrittenToATerminal)
{
    writeFile(folder / "good.ild", greenSquare);
    // Has no newline at its end because the terminal turns "\n" into "\r\n" on its way out; the
    // comparisons add that pair themselves.
    const std::string refusal = ": error: refusing to write an SVG picture to a terminal; give -o "
                                "FILE, or send standard output to a file (> FILE) or a pipe";
    for (const std::string out : {"-", "/dev/tty", "/dev/stdout"}) {
        SCOPED_TRACE(out);
        RunOptions options;
        options.program = ILDA2SVG_BINARY;
        options.args = {"-o", out, "good.ild"};
        ConsoleRun run = startOnTerminal(folder, options);
        EXPECT_EQ(finish(run), 1);
        // Comparing the whole text shows more than the refusal: a note on the frame would mean
        // that the file had been read before the output was turned down.
        EXPECT_EQ(run.seen, "ilda2svg: " + out + refusal + "\r\n") << "nothing read, nothing drawn";
    }
    RunOptions plain;
    plain.program = ILDA2SVG_BINARY;
    plain.args = {"good.ild"};
    ConsoleRun run = startOnTerminal(folder, plain);
    EXPECT_EQ(finish(run), 1);
    // Without -o the output is still named "-" in the message, the same as when it is asked for by
    // that name.
    EXPECT_EQ(run.seen, "ilda2svg: -" + refusal + "\r\n");
    // A file named beside a terminal is written; the findings go to the terminal.
    plain.args = {"-o", "pic.svg", "good.ild"};
    run = startOnTerminal(folder, plain);
    EXPECT_EQ(finish(run), 0);
    // Standard output is still the terminal here, yet the run succeeds. The refusal goes by where
    // the picture is sent, not by what standard output happens to be.
    EXPECT_EQ(run.seen.find("<svg"), std::string::npos);
    EXPECT_NE(run.seen.find("ilda2svg: good.ild: note: frame 1: "), std::string::npos);
    EXPECT_TRUE(readFile(folder / "pic.svg") == draw({"good.ild"}).out);
    // The help is text for a person, and goes to the terminal.
    plain.args = {"--help"};
    run = startOnTerminal(folder, plain);
    EXPECT_EQ(finish(run), 0);
    EXPECT_EQ(run.seen.rfind("usage: ilda2svg ", 0), 0U) << run.seen;
}

TEST_F(Preview, NamesAreShownEscaped)
{
    // The name holds an escape character and a line break. Shown raw, the first could steer the
    // terminal and the second would split the message in two; the expected text shows both as
    // escapes on one line.
    const ProgramRun run = draw({"no\x1b[2Jsuch\n.ild"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "ilda2svg: no\\x1b[2Jsuch\\n.ild: error: can't open: No such file or "
                       "directory\n");
}

TEST_F(Preview, SaysWhatMayTroubleAReaderOfTheConvertersFrames)
{
    // A frame as the converter writes it, through its own dialogue.
    writeFile(folder / "points.txt", "2 -100 200 0 300 -400 0");
    // The converter gets its two file names as answers on standard input. The input gives the
    // number of points and then X, Y and Z for each, so the result is a header of 32 bytes and two
    // records of 8, ending at the offset 48 named below.
    ASSERT_EQ(runProgram(folder, "points.txt out.ild\n").status, 0);
    const ProgramRun run = draw({"out.ild"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("d=\"M-100 200 300-400\""), std::string::npos) << run.out;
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
        // The added line break lets each wanted text match only at the start of a line, the first
        // line included. The end is left open, so a finding may say more after it.
        EXPECT_NE(("\n" + run.err).find("\n" + line), std::string::npos) << line << "\nin:\n"
                                                                         << run.err;
    }
    // With a closing header behind it, that finding is gone.
    writeFile(folder / "closed.ild", readFile(folder / "out.ild") + closingHeader());
    // Shows that the finding depends on the missing header alone, since the bytes before it are
    // unchanged.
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
        // replace_extension changes the path it is called on, so it works on a copy and frame
        // keeps its .ild name for the run and the message.
        svg.replace_extension(".svg");
        const ProgramRun run = draw({frame.string()});
        EXPECT_EQ(run.status, 0) << frame;
        // Compared byte for byte, so a change in how the program writes SVG makes these pictures
        // stale even if they look the same. The failure message gives the command that renews one.
        EXPECT_TRUE(run.out == readFile(svg))
            << svg << " is made anew by: ilda2svg " << frame.filename().string() << " > "
            << svg.filename().string();
    }
    // With an empty folder the loop would check nothing and the test would pass, so at least one
    // picture is required.
    EXPECT_GT(pictures, 0);
    const fs::path cube = fs::path(POINTS2ILDA_EXAMPLES) / "cube.ild";
    EXPECT_TRUE(draw({"--view", "30,20", cube.string()}).out ==
                readFile(cube.parent_path() / "cube-30-20.svg"))
        << "cube-30-20.svg is made anew by: ilda2svg --view 30,20 cube.ild > cube-30-20.svg";
}

// Light along Z: from (0, 0, -20000) dark to the middle, red from there to
// (0, 0, 0), green on to (0, 0, 20000), and dark back to the start.
const std::string alongZ = header(frameHeader(0, 3)) + record0(0, 0, -20000, 0x40, 0) +
                           record0(0, 0, 0, 0, 1) + record0(0, 0, 20000, 0x80, 24) +
                           closingHeader();

TEST_F(Preview, AMoveAlongZSeenFromEverySide)
{
    if (!canRender()) {
        GTEST_SKIP() << "needs rsvg-convert (librsvg2-bin)";
    }
    // The places are given in frame coordinates of the turned picture, so column and row apply as
    // they do elsewhere. An empty list means that nothing is checked for that colour.
    struct Case {
        std::string view;
        std::vector<std::pair<int, int>> red;   // frame coordinates where it is red
        std::vector<std::pair<int, int>> green; // and green
        std::vector<std::pair<int, int>> black;
    };
    // The places stand for Z = -10000 and 10000, the middles of the red and green halves. For
    // 30,20 the latter lands at 10000 * sin 30 = 5000 to the right and 10000 * cos 30 * sin 20 =
    // 2962 up. The black places at 24000 lie past the ends at 20000.
    const std::vector<Case> cases = {
        // Both halves fall on the middle: two dots there, their light added.
        {"front", {}, {}, {{10000, 0}, {-10000, 0}, {0, 10000}, {0, -10000}}},
        // From the frame's left: +Z to the right.
        {"side", {{-10000, 0}}, {{10000, 0}}, {{0, 10000}, {0, -10000}, {-24000, 0}, {24000, 0}}},
        {"90,0", {{-10000, 0}}, {{10000, 0}}, {{0, 10000}}},
        {"-90,0", {{10000, 0}}, {{-10000, 0}}, {{0, 10000}}},
        // From above: +Z down.
        {"top", {{0, 10000}}, {{0, -10000}}, {{10000, 0}, {-10000, 0}, {0, -24000}}},
        {"0,90", {{0, -10000}}, {{0, 10000}}, {{10000, 0}}},
        // Yaw 30 then pitch 20: +Z goes right by sin 30 and up by cos 30 sin 20.
        {"30,20", {{-5000, -2962}}, {{5000, 2962}}, {{5000, -2962}, {0, 10000}}},
    };
    for (const Case& c : cases) {
        const PngImage image = picture(alongZ, {"--view", c.view});
        ASSERT_FALSE(image.rgba.empty()) << c.view;
        for (const auto& [x, y] : c.red) {
            const Pixel p = image.at(column(x), row(y));
            EXPECT_TRUE(isColour(p, 255, 0, 0))
                << c.view << " " << x << " " << y << ": " << describe(p);
        }
        for (const auto& [x, y] : c.green) {
            const Pixel p = image.at(column(x), row(y));
            EXPECT_TRUE(isColour(p, 0, 255, 0))
                << c.view << " " << x << " " << y << ": " << describe(p);
        }
        for (const auto& [x, y] : c.black) {
            const Pixel p = image.at(column(x), row(y));
            EXPECT_TRUE(isBlack(p)) << c.view << " " << x << " " << y << ": " << describe(p);
        }
    }
    // From the front the two dots add up to yellow in the middle.
    const PngImage front = picture(alongZ);
    EXPECT_TRUE(isColour(front.at(column(0), row(0)), 255, 255, 0))
        << describe(front.at(column(0), row(0)));
}

TEST_F(Preview, TheFrontIsThePictureWithoutAView)
{
    for (const fs::directory_entry& entry : fs::directory_iterator(POINTS2ILDA_EXAMPLES)) {
        if (entry.path().extension() != ".ild") {
            continue;
        }
        const std::string file = entry.path().string();
        for (const std::vector<std::string>& extra :
             {std::vector<std::string>{}, std::vector<std::string>{"--points"}}) {
            std::vector<std::string> plain = extra;
            plain.push_back(file);
            const ProgramRun without = draw(plain);
            ASSERT_EQ(without.status, 0) << file;
            // The later values are whole turns written in different ways. They must give the very
            // same bytes, so a rounding remainder from the sine of 360 degrees must not reach the
            // coordinates.
            for (const char* view : {"front", "0,0", "-0,360", "360,-360.0"}) {
                std::vector<std::string> args = {"--view", view};
                args.insert(args.end(), plain.begin(), plain.end());
                const ProgramRun with = draw(args);
                EXPECT_EQ(with.status, 0) << file << " " << view;
                EXPECT_TRUE(with.out == without.out) << file << " " << view;
                // A view that turns nothing must add no note either, so standard error is compared
                // as well as the picture.
                EXPECT_EQ(with.err, without.err) << file << " " << view;
            }
        }
    }
    // A turned picture is another.
    const fs::path cube = fs::path(POINTS2ILDA_EXAMPLES) / "cube.ild";
    // Guards the checks above, which a program that ignored --view altogether would also pass.
    EXPECT_NE(draw({"--view", "30,20", cube.string()}).out, draw({cube.string()}).out);
}

TEST_F(Preview, WhatTurnsBeyondTheFieldIsCutAtItsEdge)
{
    // A red line from (-30000, 0, 30000) to (30000, 0, -30000): turned 45
    // degrees the other way it runs 42,426 units either way, past both edges.
    const std::string wide = header(frameHeader(4, 2)) + record4(-30000, 0, 30000, 0, 255, 0, 0) +
                             record4(30000, 0, -30000, 0x80, 255, 0, 0) + closingHeader();
    writeFile(folder / "wide.ild", wide);
    const ProgramRun run = draw({"--view", "-45,0", "wide.ild"});
    EXPECT_EQ(run.status, 0);
    // The end points lie at the square root of 30000² + 30000², or 42426 units, from the middle,
    // and the field ends at 32768, so both are counted.
    EXPECT_NE(run.err.find("ilda2svg: wide.ild: note: seen from -45,0, 2 points of frame 1 turn "
                           "beyond the field and are cut at its edge\n"),
              std::string::npos)
        << run.err;
    // The path keeps its full length in the SVG and the viewBox does the cutting. Clamping the end
    // points instead could bend a line that leaves the field at a slant.
    EXPECT_NE(run.out.find("d=\"M-42426 0 42426 0\""), std::string::npos) << "the whole move";
    EXPECT_NE(run.out.find("viewBox=\"-32768 -32768 65536 65536\""), std::string::npos)
        << "the field's frame";
    EXPECT_EQ(draw({"--view", "45,0", "wide.ild"}).err.find("beyond"), std::string::npos)
        << "turned the other way it lies on Z = 0";
    if (!canRender()) {
        GTEST_SKIP() << "needs rsvg-convert (librsvg2-bin)";
    }
    const PngImage image = picture(wide, {"--view", "-45,0"});
    ASSERT_FALSE(image.rgba.empty());
    // The first and last columns must be red too, so the line has to reach both edges and not stop
    // short of them.
    for (const int x : {0, 255, 511}) {
        EXPECT_TRUE(isRed(image.at(x, row(0))))
            << "column " << x << ": " << describe(image.at(x, row(0)));
    }
}

TEST_F(Preview, A2DFrameTurnsFlat)
{
    // Formats 1 and 5 hold no Z: from the side a horizontal line is a dot.
    const std::string flat = header(frameHeader(5, 2)) + record5(-20000, 0, 0, 0, 0, 255) +
                             record5(20000, 0, 0x80, 0, 0, 255) + closingHeader();
    writeFile(folder / "flat.ild", flat);
    const ProgramRun side = draw({"--view", "side", "flat.ild"});
    EXPECT_EQ(side.status, 0);
    // The note gives the view as angles even though it was asked for by name: side is shown as
    // 90,0.
    EXPECT_NE(side.err.find("ilda2svg: flat.ild: note: frame 1 is 2-D (format 5): it has no "
                            "depth, so seen from 90,0 it turns as a flat frame at Z = 0\n"),
              std::string::npos)
        << side.err;
    // Both points fall on X = 0, so the move has no length left. It is expected as a dwell dot,
    // without which the frame would vanish from this view.
    EXPECT_NE(side.out.find("class=\"dwell\" stroke=\"#00f\" stroke-width=\"932\" d=\"M0 0h0\""),
              std::string::npos)
        << side.out;
    // From the front depth makes no difference, so the note on the missing Z must not appear.
    EXPECT_EQ(draw({"--view", "front", "flat.ild"}).err.find("2-D"), std::string::npos);
    const ProgramRun turned = draw({"--view", "0,60", "--points", "flat.ild"});
    // A pitch leaves X alone, and both points have Y = 0 and no depth, so they stay at (-20000, 0)
    // and (20000, 0) whatever the angle.
    EXPECT_NE(turned.out.find("M-20000 0h0M20000 0h0"), std::string::npos) << turned.out;
}

} // namespace
