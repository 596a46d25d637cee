/*
 * Runs a point-list converter as a separate process and checks what it shows, how it ends and
 * which bytes it leaves on disk. Every test gets a fresh folder from the fixture, with a copy of
 * the three-point list and a marker file in it. Tests that can give both replies at once go
 * through run() or runProgram(); those that must act between the prompts start a ConsoleRun, wait
 * for a prompt, type a reply and call finish(). Expected frames are golden files, the hand-written
 * three-point frame, or frames put together by header() and record().
 */
#include "programRun.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Neither prompt ends in a line feed, so on pipes the second follows directly on the first.
// bothPrompts is thus the whole output of a run that shows no message, and firstPrompt alone means
// the second name was never asked for.
const std::string firstPrompt = "Enter input (text) File Name: ";
const std::string secondPrompt = "Enter output (ILDA) File Name: ";
const std::string bothPrompts = firstPrompt + secondPrompt;

// The line feed stands before the name, and the name is repeated just as it was read, NUL bytes
// included. The tests look for this text on standard output, right after the first prompt.
std::string inputFailure(const std::string& name)
{
    return "Unable to open file \n" + name + " for reading.\n";
}

// Expected after both prompts, again on standard output: a bad output name can only come to light
// once the second reply is in.
std::string outputFailure(const std::string& name)
{
    return "ERR: Unable to open file " + name + " for writing\n";
}

// Built from a list with a known length, so zero bytes are kept; a string made from a plain
// literal would stop at the first of them.
std::string bytes(std::initializer_list<unsigned char> list)
{
    return {list.begin(), list.end()};
}

// The frame of the shipped three-point example, written out by hand.
const std::string threePointFrame = bytes({
    0x49, 0x4C, 0x44, 0x41, 0x00, 0x00, 0x00, 0x00, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
    0x20, 0x20, 0x51, 0x75, 0x6F, 0x72, 0x76, 0x65, 0x78, 0x20, 0x00, 0x03, 0x00, 0x01,
    0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x64,
    0xFF, 0x38, 0x00, 0x32, 0x00, 0x01, 0x80, 0x00, 0x00, 0x0A, 0x7F, 0xFF, 0x00, 0x01,
});

// Takes the first 32 bytes of the hand-written frame and replaces only the point count, which lies
// in bytes 24 and 25 with the high byte first: 3 gives 00 03, 65535 gives FF FF. The other 30
// bytes are the same for every frame.
std::string header(std::uint16_t numOfPoints)
{
    std::string h = threePointFrame.substr(0, 32);
    h[24] = static_cast<char>(numOfPoints >> 8);
    h[25] = static_cast<char>(numOfPoints & 0xFF);
    return h;
}

// One point in eight bytes: three signed 16-bit values, high byte first, then 00 01. For example y
// = -200 is 0xFF38 and gives FF 38, as in the second record of threePointFrame.
std::string record(std::int16_t x, std::int16_t y, std::int16_t z)
{
    std::string r;
    for (const std::int16_t v : {x, y, z}) {
        // Made unsigned before the shift, so that negative values split into their two's
        // complement bytes: -1 becomes 65535, then FF and FF.
        const auto bits = static_cast<std::uint16_t>(v);
        r += static_cast<char>(bits >> 8);
        r += static_cast<char>(bits & 0xFF);
    }
    return r + bytes({0x00, 0x01});
}

// SetUp and TearDown run around each test, so no test sees files another one left behind. Within a
// test the folder is shared by all its runs, which is why the loops below clear or rewrite files
// themselves.
class Conversion : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = makeTemporaryFolder();
        pointList = readFile(fs::path(POINTS2ILDA_EXAMPLES) / "three-points.txt");
        writeFile(folder / "points.txt", pointList);
        // A marker for runs that must fail before touching their output: if the file still holds
        // these words, it was neither emptied nor written.
        writeFile(folder / "old.ild", "keep me");
    }
    // Removes symbolic links themselves, not what they point to. Anything mounted inside the
    // folder has to be unmounted before this runs.
    void TearDown() override { fs::remove_all(folder); }

    // The program runs with the folder as its current directory, so the names in consoleIn can be
    // relative. The check on standard error is not fatal: the caller still gets the result and
    // goes on.
    ProgramRun run(const std::string& consoleIn, const RunOptions& options = {})
    {
        ProgramRun result = runProgram(folder, consoleIn, options);
        EXPECT_EQ(result.err, "") << "nothing is ever written to standard error";
        return result;
    }

    fs::path folder;
    std::string pointList;
};

TEST_F(Conversion, ConvertsTheExampleByteForByte)
{
    const ProgramRun result = run("points.txt out.ild\n");
    EXPECT_EQ(result.out, bothPrompts);
    EXPECT_EQ(result.status, 0);
    // A whole-file comparison, so a byte too many fails as surely as a wrong one. The list is then
    // read again to show that converting leaves its input alone.
    EXPECT_EQ(readFile(folder / "out.ild"), threePointFrame);
    EXPECT_EQ(readFile(folder / "points.txt"), pointList);
}

TEST_F(Conversion, ShippedExamplesGiveTheirFramesByteForByte)
{
    int examples = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(POINTS2ILDA_EXAMPLES)) {
        const fs::path list = entry.path();
        if (list.extension() != ".txt") {
            continue;
        }
        // Counted so that a folder without any list fails the test at the end instead of passing
        // with nothing checked.
        ++examples;
        // The golden frame has the list's name with another extension; a new example is picked up
        // here once both files are in the folder.
        fs::path golden = list;
        golden.replace_extension(".ild");
        ASSERT_TRUE(fs::exists(golden)) << "every example has its frame beside it: " << golden;
        // Each example is copied to the same name, so overwriting must be allowed from the second
        // one on. The program works on the copy and can't harm the shipped file.
        fs::copy_file(list, folder / "example.txt", fs::copy_options::overwrite_existing);
        const ProgramRun result = run("example.txt out.ild\n");
        EXPECT_EQ(result.status, 0) << list;
        // Compared with == inside EXPECT_TRUE, because EXPECT_EQ would print both binary frames
        // when they differ.
        EXPECT_TRUE(readFile(folder / "out.ild") == readFile(golden)) << list;
    }
    EXPECT_GT(examples, 0);
}

TEST_F(Conversion, DialogueEnds)
{
    // The folder serves twice: as a point list that can't be read, and as a step in the path
    // ./sub/../points.txt, which resolves only while sub exists.
    fs::create_directory(folder / "sub");
    // The target is relative and is looked up from the folder that holds the link. Both links name
    // the same file as points.txt, so writing to either would destroy the list.
    fs::create_symlink("points.txt", folder / "link.txt");
    fs::create_hard_link(folder / "points.txt", folder / "hard.txt");
    // Longer than the 79 characters a fixed name buffer would hold.
    const std::string longName(200, 'n');
    // 158 characters in all, while the last part has 154 and stays below the usual limit of 255
    // for a single file name. The 240-letter output name in the cases below fits for the same
    // reason.
    const std::string longPath = "sub/" + std::string(150, 'p') + ".txt";
    writeFile(folder / longPath, pointList);

    struct Case {
        std::string name;
        std::string consoleIn;
        std::vector<std::string> args;
        std::string wantOut;
        int wantStatus;
        // Files and the bytes they must hold afterwards; nullopt: must not exist.
        std::map<std::string, std::optional<std::string>> wantFiles;
    };
    // Cases with a NUL give the string's length, or the literal would end at the NUL. The first
    // counts 20: 12 for the list's name, a blank and 7 for old.ild, leaving out the line feed, so
    // that end of input closes the second name. The other counts 21, line feed included. Where the
    // list can't be opened, wantOut holds only the first prompt and old.ild must be untouched.
    const std::vector<Case> cases = {
        {"names on separate lines after empty lines and blanks",
         "\n\n  points.txt\n\n\t out.ild\n",
         {},
         bothPrompts,
         0,
         {{"out.ild", threePointFrame}}},
        {"arguments are ignored",
         "points.txt out.ild",
         {"other.txt", "-h"},
         bothPrompts,
         0,
         {{"out.ild", threePointFrame}, {"other.txt", std::nullopt}}},
        {"an existing output file is replaced",
         "points.txt old.ild\n",
         {},
         bothPrompts,
         0,
         {{"old.ild", threePointFrame}}},
        {"names of any length",
         longPath + "\n" + std::string(240, 'o') + "\n",
         {},
         bothPrompts,
         0,
         {{std::string(240, 'o'), threePointFrame}}},
        {"standard input ends before the first name",
         "",
         {},
         firstPrompt + inputFailure(""),
         1,
         {}},
        {"the point list does not exist",
         "missing.txt old.ild\n",
         {},
         firstPrompt + inputFailure("missing.txt"),
         1,
         {{"old.ild", "keep me"}}},
        {"a long missing name is repeated whole",
         longName + " old.ild\n",
         {},
         firstPrompt + inputFailure(longName),
         1,
         {{"old.ild", "keep me"}}},
        {"the point list is a folder",
         "sub old.ild\n",
         {},
         firstPrompt + inputFailure("sub"),
         1,
         {{"old.ild", "keep me"}}},
        {"a NUL in the point list's name",
         std::string("points.txt\0x old.ild\n", 20),
         {},
         firstPrompt + inputFailure(std::string("points.txt\0x", 12)),
         1,
         {{"old.ild", "keep me"}}},
        {"standard input ends after the first name",
         "points.txt",
         {},
         bothPrompts + outputFailure(""),
         1,
         {}},
        {"the output folder does not exist",
         "points.txt nodir/out.ild\n",
         {},
         bothPrompts + outputFailure("nodir/out.ild"),
         1,
         {}},
        {"a NUL in the output name",
         std::string("points.txt out.ild\0x\n", 21),
         {},
         bothPrompts + outputFailure(std::string("out.ild\0x", 9)),
         1,
         {{"out.ild", std::nullopt}}},
        {"output is the point list",
         "points.txt points.txt\n",
         {},
         bothPrompts + outputFailure("points.txt"),
         1,
         {{"points.txt", pointList}}},
        {"output is the point list by another path",
         "points.txt ./sub/../points.txt\n",
         {},
         bothPrompts + outputFailure("./sub/../points.txt"),
         1,
         {{"points.txt", pointList}}},
        {"output is a symbolic link to the point list",
         "points.txt link.txt\n",
         {},
         bothPrompts + outputFailure("link.txt"),
         1,
         {{"points.txt", pointList}}},
        {"output is a hard link to the point list",
         "points.txt hard.txt\n",
         {},
         bothPrompts + outputFailure("hard.txt"),
         1,
         {{"points.txt", pointList}}},
        {"point list through a link",
         "link.txt out.ild\n",
         {},
         bothPrompts,
         0,
         {{"out.ild", threePointFrame}, {"points.txt", pointList}}},
    };
    for (const Case& c : cases) {
        // Cases share the folder, so the output of an earlier one must not pass for that of the
        // next. old.ild is written anew because one case replaces it with a frame. points.txt
        // needs no such care: if a case damaged it, later ones would fail too.
        fs::remove(folder / "out.ild");
        writeFile(folder / "old.ild", "keep me");
        const ProgramRun result = run(c.consoleIn, {c.args});
        EXPECT_EQ(result.out, c.wantOut) << c.name;
        EXPECT_EQ(result.status, c.wantStatus) << c.name;
        for (const auto& [file, want] : c.wantFiles) {
            if (want) {
                EXPECT_EQ(readFile(folder / file), *want) << c.name << ": " << file;
            } else {
                EXPECT_FALSE(fs::exists(folder / file)) << c.name << ": " << file;
            }
        }
    }
}

TEST_F(Conversion, WritesExactlyAsManyRecordsAsTheCountSays)
{
    // The largest count two bytes can hold, with CR LF line ends, so the carriage returns must
    // count as blanks between numbers.
    std::string list65535 = "65535\r\n";
    std::string frame65535 = header(65535);
    for (int i = 0; i < 65535; ++i) {
        const auto x = static_cast<std::int16_t>(i - 32768);
        const auto y = static_cast<std::int16_t>(32767 - i);
        // Wraps around to the 16-bit range: i = 10923 gives 32769, which becomes -32767. The list
        // gets the wrapped value as text and the frame the same value as bytes, so the two agree.
        // Over the loop x rises from -32768 to 32766 and y falls from 32767 to -32767.
        const auto z = static_cast<std::int16_t>(i * 3);
        list65535 += std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + "\r\n";
        frame65535 += record(x, y, z);
    }
    struct Case {
        std::string name;
        std::string list;
        std::uintmax_t wantSize;
        std::string wantFrame;
    };
    // A size is 32 bytes of header plus 8 for each point counted: 3 points give 56, 65535 give
    // 524312. Fields the list doesn't supply keep their last value, so after 1 2 3 a lone 4 gives
    // 4 2 3, which is then repeated up to the count. Before anything is read the fields are 0, and
    // triples beyond the count are ignored.
    const std::vector<Case> cases = {
        {"count 0", "0\n1 2 3\n", 32, header(0)},
        {"empty list", "", 32, header(0)},
        {"count 1", "1\n-1 256 32767\n", 40, header(1) + record(-1, 256, 32767)},
        {"count above the triples given", "3\n1 2 3\n4\n", 56,
         header(3) + record(1, 2, 3) + record(4, 2, 3) + record(4, 2, 3)},
        {"nothing read before the first triple", "2 x", 48,
         header(2) + record(0, 0, 0) + record(0, 0, 0)},
        {"count 65535", list65535, 524312, frame65535},
    };
    for (const Case& c : cases) {
        writeFile(folder / "list.txt", c.list);
        const ProgramRun result = run("list.txt out.ild\n");
        EXPECT_EQ(result.status, 0) << c.name;
        // Checked apart from the bytes, so that a wrong number of records shows as a plain number
        // in the failure text.
        EXPECT_EQ(fs::file_size(folder / "out.ild"), c.wantSize) << c.name;
        EXPECT_TRUE(readFile(folder / "out.ild") == c.wantFrame) << c.name;
    }
}

TEST_F(Conversion, FailedWritesEndWithStatus255)
{
    // This frame has 524312 bytes. With output that is buffered, a small frame may meet the error
    // only when it is flushed or closed, a large one already while records are written; both
    // moments have to end in the same status.
    std::string bigList = "65535\n";
    std::string bigFrame = header(65535);
    for (int i = 0; i < 65535; ++i) {
        bigList += "1 2 3\n";
        bigFrame += record(1, 2, 3);
    }
    writeFile(folder / "big.txt", bigList);
    struct Case {
        std::string name;
        std::string consoleIn;
        RunOptions options;
        std::optional<std::string> wantOutFile; // what out.ild then holds
    };
    // 1000 bytes are the header and exactly 121 records, as 32 + 121 * 8 = 1000; 20 bytes end
    // inside the header. Going past such a limit raises SIGXFSZ, which by default kills the
    // process, so the program must deal with it to end with a status.
    RunOptions sizeLimit1000;
    sizeLimit1000.fileSizeLimit = 1000;
    RunOptions sizeLimit20;
    sizeLimit20.fileSizeLimit = 20;
    // The child gets a pipe without a reader as descriptor 3, and the name /dev/fd/3 leads the
    // program to it. Writing there raises SIGPIPE, which also kills by default.
    RunOptions readerlessPipe;
    readerlessPipe.readerlessPipeOnFd3 = true;
    std::vector<Case> cases = {
        {"file size limit reached mid-frame", "big.txt out.ild\n", sizeLimit1000,
         bigFrame.substr(0, 1000)},
        // What the system accepted stays: the first 20 bytes of the frame.
        {"file size limit reached in the header", "points.txt out.ild\n", sizeLimit20,
         threePointFrame.substr(0, 20)},
        {"a pipe whose reader has gone, small frame", "points.txt /dev/fd/3\n", readerlessPipe,
         std::nullopt},
        {"a pipe whose reader has gone, large frame", "big.txt /dev/fd/3\n", readerlessPipe,
         std::nullopt},
    };
    // Linux has this device, other systems may not. Opening it works, but each write fails for
    // lack of space.
    if (fs::exists("/dev/full")) {
        cases.push_back({"full device, small frame", "points.txt /dev/full\n", {}, std::nullopt});
        cases.push_back({"full device, large frame", "big.txt /dev/full\n", {}, std::nullopt});
    }
    for (const Case& c : cases) {
        fs::remove(folder / "out.ild");
        const ProgramRun result = run(c.consoleIn, c.options);
        EXPECT_EQ(result.out, bothPrompts) << c.name << ": no message";
        EXPECT_EQ(result.signal, 0) << c.name << ": not ended by a signal";
        EXPECT_EQ(result.status, 255) << c.name;
        // Pipes and devices leave nothing to read back, so their cases carry nullopt and skip this
        // check.
        if (c.wantOutFile) {
            EXPECT_TRUE(readFile(folder / "out.ild") == *c.wantOutFile) << c.name;
        }
    }
}

TEST_F(Conversion, AReadErrorOnThePointListEndsWithStatus255)
{
    // Reading this file fails at once, with an I/O error: the count is never
    // read, the frame is written without points, and the run says it failed.
    const ProgramRun result = run("/proc/self/mem out.ild\n");
    // Both prompts show because opening the file succeeds; only reading it fails.
    EXPECT_EQ(result.out, bothPrompts);
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(readFile(folder / "out.ild"), header(0));
}

TEST_F(Conversion, ThePointListIsNeverEmptiedWhateverHappensBetweenTheReplies)
{
    // change runs between the two replies and makes outputName a name of the list. Lambdas without
    // captures convert to the plain function pointer, so the folder is passed in as an argument.
    struct Case {
        std::string name;
        std::string outputName;
        void (*change)(const fs::path& folder);
    };
    const std::vector<Case> cases = {
        {"renamed", "moved.txt",
         [](const fs::path& f) { fs::rename(f / "points.txt", f / "moved.txt"); }},
        {"linked under another name, the first removed", "other.txt",
         [](const fs::path& f) {
             fs::create_hard_link(f / "points.txt", f / "other.txt");
             fs::remove(f / "points.txt");
         }},
        {"a symbolic link made to it", "link.txt",
         [](const fs::path& f) { fs::create_symlink("points.txt", f / "link.txt"); }},
    };
    for (const Case& c : cases) {
        // An earlier case leaves its new name behind, and a list that is gone or renamed has to
        // come back under its first name. Removing a name that doesn't exist is no error here.
        for (const char* name : {"points.txt", "moved.txt", "other.txt", "link.txt"}) {
            fs::remove(folder / name);
        }
        writeFile(folder / "points.txt", pointList);
        // run() would hand over both replies at once. Here the second prompt is the sign that the
        // first reply has been dealt with, so the change falls between the two.
        ConsoleRun program = startOnPipes(folder);
        typeText(program, "points.txt\n");
        ASSERT_TRUE(waitForText(program, secondPrompt)) << c.name << ": " << program.seen;
        c.change(folder);
        typeText(program, c.outputName + "\n");
        EXPECT_EQ(finish(program), 1) << c.name;
        EXPECT_EQ(program.seen, bothPrompts + outputFailure(c.outputName)) << c.name;
        // Read through the new name, since points.txt itself no longer exists in two of the three
        // cases.
        EXPECT_EQ(readFile(folder / c.outputName), pointList) << c.name;
    }
}

// A mirror of the list's folder (bindfs, a FUSE filesystem) shows the same
// file on a device of its own; named through it, the list is still refused.
TEST_F(Conversion, ThePointListSeenThroughAMirrorIsRefused)
{
    if (std::string(BINDFS).empty()) {
        GTEST_SKIP() << "needs bindfs";
    }
    const fs::path mirror = folder / "mirror";
    fs::create_directory(mirror);
    // The single quotes keep the shell from splitting paths that contain blanks.
    const std::string mount = std::string(BINDFS) + " --no-allow-other '" + folder.string() +
                              "' '" + mirror.string() + "' 2>/dev/null";
    if (std::system(mount.c_str()) != 0) {
        // With CI set, a mount that fails must not go unnoticed: the failure is recorded first,
        // and the skip below then only leaves the test.
        if (std::getenv("CI") != nullptr) {
            ADD_FAILURE() << "bindfs could not mount a mirror (is /dev/fuse there?)";
        }
        GTEST_SKIP() << "bindfs could not mount a mirror here";
    }
    const std::string mirrored = (mirror / "points.txt").string();
    // The list is named once directly and once through the mirror, in both orders. Comparing
    // device and inode numbers would not find them equal, because the mirror has a device of its
    // own.
    const ProgramRun refused = run("points.txt " + mirrored + "\n");
    const ProgramRun refusedTheOtherWay = run(mirrored + " points.txt\n");
    // Another file in the mirror is no second view of the list.
    const ProgramRun converted = run("points.txt " + (mirror / "new.ild").string() + "\n");
    // Unmounted before the results are checked, so that a failed check can't leave the mirror in
    // place for TearDown to walk into. new.ild was written through the mirror and is read from the
    // folder behind it.
    const std::string unmount =
        "fusermount -u '" + mirror.string() + "' 2>/dev/null || umount '" + mirror.string() + "'";
    EXPECT_EQ(std::system(unmount.c_str()), 0);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, bothPrompts + outputFailure(mirrored));
    EXPECT_EQ(refusedTheOtherWay.status, 1);
    EXPECT_EQ(readFile(folder / "points.txt"), pointList);
    EXPECT_EQ(converted.status, 0);
    EXPECT_EQ(readFile(folder / "new.ild"), threePointFrame);
}

TEST_F(Conversion, AClosedConsoleLosesTheTextButNotTheRun)
{
    // Nothing can be shown on a console whose reader has gone; the run goes
    // on, always the same way, and its status tells how it ended.
    RunOptions closed;
    closed.consoleOutClosed = true;
    const ProgramRun converted = run("points.txt out.ild\n", closed);
    EXPECT_EQ(converted.signal, 0);
    EXPECT_EQ(converted.status, 0);
    EXPECT_EQ(readFile(folder / "out.ild"), threePointFrame);
    // The failing path also tries to show a message. Losing it must not change the status, nor let
    // the run go on to create the output.
    const ProgramRun missing = run("missing.txt out2.ild\n", closed);
    EXPECT_EQ(missing.signal, 0);
    EXPECT_EQ(missing.status, 1);
    EXPECT_FALSE(fs::exists(folder / "out2.ild"));
}

TEST_F(Conversion, RunsOnASmallStack)
{
    if (underWrapper()) {
        GTEST_SKIP() << "the wrapper needs a stack of its own";
    }
    RunOptions smallStack;
    // 64 KiB is little next to the usual stack of several megabytes. A large local buffer would
    // overrun it and end the run by a signal, hence the check on signal.
    smallStack.stackLimit = 64 * 1024;
    const ProgramRun result = run("points.txt out.ild\n", smallStack);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(readFile(folder / "out.ild"), threePointFrame);
}

TEST_F(Conversion, AHugeReplyKeepsMemoryBounded)
{
    // An endless word costs no more memory than a short one; no path of
    // 4,096 characters or more can be opened, and the message shows its start.
    const std::string wantOut = firstPrompt + inputFailure(std::string(4096, 'n'));
    // 16,000,000 letters are 15,625 KiB. A program that kept the whole word would rise far above
    // the allowance of 4096 KiB over the short reply. The line feed in consoleIn ends the word.
    RunOptions huge;
    huge.longWordFirst = 16'000'000;
    const ProgramRun shortReply = run("missing.txt\n");
    const ProgramRun hugeReply = run("\n", huge);
    EXPECT_EQ(hugeReply.status, 1);
    EXPECT_TRUE(hugeReply.out == wantOut) << hugeReply.out.substr(0, 200);
    EXPECT_LT(hugeReply.maxResidentKiB, shortReply.maxResidentKiB + 4096)
        << "short reply: " << shortReply.maxResidentKiB << " KiB";
    if (underWrapper() || addressSanitizer) {
        return; // both reserve address space beyond any small limit
    }
    // And it fits in an address space that a copy of the word would not.
    huge.addressSpaceLimit = 12 * 1024 * 1024;
    const ProgramRun limited = run("\n", huge);
    EXPECT_EQ(limited.signal, 0);
    EXPECT_EQ(limited.status, 1);
    EXPECT_TRUE(limited.out == wantOut) << limited.out.substr(0, 200);
    // The control run: an ordinary conversion works within the same 12 MiB, so the limit itself is
    // not what ends the run before with status 1.
    RunOptions small;
    small.addressSpaceLimit = huge.addressSpaceLimit;
    const ProgramRun converted = run("points.txt out.ild\n", small);
    EXPECT_EQ(converted.status, 0);
    EXPECT_EQ(readFile(folder / "out.ild"), threePointFrame);
}

TEST_F(Conversion, HugeRepliesAndLists)
{
    const std::string hugeName(100000, 'n');
    // Far more digits than are used: 65535 triples of ten-digit fields take 1,966,050 of the
    // 6,000,000, so the list never runs out.
    std::string digits(6'000'000, '7');
    writeFile(folder / "digits.txt", "65535 " + digits);
    std::string allMinusOne = header(65535);
    for (int i = 0; i < 65535; ++i) {
        // Ten 7s pass 4294967295, so every field is ten digits long and -1.
        allMinusOne += record(-1, -1, -1);
    }
    struct Case {
        std::string name;
        std::string consoleIn;
        std::string wantOut;
        int wantStatus;
        std::string wantFrame;
    };
    const std::vector<Case> cases = {
        // No path of 4,096 characters or more can be opened: its start is shown.
        {"a point list name of 100,000 characters", hugeName + "\n",
         firstPrompt + inputFailure(hugeName.substr(0, 4096)), 1, ""},
        {"an output name of 100,000 characters", "points.txt " + hugeName + "\n",
         bothPrompts + outputFailure(hugeName.substr(0, 4096)), 1, ""},
        {"a point list name of 4,096 characters", std::string(4096, 'n') + "\n",
         firstPrompt + inputFailure(std::string(4096, 'n')), 1, ""},
        {"megabytes of digits on one line", "digits.txt out.ild\n", bothPrompts, 0, allMinusOne},
    };
    for (const Case& c : cases) {
        const ProgramRun result = run(c.consoleIn);
        EXPECT_TRUE(result.out == c.wantOut) << c.name << ": " << result.out.substr(0, 200);
        EXPECT_EQ(result.status, c.wantStatus) << c.name;
        // An empty wantFrame marks the cases that fail before any output exists.
        if (!c.wantFrame.empty()) {
            EXPECT_TRUE(readFile(folder / "out.ild") == c.wantFrame) << c.name;
        }
    }
}

TEST_F(Conversion, APointListRemovedBetweenThePromptsIsStillRead)
{
    // A file removed while a process has it open stays readable through that descriptor. The test
    // therefore holds only if the list is opened before the second prompt and not opened again by
    // name.
    ConsoleRun program = startOnPipes(folder);
    typeText(program, "points.txt\n");
    ASSERT_TRUE(waitForText(program, secondPrompt)) << program.seen;
    fs::remove(folder / "points.txt");
    typeText(program, "out.ild\n");
    EXPECT_EQ(finish(program), 0);
    EXPECT_EQ(readFile(folder / "out.ild"), threePointFrame);
}

TEST_F(Conversion, EveryPromptShowsBeforeItsReplyIsAwaited)
{
    using Start = ConsoleRun (*)(const fs::path&);
    // Runs the same dialogue on both kinds of console, since standard output is commonly buffered
    // by line on a terminal and in full on a pipe, where a prompt without a line feed could stay
    // unseen.
    const std::vector<std::pair<std::string, Start>> consoles = {{"terminal", startOnTerminal},
                                                                 {"pipes", startOnPipes}};
    for (const auto& [console, start] : consoles) {
        fs::remove(folder / "out.ild");
        ConsoleRun program = start(folder);
        ASSERT_TRUE(waitForText(program, firstPrompt)) << console << ": " << program.seen;
        // Gives a second prompt time to appear too early. seen is compared whole here because
        // nothing has been typed yet; later a terminal also echoes the replies into it.
        readFor(program, 200ms);
        EXPECT_EQ(program.seen, firstPrompt)
            << console << ": the second prompt awaits the first reply";
        typeText(program, "\n   points.txt\n");
        EXPECT_TRUE(waitForText(program, secondPrompt)) << console << ": " << program.seen;
        typeText(program, "out.ild\n");
        EXPECT_EQ(finish(program), 0) << console;
        EXPECT_EQ(readFile(folder / "out.ild"), threePointFrame) << console;
    }
}

TEST_F(Conversion, OnATerminalTheFailureMessageShows)
{
    ConsoleRun terminal = startOnTerminal(folder);
    ASSERT_TRUE(waitForText(terminal, firstPrompt)) << terminal.seen;
    typeText(terminal, "pionts.txt\n");
    // The terminal turns each line feed into CR LF.
    EXPECT_TRUE(waitForText(terminal, "Unable to open file \r\npionts.txt for reading.\r\n"))
        << terminal.seen;
    EXPECT_EQ(finish(terminal), 1);
    // After a failed first name the run must end without asking for the second.
    EXPECT_EQ(terminal.seen.find(secondPrompt), std::string::npos);
}

} // namespace

// Just above what the loader needs, allocations fail one by one as the limit
// falls: wherever one fails, the run ends with status 255 and says nothing
// on standard error, and the point list stays as it was.
TEST_F(Conversion, AFailedAllocationEndsWithStatus255)
{
    if (underWrapper() || addressSanitizer) {
        GTEST_SKIP() << "both reserve address space beyond any small limit";
    }
    // Calls runProgram directly, because run() would report the loader's own message on standard
    // error as a failure.
    const auto runWithin = [&](long limit) {
        RunOptions options;
        options.addressSpaceLimit = limit;
        return runProgram(folder, "points.txt out.ild\n", options);
    };
    // Below some limit the loader can't map the program and its libraries,
    // or set them up, and ends with 127, a status the program never gives.
    const auto loaderFailed = [](const ProgramRun& run) { return run.status == 127; };
    // The lowest limit, in 64 KiB steps, at which the program starts at all.
    long low = 1L << 20;
    long high = 256L << 20;
    ASSERT_EQ(runWithin(high).status, 0);
    while (high - low > 65536) {
        const long middle = (low + high) / 2;
        (loaderFailed(runWithin(middle)) ? low : high) = middle;
    }
    // From there on, even where memory runs out before the first prompt,
    // with none left for an exception, the status is 255.
    int failedAllocations = 0;
    // Climbs in 8 KiB steps to 2 MiB above the limit found, about 264 runs. The first few may
    // still be too small for the loader and are passed over.
    for (long limit = low; limit < high + (2L << 20); limit += 8192) {
        const ProgramRun run = runWithin(limit);
        if (loaderFailed(run)) {
            continue;
        }
        SCOPED_TRACE("address space limit " + std::to_string(limit));
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.err, "");
        // Two endings are allowed: the conversion worked in full, or it reported 255. Status 1
        // would mean that lack of memory was mistaken for a file that can't be opened.
        EXPECT_TRUE(run.status == 0 || run.status == 255) << run.status;
        EXPECT_EQ(readFile(folder / "points.txt"), pointList);
        if (run.status == 0) {
            EXPECT_EQ(readFile(folder / "out.ild"), threePointFrame);
        } else {
            ++failedAllocations;
        }
    }
    EXPECT_GT(failedAllocations, 0) << "the sweep never met a failed allocation";
}
