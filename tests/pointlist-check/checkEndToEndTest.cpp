// Runs the built pointlist-check on real files: its exit statuses and
// messages, and the round trip of --points through the converter.
#include "programRun.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string usageLine = "usage: pointlist-check [--points] [--scan-rate N] FILE...\n";

// The lines on where the frame holds the beam still.
std::string lightFindings(const std::string& err)
{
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
        kept += line.substr(line.find(": ") + 2);
    }
    return kept;
}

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
    writeFile(folder / "good.txt", "2\n1 2 3\n4000 5 6\n");
    writeFile(folder / "note.txt", "2\n1 2 3\n4000 5 6\n7 8 9\n");
    writeFile(folder / "decimals.txt", "2\n1.5 2 3\n4000 5 6\n");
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
                       "point 2 repeats (1, 2, 3)\n"
                       "-:2:1: warning: all the frame's light falls on one spot, within 64 units "
                       "of (1, 2), on every scan\n");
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
        // Its text has nothing to say; what the frame does with the beam stays.
        const ProgramRun again = check({"read.txt"});
        const std::string light = lightFindings(again.err);
        EXPECT_EQ(withoutPlaces(light), withoutPlaces(lightFindings(run.err))) << name;
        EXPECT_EQ(again.status, light.empty() ? 0 : 1)
            << name << ": the list as read has no warning but the light's";
    }
}

TEST_F(Check, APointsOutputThatCantBeWrittenIsTrouble)
{
    writeFile(folder / "good.txt", "2\n1 2 3\n-1000 2 3\n");
    RunOptions options;
    options.program = POINTLIST_CHECK_BINARY;
    options.args = {"--points", "good.txt"};
    options.consoleOutClosed = true;
    const ProgramRun run = runProgram(folder, "", options);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("pointlist-check: good.txt: error: can't write the points: ", 0), 0U)
        << run.err;
}

} // namespace
