// Runs the built ilda2html on real files: its statuses and messages, the
// page's size, and that a failed run writes no page.
#include "ildaBytes.hpp"
#include "programRun.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string usageLine =
    "usage: ilda2html [--scan-rate N] [--scanner K [--tolerance T]] [--fps F] [-o OUT] FILE\n";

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
    EXPECT_EQ(help.out, usageLine);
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
    EXPECT_NE(run.out.find("\"frames\":[[0,4,4,0,1,240,\"frame\"]]"), std::string::npos);
    EXPECT_NE(run.out.find("[\"warning\",\"no ILDA header at offset 64"), std::string::npos);
}

// A show of many frames: the page stays within 1.5 times the file and
// 150 KB, and the frames that flicker are said once.
TEST_F(Page, APageStaysSmall)
{
    for (const int format : {1, 5}) {
        SCOPED_TRACE("format " + std::to_string(format));
        std::string show;
        for (int frame = 0; frame < 300; ++frame) {
            const int points = frame == 0 ? 3000 : 200;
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
                           "second at 30000 points a second, so they flicker; keep a frame under "
                           "2000 points\n");
    }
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
    EXPECT_EQ(std::count(scanner.err.begin(), scanner.err.end(), '\n'), 1) << scanner.err;
    EXPECT_NE(scanner.out.find("\"scanner\":{\"rate\":30000,\"model\":{\"settledTime\":16,"),
              std::string::npos);
    EXPECT_NE(scanner.out.find("a 30K scanner cuts 8 corners in 2 frames"), std::string::npos)
        << "the findings are on the page";
    const ProgramRun wide = page({"--scanner=30000", "--tolerance=60000", "show.ild"});
    EXPECT_EQ(wide.err, "");
    const ProgramRun alone = page({"--tolerance", "64", "show.ild"});
    EXPECT_EQ(alone.status, 2);
    EXPECT_EQ(alone.err, "ilda2html: --tolerance is for the scanner model: give --scanner K too\n" +
                             usageLine);
}

} // namespace
