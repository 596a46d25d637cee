// The built ilda2svg drawing many frames in a run, into a folder or on one
// sheet, and saying what a file holds; the sheet rendered with librsvg.
#include "ildaBytes.hpp"
#include "pngImage.hpp"
#include "programRun.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string usageLine =
    "usage: ilda2svg [--frame N|all|A-B] [--sheet] [--points] [--scan-rate N] [--view V] "
    "[--scanner K [--tolerance T] [--no-inset]] [-o OUT|DIR/] FILE\n"
    "       ilda2svg --summary [--scan-rate N] FILE\n";

// A square of points lit in one colour, the last with the last-point bit.
std::string square(int points, int red, int green, int blue, int number, int total)
{
    std::string bytes = header(frameHeader(5, points, number, total));
    for (int i = 0; i < points; ++i) {
        const double turn = 2 * 3.14159265358979 * i / points;
        bytes += record5(static_cast<int>(20000 * std::cos(turn)),
                         static_cast<int>(20000 * std::sin(turn)), i + 1 == points ? 0x80 : 0, red,
                         green, blue);
    }
    return bytes;
}

// Frames of the colours given, numbered from 0; every header's total says
// one frame more than there are, as a real show's may.
std::string show(const std::vector<std::vector<int>>& colours, int points = 40)
{
    std::string bytes;
    const int total = static_cast<int>(colours.size()) + 1;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        bytes +=
            square(points, colours[i][0], colours[i][1], colours[i][2], static_cast<int>(i), total);
    }
    return bytes + closingHeader();
}

const std::vector<std::vector<int>> redGreenBlue = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

class Frames : public ::testing::Test {
protected:
    void SetUp() override { folder = makeTemporaryFolder(); }
    void TearDown() override { fs::remove_all(folder); }
    static bool canRender() { return !std::string(RSVG_CONVERT).empty(); }

    ProgramRun draw(const std::vector<std::string>& args, const std::string& in = "")
    {
        return runBuilt(folder, ILDA2SVG_BINARY, args, in);
    }

    PngImage render(const fs::path& svg, int width, int height)
    {
        return renderedSvg(RSVG_CONVERT, svg, folder / "rendered.png", width, height);
    }

    std::vector<std::string> filesIn(const fs::path& dir)
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path folder;
};

// Each frame's picture in the folder is the very picture --frame N draws.
TEST_F(Frames, EveryFrameOrARangeIntoAFolder)
{
    writeFile(folder / "show.ild", show(redGreenBlue));
    fs::create_directory(folder / "all");
    const ProgramRun all = draw({"--frame", "all", "-o", "all/", "show.ild"});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.out, "");
    EXPECT_EQ(filesIn(folder / "all"),
              (std::vector<std::string>{"show-00001.svg", "show-00002.svg", "show-00003.svg"}));
    for (int n = 1; n <= 3; ++n) {
        const ProgramRun one = draw({"--frame", std::to_string(n), "show.ild"});
        ASSERT_EQ(one.status, 0) << one.err;
        EXPECT_TRUE(readFile(folder / "all" / ("show-0000" + std::to_string(n) + ".svg")) ==
                    one.out)
            << "frame " << n;
    }
    // A range, from standard input, which is read twice through a copy.
    fs::create_directory(folder / "some");
    const ProgramRun some =
        draw({"--frame=2-3", "-o", "some/", "-"}, readFile(folder / "show.ild"));
    ASSERT_EQ(some.status, 0) << some.err;
    EXPECT_EQ(filesIn(folder / "some"),
              (std::vector<std::string>{"frame-00002.svg", "frame-00003.svg"}));
    EXPECT_TRUE(readFile(folder / "some" / "frame-00003.svg") ==
                readFile(folder / "all" / "show-00003.svg"));
    // One frame into a folder takes its name there too.
    const ProgramRun third = draw({"--frame", "3", "-o", "some/", "show.ild"});
    ASSERT_EQ(third.status, 0) << third.err;
    EXPECT_TRUE(fs::exists(folder / "some" / "show-00003.svg"));
    if (canRender()) {
        const PngImage blue = render(folder / "all" / "show-00003.svg", 512, 512);
        // The top of the circle, far from its first point's mark.
        const Pixel p = blue.at(32768 / 128, (32767 - 20000) / 128);
        EXPECT_GT(p.blue, 150);
        EXPECT_LT(p.red, 100);
    }
}

// Drawn one after another, each frame's picture is the one --frame N draws
// of it alone, whatever the frame before held: a large frame of runs held
// still, dwells and jumps, then small ones, at depths a view shows.
TEST_F(Frames, EachOfManyFramesIsDrawnAsOnItsOwn)
{
    const auto frame = [](int points, int number, int spread) {
        std::string bytes = header(frameHeader(4, points, number, 5));
        for (int i = 0; i < points; ++i) {
            // Runs of 50 points on a spot, a blanked jump between them.
            const int spot = i / 50 * spread;
            bytes += record4(spot - 15000, spot % 7000, (i * 37) % 9000 - 4500,
                             (i % 50 == 0 ? 0x40 : 0) | (i + 1 == points ? 0x80 : 0),
                             i % 3 == 0 ? 255 : 0, 200, i % 50 * 5);
        }
        return bytes;
    };
    writeFile(folder / "show.ild", frame(1000, 0, 600) + frame(3, 1, 9000) + frame(1, 2, 0) +
                                       frame(120, 3, 3000) + frame(2, 4, 20000) + closingHeader());
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"--points", "--view", "30,20"},
          std::vector<std::string>{"--scan-rate", "1000"},
          std::vector<std::string>{"--scanner", "12000"}}) {
        const std::string asked = ::testing::PrintToString(options);
        fs::remove_all(folder / "all");
        fs::create_directory(folder / "all");
        std::vector<std::string> args = options;
        args.insert(args.end(), {"--frame", "all", "-o", "all/", "show.ild"});
        const ProgramRun all = draw(args);
        ASSERT_EQ(all.status, 0) << all.err;
        for (int n = 1; n <= 5; ++n) {
            args = options;
            args.insert(args.end(), {"--frame", std::to_string(n), "show.ild"});
            const ProgramRun one = draw(args);
            ASSERT_EQ(one.status, 0) << one.err;
            EXPECT_TRUE(readFile(folder / "all" / ("show-0000" + std::to_string(n) + ".svg")) ==
                        one.out)
                << "frame " << n << " with " << asked;
        }
    }
}

// What the frames drawn give to say is said once for them all, with the
// frames counted, and a sheet says the same as the folder.
TEST_F(Frames, TheFramesFindingsAreSaidOnceForThemAll)
{
    writeFile(folder / "show.ild", show(redGreenBlue));
    fs::create_directory(folder / "out");
    const ProgramRun run =
        draw({"--frame", "all", "--view", "side", "--scan-rate", "1000", "-o", "out/", "show.ild"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = [](const std::string& text, const std::string& part) {
        std::size_t count = 0;
        for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; ++at) {
            ++count;
        }
        return count;
    };
    EXPECT_EQ(lines(run.err, "2-D"), 1U) << run.err;
    EXPECT_NE(run.err.find("note: 3 frames are 2-D (formats 1 and 5), the first frame 1"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(lines(run.err, "hold the beam still"), 1U) << run.err;
    EXPECT_NE(run.err.find("warning: 3 frames hold the beam still 1 ms or more of a scan; the "
                           "first is frame 1"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(lines(run.err, "\n"), 4U) << "the totals, the two above and the summary: " << run.err;
    const ProgramRun sheet =
        draw({"--sheet", "--view", "side", "--scan-rate", "1000", "-o", "sheet.svg", "show.ild"});
    ASSERT_EQ(sheet.status, 0) << sheet.err;
    EXPECT_EQ(sheet.err, run.err);
    EXPECT_NE(readFile(folder / "sheet.svg").find("class=\"still-beam\""), std::string::npos);
}

// A range the file doesn't hold whole fails before anything is written,
// and a picture that can't be written ends the run with its name.
TEST_F(Frames, NothingIsWrittenForARangeTheFileDoesNotHold)
{
    writeFile(folder / "show.ild", show(redGreenBlue));
    fs::create_directory(folder / "out");
    const ProgramRun beyond = draw({"--frame", "2-5", "-o", "out/", "show.ild"});
    EXPECT_EQ(beyond.status, 1);
    EXPECT_EQ(beyond.err.substr(beyond.err.rfind("ilda2svg: show.ild: error")),
              "ilda2svg: show.ild: error: no frame 5: the file holds 3 frames\n");
    EXPECT_TRUE(filesIn(folder / "out").empty());
    const ProgramRun sheet = draw({"--sheet", "--frame", "3-4", "-o", "sheet.svg", "show.ild"});
    EXPECT_EQ(sheet.status, 1);
    EXPECT_FALSE(fs::exists(folder / "sheet.svg"));
    const ProgramRun noFolder = draw({"--frame", "all", "-o", "missing/", "show.ild"});
    EXPECT_EQ(noFolder.status, 1);
    EXPECT_EQ(noFolder.err.substr(noFolder.err.rfind("ilda2svg: missing")),
              "ilda2svg: missing/show-00001.svg: error: can't write: No such file or directory\n");
    const ProgramRun notIlda = draw({"--frame", "all", "-o", "out/", "-"}, "3\n0 0 0\n");
    EXPECT_EQ(notIlda.status, 1);
    EXPECT_EQ(notIlda.err,
              "ilda2svg: -: error: not an ILDA file: it does not start with \"ILDA\"\n");
}

// The forms of --frame, --sheet and --summary, and what goes with what.
TEST_F(Frames, TheOptionsAndWhatGoesWithWhat)
{
    writeFile(folder / "show.ild", show(redGreenBlue));
    fs::create_directory(folder / "out");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err; // its start; with status 2 the whole
    };
    const std::string wrongForm = "ilda2svg: --frame takes a number, all or A-B, not ";
    const std::string perFrame = "ilda2svg: --frame all and --frame A-B draw a picture a frame: "
                                 "name their folder with -o DIR/ (its '/' included), or draw them "
                                 "in one with --sheet\n";
    const std::vector<Case> cases = {
        {{"--frame", "all", "show.ild"}, 2, perFrame + usageLine},
        {{"--frame", "1-2", "-o", "pics.svg", "show.ild"}, 2, perFrame + usageLine},
        {{"--frame", "1-", "-o", "out/", "show.ild"}, 2, wrongForm + "'1-'\n" + usageLine},
        {{"--frame", "-2", "-o", "out/", "show.ild"}, 2, wrongForm + "'-2'\n" + usageLine},
        {{"--frame", "1-2-3", "-o", "out/", "show.ild"}, 2, wrongForm + "'1-2-3'\n" + usageLine},
        {{"--frame", "All", "-o", "out/", "show.ild"}, 2, wrongForm + "'All'\n" + usageLine},
        {{"--frame", "0-2", "-o", "out/", "show.ild"},
         2,
         "ilda2svg: --frame takes a number from 1 up, not '0'\n" + usageLine},
        {{"--frame", "3-2", "-o", "out/", "show.ild"},
         2,
         "ilda2svg: --frame A-B takes A no greater than B, not '3-2'\n" + usageLine},
        {{"--frame", "1-1234567890", "-o", "out/", "show.ild"},
         2,
         "ilda2svg: --frame '1234567890' is too large: at most 999999999\n" + usageLine},
        {{"--sheet", "-o", "out/", "show.ild"},
         2,
         "ilda2svg: --sheet draws the frames in one picture: name its file with -o, not a "
         "folder\n" +
             usageLine},
        {{"--summary", "-o", "x.svg", "show.ild"},
         2,
         "ilda2svg: --summary draws no picture: give no -o with it\n" + usageLine},
        {{"--frame=2", "--summary", "show.ild"},
         2,
         "ilda2svg: --summary draws no picture: give no --frame with it\n" + usageLine},
        {{"--summary", "--points", "show.ild"},
         2,
         "ilda2svg: --summary draws no picture: give no --points with it\n" + usageLine},
        {{"--summary", "--scan-rate", "1000", "show.ild"}, 0, "ilda2svg: show.ild: warning: "},
        {{"--frame", "2-2", "-o", "out/", "show.ild"}, 0, "ilda2svg: show.ild: warning: "},
        {{"--frame", "all", "--sheet", "show.ild"}, 0, "ilda2svg: show.ild: warning: "},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& arg : c.args) {
            line += " " + arg;
        }
        SCOPED_TRACE(line);
        const ProgramRun run = draw(c.args);
        EXPECT_EQ(run.status, c.status);
        if (c.status == 2) {
            EXPECT_EQ(run.err, c.err);
            EXPECT_EQ(run.out, "");
        } else {
            EXPECT_EQ(run.err.rfind(c.err, 0), 0U) << run.err;
        }
    }
}

// The sheet: every frame small, eight to a row, each numbered under it as
// the page numbers it, in the right colour in its cell.
TEST_F(Frames, ASheetOfFrames)
{
    std::vector<std::vector<int>> colours;
    for (int i = 0; i < 10; ++i) {
        colours.push_back(i % 2 == 0 ? std::vector<int>{255, 0, 0} : std::vector<int>{0, 255, 0});
    }
    writeFile(folder / "ten.ild", show(colours));
    const ProgramRun run = draw({"--sheet", "-o", "sheet.svg", "ten.ild"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string sheet = readFile(folder / "sheet.svg");
    // Eight cells of 128 pixels and 8 between, two rows of 128 + 20 + 8.
    EXPECT_NE(sheet.find("width=\"1096\" height=\"320\""), std::string::npos)
        << sheet.substr(0, 300);
    for (int n = 1; n <= 10; ++n) {
        EXPECT_NE(sheet.find(">frame " + std::to_string(n) + "</text>"), std::string::npos) << n;
    }
    EXPECT_EQ(sheet.find(">frame 11<"), std::string::npos);
    const ProgramRun range = draw({"--sheet", "--frame", "9-10", "-o", "-", "ten.ild"});
    ASSERT_EQ(range.status, 0) << range.err;
    EXPECT_NE(range.out.find(">frame 9</text>"), std::string::npos);
    EXPECT_NE(range.out.find(">frame 10</text>"), std::string::npos);
    EXPECT_EQ(range.out.find(">frame 8</text>"), std::string::npos);
    // Each cell's inset clips by its own name: one document, no name twice.
    const ProgramRun insets = draw({"--sheet", "--scanner", "1000", "-o", "-", "ten.ild"});
    ASSERT_EQ(insets.status, 0) << insets.err;
    std::set<std::string> names;
    std::size_t named = 0;
    for (std::size_t at = insets.out.find(" id=\""); at != std::string::npos;
         at = insets.out.find(" id=\"", at + 1)) {
        const std::size_t from = at + 5;
        names.insert(insets.out.substr(from, insets.out.find('"', from) - from));
        ++named;
    }
    EXPECT_GE(named, 2U) << "an inset in more than one cell";
    EXPECT_EQ(names.size(), named);
    if (!canRender()) {
        GTEST_SKIP() << "needs rsvg-convert (librsvg2-bin)";
    }
    const PngImage image = render(folder / "sheet.svg", 1096, 320);
    ASSERT_EQ(image.width, 1096);
    for (int cell = 0; cell < 10; ++cell) {
        // The circle's right-hand side: 20000 units right of the middle.
        const int x = 8 + (cell % 8) * 136 + (20000 + 32768) / 512;
        const int y = 8 + (cell / 8) * 156 + 64;
        const Pixel p = image.at(x, y);
        const bool red = cell % 2 == 0;
        EXPECT_GT(red ? p.red : p.green, 120) << "cell " << cell;
        EXPECT_LT(red ? p.green : p.red, 100) << "cell " << cell;
        // The middle of the cell is black: light only where the frame is.
        const Pixel middle = image.at(8 + (cell % 8) * 136 + 64, y);
        EXPECT_LT(middle.red + middle.green + middle.blue, 48) << "cell " << cell;
    }
}

// The note of what the file holds: frames counted as read, not from the
// headers' totals, the formats and palettes, the points a frame, the
// longest scan and the frames that flicker; --summary says only that and
// the findings.
TEST_F(Frames, TheSummarySaysWhatTheFileHolds)
{
    // Frames of 40, 700, 701, 40 and 10 points, a palette, format 0 and 5.
    std::string bytes = header(paletteHeader(2)) + std::string(6, '\x7f');
    bytes += square(40, 255, 0, 0, 0, 7) + square(700, 0, 255, 0, 1, 7) +
             square(701, 0, 0, 255, 2, 7) + square(40, 255, 255, 0, 3, 7);
    bytes += header(frameHeader(0, 10, 4, 7));
    for (int i = 0; i < 10; ++i) {
        bytes += record0(i * 1000, 0, 0, i == 9 ? 0x80 : 0, 1);
    }
    writeFile(folder / "show.ild", bytes + closingHeader());
    const ProgramRun run = draw({"--summary", "--scan-rate", "10000", "show.ild"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "ilda2svg: show.ild: warning: total frames is 7 in 5 headers, but the file "
                       "holds 5 frames\n"
                       "ilda2svg: show.ild: note: the file holds 5 frames (formats 0 and 5, 1 "
                       "palette); points a frame: least 10, median 40, most 701; the longest "
                       "scan: frame 3: 701 points take 70.10 ms to scan at 10000 points a second, "
                       "so it is redrawn 14.3 times a second; 2 frames flicker (redrawn fewer "
                       "than 15 times a second): 2 to 3\n");
    // From a pipe the same, and the note the last of a run that draws.
    const ProgramRun piped = draw({"--summary", "--scan-rate=10000", "-"}, bytes + closingHeader());
    std::string fromPipe = run.err;
    for (std::size_t at = 0; (at = fromPipe.find("show.ild", at)) != std::string::npos;) {
        fromPipe.replace(at, 8, "-");
    }
    EXPECT_EQ(piped.err, fromPipe);
    const std::string note = run.err.substr(run.err.find('\n') + 1);
    const ProgramRun drawn = draw({"--frame", "5", "--scan-rate", "10000", "show.ild"});
    EXPECT_EQ(drawn.status, 0);
    ASSERT_GE(drawn.err.size(), note.size());
    EXPECT_EQ(drawn.err.substr(drawn.err.size() - note.size()), note) << drawn.err;
    // Frames that flicker beyond the few ranges named are counted.
    std::string many;
    for (int i = 0; i < 12; ++i) {
        many += square(i % 2 == 0 ? 3000 : 10, 255, 255, 255, i, 12);
    }
    writeFile(folder / "many.ild", many + closingHeader());
    const ProgramRun flickering = draw({"--summary", "many.ild"});
    EXPECT_NE(flickering.err.find("; points a frame: least 10, median 10, most 3000; "),
              std::string::npos)
        << flickering.err;
    EXPECT_NE(flickering.err.find("; 6 frames flicker (redrawn fewer than 15 times a second): 1, "
                                  "3, 5, 7 and 2 more\n"),
              std::string::npos)
        << flickering.err;
    const ProgramRun notIlda = draw({"--summary", "-"}, "3\n0 0 0\n");
    EXPECT_EQ(notIlda.status, 1);
    EXPECT_EQ(notIlda.err,
              "ilda2svg: -: error: not an ILDA file: it does not start with \"ILDA\"\n");
}

// Many frames in a run, from a pipe: memory stays that of a frame or two,
// whatever the number of frames.
TEST_F(Frames, ManyFramesStaySmallInMemory)
{
    if (underWrapper() || addressSanitizer) {
        GTEST_SKIP() << "a sanitizer or wrapper takes memory's measure itself";
    }
    std::string bytes;
    for (int i = 0; i < 400; ++i) {
        bytes += square(2000, 255, i % 256, 0, i, 400);
    }
    bytes += closingHeader();
    fs::create_directory(folder / "out");
    RunOptions options;
    options.program = ILDA2SVG_BINARY;
    options.args = {"--frame", "all", "-o", "out/", "-"};
    const ProgramRun folderRun = runProgram(folder, bytes, options);
    ASSERT_EQ(folderRun.status, 0) << folderRun.err;
    EXPECT_EQ(filesIn(folder / "out").size(), 400U);
    EXPECT_LT(folderRun.maxResidentKiB, 16 * 1024);
    options.args = {"--sheet", "-o", "sheet.svg", "-"};
    const ProgramRun sheetRun = runProgram(folder, bytes, options);
    ASSERT_EQ(sheetRun.status, 0) << sheetRun.err;
    EXPECT_GT(fs::file_size(folder / "sheet.svg"), 400U * 2000U) << "every frame drawn";
    EXPECT_LT(sheetRun.maxResidentKiB, 16 * 1024);
}

// At 1000 points a second every lit point is held 1 ms and ringed: the
// largest frames' pictures and runs stay within the bounds the manual
// gives, 220 bytes a point and 40 MB, whatever else is asked.
TEST_F(Frames, ALargestFrameRingedEverywhereStaysWithinItsBound)
{
    if (underWrapper() || addressSanitizer) {
        GTEST_SKIP() << "seconds of work a run, too long under a wrapper or a sanitizer, "
                        "which takes its memory's measure anyway";
    }
    // A busy frame, every point its own colour, jumps blanked now and then;
    // and points all lit, strewn over the field, each a colour of its own.
    std::string busy;
    std::string strewn;
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525U + 1013904223U;
        return static_cast<int>(seed >> 16U);
    };
    for (int i = 0; i < 65535; ++i) {
        const int last = i == 65534 ? 0x80 : 0;
        busy += record5(static_cast<int>(30000 * std::cos(i * 0.7)),
                        static_cast<int>(30000 * std::sin(i * 1.3)),
                        (i % 10 == 0 ? 0x40 : 0) | last, i * 37 % 256, i * 91 % 256, i * 13 % 256);
        strewn +=
            record5(next() - 32768, next() - 32768, last, next() % 256, next() % 256, next() % 256);
    }
    for (const std::string& records : {busy, strewn}) {
        const std::string bytes = header(frameHeader(5, 65535)) + records + closingHeader();
        for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{
                 {"--scan-rate", "1000"},
                 {"--scan-rate", "1000", "--points"},
                 {"--scan-rate", "1000", "--scanner", "1000", "--points"}}) {
            writeFile(folder / "large.ild", bytes);
            std::vector<std::string> args = options;
            args.emplace_back("large.ild");
            const ProgramRun run = draw(args);
            SCOPED_TRACE(args.size());
            EXPECT_EQ(run.status, 0);
            EXPECT_NE(run.out.find("</svg>"), std::string::npos);
            EXPECT_NE(run.out.find("class=\"still-beam\""), std::string::npos);
            // The man page's bounds; along the scanner's path a colour a
            // point is a path a point, and held in pieces before it is joined.
            const bool scanner = options.size() > 3;
            EXPECT_LE(run.out.size(), (scanner ? 300U : 220U) * 65535U);
            EXPECT_LT(run.maxResidentKiB, (scanner ? 96 : 40) * 1024);
        }
    }
}

} // namespace
