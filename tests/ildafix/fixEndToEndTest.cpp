// Runs the built ildafix on real files: what it writes, what it says, its
// exit statuses, and that a failed run leaves every file as it was; its
// output is checked by the built ilda2svg.
#include "ildaBytes.hpp"
#include "programRun.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string usageLine =
    "usage: ildafix [--portable] [--format 0|1|4|5] [--projector P] IN OUT\n"
    "       ildafix [OPTION]... -o OUT IN\n";

// Lines of text, without those on what the projector makes of the frame
// (how long it takes to scan, where it holds the beam still), which the
// file's form doesn't change.
std::string withoutLightFindings(const std::string& err)
{
    const auto aboutTheLight = [](const std::string& line) {
        for (const char* text : {" to scan at ", " is held still ", " on one spot, ",
                                 " nothing of the frame is seen"}) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    std::string kept;
    std::size_t at = 0;
    while (at < err.size()) {
        const std::size_t end = err.find('\n', at);
        const std::string line = err.substr(at, end == std::string::npos ? end : end + 1 - at);
        if (!aboutTheLight(line)) {
            kept += line;
        }
        at = end == std::string::npos ? err.size() : end + 1;
    }
    return kept;
}

class Fix : public ::testing::Test {
protected:
    void SetUp() override { folder = makeTemporaryFolder(); }
    void TearDown() override { fs::remove_all(folder); }

    ProgramRun run(const std::string& program, const std::vector<std::string>& args,
                   const std::string& consoleIn = "")
    {
        return runBuilt(folder, program, args, consoleIn);
    }
    ProgramRun fix(const std::vector<std::string>& args, const std::string& consoleIn = "")
    {
        return run(ILDAFIX_BINARY, args, consoleIn);
    }
    ProgramRun draw(const std::vector<std::string>& args) { return run(ILDA2SVG_BINARY, args); }

    // Only the files the test made are in the folder: no new file is left.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path folder;
};

// Every example and the converter's own frames come out standard: ilda2svg
// finds nothing in them, and every frame draws the same picture.
TEST_F(Fix, FramesComeOutStandardAndDrawTheSame)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(POINTS2ILDA_EXAMPLES)) {
        if (entry.path().extension() == ".ild") {
            fs::copy_file(entry.path(), folder / entry.path().filename());
            names.push_back(entry.path().filename().string());
        }
    }
    ASSERT_GE(names.size(), 5U);
    writeFile(folder / "list.txt", "3\n1 2 3\n-4 5 6\n7 -8 9\n");
    ASSERT_EQ(runProgram(folder, "list.txt converted.ild\n").status, 0);
    names.emplace_back("converted.ild");
    // Several frames with a palette, blanking, 2-D and true colour.
    writeFile(folder / "show.ild",
              header(frameHeader(2, 2, 0, 0)) + byteString({255, 255, 255, 0, 128, 255}) +
                  header(frameHeader(0, 2, 4, 9)) + record0(-20000, 0, 0, 0x40, 1) +
                  record0(20000, 0, 0, 0x01, 0) + header(frameHeader(5, 2, 4, 9)) +
                  record5(0, -20000, 0x40, 255, 128, 0) + record5(0, 20000, 0x00, 0, 0, 255) +
                  header(frameHeader(1, 1, 4, 9)) + record1(5, 5, 0x80, 1) + std::string(80, '\0'));
    names.emplace_back("show.ild");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const ProgramRun fixed = fix({name, "fixed.ild"});
        EXPECT_EQ(fixed.status, 0) << fixed.err;
        if (name == "smile.ild") {
            // svg2ilda writes the standard form: nothing to say, nothing changed.
            EXPECT_EQ(fixed.err, "");
            EXPECT_TRUE(readFile(folder / "fixed.ild") == readFile(folder / name));
        } else {
            EXPECT_NE(fixed.err, "") << "each of these has something to mend";
        }
        const ProgramRun checked = draw({"fixed.ild"});
        EXPECT_EQ(withoutLightFindings(checked.err), "") << "ilda2svg finds nothing to say";
        for (const std::string frame : {"1", "2", "3"}) {
            const ProgramRun before = draw({"--frame", frame, name});
            const ProgramRun after = draw({"--frame", frame, "fixed.ild"});
            EXPECT_EQ(after.status, before.status) << "frame " << frame;
            EXPECT_TRUE(after.out == before.out) << "frame " << frame << " draws the same";
        }
        // Idempotent: the standard form is written again as it is.
        const ProgramRun again = fix({"fixed.ild", "again.ild"});
        EXPECT_EQ(again.status, 0);
        EXPECT_EQ(again.err, "");
        EXPECT_TRUE(readFile(folder / "again.ild") == readFile(folder / "fixed.ild"));
    }
}

TEST_F(Fix, SaysWhatItChanged)
{
    writeFile(folder / "list.txt", "2\n1 2 3\n4 5 6\n");
    ASSERT_EQ(runProgram(folder, "list.txt frame.ild\n").status, 0);
    const ProgramRun fixed = fix({"frame.ild", "fixed.ild"});
    EXPECT_EQ(fixed.status, 0);
    EXPECT_EQ(fixed.out, "");
    EXPECT_EQ(fixed.err, "ildafix: frame.ild: note: numbered 1 frame from 0\n"
                         "ildafix: frame.ild: note: set the projector to 0 in 1 header\n"
                         "ildafix: frame.ild: note: set the last-point bit on the last point of 1 "
                         "frame\n"
                         "ildafix: frame.ild: note: added the closing header\n");
    writeFile(folder / "padded.ild",
              readFile(folder / "fixed.ild").substr(0, 48) + std::string(80, '\0'));
    const ProgramRun padded = fix({"padded.ild", "out.ild"});
    EXPECT_EQ(padded.status, 0);
    EXPECT_EQ(padded.err, "ildafix: padded.ild: note: added the closing header\n"
                          "ildafix: padded.ild: warning: dropped the rest of the file: no ILDA "
                          "header at offset 48, where the section before it ends: the 80 bytes "
                          "from there on are passed over\n");
}

TEST_F(Fix, StandardInputAndOutput)
{
    writeFile(folder / "list.txt", "1\n7 8 9\n");
    ASSERT_EQ(runProgram(folder, "list.txt frame.ild\n").status, 0);
    ASSERT_EQ(fix({"frame.ild", "fixed.ild"}).status, 0);
    const ProgramRun piped = fix({"-", "-"}, readFile(folder / "frame.ild"));
    EXPECT_EQ(piped.status, 0);
    EXPECT_TRUE(piped.out == readFile(folder / "fixed.ild"));
    EXPECT_EQ(piped.err.rfind("ildafix: -: note: numbered 1 frame from 0\n", 0), 0U) << piped.err;
    // Files joined end to end are one show, up to the first closing header:
    // the fixed frame and its closing header, numbered and counted anew.
    const std::string frame = readFile(folder / "frame.ild");
    const std::string fixed = readFile(folder / "fixed.ild");
    const auto counted = [&](std::size_t at, int number) {
        return fixed.substr(at, 26) + word(number) + word(2) + fixed.substr(at + 30, 10);
    };
    const ProgramRun joined = fix({"-", "-"}, frame + frame);
    EXPECT_EQ(joined.status, 0);
    EXPECT_TRUE(joined.out == counted(0, 0) + counted(0, 1) + counted(40, 0).substr(0, 32));
    const ProgramRun afterClosing = fix({"-", "-"}, fixed + frame);
    EXPECT_TRUE(afterClosing.out == fixed);
    EXPECT_EQ(afterClosing.err,
              "ildafix: -: warning: dropped the 40 bytes after the closing header\n");
}

TEST_F(Fix, ExitStatusesAndEveryFileLeftAsItWas)
{
    const std::string standard =
        header(frameHeader(0, 1)) + record0(1, 1, 1, 0x80, 0) + header(frameHeader(0, 0, 0, 1));
    writeFile(folder / "in.ild", standard);
    writeFile(folder / "old.ild", "an older file");
    writeFile(folder / "text.ild", "3\n0 0 0\n");
    writeFile(folder / "empty.ild", header(frameHeader(0, 0, 0, 0)));
    fs::create_hard_link(folder / "in.ild", folder / "hard.ild");
    fs::create_symlink("in.ild", folder / "link.ild");
    fs::create_directory(folder / "sub");
    const std::vector<std::string> before = files();
    struct Case {
        std::string name;
        std::vector<std::string> args;
        int wantStatus;
        std::string wantErr;
    };
    const std::vector<Case> cases = {
        {"OUT is IN",
         {"in.ild", "in.ild"},
         1,
         "ildafix: in.ild: error: OUT (in.ild) is IN itself: refused, IN is unchanged\n"},
        {"OUT is IN by another path",
         {"in.ild", "sub/../in.ild"},
         1,
         "ildafix: in.ild: error: OUT (sub/../in.ild) is IN itself: refused, IN is unchanged\n"},
        {"OUT is a hard link to IN",
         {"in.ild", "hard.ild"},
         1,
         "ildafix: in.ild: error: OUT (hard.ild) is IN itself: refused, IN is unchanged\n"},
        {"OUT is a symbolic link to IN",
         {"in.ild", "link.ild"},
         1,
         "ildafix: in.ild: error: OUT (link.ild) is IN itself: refused, IN is unchanged\n"},
        {"IN is missing",
         {"missing.ild", "old.ild"},
         1,
         "ildafix: missing.ild: error: can't open: No such file or directory\n"},
        {"IN is no ILDA file",
         {"text.ild", "old.ild"},
         1,
         "ildafix: text.ild: error: not an ILDA file: it does not start with \"ILDA\"; nothing is "
         "written\n"},
        {"IN holds no frame",
         {"empty.ild", "old.ild"},
         1,
         "ildafix: empty.ild: error: no frame 1: the file holds no frame (a header of 0 records, "
         "as a frame of no points would have, is the closing header); nothing is written\n"},
        {"OUT's folder is missing",
         {"in.ild", "nowhere/out.ild"},
         1,
         "ildafix: nowhere/out.ild: error: can't write: No such file or directory\n"},
        {"OUT is a folder",
         {"in.ild", "sub"},
         1,
         "ildafix: sub: error: can't write: Is a directory\n"},
        {"no OUT", {"in.ild"}, 2, "ildafix: IN and OUT are both needed\n" + usageLine},
        {"three names",
         {"in.ild", "a", "b"},
         2,
         "ildafix: one IN and one OUT at a time\n" + usageLine},
        {"format 2",
         {"--format", "2", "in.ild", "out.ild"},
         2,
         "ildafix: --format takes 0, 1, 4 or 5, not '2'\n" + usageLine},
        {"--portable in true colour",
         {"--portable", "--format", "5", "in.ild", "out.ild"},
         2,
         "ildafix: --portable writes format 0 or 1, not 5\n" + usageLine},
        {"projector 256",
         {"--projector=256", "in.ild", "out.ild"},
         2,
         "ildafix: --projector '256' is too large: at most 255\n" + usageLine},
        {"an unknown option shown escaped",
         {"--\x1b[2J", "in.ild", "out.ild"},
         2,
         "ildafix: unknown option '--\\x1b[2J'\n" + usageLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = fix(c.args);
        EXPECT_EQ(run.status, c.wantStatus);
        EXPECT_EQ(run.err, c.wantErr);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(files(), before) << "no file is made or left behind";
        EXPECT_TRUE(readFile(folder / "in.ild") == standard);
        EXPECT_EQ(readFile(folder / "old.ild"), "an older file");
    }
    // A good run replaces OUT whole, and says nothing of a standard file.
    const ProgramRun replaced = fix({"in.ild", "old.ild"});
    EXPECT_EQ(replaced.status, 0);
    EXPECT_EQ(replaced.err, "");
    EXPECT_TRUE(readFile(folder / "old.ild") == standard);
    expectHelpAndVersion(folder, ILDAFIX_BINARY, usageLine);
}

// A closing header as the file has it: its names, and a format byte that a
// frame may have, are kept byte for byte and nothing is said; one that is
// added is blank; what changes is said.
TEST_F(Fix, TheClosingHeaderIsKeptOrItsChangeSaid)
{
    const std::string frames = header(frameHeader(5, 1, 0, 2)) + record5(1, 1, 0x80, 9, 9, 9) +
                               header(frameHeader(5, 1, 1, 2)) + record5(2, 2, 0x80, 9, 9, 9);
    const auto closingHeader = [](const std::string& name, const std::string& company, int format) {
        Header h = frameHeader(format, 0, 0, 2);
        h.name = name;
        h.company = company;
        return header(h);
    };
    struct Case {
        std::string name;
        std::string bytes;
        std::string want; // the closing header written
        std::string said;
    };
    const std::vector<Case> cases = {
        {"blank, after named frames", frames + closingHeader("", "", 0), closingHeader("", "", 0),
         ""},
        {"a name of its own, and format 5", frames + closingHeader("THE END", "us", 5),
         closingHeader("THE END", "us", 5), ""},
        {"a palette's format byte", frames + closingHeader("end", "", 2),
         closingHeader("end", "", 0),
         "ildafix: in.ild: note: set the closing header's format to 0 (it was 2)\n"},
        {"none", frames, closingHeader("", "", 0),
         "ildafix: in.ild: note: added the closing header\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(folder / "in.ild", c.bytes);
        const ProgramRun fixed = fix({"in.ild", "out.ild"});
        EXPECT_EQ(fixed.status, 0);
        EXPECT_EQ(fixed.err, c.said);
        EXPECT_TRUE(readFile(folder / "out.ild") == frames + c.want);
    }
}

// The portable form: format 0, the default palette's colours and no palette
// section, what changed said once with its count; readers of the simplest
// kind find nothing left to mend.
TEST_F(Fix, ThePortableForm)
{
    Header named = paletteHeader(2);
    named.name = "colours";
    const std::string show =
        header(named) + byteString({0, 0, 250, 255, 0, 0}) + header(frameHeader(0, 2, 0, 3)) +
        record0(-100, 0, 5, 0x00, 0) + record0(100, 0, 5, 0x80, 1) +
        header(frameHeader(4, 2, 1, 3)) + record4(0, -100, 7, 0x40, 255, 128, 0) +
        record4(0, 100, 7, 0x80, 250, 20, 10) + header(frameHeader(5, 1, 2, 3)) +
        record5(9, 9, 0x80, 0, 255, 0) + header(frameHeader(5, 0, 0, 3));
    writeFile(folder / "show.ild", show);
    const ProgramRun fixed = fix({"--portable", "show.ild", "portable.ild"});
    EXPECT_EQ(fixed.status, 0);
    EXPECT_EQ(fixed.err,
              "ildafix: show.ild: note: rewrote 2 frames in format 0\n"
              "ildafix: show.ild: note: set the closing header's format to 0 (it was 5)\n"
              "ildafix: show.ild: note: dropped 1 palette, which the simplest readers refuse: "
              "every frame takes the colours of the default palette\n"
              "ildafix: show.ild: note: gave 1 lit point the index of the same colour in the "
              "default palette\n"
              "ildafix: show.ild: note: gave 2 lit points the nearest colour of the default "
              "palette, changed by up to 10 in a channel (the most at point 2 of frame 2)\n");
    const std::string out = readFile(folder / "portable.ild");
    ASSERT_EQ(out.size(), 4U * 32 + 5U * 8);
    for (const std::size_t at : {0U, 48U, 96U, 136U}) {
        SCOPED_TRACE("the header at " + std::to_string(at));
        EXPECT_EQ(out.substr(at, 8), std::string("ILDA\0\0\0\0", 8)) << "format 0";
        EXPECT_EQ(out.substr(at + 26, 4), word(static_cast<int>(at == 136 ? 0 : at / 48)) + word(3))
            << "numbered from 0, and counted";
    }
    EXPECT_EQ(withoutLightFindings(draw({"portable.ild"}).err), "") << "ilda2svg finds nothing";
    const ProgramRun again = fix({"--portable", "portable.ild", "again.ild"});
    EXPECT_EQ(again.err, "") << "portable already";
    EXPECT_TRUE(readFile(folder / "again.ild") == out);
    // Format 1, asked for, is written only where no Z is lost.
    const ProgramRun flat = fix({"--portable", "--format", "1", "show.ild", "flat.ild"});
    EXPECT_EQ(flat.status, 0);
    EXPECT_NE(flat.err.find("note: wrote format 0, not 1: 4 points with a Z other than 0, which "
                            "format 1 would drop\n"),
              std::string::npos)
        << flat.err;
    EXPECT_TRUE(readFile(folder / "flat.ild") == out);
}

// A show of large frames in the standard form but for a few in its middle
// (a reserved status bit set, a frame numbered out of place, a palette
// between them): the runs that stand as they are written go from IN's file
// to OUT's, and the rest from memory between them.
std::string mixedShow()
{
    constexpr int frames = 40;
    constexpr int points = 3000;
    std::string show;
    for (int f = 0; f < frames; ++f) {
        if (f == 20) {
            show += header(paletteHeader(2)) + byteString({255, 0, 0, 0, 255, 0});
        }
        show += header(frameHeader(5, points, f == 17 ? 3 : f, frames));
        for (int i = 0; i < points; ++i) {
            const int status = (i + 1 == points ? 0x80 : 0) | (f == 18 && i == 5 ? 0x01 : 0);
            show += record5(i - 1500, f * 100, status, f, 128, 255 - f);
        }
    }
    return show + header(frameHeader(5, 0, 0, frames));
}

// Written into a file of its own or through standard output, and read from a
// file or a pipe, OUT is the same; what was mended is said alike.
TEST_F(Fix, RunsCopiedFromTheFileAndFramesRewrittenMix)
{
    const std::string show = mixedShow();
    writeFile(folder / "show.ild", show);
    const ProgramRun intoFile = fix({"show.ild", "fixed.ild"});
    EXPECT_EQ(intoFile.status, 0);
    const std::string said = "ildafix: show.ild: note: numbered 1 frame from 0\n"
                             "ildafix: show.ild: note: cleared the reserved status bits of 1 "
                             "point\n";
    EXPECT_EQ(intoFile.err, said);
    const ProgramRun piped = fix({"-", "-"}, show);
    EXPECT_EQ(piped.status, 0);
    const ProgramRun fromFile = fix({"show.ild", "-"});
    EXPECT_EQ(fromFile.status, 0);
    EXPECT_EQ(fromFile.err, said);
    std::string want = show;
    want.replace(17 * (32 + 3000 * 8) + 26, 2, word(17));
    want[18 * (32 + 3000 * 8) + 32 + 5 * 8 + 4] = 0;
    const std::string fixed = readFile(folder / "fixed.ild");
    EXPECT_EQ(fixed.size(), want.size());
    EXPECT_TRUE(fixed == want) << "the frames mended, every other byte as it was";
    EXPECT_TRUE(piped.out == want);
    EXPECT_TRUE(fromFile.out == want);
    // Standard now: written again as it is, and nothing said.
    const ProgramRun again = fix({"fixed.ild", "again.ild"});
    EXPECT_EQ(again.err, "");
    EXPECT_TRUE(readFile(folder / "again.ild") == want);
}

// A write that fails while runs are copied from IN's file is said at once,
// with the system's reason, and nothing is left beside OUT.
TEST_F(Fix, AFailedCopyIsSaidWithItsReason)
{
    writeFile(folder / "show.ild", mixedShow());
    for (const long limit : {1000L, 100000L, 600000L}) {
        SCOPED_TRACE(limit);
        RunOptions limited;
        limited.program = ILDAFIX_BINARY;
        limited.args = {"show.ild", "out.ild"};
        limited.fileSizeLimit = limit;
        const ProgramRun ran = runProgram(folder, "", limited);
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(ran.err, "ildafix: out.ild: error: can't write: File too large\n");
        EXPECT_EQ(ran.signal, 0);
        EXPECT_EQ(files(), std::vector<std::string>{"show.ild"}) << "nothing is left beside OUT";
    }
}

} // namespace
