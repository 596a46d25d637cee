// Runs the built ildaopt on real files: its output drawn by the built
// ilda2svg with the same scanner shows no cut corner and no streak; what it
// says of each frame; its exit statuses; and that a failed run leaves every
// file as it was.
#include "ildaBytes.hpp"
#include "programRun.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string usageLine =
    "usage: ildaopt [--scan-rate R] [--scanner K] [--tolerance T] [--max-points N] "
    "[--keep-order] [--portable] [--jobs J] [--verbose] IN OUT\n"
    "       ildaopt [OPTION]... -o OUT IN\n";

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
        for (const std::string name : {"show.ild", "square.ild", "star.ild", "cube.ild",
                                       "circle.ild", "flag.ild", "smile.ild", "three-points.ild"}) {
            SCOPED_TRACE(name);
            std::vector<std::string> args = c.options;
            args.insert(args.end(), {name, "out.ild"});
            const ProgramRun optimised = optimise(args);
            ASSERT_EQ(optimised.status, 0) << optimised.err;
            EXPECT_EQ(optimised.out, "");
            const std::size_t frames = name == std::string("show.ild") ? 3 : 1;
            EXPECT_EQ(linesWith(optimised.err, ": note: frame "), 0U) << optimised.err;
            EXPECT_EQ(linesWith(optimised.err, ": note: " + std::to_string(frames) + " frame"), 1U)
                << optimised.err;
            // Drawn with the same settings, the defaults included.
            for (std::size_t f = 1; f <= frames; ++f) {
                expectScannerFindsNothing(folder, ILDA2SVG_BINARY, c.options, f, "out.ild");
            }
        }
    }
}

// What a --verbose line says of a frame.
struct FrameLine {
    std::size_t frame = 0;
    std::size_t pointsBefore = 0;
    std::size_t pointsAfter = 0;
    double cornerCutAfter = 0;
    double streakAfter = 0;
    double farLightAfter = 0;
    std::string brightnessAfter;
};

std::vector<FrameLine> frameLines(const std::string& err, const std::string& in)
{
    const std::regex line(
        "ildaopt: " + in +
        R"(: note: frame (\d+): (\d+) points? \([\d.]+ ms a scan\), now (\d+) points? )"
        R"(\([\d.]+ ms a scan\); corners cut by up to \d+ units, now (\d+) units; light along )"
        R"(blanked jumps up to \d+ units, now (\d+) units; light up to \d+ units from the )"
        R"(picture, now (\d+) units; brightness ratio (?:none|\d+\.\d), now (none|\d+\.\d); )"
        R"(blanked travel \d+ units, now \d+ units\n)");
    std::vector<FrameLine> lines;
    for (std::sregex_iterator it(err.begin(), err.end(), line), end; it != end; ++it) {
        const std::smatch& m = *it;
        lines.push_back({std::stoul(m[1]), std::stoul(m[2]), std::stoul(m[3]), std::stod(m[4]),
                         std::stod(m[5]), std::stod(m[6]), m[7]});
    }
    return lines;
}

// The summary's note, in every part; its numbers as text.
std::optional<std::smatch> showNote(const std::string& err, const std::string& in)
{
    static const std::string scan = R"((\d+) points? \((?:\d+\.\d ms|\d+\.\d\d s) of scans\))";
    static const std::string inFrame = R"((?: \(frame (\d+)\))?)";
    const std::regex note("ildaopt: " + in + R"(: note: (\d+) frames?: )" + scan + ", now " + scan +
                          R"(; at worst now, corners cut by (\d+) units)" + inFrame +
                          R"(, light (\d+) units from the picture)" + inFrame +
                          R"(, (?:no brightness ratio \(no straight lit hold\)|brightness ratio )"
                          R"((\d+\.\d) \(frame (\d+)\)); (?:no frame held to the point budget|)"
                          R"((\d+) frames? held to the point budget, drawn within \d+ units at )"
                          R"(worst \(frame \d+\))\n)");
    std::smatch m;
    if (!std::regex_search(err, m, note)) {
        return std::nullopt;
    }
    return m;
}

TEST_F(Optimise, TheShowIsSaidInOneNoteAndEachFrameWithVerbose)
{
    writeFile(folder / "show.ild", show());
    const ProgramRun verbose = optimise({"--verbose", "show.ild", "verbose.ild"});
    ASSERT_EQ(verbose.status, 0) << verbose.err;
    const std::vector<FrameLine> lines = frameLines(verbose.err, "show.ild");
    ASSERT_EQ(lines.size(), 3U) << verbose.err;
    EXPECT_EQ(linesWith(verbose.err, ": note: frame "), 3U) << verbose.err;
    EXPECT_EQ(linesWith(verbose.err, ": note: 3 frames: "), 1U) << verbose.err;
    std::size_t before = 0;
    std::size_t after = 0;
    double worstCut = 0;
    std::size_t worstCutFrame = 0;
    double worstLight = 0;
    std::size_t worstLightFrame = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].frame, i + 1);
        before += lines[i].pointsBefore;
        after += lines[i].pointsAfter;
        if (lines[i].cornerCutAfter > worstCut) {
            worstCut = lines[i].cornerCutAfter;
            worstCutFrame = i + 1;
        }
        const double light = std::max(lines[i].streakAfter, lines[i].farLightAfter);
        if (light > worstLight) {
            worstLight = light;
            worstLightFrame = i + 1;
        }
    }
    EXPECT_EQ(lines[0].pointsBefore, 5U);
    EXPECT_EQ(lines[1].pointsBefore, 10U);
    EXPECT_EQ(lines[2].pointsBefore, 45U);
    const std::optional<std::smatch> note = showNote(verbose.err, "show.ild");
    ASSERT_TRUE(note) << verbose.err;
    const std::smatch& m = *note;
    EXPECT_EQ(m[1], "3");
    EXPECT_EQ(std::stoul(m[2]), before);
    EXPECT_EQ(std::stoul(m[3]), after);
    // The worst frame named is one whose line says the worst (whole units
    // may tie where the measures do not).
    const auto lineOf = [&](const std::ssub_match& frame) -> const FrameLine& {
        return lines.at(std::stoul(frame) - 1);
    };
    EXPECT_EQ(std::stod(m[4]), worstCut);
    ASSERT_EQ(m[5].matched, worstCutFrame > 0);
    if (m[5].matched) {
        EXPECT_EQ(lineOf(m[5]).cornerCutAfter, worstCut);
    }
    EXPECT_EQ(std::stod(m[6]), worstLight);
    ASSERT_EQ(m[7].matched, worstLightFrame > 0);
    if (m[7].matched) {
        EXPECT_EQ(std::max(lineOf(m[7]).streakAfter, lineOf(m[7]).farLightAfter), worstLight);
    }

    // By default the note alone, the same, and the same file.
    const ProgramRun quiet = optimise({"show.ild", "quiet.ild"});
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_TRUE(frameLines(quiet.err, "show.ild").empty()) << quiet.err;
    const std::optional<std::smatch> quietNote = showNote(quiet.err, "show.ild");
    ASSERT_TRUE(quietNote) << quiet.err;
    EXPECT_EQ(quietNote->str(), m.str());
    EXPECT_TRUE(readFile(folder / "quiet.ild") == readFile(folder / "verbose.ild"));
}

// Each frame's line is said as it is written and the show's note is folded
// frame by frame, so memory does not grow with the frames: a show of many
// frames runs in well under what its lines would take if they were kept.
TEST_F(Optimise, MemoryDoesNotGrowWithTheFrames)
{
    const auto showOf = [&](const std::string& name, int frames) {
        // Written as it is made: the test's own memory counts in the
        // program's until it starts.
        std::ofstream file(folder / name, std::ios::binary);
        for (int f = 0; f < frames; ++f) {
            file << frame({{100, -100, false}}, f, frames);
        }
        file << closingHeader();
    };
    const int frames = underWrapper() ? 2000 : 60000;
    showOf("few.ild", 100);
    showOf("many.ild", frames);
    const ProgramRun few = optimise({"--jobs", "2", "--verbose", "few.ild", "few.out"});
    const ProgramRun many = optimise({"--jobs", "2", "--verbose", "many.ild", "many.out"});
    ASSERT_EQ(few.status, 0) << few.err;
    ASSERT_EQ(many.status, 0) << many.err.substr(0, 400);
    EXPECT_EQ(linesWith(many.err, ": note: frame "), static_cast<std::size_t>(frames));
    EXPECT_EQ(linesWith(many.err, ": note: " + std::to_string(frames) + " frames: "), 1U);
    if (!underWrapper() && !addressSanitizer) {
        const long linesKiB = static_cast<long>(many.err.size() / 1024);
        EXPECT_LT(many.maxResidentKiB, few.maxResidentKiB + linesKiB / 2)
            << "few frames: " << few.maxResidentKiB << " KiB, lines: " << linesKiB << " KiB";
    }
}

// A show of many frames, each a star of its own: points, turns and places
// vary from frame to frame, so that frames take the workers unequal times.
std::string manyFrames(int count)
{
    std::string bytes;
    for (int f = 0; f < count; ++f) {
        const int tips = 3 + f % 6;
        std::vector<Spot> star;
        for (int i = 0; i <= 2 * tips; ++i) {
            const double angle =
                3.14159265358979 * (i * (tips - 1) / static_cast<double>(tips)) + 0.1 * f;
            const int radius = 8000 + 1000 * (f % 9);
            star.push_back({static_cast<int>(radius * std::cos(angle)) + 300 * f - 6000,
                            static_cast<int>(radius * std::sin(angle)), i != 0});
        }
        bytes += frame(star, f, count);
    }
    return bytes + closingHeader();
}

TEST_F(Optimise, EveryNumberOfJobsWritesTheSameBytes)
{
    writeFile(folder / "many.ild", manyFrames(24));
    const ProgramRun one = optimise({"--jobs", "1", "--verbose", "many.ild", "one.ild"});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(frameLines(one.err, "many.ild").size(), 24U) << one.err;
    for (const std::string jobs : {"2", "4", "7"}) {
        SCOPED_TRACE(jobs + " jobs");
        const ProgramRun many =
            optimise({"--jobs=" + jobs, "--verbose", "many.ild", "many-out.ild"});
        ASSERT_EQ(many.status, 0) << many.err;
        EXPECT_TRUE(readFile(folder / "many-out.ild") == readFile(folder / "one.ild"));
        EXPECT_EQ(many.err, one.err);
    }
    // Through pipes, with the machine's cores.
    const ProgramRun piped = optimise({"-", "-"}, manyFrames(24));
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(piped.out == readFile(folder / "one.ild"));
}

TEST_F(Optimise, AFailedWriteIsSaidWithTheSystemsReason)
{
    writeFile(folder / "many.ild", manyFrames(24));
    fs::copy_file(fs::path(POINTS2ILDA_EXAMPLES) / "star.ild", folder / "star.ild");
    if (fs::exists("/dev/full")) {
        for (const std::vector<std::string>& args : {std::vector<std::string>{"star.ild", "-"},
                                                     {"--jobs", "1", "many.ild", "-"},
                                                     {"--jobs", "4", "many.ild", "-"}}) {
            RunOptions full;
            full.program = ILDAOPT_BINARY;
            full.args = args;
            full.consoleOutFile = "/dev/full";
            const ProgramRun ran = runProgram(folder, "", full);
            EXPECT_EQ(ran.status, 1);
            EXPECT_EQ(ran.err, "ildaopt: -: error: can't write: No space left on device\n");
        }
        // The device named as OUT, too.
        const ProgramRun named = optimise({"star.ild", "/dev/full"});
        EXPECT_EQ(named.status, 1);
        EXPECT_EQ(named.err, "ildaopt: /dev/full: error: can't write: No space left on device\n");
    }
    // A file-size limit ends the writing of OUT itself, half way; the
    // reason is the system's, not what the optimiser's maths leave in errno.
    for (const std::string jobs : {"1", "4"}) {
        RunOptions limited;
        limited.program = ILDAOPT_BINARY;
        limited.args = {"--jobs", jobs, "many.ild", "out.ild"};
        limited.fileSizeLimit = 6000;
        const ProgramRun ran = runProgram(folder, "", limited);
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(ran.err, "ildaopt: out.ild: error: can't write: File too large\n");
        EXPECT_EQ(ran.signal, 0);
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(names.size(), 2U) << "nothing is left beside OUT";
        EXPECT_FALSE(fs::exists(folder / "out.ild"));
    }
}

// A format 0 frame's places: x, y and z of every record.
std::vector<std::array<int, 3>> placesOf(const std::string& bytes)
{
    std::vector<std::array<int, 3>> places;
    const auto word = [&](std::size_t at) {
        return static_cast<std::int16_t>(static_cast<unsigned char>(bytes[at]) << 8 |
                                         static_cast<unsigned char>(bytes[at + 1]));
    };
    if (bytes.size() < 32 || bytes[7] != 0) {
        return places;
    }
    const std::size_t records = static_cast<std::uint16_t>(word(24));
    for (std::size_t r = 0; r < records && 32 + 8 * (r + 1) <= bytes.size(); ++r) {
        const std::size_t at = 32 + 8 * r;
        places.push_back({word(at), word(at + 2), word(at + 4)});
    }
    return places;
}

TEST_F(Optimise, AThreeDimensionalFrameKeepsItsDepth)
{
    const std::string cube = readFile(fs::path(POINTS2ILDA_EXAMPLES) / "cube.ild");
    writeFile(folder / "cube.ild", cube);
    const ProgramRun ran = optimise({"cube.ild", "out.ild"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    const std::vector<std::array<int, 3>> in = placesOf(cube);
    const std::vector<std::array<int, 3>> out = placesOf(readFile(folder / "out.ild"));
    ASSERT_FALSE(in.empty());
    ASSERT_GT(out.size(), in.size());
    const auto hasDepth = [](const std::array<int, 3>& place) { return place[2] != 0; };
    ASSERT_TRUE(std::any_of(in.begin(), in.end(), hasDepth)) << "the cube is 3-D";
    for (const std::array<int, 3>& place : in) {
        EXPECT_NE(std::find(out.begin(), out.end(), place), out.end())
            << place[0] << " " << place[1] << " " << place[2] << " is drawn, at its depth";
    }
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
    // The scan time, and what the file holds.
    EXPECT_EQ(linesWith(drawn.err, "note"), 2U) << drawn.err;
}

// The README shows the star as a 30K scanner draws it once optimised, and
// the scanner finds nothing in it.
TEST_F(Optimise, TheShippedPictureIsCurrent)
{
    const fs::path examples(POINTS2ILDA_EXAMPLES);
    const ProgramRun optimised = optimise({(examples / "star.ild").string(), "star-opt.ild"});
    ASSERT_EQ(optimised.status, 0) << optimised.err;
    const ProgramRun drawn = run(ILDA2SVG_BINARY, {"--scanner", "30000", "star-opt.ild"});
    EXPECT_EQ(drawn.status, 0);
    EXPECT_EQ(linesWith(drawn.err, "warning"), 0U) << drawn.err;
    EXPECT_TRUE(drawn.out == readFile(examples / "star-optimised-30k.svg"))
        << "made anew by: ildaopt star.ild star-opt.ild && ilda2svg --scanner 30000 "
           "star-opt.ild > star-optimised-30k.svg";
}

// The portable form: every section a frame of format 0, and ildafix finds
// nothing to change in it, asked for the same form.
TEST_F(Optimise, ThePortableFormIsFormatZeroAlone)
{
    writeFile(folder / "show.ild", show());
    const ProgramRun portable = optimise({"--portable", "show.ild", "portable.ild"});
    ASSERT_EQ(portable.status, 0) << portable.err;
    const std::string bytes = readFile(folder / "portable.ild");
    std::size_t sections = 0;
    for (std::size_t at = 0; at + 32 <= bytes.size(); ++sections) {
        ASSERT_EQ(bytes.substr(at, 4), "ILDA") << at;
        EXPECT_EQ(static_cast<int>(bytes[at + 7]), 0) << "the section at " << at;
        const auto records =
            static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 24]) << 8 |
                                     static_cast<unsigned char>(bytes[at + 25]));
        at += 32 + 8 * records;
    }
    EXPECT_EQ(sections, 4U) << "three frames and the closing header";
    const ProgramRun again = run(ILDAFIX_BINARY, {"--portable", "portable.ild", "again.ild"});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.err, "");
    EXPECT_TRUE(readFile(folder / "again.ild") == bytes);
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
        {{"--max-points", "0", "show.ild", "kept.ild"}, 2, "ildaopt: --max-points"},
        {{"--max-points", "65536", "show.ild", "kept.ild"}, 2, "ildaopt: --max-points"},
        {{"--jobs", "0", "show.ild", "kept.ild"}, 2, "ildaopt: --jobs"},
        {{"--jobs", "257", "show.ild", "kept.ild"}, 2, "ildaopt: --jobs"},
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

// The points of each frame of a file, section by section.
std::vector<std::size_t> framePoints(const std::string& bytes)
{
    std::vector<std::size_t> frames;
    for (std::size_t at = 0; at + 32 <= bytes.size();) {
        const int format = bytes[at + 7];
        const auto records =
            static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 24]) << 8 |
                                     static_cast<unsigned char>(bytes[at + 25]));
        const std::size_t size = format == 0 ? 8 : format == 1 ? 6 : format == 4 ? 10 : 8;
        if (format != 2 && records > 0) {
            frames.push_back(records);
        }
        at += 32 + (format == 2 ? 3 : size) * records;
    }
    return frames;
}

// Points at random places (a fixed seed), blanked and lit by turns: every
// lit move a jump across the field, more jumps than a budget can hold still.
std::vector<Spot> alternating(int count)
{
    std::mt19937 random(1);
    std::uniform_int_distribution<int> coordinate(-30000, 30000);
    std::vector<Spot> spots;
    for (int i = 0; i < count; ++i) {
        const int x = coordinate(random);
        spots.push_back({x, coordinate(random), i % 2 == 1});
    }
    return spots;
}

// The budget set by --max-points holds every frame, the show's note counts
// the frames held and a warning says so once; by default the budget is the
// flicker budget, and the viewer finds no flicker.
TEST_F(Optimise, EveryFrameIsHeldToThePointBudget)
{
    writeFile(folder / "many.ild", manyFrames(12));
    const ProgramRun held = optimise({"--max-points", "30", "many.ild", "held.ild"});
    ASSERT_EQ(held.status, 0) << held.err;
    const std::vector<std::size_t> points = framePoints(readFile(folder / "held.ild"));
    ASSERT_EQ(points.size(), 12U);
    for (const std::size_t count : points) {
        EXPECT_LE(count, 30U);
    }
    // The note and the warning count the same frames held, once each.
    std::smatch note;
    ASSERT_TRUE(std::regex_search(held.err, note,
                                  std::regex("; (\\d+) frames? held to the point budget, drawn "
                                             "within \\d+ units at worst \\(frame \\d+\\)\n")))
        << held.err;
    EXPECT_GT(std::stoul(note[1]), 0U);
    EXPECT_EQ(linesWith(held.err, " more points than the point budget"), 1U) << held.err;
    EXPECT_NE(held.err.find(": warning: " + note[1].str() +
                            " frames need more points than the point budget to be drawn within "
                            "64 units: written within the budget, drawn within "),
              std::string::npos)
        << held.err;
    EXPECT_NE(held.err.find("; --max-points sets the budget\n"), std::string::npos) << held.err;

    // At the defaults, the first frames of a show of stars, each a corner
    // at every point: within the flicker budget, which the viewer agrees with.
    std::string stars;
    for (int f = 0; f < 3; ++f) {
        std::vector<Spot> star;
        for (int i = 0; i <= 262; ++i) {
            const double angle = 2 * 3.14159265358979 * 5 * (i % 262) / 262.0 + f / 50.0;
            const int radius = i % 2 == 0 ? 30000 : 12000;
            star.push_back({static_cast<int>(std::lround(radius * std::cos(angle))),
                            static_cast<int>(std::lround(radius * std::sin(angle))), i != 0});
        }
        stars += frame(star, f, 3);
    }
    writeFile(folder / "stars.ild", stars + closingHeader());
    const ProgramRun budgeted = optimise({"stars.ild", "stars-out.ild"});
    ASSERT_EQ(budgeted.status, 0) << budgeted.err;
    EXPECT_EQ(linesWith(budgeted.err, ": warning: "), 0U) << budgeted.err;
    const std::vector<std::size_t> starPoints = framePoints(readFile(folder / "stars-out.ild"));
    ASSERT_EQ(starPoints.size(), 3U);
    for (std::size_t f = 1; f <= 3; ++f) {
        EXPECT_GT(starPoints[f - 1], 4 * 263U) << "the corners need points";
        EXPECT_LE(starPoints[f - 1], 2000U) << "the flicker budget at 30,000 points a second";
        expectScannerFindsNothing(folder, ILDA2SVG_BINARY, {}, f, "stars-out.ild");
    }
}

// A frame still drawn beyond the tolerance is warned of with the viewer's
// command for it, in the settings of the run: that command shows it, and
// the same command for another frame shows nothing.
TEST_F(Optimise, TheUnmetWarningsCommandShowsTheFrame)
{
    writeFile(folder / "show.ild", frame(squareAt(0, 0, 20000), 0, 2) +
                                       frame(alternating(1000), 1, 2) + closingHeader());
    const ProgramRun ran = optimise({"--scanner", "20000", "--scan-rate", "40000", "--tolerance",
                                     "100", "show.ild", "out.ild"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    const std::string lead = "; look at it with ";
    const std::size_t at = ran.err.find(lead);
    ASSERT_NE(at, std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find(": warning: 1 frame is still drawn beyond the tolerance reached, the "
                           "worst frame 2; look"),
              std::string::npos)
        << ran.err;
    const std::string command =
        ran.err.substr(at + lead.size(), ran.err.find('\n', at) - at - lead.size());
    std::vector<std::string> words;
    for (std::size_t start = 0; start < command.size();) {
        const std::size_t end = std::min(command.find(' ', start), command.size());
        words.push_back(command.substr(start, end - start));
        start = end + 1;
    }
    ASSERT_EQ(words.size(), 10U) << command;
    EXPECT_EQ(words[0], "ilda2svg");
    EXPECT_EQ(words[9], "out.ild");
    const std::vector<std::string> args(words.begin() + 1, words.end());
    const ProgramRun shown = run(ILDA2SVG_BINARY, args);
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.err.find(": warning: light is drawn along "), std::string::npos) << shown.err;
    std::vector<std::string> first = args;
    first[7] = "1";
    ASSERT_EQ(args[6], "--frame");
    const ProgramRun other = run(ILDA2SVG_BINARY, first);
    EXPECT_EQ(other.status, 0) << other.err;
    EXPECT_EQ(linesWith(other.err, "warning"), 0U) << other.err;
}

// A second run of the program on its own output adds under 1 % of points,
// or one point, at the defaults and at the extremes of R over K.
TEST_F(Optimise, ASecondRunAddsUnderOnePercent)
{
    writeFile(folder / "show.ild", show());
    fs::copy_file(fs::path(POINTS2ILDA_EXAMPLES) / "star.ild", folder / "star.ild");
    const std::vector<std::vector<std::string>> settings = {
        {},
        {"--scanner", "20000", "--scan-rate", "200000"},
        {"--scanner", "200000", "--scan-rate", "1000"}};
    for (const std::vector<std::string>& s : settings) {
        for (const std::string name : {"show.ild", "star.ild"}) {
            SCOPED_TRACE(name + (s.empty() ? " at the defaults" : " at --scanner " + s[1]));
            std::vector<std::string> once = s;
            once.insert(once.end(), {name, "once.ild"});
            ASSERT_EQ(optimise(once).status, 0);
            std::vector<std::string> twice = s;
            twice.insert(twice.end(), {"once.ild", "twice.ild"});
            ASSERT_EQ(optimise(twice).status, 0);
            const std::vector<std::size_t> first = framePoints(readFile(folder / "once.ild"));
            const std::vector<std::size_t> second = framePoints(readFile(folder / "twice.ild"));
            ASSERT_EQ(first.size(), second.size());
            for (std::size_t f = 0; f < first.size(); ++f) {
                EXPECT_LE(second[f], std::max(first[f] + 1, first[f] * 101 / 100)) << f + 1;
            }
        }
    }
}

// Frames whose rules need more points than the flicker budget: a star of
// sharp corners at a tolerance of 1, and lit points at random places for a
// slow scanner. Each is held to the budget and warned of, drawn within the
// tolerance the warning gives, which the viewer agrees with, its brightness
// uneven only where a warning says so; run again, it adds next to nothing.
TEST_F(Optimise, AHeldFrameIsDrawnAsItsWarningSays)
{
    std::vector<Spot> star;
    for (int i = 0; i < 262; ++i) {
        const double angle = 2 * 3.14159265358979 * 5 * i / 262.0;
        const int radius = i % 2 == 0 ? 30000 : 12000;
        star.push_back({static_cast<int>(std::lround(radius * std::cos(angle))),
                        static_cast<int>(std::lround(radius * std::sin(angle))), i % 40 != 0});
    }
    std::mt19937 random(1);
    std::uniform_int_distribution<int> coordinate(-30000, 30000);
    std::vector<Spot> scattered;
    for (int i = 0; i < 20; ++i) {
        const int x = coordinate(random);
        scattered.push_back({x, coordinate(random), true});
    }
    writeFile(folder / "star.ild", frame(star, 0, 1) + closingHeader());
    writeFile(folder / "scattered.ild", frame(scattered, 0, 1) + closingHeader());
    struct Case {
        std::string name;
        std::vector<std::string> options; // of both programs
    };
    for (const Case& c : {Case{"star.ild", {"--tolerance", "1"}},
                          Case{"scattered.ild", {"--scanner", "1000", "--tolerance", "64"}}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {c.name, "held.ild"});
        const ProgramRun held = optimise(args);
        ASSERT_EQ(held.status, 0) << held.err;
        std::smatch within;
        ASSERT_TRUE(std::regex_search(
            held.err, within,
            std::regex(": warning: 1 frame needs more points than the point budget to be drawn "
                       "within \\d+ units: written within the budget, drawn within (\\d+) units "
                       "at worst \\(frame 1\\)")))
            << held.err;
        const double reached = std::stod(within[1]);
        const std::vector<std::size_t> points = framePoints(readFile(folder / "held.ild"));
        ASSERT_EQ(points.size(), 1U);
        EXPECT_GT(points[0], 1000U) << "the budget's points spent";
        EXPECT_LE(points[0], 2000U) << "the flicker budget at 30,000 points a second";
        std::vector<std::string> view = c.options;
        if (std::find(view.begin(), view.end(), "--scanner") == view.end()) {
            view.insert(view.end(), {"--scanner", "30000"});
        }
        view.insert(view.end(), {"--scan-rate", "30000", "--frame", "1", "held.ild"});
        const ProgramRun drawn = run(ILDA2SVG_BINARY, view);
        ASSERT_EQ(drawn.status, 0) << drawn.err;
        // Every distance the viewer finds is within the one warned of.
        const std::regex found(
            "(?:corners by up to|light is drawn up to|blanked jumps? up to) (\\d+) units");
        std::size_t findings = 0;
        for (std::sregex_iterator it(drawn.err.begin(), drawn.err.end(), found), end; it != end;
             ++it) {
            EXPECT_LE(std::stod((*it)[1]), reached) << drawn.err;
            ++findings;
        }
        EXPECT_GT(findings, 0U) << "a held frame is drawn beyond the tolerance asked";
        const bool uneven = drawn.err.find("times fainter") != std::string::npos;
        EXPECT_EQ(uneven,
                  held.err.find("still drawn beyond the tolerance reached") != std::string::npos)
            << held.err << drawn.err;
        std::vector<std::string> again = c.options;
        again.insert(again.end(), {"held.ild", "again.ild"});
        ASSERT_EQ(optimise(again).status, 0);
        const std::vector<std::size_t> second = framePoints(readFile(folder / "again.ild"));
        ASSERT_EQ(second.size(), 1U);
        EXPECT_LE(second[0], std::max(points[0] + 1, points[0] * 101 / 100));
    }
}

// A slow scanner or a fast scan makes a frame of many points; memory stays
// under 64 MB a job all the same.
TEST_F(Optimise, MemoryStaysSmallAtTheExtremesOfTheScanner)
{
    if (underWrapper() || addressSanitizer) {
        GTEST_SKIP() << "memory is the wrapper's there";
    }
    std::vector<Spot> lit = alternating(600);
    for (Spot& s : lit) {
        s.lit = true;
    }
    writeFile(folder / "jumps.ild", frame(alternating(4000), 0, 1) + closingHeader());
    writeFile(folder / "lit.ild", frame(lit, 0, 1) + closingHeader());
    for (const std::vector<std::string>& s : {std::vector<std::string>{"--scanner", "1000"},
                                              {"--scanner", "1000", "--scan-rate", "200000"},
                                              {"--scanner", "200000", "--scan-rate", "1000"}}) {
        for (const std::string name : {"jumps.ild", "lit.ild"}) {
            SCOPED_TRACE(name + " at --scanner " + s[1]);
            std::vector<std::string> args = s;
            args.insert(args.end(), {"--jobs", "1", name, "out.ild"});
            const ProgramRun ran = optimise(args);
            ASSERT_EQ(ran.status, 0) << ran.err;
            EXPECT_LT(ran.maxResidentKiB, 64 * 1024);
        }
    }
}

} // namespace
