// The built ilda2svg with --scanner: its pictures rendered with librsvg and
// looked at, its findings, its limits.
#include "ildaBytes.hpp"
#include "pngImage.hpp"
#include "programRun.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Lit {
    int x;
    int y;
    bool lit = true;
};

std::string whiteFrame(const std::vector<Lit>& points)
{
    std::string bytes = header(frameHeader(5, static_cast<int>(points.size())));
    for (std::size_t i = 0; i < points.size(); ++i) {
        const int status = (points[i].lit ? 0 : 0x40) | (i + 1 == points.size() ? 0x80 : 0);
        bytes += record5(points[i].x, points[i].y, status, 255, 255, 255);
    }
    return bytes + closingHeader();
}

std::vector<Lit> square(int copies)
{
    std::vector<Lit> points;
    for (const auto& [x, y] :
         {std::pair{-16000, -16000}, {16000, -16000}, {16000, 16000}, {-16000, 16000}}) {
        points.insert(points.end(), static_cast<std::size_t>(copies), Lit{x, y});
    }
    return points;
}

// A lit line up the left, a blanked jump across the top (held blankedAtEnd
// more points at its end), a lit line down the right; the loop back is
// held dark long enough not to smear.
std::vector<Lit> jumpIntoPath(int blankedAtEnd)
{
    std::vector<Lit> points(9, Lit{-20000, -20000, false});
    for (int k = 0; k <= 8; ++k) {
        points.push_back({-20000, -20000 + 5000 * k});
    }
    points.insert(points.end(), static_cast<std::size_t>(1 + blankedAtEnd),
                  Lit{20000, 20000, false});
    for (int k = 0; k <= 8; ++k) {
        points.push_back({20000, 20000 - 5000 * k});
    }
    return points;
}

int column(int x)
{
    return (x + 32768) / 128;
}
int row(int y)
{
    return (32767 - y) / 128;
}

int brightness(const Pixel& p)
{
    return std::max({p.red, p.green, p.blue});
}

// The brightest pixel within radius pixels of a place.
int brightestNear(const PngImage& image, int x, int y, int radius)
{
    int most = 0;
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            const int c = std::clamp(column(x) + dx, 0, 511);
            const int r = std::clamp(row(y) + dy, 0, 511);
            most = std::max(most, brightness(image.at(c, r)));
        }
    }
    return most;
}

class Scanner : public ::testing::Test {
protected:
    void SetUp() override { folder = makeTemporaryFolder(); }
    void TearDown() override { fs::remove_all(folder); }
    static bool canRender() { return !std::string(RSVG_CONVERT).empty(); }

    ProgramRun draw(const std::string& bytes, const std::vector<std::string>& options)
    {
        writeFile(folder / "frame.ild", bytes);
        RunOptions run;
        run.program = ILDA2SVG_BINARY;
        run.args = options;
        run.args.emplace_back("frame.ild");
        return runProgram(folder, "", run);
    }

    PngImage picture(const std::string& bytes, const std::vector<std::string>& options)
    {
        const ProgramRun run = draw(bytes, options);
        EXPECT_EQ(run.status, 0) << run.err;
        writeFile(folder / "frame.svg", run.out);
        return renderedSvg(RSVG_CONVERT, folder / "frame.svg", folder / "frame.png", 512, 512);
    }

    fs::path folder;
};

const std::vector<std::string> scanner30K = {"--scanner", "30000"};

TEST_F(Scanner, ASquaresCornersAreCutUnlessTheBeamStays)
{
    if (!canRender()) {
        GTEST_SKIP() << "needs rsvg-convert (librsvg2-bin)";
    }
    const PngImage four = picture(whiteFrame(square(1)), scanner30K);
    const PngImage ideal = picture(whiteFrame(square(1)), {});
    const PngImage nine = picture(whiteFrame(square(9)), scanner30K);
    ASSERT_FALSE(four.rgba.empty());
    for (const auto& [x, y] : {std::pair{16000, -16000}, {16000, 16000}, {-16000, 16000}}) {
        EXPECT_GT(brightestNear(ideal, x, y, 1), 200) << x << " " << y;
        EXPECT_LT(brightestNear(four, x, y, 2), 32) << x << " " << y;
        EXPECT_GT(brightestNear(nine, x, y, 2), 200) << x << " " << y;
        // Light inside the corner: somewhere on its way to the middle.
        int inside = 0;
        for (int k = 1; k < 16; ++k) {
            inside = std::max(inside, brightestNear(four, x * (16 - k) / 16, y * (16 - k) / 16, 1));
        }
        EXPECT_GT(inside, 200) << x << " " << y;
    }
}

// Light as an eye sees it: a long move is fainter than a short one, yet
// still reads as lit, far brighter than the blanked moves' grey dashes; and
// where a straight run changes shade, neither side draws over the other.
TEST_F(Scanner, ALongMoveIsFainterThanAShortOneYetReadsLit)
{
    if (!canRender()) {
        GTEST_SKIP() << "needs rsvg-convert (librsvg2-bin)";
    }
    // Along the middle in two long moves and four of a quarter the length,
    // then up in ten short ones, and back dark below; a fast scanner, so
    // that the lines are straight.
    std::vector<Lit> points = {{-30000, 0}, {-18000, 0}, {-6000, 0}};
    for (int k = 1; k <= 4; ++k) {
        points.push_back({-6000 + 3000 * k, 0});
    }
    for (int k = 1; k <= 10; ++k) {
        points.push_back({6000, 1500 * k});
    }
    points.insert(points.end(), 10, Lit{6000, -15000, false});
    points.insert(points.end(), 10, Lit{-30000, -15000, false});
    const PngImage image = picture(whiteFrame(points), {"--scanner", "200000"});
    ASSERT_FALSE(image.rgba.empty());
    const int longMove = brightestNear(image, -12000, 0, 1);
    const int shorterMove = brightestNear(image, -1500, 0, 1);
    const int shortMove = brightestNear(image, 6000, 7500, 1);
    const int dashes = brightestNear(image, -12000, -15000, 4);
    EXPECT_GT(shortMove, 240);
    EXPECT_LT(longMove + 20, shorterMove) << "fainter, by its lightness";
    EXPECT_LT(shorterMove + 20, shortMove);
    EXPECT_GT(dashes, 60) << "the blanked move is drawn";
    EXPECT_GT(longMove, dashes + 40) << "the faintest light is distinctly lit";
    // No bead where the shade changes.
    EXPECT_LE(brightestNear(image, -6000, 0, 2), shorterMove + 4);
    const Pixel middle = image.at(column(-12000), row(0));
    EXPECT_TRUE(middle.red == middle.green && middle.green == middle.blue) << "white stays white";
    const PngImage ideal = picture(whiteFrame(points), {});
    EXPECT_GT(brightestNear(ideal, -12000, 0, 1), 200) << "evenly in the ideal picture";
}

TEST_F(Scanner, AFrameOfAColourAPointIsDrawnLit)
{
    if (!canRender()) {
        GTEST_SKIP() << "needs rsvg-convert (librsvg2-bin)";
    }
    // A walk of 2,000 points round a square's edge, each point a colour of
    // its own, none dim: every edge shows light.
    std::string bytes = header(frameHeader(5, 2000));
    for (int i = 0; i < 2000; ++i) {
        const int side = i / 500;
        const int along = -20000 + (i % 500) * 80;
        const int x = side == 0 ? along : side == 1 ? 20000 : side == 2 ? -along : -20000;
        const int y = side == 0 ? -20000 : side == 1 ? along : side == 2 ? 20000 : -along;
        bytes += record5(x, y, i == 1999 ? 0x80 : 0, 128 + i % 128, 255 - i % 97, 128 + i % 61);
    }
    const PngImage image = picture(bytes + closingHeader(), scanner30K);
    ASSERT_FALSE(image.rgba.empty());
    for (const auto& [x, y] : {std::pair{0, -20000}, {20000, 0}, {0, 20000}, {-20000, 0}}) {
        EXPECT_GT(brightestNear(image, x, y, 2), 100) << "at (" << x << ", " << y << ")";
    }
}

TEST_F(Scanner, ABlankedJumpStraightIntoALitPathSmearsLight)
{
    if (!canRender()) {
        GTEST_SKIP() << "needs rsvg-convert (librsvg2-bin)";
    }
    const auto brightestAcross = [](const PngImage& image) {
        int most = 0;
        for (int x = -12000; x <= 12000; x += 2000) {
            most = std::max(most, brightestNear(image, x, 20000, 24));
        }
        return most;
    };
    // The blanked path itself is grey; the streak is the white of the light.
    EXPECT_GT(brightestAcross(picture(whiteFrame(jumpIntoPath(0)), scanner30K)), 200);
    EXPECT_LT(brightestAcross(picture(whiteFrame(jumpIntoPath(8)), scanner30K)), 150);
    EXPECT_LT(brightestAcross(picture(whiteFrame(jumpIntoPath(0)), {})), 150);
}

// Three small squares, up left, up right and down right, each drawn with
// a few points an edge and joined by blanked jumps: a 30K scanner cuts
// their corners by some hundreds of units, the most at the first corner up
// left.
std::vector<Lit> squaresInThreeCorners()
{
    std::vector<Lit> points;
    for (const auto& [x, y] : {std::pair{-20000, 20000}, {20000, 20000}, {20000, -20000}}) {
        const std::vector<std::pair<int, int>> corners = {{x - 6000, y - 6000},
                                                          {x + 6000, y - 6000},
                                                          {x + 6000, y + 6000},
                                                          {x - 6000, y + 6000},
                                                          {x - 6000, y - 6000}};
        points.insert(points.end(), 6, Lit{x - 6000, y - 6000, false});
        for (std::size_t c = 1; c < corners.size(); ++c) {
            const auto [x0, y0] = corners[c - 1];
            const auto [x1, y1] = corners[c];
            for (int k = 1; k <= 4; ++k) {
                points.push_back({x0 + (x1 - x0) * k / 4, y0 + (y1 - y0) * k / 4});
            }
            points.push_back({x1, y1});
        }
    }
    return points;
}

// The worst place magnified: in the corner of the picture left dark, the
// light near it drawn 8 times larger, as wide as the picture's, and nothing
// there with --no-inset.
TEST_F(Scanner, TheWorstPlaceMagnifiedInTheEmptyCorner)
{
    const ProgramRun run = draw(whiteFrame(squaresInThreeCorners()), scanner30K);
    EXPECT_EQ(run.status, 0);
    const std::string corner = "warning: at 30000 points a second a 30K scanner cuts 9 corners by "
                               "up to 567 units (frame 1, at (-14000, 26000))";
    ASSERT_NE(run.err.find(corner), std::string::npos) << run.err;
    EXPECT_NE(run.out.find(">1: corner cut &#215;8</text>"), std::string::npos);
    EXPECT_NE(run.out.find("The inset in the bottom left corner shows the place of the scanner's "
                           "finding 1, 8 times larger"),
              std::string::npos);
    EXPECT_EQ(draw(whiteFrame(squaresInThreeCorners()), {"--scanner", "30000", "--no-inset"})
                  .out.find("inset"),
              std::string::npos);
    if (!canRender()) {
        GTEST_SKIP() << "needs rsvg-convert (librsvg2-bin)";
    }
    const PngImage with = picture(whiteFrame(squaresInThreeCorners()), scanner30K);
    const PngImage without =
        picture(whiteFrame(squaresInThreeCorners()), {"--scanner", "30000", "--no-inset"});
    ASSERT_FALSE(with.rgba.empty());
    ASSERT_FALSE(without.rgba.empty());
    // The inset's box, in pixels: the bottom left 30 per cent of the picture.
    const int side = 153;
    const int top = 511 - side;
    const int labelRows = 30;
    int lit = 0;
    int matched = 0;
    for (int r = top; r < 512; ++r) {
        for (int c = 0; c <= side; ++c) {
            EXPECT_LT(brightness(without.at(c, r)), 8) << c << " " << r;
            const bool inside = r > top + labelRows && c > 2 && c < side - 2 && r < 509;
            if (!inside || brightness(with.at(c, r)) <= 200) {
                continue;
            }
            ++lit;
            // Where the picture shows it: the place, and an eighth as far from it.
            const int x = -14000 + (c * 128 - 32768 + 64 - (-22937)) / 8;
            const int y = 26000 + (32767 - r * 128 - 64 - (-22937)) / 8;
            matched += brightestNear(without, x, y, 2) > 150 ? 1 : 0;
        }
    }
    EXPECT_GT(lit, 150) << "the magnified light: lines a few pixels wide";
    EXPECT_EQ(matched, lit) << "each of it light of the picture, magnified";
}

TEST_F(Scanner, FindingsOptionsAndMarks)
{
    const std::string scan = "ilda2svg: frame.ild: note: frame 1: 4 points take 0.13 ms to scan "
                             "at 30000 points a second, so it is redrawn 7500 times a second\n";
    const std::string usage =
        "usage: ilda2svg [--frame N|all|A-B] [--sheet] [--points] [--scan-rate N] [--view V] "
        "[--scanner K [--tolerance T] [--no-inset]] [-o OUT|DIR/] FILE\n"
        "       ilda2svg --summary [--scan-rate N] FILE\n";
    const std::string held =
        "ilda2svg: frame.ild: note: the file holds 1 frame (format 5); points a "
        "frame: least 4, median 4, most 4; the longest scan: frame 1: 4 points "
        "take 0.13 ms to scan at 30000 points a second, so it is redrawn 7500 "
        "times a second; no frame flickers\n";
    struct Case {
        std::string name;
        std::vector<std::string> args;
        int status;
        std::string err; // its start
    };
    const std::vector<Case> cases = {
        {"no scanner, no findings", {}, 0, scan},
        {"the corners of a square", scanner30K, 0,
         scan + "ilda2svg: frame.ild: warning: at 30000 points a second a 30K scanner cuts 4 "
                "corners by up to "},
        {"a tolerance beyond the cut", {"--scanner=30000", "--tolerance=20000"}, 0, scan},
        {"a scanner too slow",
         {"--scanner", "999"},
         2,
         "ilda2svg: --scanner takes a number from 1000 up, not '999'\n" + usage},
        {"a tolerance with no scanner",
         {"--tolerance", "64"},
         2,
         "ilda2svg: --tolerance is for the scanner model: give --scanner K too\n" + usage},
        {"no inset with no scanner",
         {"--no-inset"},
         2,
         "ilda2svg: --no-inset is for the scanner model: give --scanner K too\n" + usage},
        {"a tolerance of 0",
         {"--scanner", "30000", "--tolerance", "0"},
         2,
         "ilda2svg: --tolerance takes a number from 1 up, not '0'\n" + usage},
        {"a scanner seen from the side",
         {"--scanner", "30000", "--view", "side"},
         2,
         "ilda2svg: --scanner draws the frame as the projector does, from the front: give no "
         "--view with it\n" +
             usage},
        {"a scanner with a view of the front",
         {"--view=front", "--scanner", "30000"},
         2,
         "ilda2svg: --scanner draws the frame as the projector does, from the front: give no "
         "--view with it\n" +
             usage},
        {"a scanner with a view that turns to the front",
         {"--scanner", "30000", "--view", "0,360"},
         2,
         "ilda2svg: --scanner draws the frame as the projector does, from the front: give no "
         "--view with it\n" +
             usage},
    };
    for (const Case& c : cases) {
        const ProgramRun run = draw(whiteFrame(square(1)), c.args);
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(run.err.substr(0, c.err.size()), c.err) << c.name << ": " << run.err;
        if (c.status == 2) {
            EXPECT_EQ(run.err, c.err) << c.name;
            EXPECT_EQ(run.out, "") << c.name;
        }
        if (c.err == scan) {
            EXPECT_EQ(run.err, scan + held) << c.name;
        }
    }
    // The hold starts are marked with the points, and only with them.
    const ProgramRun marked = draw(whiteFrame(square(1)), {"--scanner", "30000", "--points"});
    EXPECT_NE(marked.out.find("class=\"hold-starts\""), std::string::npos);
    EXPECT_NE(marked.out.find("class=\"points\""), std::string::npos);
    EXPECT_EQ(draw(whiteFrame(square(1)), scanner30K).out.find("hold-starts"), std::string::npos);
}

TEST_F(Scanner, ALargestFrameStaysSmallInMemoryAndOnDisk)
{
    if (underWrapper() || addressSanitizer) {
        GTEST_SKIP() << "seconds of work a run, too long under a wrapper or a sanitizer, "
                        "which takes its memory's measure anyway";
    }
    // A busy frame: every point its own colour, jumps blanked now and then.
    std::string records;
    for (int i = 0; i < 65535; ++i) {
        const int x = static_cast<int>(30000 * std::cos(i * 0.7));
        const int y = static_cast<int>(30000 * std::sin(i * 1.3));
        const int status = (i % 10 == 0 ? 0x40 : 0) | (i == 65534 ? 0x80 : 0);
        records += record5(x, y, status, i * 37 % 256, i * 91 % 256, i * 13 % 256);
    }
    const std::string bytes = header(frameHeader(5, 65535)) + records + closingHeader();
    for (const char* rate : {"30000", "1000"}) {
        const ProgramRun run = draw(bytes, {"--scanner", rate});
        EXPECT_EQ(run.status, 0) << run.err;
        // A colour a point is a path a point: the man page's bound for it.
        EXPECT_LE(run.out.size(), 100U * 65535U) << rate;
        EXPECT_NE(run.out.find("</svg>"), std::string::npos);
        // The resident size counts the program's own code too, which an
        // unoptimised build makes about half a megabyte larger.
        EXPECT_LT(run.maxResidentKiB, 34 * 1024) << rate;
    }
}

// The README shows the square, the star and the flag examples as a 30K
// scanner draws them, each with its inset.
TEST_F(Scanner, TheShippedPicturesAreCurrent)
{
    const fs::path examples(POINTS2ILDA_EXAMPLES);
    for (const std::string name : {"square", "star", "flag"}) {
        RunOptions run;
        run.program = ILDA2SVG_BINARY;
        run.args = {"--scanner", "30000", (examples / (name + ".ild")).string()};
        const ProgramRun drawn = runProgram(folder, "", run);
        EXPECT_EQ(drawn.status, 0);
        EXPECT_TRUE(drawn.out == readFile(examples / (name + "-30k.svg")))
            << "made anew by: ilda2svg --scanner 30000 " << name << ".ild > " << name << "-30k.svg";
    }
}

} // namespace
