// Runs the built pointlist-check on real files: its exit statuses and
// messages, the round trip of --points through the converter, and where
// the frame holds the beam still, as ilda2svg says of the converted frame.
#include "programRun.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Follows the message wherever the command line itself is wrong; trouble with a file is told
// without it.
const std::string usageLine =
    "usage: pointlist-check [--points] [--scan-rate N] [--scanner K [--tolerance T]] FILE...\n";

// The lines on where the frame holds the beam still.
std::string lightFindings(const std::string& err)
{
    // Findings are known by their wording alone, so a change to either phrase in the programs must
    // be made here too, or the comparisons below would have nothing to compare. The text is
    // expected to end in a newline, since each next line is looked for behind the last one found.
    std::string kept;
    for (std::size_t at = 0, end = 0; at < err.size(); at = end + 1) {
        end = err.find('\n', at);
        const std::string line = err.substr(at, end - at + 1);
        if (line.find(" is held still ") != std::string::npos ||
            line.find(" on one spot, ") != std::string::npos) {
            kept += line;
        }
    }
    return kept;
}

// The lines without their "FILE:LINE:COLUMN: " in front.
std::string withoutPlaces(const std::string& err)
{
    std::string kept;
    for (std::size_t at = 0, end = 0; at < err.size(); at = end + 1) {
        end = err.find('\n', at);
        const std::string line = err.substr(at, end - at + 1);
        // The colons inside the place have no space behind them, so the first ": " ends it:
        // "read.txt:2:1: warning: all" becomes "warning: all".
        kept += line.substr(line.find(": ") + 2);
    }
    return kept;
}

// Gives each test a temporary folder of its own, removed afterwards with all the lists and frames
// in it. The programs are given bare file names, and their messages are expected to show those
// names without a path.
class Check : public ::testing::Test {
protected:
    void SetUp() override { folder = makeTemporaryFolder(); }
    void TearDown() override { fs::remove_all(folder); }

    // consoleIn is what the checker finds on standard input, for the tests that name "-" as a
    // file.
    ProgramRun check(const std::vector<std::string>& args, const std::string& consoleIn = "")
    {
        return runBuilt(folder, POINTLIST_CHECK_BINARY, args, consoleIn);
    }

    // The frame the converter makes of a list, through its dialogue.
    std::string convert(const std::string& listName)
    {
        // The answer to the dialogue names both the list and the frame. Each call writes the same
        // frame.ild, so a frame to be compared later must be kept as the returned string; the file
        // itself stays for a program that is run on it next.
        const ProgramRun run = runProgram(folder, listName + " frame.ild");
        EXPECT_EQ(run.status, 0) << listName;
        return readFile(folder / "frame.ild");
    }

    fs::path folder;
};

// Status 0 stands for nothing said or notes only, 1 for a warning, 2 for trouble with a file or
// the command line. Trouble outweighs a warning, yet the files after it are still checked.
TEST_F(Check, ExitStatusesAndMessages)
{
    // The two points lie thousands of units apart, well over the 64 within which light counts as
    // one spot; otherwise this list would bring a warning of its own.
    writeFile(folder / "good.txt", "2\n1 2 3\n4000 5 6\n");
    writeFile(folder / "note.txt", "2\n1 2 3\n4000 5 6\n7 8 9\n");
    writeFile(folder / "decimals.txt", "2\n1.5 2 3\n4000 5 6\n");
    // A name that would pass for an option unless "--" stands before it.
    writeFile(folder / "-dash.txt", "2\n1 2 3\n-1000 2 3\n");
    // The frame of a list read only up to its decimal point is a dot.
    const std::string decimalsWarning =
        "decimals.txt:2:2: warning: '.' can't begin a number, and every later read stops here: "
        "point 1 is (1, 0, 0), and point 2 repeats it; the list takes whole numbers only, with no "
        "decimal point\n"
        "decimals.txt:2:1: warning: all the frame's light falls on one spot, within 64 units of "
        "(1, 0), on every scan\n";
    struct Case {
        std::string name;
        std::vector<std::string> args;
        int wantStatus;
        std::string wantErr;
    };
    // The scan rates are one outside each end of the range, 1000 to 200000, and between them try
    // both ways of giving a value: as the next argument and behind "=". The messages are compared
    // whole, so a second one or a missing usage line fails too.
    const std::vector<Case> cases = {
        {"a list as written", {"good.txt"}, 0, ""},
        {"notes only",
         {"note.txt"},
         0,
         "note.txt:4:1: note: more numbers follow the 2 points the count asks for: they are never "
         "read\n"},
        {"a warning", {"decimals.txt"}, 1, decimalsWarning},
        {"every file is checked",
         {"decimals.txt", "good.txt", "decimals.txt"},
         1,
         decimalsWarning + decimalsWarning},
        {"a missing file among others",
         {"missing.txt", "decimals.txt"},
         2,
         "pointlist-check: missing.txt: error: can't open: No such file or directory\n" +
             decimalsWarning},
        {"a folder", {"."}, 2, "pointlist-check: .: error: can't open: Is a directory\n"},
        {"a name after --", {"--", "-dash.txt"}, 0, ""},
        {"no file", {}, 2, "pointlist-check: no FILE given\n" + usageLine},
        {"an unknown option",
         {"-x", "good.txt"},
         2,
         "pointlist-check: unknown option '-x'\n" + usageLine},
        {"an option shown escaped",
         {"--\x1b[2J"},
         2,
         "pointlist-check: unknown option '--\\x1b[2J'\n" + usageLine},
        {"a scan rate too slow",
         {"--scan-rate", "999", "good.txt"},
         2,
         "pointlist-check: --scan-rate takes a number from 1000 up, not '999'\n" + usageLine},
        {"a scan rate too fast",
         {"--scan-rate=200001", "good.txt"},
         2,
         "pointlist-check: --scan-rate '200001' is too large: at most 200000\n" + usageLine},
        {"--points with two files",
         {"--points", "good.txt", "good.txt"},
         2,
         "pointlist-check: --points takes one FILE\n" + usageLine},
    };
    for (const Case& c : cases) {
        const ProgramRun run = check(c.args);
        EXPECT_EQ(run.status, c.wantStatus) << c.name;
        EXPECT_EQ(run.err, c.wantErr) << c.name;
        EXPECT_EQ(run.out, "") << c.name << ": nothing on standard output";
    }
    expectHelpAndVersion(folder, POINTLIST_CHECK_BINARY, usageLine);
}

// An ILDA file is said to be one, with the programs that show it, as a list
// that can't be read is: status 2, nothing on standard output.
TEST_F(Check, AnIldaFileIsSaidToBeOne)
{
    writeFile(folder / "list.txt", "2\n1 2 3\n4000 5 6\n");
    writeFile(folder / "frame.ild", convert("list.txt"));
    const std::string said = "an ILDA file, not a point list: see it with ilda2svg or ilda2html\n";
    // --points must not get as far as printing anything for such a file.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"frame.ild"}, {"--points", "frame.ild"}}) {
        const ProgramRun run = check(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "pointlist-check: frame.ild: error: " + said);
        EXPECT_EQ(run.out, "");
    }
    // The good list beside it adds no message, so the error is about "-" alone.
    const ProgramRun piped = check({"list.txt", "-"}, readFile(folder / "frame.ild"));
    EXPECT_EQ(piped.status, 2);
    EXPECT_EQ(piped.err, "pointlist-check: -: error: " + said);
    // A header row's word is named whole.
    writeFile(folder / "header.txt", "hello world\n1 2 3\n");
    // Status 1, not 2: a text that starts with a word is still read as a list, one with an empty
    // frame.
    const ProgramRun header = check({"header.txt"});
    EXPECT_EQ(header.status, 1);
    EXPECT_EQ(header.err, "header.txt:1:1: warning: a word ('hello') stands where the count "
                          "should be: the frame is empty; a point list has no header row\n");
}

TEST_F(Check, ReadsStandardInputForDash)
{
    // The count asks for two points and the text holds one, so the output repeats it to make the
    // count true. The first warning stands at 3:1, where the text ends, the second at 2:1, where
    // the point begins.
    const ProgramRun run = check({"--points", "-"}, "2\n1 2 3\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "2\n1 2 3\n1 2 3\n");
    EXPECT_EQ(run.err, "-:3:1: warning: the list ends with 1 of the 2 points its count asks for: "
                       "point 2 repeats (1, 2, 3)\n"
                       "-:2:1: warning: all the frame's light falls on one spot, within 64 units "
                       "of (1, 2), on every scan\n");
}

TEST_F(Check, ANameWithControlCharactersIsShownEscaped)
{
    // The escape character must come out as the four characters \x1b, so that a file name can't
    // steer the terminal. The file is empty, which gives a message that has to show the name.
    const std::string name = "list\x1b[2J.txt";
    writeFile(folder / name, "");
    const ProgramRun run = check({name});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "list\\x1b[2J.txt:1:1: warning: the list holds no count: the frame is "
                       "empty\n");
}

// The list as read converts to the very frame of the list as written.
TEST_F(Check, ThePointsConvertToTheSameFrame)
{
    std::vector<std::pair<std::string, std::string>> lists;
    for (const fs::directory_entry& entry : fs::directory_iterator(POINTS2ILDA_EXAMPLES)) {
        if (entry.path().extension() == ".txt") {
            lists.emplace_back(entry.path().filename().string(), readFile(entry.path()));
        }
    }
    // Without this a wrong or emptied examples folder would leave the test passing on the few
    // lists below.
    ASSERT_GE(lists.size(), 5U);
    // Lists that are easily read in two ways: stopped at a decimal point, split by carriage
    // returns alone, with numbers beyond 16 bits, with a sign that has no digits, and with no
    // count.
    lists.emplace_back("decimals", "4\n1.5 2.5 3\n");
    lists.emplace_back("mac line ends", "3\r0 0 0\r100 -200 50\r");
    lists.emplace_back("wrapped", "2\n40000 -40000 99999999999 5\n");
    lists.emplace_back("a sign alone", "3\n1 2 3 - 5 6 7\n");
    lists.emplace_back("no count", "x y z\n1 2 3\n");
    for (const auto& [name, bytes] : lists) {
        writeFile(folder / "list.txt", bytes);
        const std::string original = convert("list.txt");
        const ProgramRun run = check({"--points", "list.txt"});
        // Many of these lists bring warnings, so 0 and 1 are both fine; with 2 there would be no
        // points to go on with.
        EXPECT_NE(run.status, 2) << name;
        writeFile(folder / "read.txt", run.out);
        EXPECT_EQ(convert("read.txt"), original) << name;
        // Its text has nothing to say; what the frame does with the beam stays.
        const ProgramRun again = check({"read.txt"});
        const std::string light = lightFindings(again.err);
        EXPECT_EQ(withoutPlaces(light), withoutPlaces(lightFindings(run.err))) << name;
        EXPECT_EQ(again.status, light.empty() ? 0 : 1)
            << name << ": the list as read has no warning but the light's";
    }
}

// Lines of the same points, one a line.
std::string pointLines(std::size_t times, const std::string& point)
{
    // Each line ends in a newline, the last one too, so another point can be put straight behind.
    std::string lines;
    for (std::size_t i = 0; i < times; ++i) {
        lines += point + "\n";
    }
    return lines;
}

// "warning: TEXT" of each line on where a frame holds the beam still, from
// "FILE:LINE:COLUMN: warning: TEXT" or "ilda2svg: FILE: warning: frame 1: TEXT".
std::string stillFindings(const std::string& err, bool fromIlda2svg)
{
    std::string said;
    const std::string lines = lightFindings(err);
    for (std::size_t at = 0, end = 0; at < lines.size(); at = end + 1) {
        end = lines.find('\n', at);
        std::string line = lines.substr(at, end - at + 1);
        // Both searches stop at the ": " before "warning", and the 2 steps over it. The checker's
        // line is then done.
        line = line.substr(line.find(fromIlda2svg ? ": warning: " : ": ") + 2);
        if (fromIlda2svg) {
            // From "warning: frame 1: the beam" this cuts "warning: " and "frame 1: ", then puts
            // "warning: " back in front. It holds for frame 1 only, which is enough for the single
            // frame made of a list.
            line = "warning: " + line.substr(line.find(": ") + 2 + std::string("frame 1: ").size());
        }
        said += line;
    }
    return said;
}

// The same list through the checker, and its converted frame through
// ilda2svg, at the same scan rate: the same findings, the checker's at the
// place in the text where the run begins.
TEST_F(Check, SaysWhereTheBeamIsHeldStillAsIlda2svgDoes)
{
    // far is a long way from spot, so one such point ends a run of points held there.
    const std::string spot = "1000 1000 0";
    const std::string far = "-20000 20000 0";
    struct Case {
        std::string name;
        std::string list;
        std::string scanRate;
        std::string wantPlace; // "LINE:COLUMN" of the first finding; "" for none
        std::string wantFirst; // the first finding's text begins so
    };
    const std::vector<Case> cases = {
        {"29 points on one spot", "30\n" + pointLines(29, spot) + far + "\n", "30000", "", ""},
        {"30 points on one spot", "31\n" + pointLines(30, spot) + far + "\n", "30000", "2:1",
         "warning: the beam is held still for 1.00 ms of every scan (96.8% of it) at (1000, 1000), "
         "points 1 to 30, at 30000 points a second; 1 run"},
        {"a run over the loop back begins at its last part",
         "31\n" + pointLines(15, spot) + far + "\n" + pointLines(15, "1010 990 0"), "30000", "18:1",
         "warning: the beam is held still for 1.00 ms of every scan (96.8% of it) at (1010, 990), "
         "points 17 to 31 and points 1 to 15, at 30000 points a second"},
        {"10 points at 10000 points a second", "11\n" + pointLines(10, spot) + far + "\n", "10000",
         "2:1", "warning: the beam is held still for 1.00 ms"},
        {"59 points at 60000 points a second", "60\n" + pointLines(59, spot) + far + "\n", "60000",
         "", ""},
        {"60 points at 60000 points a second, the first beside the count",
         "61 " + pointLines(60, spot) + far, "60000", "1:4",
         "warning: the beam is held still for 1.00 ms"},
        {"500 copies of one point", "500\n" + pointLines(500, "0 0 0"), "30000", "2:1",
         "warning: the beam is held still for 16.67 ms of every scan (100.0% of it) at (0, 0), "
         "points 1 to 500"},
        {"one point", "1\n5000 5000 0\n", "30000", "2:1",
         "warning: all the frame's light falls on one spot, within 64 units of (5000, 5000)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(folder / "list.txt", c.list);
        const ProgramRun checked = check({"--scan-rate", c.scanRate, "list.txt"});
        EXPECT_EQ(checked.status, c.wantPlace.empty() ? 0 : 1) << checked.err;
        // rfind from position 0 asks whether the text begins so: 0 if it does, npos if not. Where
        // no finding is wanted the text is empty, and npos is the right answer.
        EXPECT_EQ(checked.err.rfind("list.txt:" + c.wantPlace + ":", 0),
                  c.wantPlace.empty() ? std::string::npos : 0U)
            << checked.err;
        const std::string said = stillFindings(checked.err, false);
        // An empty wantFirst fits any text, so the check after it is the one that proves that
        // nothing was said.
        EXPECT_EQ(said.rfind(c.wantFirst, 0), 0U) << said;
        EXPECT_EQ(said.empty(), c.wantPlace.empty()) << said;

        writeFile(folder / "frame.ild", convert("list.txt"));
        RunOptions options;
        options.program = ILDA2SVG_BINARY;
        options.args = {"--scan-rate", c.scanRate, "frame.ild"};
        const ProgramRun drawn = runProgram(folder, "", options);
        EXPECT_EQ(drawn.status, 0) << drawn.err;
        // ilda2svg ends with 0 even where it warns, so its findings are compared as text, all of
        // them and in the same order.
        EXPECT_EQ(stillFindings(drawn.err, true), said);
    }
}

TEST_F(Check, APointsOutputThatCantBeWrittenIsTrouble)
{
    writeFile(folder / "good.txt", "2\n1 2 3\n-1000 2 3\n");
    RunOptions options;
    options.program = POINTLIST_CHECK_BINARY;
    options.args = {"--points", "good.txt"};
    // With nowhere to write to, the points can't come out, and that must end in status 2 instead
    // of passing for success. Only the start of the message is compared, as the reason behind it
    // is left open.
    options.consoleOutClosed = true;
    const ProgramRun run = runProgram(folder, "", options);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("pointlist-check: good.txt: error: can't write the points: ", 0), 0U)
        << run.err;
}

// With --scanner the frame is also looked at as a real scanner draws it:
// the same findings, word for word, as ilda2svg gives of the converted frame.
TEST_F(Check, WhatAScannerDrawsOfTheList)
{
    writeFile(folder / "square.txt", "4\n-16000 -16000 0\n16000 -16000 0\n16000 16000 0\n"
                                     "-16000 16000 0\n");
    writeFile(folder / "circle.txt", readFile(fs::path(POINTS2ILDA_EXAMPLES) / "circle.txt"));
    // A move of 60000 units followed by ten points 500 apart and the way back: 2 + 10 + 1 points,
    // the 13 of the count.
    std::string faint = "13\n-30000 0 0\n30000 0 0\n";
    for (int k = 1; k <= 10; ++k) {
        faint += "30000 " + std::to_string(500 * k) + " 0\n";
    }
    faint += "-30000 0 0\n";
    writeFile(folder / "faint.txt", faint);
    writeFile(folder / "decimals.txt", "2\n1.5 2 3\n4 5 6\n");
    struct Case {
        std::string name;
        std::vector<std::string> args;
        int wantStatus;
        std::string wantErr; // its start
    };
    // Most texts stop before the first measured number, so a small change to the scanner model
    // doesn't break them. The square and the circle are each run with a wider tolerance too, which
    // must silence them altogether.
    const std::vector<Case> cases = {
        {"a square's corners cut",
         {"--scanner", "30000", "square.txt"},
         1,
         "square.txt: warning: at 30000 points a second a 30K scanner cuts 4 corners by up to "},
        {"at another scan rate",
         {"--scanner=30000", "--scan-rate=15000", "square.txt"},
         1,
         "square.txt: warning: at 15000 points a second a 30K scanner cuts 4 corners by up to "},
        {"within a wide tolerance",
         {"--scanner", "30000", "--tolerance", "30000", "square.txt"},
         0,
         ""},
        {"a circle of many points, each a hold: the lagging beam cuts inside it",
         {"--scanner", "30000", "circle.txt"},
         1,
         "circle.txt: warning: light is drawn up to "},
        {"a circle of many points drawn within a wider tolerance",
         {"--scanner", "30000", "--tolerance", "1024", "circle.txt"},
         0,
         ""},
        {"a fast scanner draws a faint long move",
         {"--scanner", "200000", "faint.txt"},
         1,
         "faint.txt: warning: lit holds along straight lines are drawn "},
        {"the list's own warnings first",
         {"--scanner", "30000", "decimals.txt"},
         1,
         "decimals.txt:2:2: warning: '.' can't begin a number"},
        {"no scanner: no tolerance",
         {"--tolerance", "10", "square.txt"},
         2,
         "pointlist-check: --tolerance is for the scanner model: give --scanner K too\n" +
             usageLine},
        {"a scanner too fast",
         {"--scanner", "200001", "square.txt"},
         2,
         "pointlist-check: --scanner '200001' is too large: at most 200000\n" + usageLine},
    };
    for (const Case& c : cases) {
        const ProgramRun run = check(c.args);
        EXPECT_EQ(run.status, c.wantStatus) << c.name << ": " << run.err;
        EXPECT_EQ(run.err.substr(0, c.wantErr.size()), c.wantErr) << c.name << ": " << run.err;
        // Comparing the first 0 characters always succeeds, so silence has to be checked by
        // itself.
        if (c.wantErr.empty()) {
            EXPECT_EQ(run.err, "") << c.name;
        }
    }
    // The same words as ilda2svg's of the frame the converter makes.
    for (const char* list : {"square.txt", "faint.txt"}) {
        // Called for the frame.ild it leaves in the folder, which ilda2svg reads below.
        convert(list);
        const ProgramRun checked = check({"--scanner", "30000", list});
        RunOptions draw;
        draw.program = ILDA2SVG_BINARY;
        draw.args = {"--scanner", "30000", "frame.ild"};
        const ProgramRun drawn = runProgram(folder, "", draw);
        // Without a line from the checker the loop would compare nothing and pass.
        EXPECT_FALSE(checked.err.empty()) << list;
        for (std::size_t at = 0; at < checked.err.size();) {
            const std::size_t end = checked.err.find('\n', at);
            const std::string line = checked.err.substr(at, end - at);
            const std::string said = line.substr(line.find("warning: "));
            // The newline makes the finding match up to its end, so a longer one that begins alike
            // doesn't count. This goes one way only: ilda2svg may say more than the checker does.
            EXPECT_NE(drawn.err.find(said + "\n"), std::string::npos) << said << drawn.err;
            at = end + 1;
        }
    }
}

} // namespace
