// Runs the built ildaopt on real files: its output drawn by the built
// ilda2svg with the same scanner shows no cut corner and no streak; what it
// says of each frame; its exit statuses; and that a failed run leaves every
// file as it was.
#include "ildaBytes.hpp"
#include "programRun.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string usageLine =
    "usage: ildaopt [--scan-rate R] [--scanner K] [--tolerance T] [--keep-order] IN OUT\n";

struct Spot {
    int x;
    int y;
    bool lit;
};

// A format 5 frame of white points, blanked where asked.
std::string frame(const std::vector<Spot>& spots, int number, int total)
{
    std::string bytes = header(frameHeader(5, static_cast<int>(spots.size()), number, total));
    for (std::size_t i = 0; i < spots.size(); ++i) {
        const int status = (spots[i].lit ? 0 : 0x40) | (i + 1 == spots.size() ? 0x80 : 0);
        bytes += record5(spots[i].x, spots[i].y, status, 255, 255, 255);
    }
    return bytes;
}

std::vector<Spot> squareAt(int cx, int cy, int half)
{
    return {{cx - half, cy - half, false},
            {cx + half, cy - half, true},
            {cx + half, cy + half, true},
            {cx - half, cy + half, true},
            {cx - half, cy - half, true}};
}

// Three frames: a square, two squares apart, and squares scattered in an
// order that jumps back and forth.
std::string show()
{
    std::vector<Spot> two = squareAt(-15000, 0, 6000);
    for (const Spot& s : squareAt(15000, 0, 6000)) {
        two.push_back(s);
    }
    std::vector<Spot> scattered;
    for (const int cell : {0, 7, 2, 5, 1, 8, 3, 6, 4}) {
        for (const Spot& s :
             squareAt(-20000 + 20000 * (cell % 3), -20000 + 20000 * (cell / 3), 4000)) {
            scattered.push_back(s);
        }
    }
    return frame(squareAt(0, 0, 20000), 0, 3) + frame(two, 1, 3) + frame(scattered, 2, 3) +
           closingHeader();
}

class Optimise : public ::testing::Test {
protected:
    void SetUp() override { folder = makeTemporaryFolder(); }
    void TearDown() override { fs::remove_all(folder); }

    ProgramRun run(const std::string& program, const std::vector<std::string>& args,
                   const std::string& consoleIn = "")
    {
        RunOptions options;
        options.program = program;
        options.args = args;
        return runProgram(folder, consoleIn, options);
    }
    ProgramRun optimise(const std::vector<std::string>& args, const std::string& consoleIn = "")
    {
        return run(ILDAOPT_BINARY, args, consoleIn);
    }

    fs::path folder;
};

// Lines of text that hold a word.
std::size_t linesWith(const std::string& text, const std::string& word)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        ++count;
    }
    return count;
}

TEST_F(Optimise, TheScannerDrawsTheOutputWithNoCutCornerOrStreak)
{
    struct Case {
        std::string name;
        std::vector<std::string> options; // of both programs
    };
    const std::vector<Case> cases = {
        {"defaults", {}},
        {"a slower scanner, a finer tolerance", {"--scanner", "20000", "--tolerance", "128"}},
        {"a faster scan", {"--scan-rate", "40000", "--scanner", "30000"}},
    };
    writeFile(folder / "show.ild", show());
    for (const fs::directory_entry& entry : fs::directory_iterator(POINTS2ILDA_EXAMPLES)) {
        if (entry.path().extension() == ".ild") {
            fs::copy_file(entry.path(), folder / entry.path().filename());
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string name : {"show.ild", "square.ild", "star.ild", "cube.ild"}) {
            SCOPED_TRACE(name);
            std::vector<std::string> args = c.options;
            const bool hasScanner = std::find(args.begin(), args.end(), "--scanner") != args.end();
            args.insert(args.end(), {name, "out.ild"});
            const ProgramRun optimised = optimise(args);
            ASSERT_EQ(optimised.status, 0) << optimised.err;
            EXPECT_EQ(optimised.out, "");
            const std::size_t frames = name == std::string("show.ild") ? 3 : 1;
            EXPECT_EQ(linesWith(optimised.err, ": note: frame "), frames) << optimised.err;
            for (std::size_t f = 1; f <= frames; ++f) {
                std::vector<std::string> draw = c.options;
                if (!hasScanner) {
                    draw.insert(draw.end(), {"--scanner", "30000"});
                }
                if (std::find(draw.begin(), draw.end(), "--tolerance") == draw.end()) {
                    draw.insert(draw.end(), {"--tolerance", "256"});
                }
                draw.insert(draw.end(), {"--frame", std::to_string(f), "out.ild"});
                const ProgramRun drawn = run(ILDA2SVG_BINARY, draw);
                EXPECT_EQ(drawn.status, 0) << drawn.err;
                EXPECT_EQ(drawn.err.find("corner"), std::string::npos) << drawn.err;
                EXPECT_EQ(drawn.err.find("blanked jump"), std::string::npos) << drawn.err;
                EXPECT_EQ(drawn.err.find("warning"), std::string::npos) << drawn.err;
            }
        }
    }
}

TEST_F(Optimise, SaysEachFrameBeforeAndAfterOrOnceWhenTheyAgree)
{
    writeFile(folder / "show.ild", show());
    const ProgramRun each = optimise({"show.ild", "out.ild"});
    ASSERT_EQ(each.status, 0) << each.err;
    for (const std::string frameLine : {"note: frame 1: 5 points (0.2 ms a scan), now ",
                                        "note: frame 2: 10 points", "note: frame 3: 45 points"}) {
        EXPECT_NE(each.err.find("ildaopt: show.ild: " + frameLine), std::string::npos) << each.err;
    }
    // The scattered squares' jumps are shortened.
    const std::size_t third = each.err.find("frame 3:");
    ASSERT_NE(third, std::string::npos);
    EXPECT_NE(each.err.find("blanked travel", third), std::string::npos);

    const std::vector<Spot> one = squareAt(0, 0, 20000);
    writeFile(folder / "same.ild",
              frame(one, 0, 3) + frame(one, 1, 3) + frame(one, 2, 3) + closingHeader());
    const ProgramRun same = optimise({"same.ild", "same-out.ild"});
    ASSERT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(linesWith(same.err, "each of the 3 frames: 5 points"), 1U) << same.err;
    EXPECT_EQ(linesWith(same.err, "frame 1:"), 0U) << same.err;
}

TEST_F(Optimise, KeepsTheStandardFormAndWorksThroughPipes)
{
    writeFile(folder / "show.ild", show());
    const ProgramRun named = optimise({"show.ild", "named.ild"});
    ASSERT_EQ(named.status, 0) << named.err;
    const ProgramRun piped = optimise({"-", "-"}, show());
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, readFile(folder / "named.ild"));
    // What ildaopt writes, ilda2svg reads with nothing to say of its form.
    const ProgramRun drawn = run(ILDA2SVG_BINARY, {"--frame", "3", "named.ild"});
    EXPECT_EQ(drawn.status, 0);
    EXPECT_EQ(linesWith(drawn.err, "warning"), 0U) << drawn.err;
    EXPECT_EQ(linesWith(drawn.err, "note"), 1U) << drawn.err; // the scan time
}

TEST_F(Optimise, ExitStatusesAndNothingLeftOnFailure)
{
    writeFile(folder / "show.ild", show());
    writeFile(folder / "text.ild", "not an ILDA file\n");
    writeFile(folder / "kept.ild", "kept");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string errStart;
    };
    const std::vector<Case> cases = {
        {{}, 2, "ildaopt: IN and OUT are both needed\n" + usageLine},
        {{"--scanner", "999", "show.ild", "kept.ild"}, 2, "ildaopt: --scanner"},
        {{"--tolerance", "0", "show.ild", "kept.ild"}, 2, "ildaopt: --tolerance"},
        {{"--bogus", "show.ild", "kept.ild"}, 2, "ildaopt: "},
        {{"text.ild", "kept.ild"}, 1, "ildaopt: text.ild: error: "},
        {{"missing.ild", "kept.ild"}, 1, "ildaopt: missing.ild: error: can't open"},
        {{"show.ild", "show.ild"}, 1, "ildaopt: show.ild: error: OUT (show.ild) is IN itself"},
        {{"show.ild", "no-folder/out.ild"}, 1, "ildaopt: no-folder/out.ild: error: can't write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.errStart);
        const ProgramRun ran = optimise(c.args);
        EXPECT_EQ(ran.status, c.status) << ran.err;
        EXPECT_EQ(ran.err.rfind(c.errStart, 0), 0U) << ran.err;
        EXPECT_EQ(readFile(folder / "kept.ild"), "kept");
        EXPECT_EQ(readFile(folder / "show.ild"), show());
    }
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names.size(), 3U);
    const ProgramRun help = optimise({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind(usageLine, 0), 0U) << help.out;
    EXPECT_NE(help.out.find("\n  --keep-order ", usageLine.size()), std::string::npos)
        << "more than the usage line: " << help.out;
    const ProgramRun version = optimise({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("ildaopt (points2ilda) ", 0), 0U) << version.out;
}

} // namespace
