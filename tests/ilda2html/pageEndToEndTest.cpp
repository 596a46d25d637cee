// Runs the built ilda2html on real files: its statuses and messages, the
// page's size, and that a failed run writes no page.
#include "ildaBytes.hpp"
#include "pageIndex.hpp"
#include "programRun.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string usageLine =
    "usage: ilda2html [--scan-rate N] [--scanner K [--tolerance T]] [--fps F] [--view V] [-o OUT] "
    "FILE\n";

const std::string greenSquare = header(frameHeader(0, 4)) + record0(-16000, -16000, 0, 0, 24) +
                                record0(-16000, 16000, 0, 0, 24) + record0(16000, 16000, 0, 0, 24) +
                                record0(16000, -16000, 0, 0x80, 24) +
                                header(frameHeader(0, 0, 0, 0));

class Page : public ::testing::Test {
protected:
    void SetUp() override { folder = makeTemporaryFolder(); }
    void TearDown() override { fs::remove_all(folder); }

    ProgramRun page(const std::vector<std::string>& args, const std::string& consoleIn = "")
    {
        RunOptions options;
        options.program = ILDA2HTML_BINARY;
        options.args = args;
        return runProgram(folder, consoleIn, options);
    }

    fs::path folder;
};

TEST_F(Page, ExitStatusesAndMessages)
{
    writeFile(folder / "good.ild", greenSquare);
    writeFile(folder / "text.ild", "3\n0 0 0\n");
    writeFile(folder / "empty.ild", header(frameHeader(0, 0, 0, 0)));
    writeFile(folder / "old.html", "an older page");
    struct Case {
        std::string name;
        std::vector<std::string> args;
        int wantStatus;
        std::string wantErr;
    };
    const std::vector<Case> cases = {
        {"no file", {}, 2, "ilda2html: no FILE given\n" + usageLine},
        {"an unknown option",
         {"-x", "good.ild"},
         2,
         "ilda2html: unknown option '-x'\n" + usageLine},
        {"fps of 0",
         {"--fps", "0", "good.ild"},
         2,
         "ilda2html: --fps takes a number from 1 to 1000, not '0'\n" + usageLine},
        {"a scan rate too fast",
         {"--scan-rate=300000", "good.ild"},
         2,
         "ilda2html: --scan-rate '300000' is too large: at most 200000\n" + usageLine},
        {"a view beyond a turn",
         {"--view", "0,-400", "good.ild"},
         2,
         "ilda2html: --view takes front, side, top or YAW,PITCH in degrees from -360 to 360, "
         "not '0,-400'\n" +
             usageLine},
        {"-o without a name",
         {"good.ild", "-o"},
         2,
         "ilda2html: -o needs a file name\n" + usageLine},
        {"a missing file",
         {"-o", "old.html", "missing.ild"},
         1,
         "ilda2html: missing.ild: error: can't open: No such file or directory\n"},
        {"not an ILDA file",
         {"-o", "old.html", "text.ild"},
         1,
         "ilda2html: text.ild: error: not an ILDA file: it does not start with \"ILDA\"\n"},
        {"no frame",
         {"-o", "old.html", "empty.ild"},
         1,
         "ilda2html: empty.ild: error: no frame 1: the file holds no frame (a header of 0 "
         "records, as a frame of no points would have, is the closing header)\n"},
        {"a missing folder for the page",
         {"-o", "nowhere/page.html", "good.ild"},
         1,
         "ilda2html: nowhere/page.html: error: can't write: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = page(c.args);
        EXPECT_EQ(run.status, c.wantStatus);
        EXPECT_EQ(run.err, c.wantErr);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(readFile(folder / "old.html"), "an older page");
    }
    const ProgramRun written = page({"-o", "old.html", "good.ild"});
    EXPECT_EQ(written.status, 0);
    EXPECT_EQ(written.err, "");
    EXPECT_EQ(readFile(folder / "old.html").rfind("<!DOCTYPE html>", 0), 0U);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 4)
        << "no file is left beside the page";
    const ProgramRun help = page({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind(usageLine, 0), 0U) << help.out;
    EXPECT_NE(help.out.find("\n  --help, -h ", usageLine.size()), std::string::npos)
        << "more than the usage line: " << help.out;
    const ProgramRun version = page({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "ilda2html (points2ilda) " POINTS2ILDA_VERSION "\n");
}

TEST_F(Page, StandardInputToStandardOutput)
{
    writeFile(folder / "good.ild", greenSquare);
    ASSERT_EQ(page({"-o", "page.html", "good.ild"}).status, 0);
    const ProgramRun piped = page({"-"}, greenSquare);
    EXPECT_EQ(piped.status, 0);
    // The same page but for the file's name.
    std::string want = readFile(folder / "page.html");
    for (std::size_t at = want.find("good.ild"); at != std::string::npos;
         at = want.find("good.ild", at)) {
        want.replace(at, 8, "-");
    }
    EXPECT_TRUE(piped.out == want);
}

TEST_F(Page, DamageBehindTheFramesIsSaidAndTheFramesPlay)
{
    writeFile(folder / "padded.ild",
              greenSquare.substr(0, greenSquare.size() - 32) + std::string(80, '\0'));
    const ProgramRun run = page({"padded.ild"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "ilda2html: padded.ild: warning: no ILDA header at offset 64, where the "
                       "section before it ends: the 80 bytes from there on are passed over\n");
    EXPECT_NE(run.out.find("\"frames\":1,"), std::string::npos);
    EXPECT_NE(run.out.find("[\"warning\",\"no ILDA header at offset 64"), std::string::npos);
}

// A show of many frames: the page stays within 1.5 times the file and
// 150 KB, and the frames that flicker are said once.
TEST_F(Page, APageStaysSmall)
{
    constexpr int flickering = 5; // the one frame that flickers, from 1
    for (const int format : {1, 5}) {
        SCOPED_TRACE("format " + std::to_string(format));
        std::string show;
        for (int frame = 0; frame < 300; ++frame) {
            const int points = frame == flickering - 1 ? 3000 : 200;
            show += header(frameHeader(format, points, frame, 300));
            for (int i = 0; i < points; ++i) {
                const int status = i + 1 == points ? 0x80 : (i % 7 == 0 ? 0x40 : 0);
                show += format == 1 ? record1(i * 10, frame * 100, status, i % 64)
                                    : record5(i * 10, frame * 100, status, i, 255 - i % 256, frame);
            }
        }
        show += header(frameHeader(0, 0, 0, 0));
        writeFile(folder / "show.ild", show);
        const ProgramRun run = page({"show.ild"});
        EXPECT_EQ(run.status, 0);
        EXPECT_LE(run.out.size(), show.size() * 3 / 2 + 150'000);
        EXPECT_EQ(run.err, "ilda2html: show.ild: warning: 1 frame is redrawn fewer than 15 times a "
                           "second at 30000 points a second, so it flickers; keep a frame under "
                           "2000 points\n");
        // Said of the page's scan rate, which the page can change, and
        // linked to the frame.
        EXPECT_NE(run.out.find("keep a frame under 2000 points\",{\"frame\":" +
                               std::to_string(flickering) + ",\"flicker\":true}]"),
                  std::string::npos);
    }
}

// The page opens at the view asked for, and says what that view does to
// the show: the front is the page without the option.
TEST_F(Page, TheViewItOpensAt)
{
    const std::string show = greenSquare.substr(0, greenSquare.size() - 32) +
                             header(frameHeader(1, 2, 1, 0)) + record1(0, 0, 0, 1) +
                             record1(100, 0, 0x80, 1) + header(frameHeader(4, 2, 2, 0)) +
                             record4(-32768, 0, 32767, 0, 255, 0, 0) +
                             record4(0, 0, 0, 0x80, 255, 0, 0) + header(frameHeader(5, 1, 3, 0)) +
                             record5(0, 0, 0x80, 1, 2, 3) + header(frameHeader(0, 0, 0, 0));
    writeFile(folder / "show.ild", show);
    const ProgramRun plain = page({"show.ild"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const ProgramRun front = page({"--view", "front", "show.ild"});
    EXPECT_EQ(front.out, plain.out);
    EXPECT_EQ(front.err, plain.err);
    EXPECT_NE(plain.out.find("\"view\":{\"yaw\":0,\"pitch\":0}"), std::string::npos);
    // Each frame's depth stands in its entry in the index, in the frames' order.
    const std::string index = indexJson(plain.out, 0);
    std::size_t at = 0;
    for (const std::string depth : {",\"0\",{", ",\"2\",{", ",\"3\",{", ",\"2\",{"}) {
        at = index.find(depth, at);
        ASSERT_NE(at, std::string::npos) << depth;
        ++at;
    }
    const ProgramRun turned = page({"--view=-45,10.5", "show.ild"});
    EXPECT_EQ(turned.status, 0);
    EXPECT_NE(turned.out.find("\"view\":{\"yaw\":-45,\"pitch\":10.5}"), std::string::npos);
    EXPECT_EQ(turned.err,
              plain.err +
                  "ilda2html: show.ild: note: 2 frames are 2-D (formats 1 and 5), the first "
                  "frame 2: they have no depth, so seen from -45,10.5 they turn as flat frames at "
                  "Z = 0\n"
                  "ilda2html: show.ild: note: seen from -45,10.5, 1 point of frame 3 turns beyond "
                  "the field and is cut at its edge\n");
}

// Memory stays small whatever the number of frames: nothing is kept per
// frame, the page's index is written as it goes.
TEST_F(Page, MemoryDoesNotGrowWithTheFrames)
{
    const std::size_t frames = underWrapper() ? 2000 : 1000000;
    {
        // Written as it is made: the test's own memory counts in the
        // program's until it starts.
        const std::string one = header(frameHeader(0, 1)) + record0(100, -100, 0, 0x80, 1);
        std::ofstream many(folder / "many.ild", std::ios::binary);
        for (std::size_t i = 0; i < frames; ++i) {
            many << one;
        }
        many << header(frameHeader(0, 0, 0, 0));
    }
    const ProgramRun run = page({"-o", "many.html", "many.ild"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(readFile(folder / "many.html").find("\"frames\":" + std::to_string(frames) + ","),
              std::string::npos);
    // What memory there is holds the runs of frames on the workers and the
    // blocks waiting to be written, however many frames: less than the
    // file's 42 MB, where a few bytes kept for each frame would pass it.
    if (!underWrapper() && !addressSanitizer) {
        EXPECT_LT(run.maxResidentKiB, 42 * 1024) << frames << " frames";
    }
}

// Short of memory anywhere, on any of its threads and while they read the
// file, a run ends saying so, with status 1 and no page; never with a
// crash, and where it ends well, with the page it gives with no limit.
TEST_F(Page, ShortOfMemoryItSaysSoAndWritesNoPage)
{
    if (underWrapper() || addressSanitizer) {
        GTEST_SKIP() << "both reserve address space beyond any small limit";
    }
    {
        // Large frames the threads read in runs of their own, between runs
        // of small ones.
        std::ofstream show(folder / "show.ild", std::ios::binary);
        int number = 0;
        for (int large = 0; large < 3; ++large) {
            constexpr int points = 20000;
            show << header(frameHeader(5, points, number++, 0));
            for (int i = 0; i < points; ++i) {
                show << record5(i % 200 * 300 - 30000, i / 200 * 600 - 30000,
                                i + 1 == points ? 0x80 : 0, i % 256, 100, 200);
            }
            for (int small = 0; small < 1500; ++small) {
                show << header(frameHeader(5, 2, number++, 0))
                     << record5(small * 10 - 15000, small * 7 - 10000, 0, 255, 0, 0)
                     << record5(small * 10 - 14000, small * 7 - 9000, 0x80, 0, 255, 0);
            }
        }
        show << closingHeader();
    }
    ASSERT_EQ(page({"-o", "whole.html", "show.ild"}).status, 0);
    const std::string whole = readFile(folder / "whole.html");
    int shortOfMemory = 0;
    for (long limit = 8L << 20; limit <= 160L << 20; limit += 4L << 20) {
        SCOPED_TRACE("address space limit " + std::to_string(limit));
        RunOptions options;
        options.program = ILDA2HTML_BINARY;
        options.args = {"-o", "show.html", "show.ild"};
        options.addressSpaceLimit = limit;
        const ProgramRun run = runProgram(folder, "", options);
        // The loader itself may fail below some limit, with a status the
        // program never gives.
        if (run.status == 127) {
            continue;
        }
        EXPECT_EQ(run.signal, 0);
        ASSERT_TRUE(run.status == 0 || run.status == 1) << run.status << ": " << run.err;
        if (run.status == 0) {
            EXPECT_TRUE(readFile(folder / "show.html") == whole);
        } else {
            ++shortOfMemory;
            EXPECT_NE(run.err.find("error: out of memory; no page is written"), std::string::npos)
                << run.err;
            EXPECT_FALSE(fs::exists(folder / "show.html"));
        }
        fs::remove(folder / "show.html");
    }
    EXPECT_GT(shortOfMemory, 0) << "the sweep never ran short of memory";
}

// A show that holds the beam still in 50 frames says it once, on standard
// error and on the page, and gives the page every frame's runs.
TEST_F(Page, ABeamHeldStillInManyFramesIsSaidOnce)
{
    std::string show;
    for (int frame = 0; frame < 52; ++frame) {
        // 40 points on (5000, 5000), then a line; two frames with no light.
        const bool dark = frame == 20 || frame == 30;
        show += header(frameHeader(5, 42, frame, 52));
        for (int i = 0; i < 40; ++i) {
            show += record5(5000, 5000, dark ? 0x40 : 0, 255, 255, 255);
        }
        show += record5(-16000, 0, dark ? 0x40 : 0, 255, 0, 0) +
                record5(16000, 0, 0x80 | (dark ? 0x40 : 0), 255, 0, 0);
    }
    writeFile(folder / "show.ild", show + header(frameHeader(0, 0, 0, 0)));
    const std::string held =
        "50 frames hold the beam still 1 ms or more of a scan; the first is frame 1: the beam is "
        "held still for 1.33 ms of every scan (95.2% of it) at (5000, 5000), points 1 to 40, at "
        "30000 points a second; 1 run in the frame is held 1 ms or more";
    const std::string dark =
        "2 frames show nothing; the first is frame 21: nothing of the frame "
        "is seen: none of its 42 points gives light (blanked, or lit in black)";
    const ProgramRun run = page({"show.ild"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "ilda2html: show.ild: warning: " + held +
                           "\nilda2html: show.ild: note: " + dark + "\n");
    // Each links to its first frame and the place it names there, and the
    // page works it out again for another scan rate.
    EXPECT_NE(run.out.find("[\"warning\",\"" + held +
                           "\",{\"frame\":1,\"place\":[5000,5000],\"heldStill\":true}]"),
              std::string::npos);
    EXPECT_NE(run.out.find("[\"note\",\"" + dark + "\",{\"frame\":21,\"stillBeam\":true}]"),
              std::string::npos);
    EXPECT_NE(run.out.find("\"stillBeam\":{\"heldPerSecond\":1000,"), std::string::npos);
    // Each frame's runs end its entry in the index, after its depth.
    const std::string index = indexJson(run.out, 0);
    const auto entriesEndingIn = [&](const std::string& end) {
        std::size_t count = 0;
        for (std::size_t at = index.find(end); at != std::string::npos;
             at = index.find(end, at + 1)) {
            ++count;
        }
        return count;
    };
    EXPECT_EQ(entriesEndingIn(",\"2\",{\"runs\":[[40,1],[1,2]],\"longest\":[5000,5000,40,1]}]"),
              50U);
    EXPECT_EQ(entriesEndingIn(",\"2\",{\"noLight\":true}]"), 2U);
    // At a rate where 40 points last under 1 ms, the program says nothing of it.
    EXPECT_EQ(page({"--scan-rate", "40001", "show.ild"}).err,
              "ilda2html: show.ild: note: " + dark + "\n");
}

// With --scanner the show's findings of the model are said once, with
// counts, and the page carries what its script needs; without it, nothing.
TEST_F(Page, AScannerSaysOnceForTheShow)
{
    std::string show;
    for (int frame = 0; frame < 3; ++frame) {
        // Two squares of four points, then a circle of many.
        const int points = frame < 2 ? 4 : 90;
        show += header(frameHeader(5, points, frame, 3));
        for (int i = 0; i < points; ++i) {
            const double angle = 6.283185307179586 * i / points;
            const int x = frame < 2 ? (i == 0 || i == 3 ? -16000 : 16000)
                                    : static_cast<int>(16000 * std::cos(angle));
            const int y =
                frame < 2 ? (i < 2 ? -16000 : 16000) : static_cast<int>(16000 * std::sin(angle));
            show += record5(x, y, i + 1 == points ? 0x80 : 0, 255, 255, 255);
        }
    }
    show += header(frameHeader(0, 0, 0, 0));
    writeFile(folder / "show.ild", show);
    const ProgramRun plain = page({"show.ild"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(plain.out.find("\"scanner\":"), std::string::npos);
    const ProgramRun scanner = page({"--scanner", "30000", "show.ild"});
    EXPECT_EQ(scanner.status, 0);
    const std::string corners = "ilda2html: show.ild: warning: at 30000 points a second a 30K "
                                "scanner cuts 8 corners in 2 frames by up to ";
    EXPECT_EQ(scanner.err.substr(0, corners.size()), corners) << scanner.err;
    // Once for the show: the corners, and the light the cut corners put
    // off the picture.
    EXPECT_EQ(std::count(scanner.err.begin(), scanner.err.end(), '\n'), 2) << scanner.err;
    EXPECT_NE(scanner.err.find("\nilda2html: show.ild: warning: light is drawn up to "),
              std::string::npos)
        << scanner.err;
    EXPECT_NE(scanner.out.find(
                  "\"scanner\":{\"rate\":30000,\"tolerance\":64,\"model\":{\"settledTime\":16,"),
              std::string::npos);
    // The page works the scanner's findings out again, and knows them apart.
    std::size_t marked = 0;
    for (std::size_t at = scanner.out.find(",\"scanner\":true}"); at != std::string::npos;
         at = scanner.out.find(",\"scanner\":true}", at + 1)) {
        ++marked;
    }
    EXPECT_EQ(marked, 2U);
    const ProgramRun tight = page({"--scanner", "30000", "--tolerance", "100", "show.ild"});
    EXPECT_NE(tight.out.find("\"scanner\":{\"rate\":30000,\"tolerance\":100,"), std::string::npos);
    EXPECT_NE(scanner.out.find("a 30K scanner cuts 8 corners in 2 frames"), std::string::npos)
        << "the findings are on the page";
    // Each square's worst corner magnified, as ilda2svg draws it; the
    // circle has none.
    const std::size_t inset = scanner.out.find(",\"inset\":{\"magnification\":8,");
    ASSERT_NE(inset, std::string::npos);
    const std::size_t framesAt = scanner.out.find("\"frames\":[", inset);
    const std::string frames =
        scanner.out.substr(framesAt, scanner.out.find("]}", framesAt) - framesAt);
    EXPECT_NE(frames.find("{\"frame\":1,\"place\":["), std::string::npos) << frames;
    EXPECT_NE(frames.find("{\"frame\":2,\"place\":["), std::string::npos) << frames;
    EXPECT_EQ(frames.find("{\"frame\":3,"), std::string::npos) << frames;
    EXPECT_NE(frames.find("\"label\":\"1: corner cut \\u00d78\""), std::string::npos) << frames;
    const ProgramRun wide = page({"--scanner=30000", "--tolerance=60000", "show.ild"});
    EXPECT_EQ(wide.err, "");
    const ProgramRun alone = page({"--tolerance", "64", "show.ild"});
    EXPECT_EQ(alone.status, 2);
    EXPECT_EQ(alone.err, "ilda2html: --tolerance is for the scanner model: give --scanner K too\n" +
                             usageLine);
}

} // namespace
