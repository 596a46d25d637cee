// Runs the built pointlist-check on real files: its exit statuses and
// messages, and the round trip of --points through the converter.
#include "programRun.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string usageLine = "usage: pointlist-check [--points] [--scanner K [--scan-rate N] "
                              "[--tolerance T]] FILE...\n";

class Check : public ::testing::Test {
protected:
    void SetUp() override { folder = makeTemporaryFolder(); }
    void TearDown() override { fs::remove_all(folder); }

    ProgramRun check(const std::vector<std::string>& args, const std::string& consoleIn = "")
    {
        RunOptions options;
        options.program = POINTLIST_CHECK_BINARY;
        options.args = args;
        return runProgram(folder, consoleIn, options);
    }

    // The frame the converter makes of a list, through its dialogue.
    std::string convert(const std::string& listName)
    {
        const ProgramRun run = runProgram(folder, listName + " frame.ild");
        EXPECT_EQ(run.status, 0) << listName;
        return readFile(folder / "frame.ild");
    }

    fs::path folder;
};

TEST_F(Check, ExitStatusesAndMessages)
{
    writeFile(folder / "good.txt", "2\n1 2 3\n4 5 6\n");
    writeFile(folder / "note.txt", "1\n1 2 3\n4 5 6\n");
    writeFile(folder / "decimals.txt", "2\n1.5 2 3\n4 5 6\n");
    writeFile(folder / "-dash.txt", "1\n1 2 3\n");
    const std::string decimalsWarning =
        "decimals.txt:2:2: warning: '.' can't begin a number, and every later read stops here: "
        "point 1 is (1, 0, 0), and point 2 repeats it; the list takes whole numbers only, with no "
        "decimal point\n";
    struct Case {
        std::string name;
        std::vector<std::string> args;
        int wantStatus;
        std::string wantErr;
    };
    const std::vector<Case> cases = {
        {"a list as written", {"good.txt"}, 0, ""},
        {"notes only",
         {"note.txt"},
         0,
         "note.txt:3:1: note: more numbers follow the 1 points the count asks for: they are never "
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
    const ProgramRun help = check({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, usageLine);
}

TEST_F(Check, ReadsStandardInputForDash)
{
    const ProgramRun run = check({"--points", "-"}, "2\n1 2 3\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "2\n1 2 3\n1 2 3\n");
    EXPECT_EQ(run.err, "-:3:1: warning: the list ends with 1 of the 2 points its count asks for: "
                       "point 2 repeats (1, 2, 3)\n");
}

TEST_F(Check, ANameWithControlCharactersIsShownEscaped)
{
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
    ASSERT_GE(lists.size(), 5U);
    lists.emplace_back("decimals", "4\n1.5 2.5 3\n");
    lists.emplace_back("mac line ends", "3\r0 0 0\r100 -200 50\r");
    lists.emplace_back("wrapped", "2\n40000 -40000 99999999999 5\n");
    lists.emplace_back("a sign alone", "3\n1 2 3 - 5 6 7\n");
    lists.emplace_back("no count", "x y z\n1 2 3\n");
    for (const auto& [name, bytes] : lists) {
        writeFile(folder / "list.txt", bytes);
        const std::string original = convert("list.txt");
        const ProgramRun run = check({"--points", "list.txt"});
        EXPECT_NE(run.status, 2) << name;
        writeFile(folder / "read.txt", run.out);
        EXPECT_EQ(convert("read.txt"), original) << name;
        EXPECT_EQ(check({"read.txt"}).status, 0) << name << ": the list as read has no warning";
    }
}

TEST_F(Check, APointsOutputThatCantBeWrittenIsTrouble)
{
    writeFile(folder / "good.txt", "1\n1 2 3\n");
    RunOptions options;
    options.program = POINTLIST_CHECK_BINARY;
    options.args = {"--points", "good.txt"};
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
        {"a circle of many points", {"--scanner", "30000", "circle.txt"}, 0, ""},
        {"a fast scanner draws a faint long move",
         {"--scanner", "200000", "faint.txt"},
         1,
         "faint.txt: warning: the faintest lit holds are drawn "},
        {"the list's own warnings first",
         {"--scanner", "30000", "decimals.txt"},
         1,
         "decimals.txt:2:2: warning: '.' can't begin a number"},
        {"no scanner: no scan rate",
         {"--scan-rate", "30000", "square.txt"},
         2,
         "pointlist-check: --scan-rate is for the scanner model: give --scanner K too\n" +
             usageLine},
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
        if (c.wantErr.empty()) {
            EXPECT_EQ(run.err, "") << c.name;
        }
    }
    // The same words as ilda2svg's of the frame the converter makes.
    for (const char* list : {"square.txt", "faint.txt"}) {
        convert(list);
        const ProgramRun checked = check({"--scanner", "30000", list});
        RunOptions draw;
        draw.program = ILDA2SVG_BINARY;
        draw.args = {"--scanner", "30000", "frame.ild"};
        const ProgramRun drawn = runProgram(folder, "", draw);
        EXPECT_FALSE(checked.err.empty()) << list;
        for (std::size_t at = 0; at < checked.err.size();) {
            const std::size_t end = checked.err.find('\n', at);
            const std::string line = checked.err.substr(at, end - at);
            const std::string said = line.substr(line.find("warning: "));
            EXPECT_NE(drawn.err.find(said + "\n"), std::string::npos) << said << drawn.err;
            at = end + 1;
        }
    }
}

} // namespace
