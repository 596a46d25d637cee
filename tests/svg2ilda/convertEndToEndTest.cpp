// Runs the built svg2ilda on drawings written here: the frames read back by
// the suite's reader against a plain model; the scanner model of the built
// ilda2svg finds nothing in the optimised frames; librsvg, rendering the
// drawing itself, agrees with ilda2svg's picture of the frame; and the exit
// statuses, with nothing written on a failure.
#include "ilda/ildaReading.hpp"
#include "pngImage.hpp"
#include "programRun.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The sink that readIlda fills: it calls frame() for the frames it reads, and they gather here in
// the order of the file, so frames[0] comes from the first drawing named on the command line.
struct Frames final : IldaSink {
    std::vector<IldaFrame> frames;
    // The frame comes by reference, so a copy is kept that stays good after the reading has moved
    // on.
    void frame(const IldaFrame& frame) override { frames.push_back(frame); }
};

// Reads a whole ILDA file held in memory. The checks are EXPECT and not ASSERT, since ASSERT
// returns without a value and so needs a void function. A file that reads badly therefore fails
// the test but still gives the frames read up to then, perhaps none. Callers check the size or use
// at(), which throws on an empty list where [] would be undefined.
std::vector<IldaFrame> framesOf(const std::string& bytes)
{
    Frames frames;
    IldaInput input = ildaFromBytes(bytes);
    const IldaReading reading = readIlda(input, frames);
    EXPECT_FALSE(reading.error);
    EXPECT_FALSE(reading.end);
    return frames.frames;
}

// Wraps body in a drawing 100 units square. That size gives the scales used below: with no margin
// a unit is 655.34 steps of the ILDA field, and in a picture 512 pixels wide it is 5.12 pixels.
// The xlink prefix is declared here so that a body may use xlink:href; without it the XML would
// not be well formed.
std::string svg(const std::string& body)
{
    return "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
           "xmlns:xlink=\"http://www.w3.org/1999/xlink\" viewBox=\"0 0 100 100\">\n" +
           body + "\n</svg>\n";
}

// As Inkscape writes a drawing: its own namespaces, a layer, inline styles.
const std::string inkscapeDrawing =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
    "<svg xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\"\n"
    "   xmlns:sodipodi=\"http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd\"\n"
    "   xmlns=\"http://www.w3.org/2000/svg\" xmlns:svg=\"http://www.w3.org/2000/svg\"\n"
    "   width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\" version=\"1.1\" "
    "inkscape:version=\"1.2\">\n"
    "  <sodipodi:namedview id=\"namedview1\" pagecolor=\"#ffffff\" inkscape:zoom=\"1\"/>\n"
    "  <defs id=\"defs1\"/>\n"
    "  <g inkscape:label=\"Layer 1\" inkscape:groupmode=\"layer\" id=\"layer1\" "
    "transform=\"translate(0,10)\">\n"
    "    <path style=\"fill:none;stroke:#ff0000;stroke-width:0.5\" d=\"m 20,10 h 60 v 60 h -60 z\" "
    "id=\"path1\" sodipodi:nodetypes=\"ccccc\"/>\n"
    "    <ellipse style=\"fill:#ff0000;stroke:none\" cx=\"50\" cy=\"40\" rx=\"20\" ry=\"10\" "
    "id=\"e1\"/>\n"
    "  </g>\n"
    "</svg>\n";

// As Illustrator writes one: classes in a style element, enable-background.
const std::string illustratorDrawing =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<!-- Generator: an editor -->\n"
    "<svg version=\"1.1\" id=\"Layer_1\" xmlns=\"http://www.w3.org/2000/svg\" "
    "xmlns:xlink=\"http://www.w3.org/1999/xlink\" x=\"0px\" y=\"0px\"\n"
    "\t viewBox=\"0 0 100 100\" style=\"enable-background:new 0 0 100 100;\" "
    "xml:space=\"preserve\">\n"
    "<style type=\"text/css\">\n\t.st0{fill:#FF0000;}\n\t.st1{fill:none;stroke:#FF0000;"
    "stroke-miterlimit:10;}\n</style>\n"
    "<circle class=\"st0\" cx=\"30\" cy=\"30\" r=\"15\"/>\n"
    "<polyline class=\"st1\" points=\"10,90 50,60 90,90 \"/>\n"
    "<path class=\"st1\" d=\"M60,20c10,0,20,10,20,20s-10,20-20,20\"/>\n"
    "</svg>\n";

// Gives each test a new folder in which the programs run, so the tests can use bare file names
// such as one.svg and never see each other's files.
class Convert : public ::testing::Test {
protected:
    void SetUp() override { folder = makeTemporaryFolder(); }
    // makeTemporaryFolder leaves the removal to its caller. GoogleTest calls TearDown after a
    // failed ASSERT too, so the folder goes either way.
    void TearDown() override { fs::remove_all(folder); }

    // Runs a program in the test's folder with nothing on standard input, which is closed at once,
    // and with no limits on its resources. Relative names in args are therefore looked up in
    // folder, where writeFile put the drawings.
    ProgramRun run(const std::string& program, const std::vector<std::string>& args)
    {
        RunOptions options;
        options.program = program;
        options.args = args;
        return runProgram(folder, "", options);
    }
    ProgramRun convert(const std::vector<std::string>& args) { return run(SVG2ILDA_BINARY, args); }
    // The renderer is the oracle, not under test: it runs outside any wrapper.
    bool render(const std::string& name) const
    {
        // Its switch is drawn for English, as svg2ilda draws it.
        const std::string command = "LANGUAGE=en " + std::string(RSVG_CONVERT) +
                                    " -w 512 -h 512 -o '" + (folder / (name + ".png")).string() +
                                    "' '" + (folder / name).string() + "'";
        // The single quotes let the paths hold spaces. A result of 0 means that the shell started
        // the renderer and that it ended with status 0. The picture's name is the whole input name
        // with .png added, so frame.svg gives frame.svg.png and cannot overwrite its source.
        return std::system(command.c_str()) == 0;
    }

    fs::path folder;
};

// With no margin and no optimising, the frame holds just the corners of the shapes, at places that
// can be worked out by hand, so the points can be compared exactly and not within a tolerance.
TEST_F(Convert, EachFileIsAFrameAsTheModelDrawsIt)
{
    writeFile(folder / "one.svg", svg("<rect x='10' y='10' width='80' height='80' stroke='red' "
                                      "fill='none'/>"));
    writeFile(folder / "two.svg", svg("<line x1='0' y1='50' x2='100' y2='50' stroke='#00ff00'/>"
                                      "<line x1='50' y1='0' x2='50' y2='100' stroke='#0000ff'/>"));
    const ProgramRun converted =
        convert({"--margin", "0", "--no-optimise", "one.svg", "two.svg", "-o", "out.ild"});
    // An ASSERT, since the frames can't be read when the conversion failed; the program's own
    // message is shown as the reason.
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(converted.out, "");
    EXPECT_EQ(converted.err, "");
    const std::vector<IldaFrame> frames = framesOf(readFile(folder / "out.ild"));
    ASSERT_EQ(frames.size(), 2U);
    // No --format is given, so this also fixes the default: format 5, two-dimensional points with
    // true colour.
    EXPECT_EQ(frames[0].format, 5);
    // 100 drawing units span the field's 65,534: a unit is 655.34.
    const auto at = [](double x, double y) {
        // The middle of the drawing, (50, 50), becomes the origin, and y is turned over because
        // SVG counts downwards and ILDA upwards. For example at(10, 10) is (-26213.6, 26213.6),
        // rounded to (-26214, 26214).
        return std::pair{static_cast<int>(std::lround((x - 50) * 655.34)),
                         static_cast<int>(std::lround((50 - y) * 655.34))};
    };
    // Five points for four corners: the outline ends where it began, so the first corner comes
    // again to close it.
    const std::vector<std::pair<int, int>> square = {at(10, 10), at(90, 10), at(90, 90), at(10, 90),
                                                     at(10, 10)};
    ASSERT_EQ(frames[0].points.size(), square.size());
    for (std::size_t i = 0; i < square.size(); ++i) {
        // The braces widen the coordinates to int without narrowing, so that both pairs have the
        // same type as those in square.
        EXPECT_EQ(std::pair(int{frames[0].points[i].x}, int{frames[0].points[i].y}), square[i]);
        // The first point is a blanked move to the corner. Each later point is lit, as its light
        // belongs to the line that leads to it, which is why the colour is checked only from the
        // second point on.
        EXPECT_EQ(frames[0].points[i].lit(), i > 0);
        if (i > 0) {
            EXPECT_EQ(frames[0].points[i].colour, (Rgb{255, 0, 0}));
        }
    }
    const auto& cross = frames[1].points;
    // Each line takes two points, a blanked move to its start and a lit point at its end, in the
    // order of the drawing: green first, then blue.
    ASSERT_EQ(cross.size(), 4U);
    EXPECT_FALSE(cross[0].lit());
    EXPECT_EQ(cross[1].colour, (Rgb{0, 255, 0}));
    EXPECT_FALSE(cross[2].lit()); // a blanked jump between the shapes
    EXPECT_EQ(cross[3].colour, (Rgb{0, 0, 255}));
}

// Here the optimiser stays on. The drawings hold curves, sharp corners and separate shapes, which
// need extra points if the scanner is to follow them.
TEST_F(Convert, OptimisedFramesShowNothingToTheScannerModel)
{
    writeFile(folder / "inkscape.svg", inkscapeDrawing);
    writeFile(folder / "illustrator.svg", illustratorDrawing);
    struct Case {
        std::string name;
        // The same options go to svg2ilda and to the scanner model of ilda2svg. A frame made for
        // one scanner and judged by another would prove nothing.
        std::vector<std::string> options; // of both programs
    };
    const std::vector<Case> cases = {
        {"defaults", {}},
        {"a slower scanner", {"--scanner", "20000", "--tolerance", "128"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"inkscape.svg", "illustrator.svg", "-o", "show.ild"});
        const ProgramRun converted = convert(args);
        ASSERT_EQ(converted.status, 0) << converted.err;
        EXPECT_EQ(converted.err, "");
        // Frames are counted from 1 and there is one for each drawing, so 1 is the Inkscape
        // drawing and 2 the Illustrator one. Each case writes show.ild anew.
        for (std::size_t frame = 1; frame <= 2; ++frame) {
            expectScannerFindsNothing(folder, ILDA2SVG_BINARY, c.options, frame, "show.ild");
        }
    }
}

// Lit pixels: red, as the drawings here are drawn; ilda2svg's blanked moves
// and marks are grey or white.
std::vector<std::pair<int, int>> redPixels(const PngImage& image)
{
    std::vector<std::pair<int, int>> pixels;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const Pixel p = image.at(x, y);
            // Green and blue must each be less than half of red: (200, 99, 0) counts and (200,
            // 100, 0) does not. Greys and white have equal parts and so fail at any brightness.
            // The floor of 100 drops the faint pixels at the edge of a smoothed line.
            if (p.red > 100 && p.green * 2 < p.red && p.blue * 2 < p.red) {
                pixels.emplace_back(x, y);
            }
        }
    }
    return pixels;
}

// How many of from's pixels are farther than 2 pixels from every one of to's,
// leaving out those where ilda2svg marks the frame's first point and its
// direction over the light.
std::size_t strays(const std::vector<std::pair<int, int>>& from,
                   const std::vector<std::pair<int, int>>& to, int width, int height,
                   std::pair<int, int> mark)
{
    // One flag for each pixel, row by row, at y * width + x. Marking the surroundings of to first
    // makes each later look-up a single step, where comparing every pair of pixels would be slow.
    std::vector<bool> near(static_cast<std::size_t>(width * height));
    for (const auto& [x, y] : to) {
        // The 5 by 5 square around the pixel, so "within 2 pixels" is meant along x and y
        // separately: a diagonal offset of (2, 2) still counts as near.
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                // The test on x matters as much as that on y: at width 512, the left neighbour of
                // (0, 5) would have index 2559, which is the last pixel of row 4, and an error
                // there could be hidden.
                if (x + dx >= 0 && x + dx < width && y + dy >= 0 && y + dy < height) {
                    near[static_cast<std::size_t>((y + dy) * width + x + dx)] = true;
                }
            }
        }
    }
    std::size_t count = 0;
    for (const auto& [x, y] : from) {
        // Leaves out a square of 41 by 41 pixels centred on the mark, whether or not the pixels in
        // it are near.
        if (std::abs(x - mark.first) <= 20 && std::abs(y - mark.second) <= 20) {
            continue;
        }
        // The index is not checked here, so from must come from a picture of the same width and
        // height as those given.
        count += near[static_cast<std::size_t>(y * width + x)] ? 0U : 1U;
    }
    // An empty from gives 0, whatever to holds. A caller must therefore make sure that there is
    // something to compare, and compare both ways.
    return count;
}

// Each drawing takes two ways to a picture: through svg2ilda and ilda2svg and then librsvg, and
// through librsvg alone. The red pixels of both must lie on each other.
TEST_F(Convert, TheFrameLiesWhereLibrsvgDrawsTheDrawing)
{
    // Without the renderer there is nothing to compare with, so the test is skipped and not
    // failed.
    if (std::string(RSVG_CONVERT).empty()) {
        GTEST_SKIP() << "rsvg-convert is missing";
    }
    struct Case {
        std::string name;
        std::string body; // drawn in red, strokes only
    };
    // Where a body scales its content, it sets a stroke width that comes out near 0.5 again: the
    // symbol is enlarged 4 times, and 0.12 * 4 is 0.48; the nested svg twice, and 0.25 * 2 is 0.5.
    // The last marker is scaled by 0.4 for its viewBox and by 2 for the stroke, so 0.6 becomes
    // 0.48. A new case should keep to this, or its line grows too wide for the comparison.
    const std::vector<Case> cases = {
        {"path commands", "<path d='M10 10 L30 15 l10 10 H60 v10 h10 V60 C70 80 90 80 90 60 "
                          "c0-10 -5-15 -10-15 S60 40 60 30 Q70 10 80 20 T90 30 Z'/>"},
        {"arcs", "<path d='M10 50 A 1 1 0 0 1 90 50 a20 10 30 1 0 -40 20'/>"},
        {"shapes", "<rect x='10' y='10' width='30' height='20' rx='5'/><circle cx='70' cy='30' "
                   "r='15'/><ellipse cx='30' cy='70' rx='20' ry='10'/><polygon points='60,60 "
                   "90,60 75,90'/>"},
        {"transforms", "<g transform='rotate(30 50 50) skewX(10)'><rect x='20' y='20' "
                       "width='60' height='40'/></g><g transform='matrix(0.5 0 0 0.5 50 50)'>"
                       "<circle r='20'/></g>"},
        {"use and symbol",
         "<defs><symbol id='s' viewBox='0 0 10 10'><circle cx='5' cy='5' "
         "r='4' stroke-width='0.12'/></symbol></defs><use xlink:href='#s' x='10' y='10' "
         "width='40' height='40'/><use href='#s' x='50' y='50' width='40' "
         "height='20'/>"},
        {"nested svg", "<svg x='10' y='10' width='80' height='40' viewBox='0 0 20 20' "
                       "preserveAspectRatio='xMaxYMid meet'><rect width='20' height='20' "
                       "stroke-width='0.25'/></svg>"},
        {"nested svg cut to its viewport",
         "<svg x='20' y='20' width='60' height='40' viewBox='0 0 30 20'><circle cx='15' cy='10' "
         "r='14' stroke-width='0.25'/><path d='M-20 -5 L50 25 M0 20 L30 0' "
         "stroke-width='0.25'/></svg>"},
        {"cut in its own space under a rotation and a skew",
         "<g transform='rotate(25 50 50) skewX(15)'><svg x='20' y='25' width='50' height='50'>"
         "<circle cx='25' cy='25' r='32'/><line x1='-10' y1='10' x2='80' y2='40'/></svg></g>"},
        {"overflow visible",
         "<svg x='30' y='30' width='40' height='40' overflow='visible'><circle cx='20' cy='20' "
         "r='30'/></svg>"},
        {"switch",
         "<switch><circle systemLanguage='fr' cx='50' cy='50' r='40'/><rect "
         "requiredExtensions='http://example.org/x' width='90' height='90'/><path "
         "requiredFeatures='http://www.w3.org/TR/SVG11/feature#Script' d='M0 0 L100 100'/><g "
         "systemLanguage='de, en-US'><circle cx='30' cy='30' r='20'/><rect x='50' y='50' "
         "width='30' height='40'/></g><path d='M0 100 L100 0'/></switch>"},
        // Markers are styled where they are defined: here, outside the red group.
        {"an arrow head at a line's end",
         "<marker id='a' markerWidth='10' markerHeight='10' refX='8' refY='5' orient='auto' "
         "markerUnits='userSpaceOnUse'><path d='M0 0 L8 5 L0 10' fill='none' stroke='#ff0000' "
         "stroke-width='0.5'/></marker><line x1='10' y1='80' x2='80' y2='20' "
         "marker-end='url(#a)'/>"},
        {"markers at a polyline's mid vertices, turned",
         "<marker id='m' markerWidth='12' markerHeight='12' refX='6' refY='6' orient='auto' "
         "markerUnits='userSpaceOnUse'><rect x='1' y='3' width='10' height='6' fill='none' "
         "stroke='#ff0000' stroke-width='0.5'/></marker><polyline points='10,90 30,30 60,70 "
         "90,10' marker-mid='url(#m)'/>"},
        {"a marker's viewBox, scaled to a stroke 2 wide",
         "<marker id='v' viewBox='0 0 20 10' markerWidth='8' markerHeight='4' refX='10' "
         "refY='5' preserveAspectRatio='xMinYMid meet' orient='30'><circle cx='10' cy='5' "
         "r='4' fill='none' stroke='#ff0000' stroke-width='0.6'/><path d='M-5 5 L25 5' "
         "fill='none' stroke='#ff0000' stroke-width='0.6'/></marker><path d='M20 20 C40 0 60 "
         "100 80 80' stroke='none' stroke-width='2' style='marker: url(#v)'/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The frame holds only the middle of a line, so the stroke must be thin: 0.5 units are
        // 2.56 pixels, and its edge lies 1.28 pixels from the middle, within the 2 allowed. The
        // round joins are needed as well: a mitred corner at SVG's default limit of 4 could reach
        // 1 unit, or 5.12 pixels, beyond its vertex and count as stray.
        writeFile(
            folder / "drawing.svg",
            svg("<g fill='none' stroke='#ff0000' stroke-width='0.5' stroke-linejoin='round'>" +
                c.body + "</g>"));
        // A margin would shrink the frame against the drawing, and the two pictures would no
        // longer cover each other.
        const ProgramRun converted =
            convert({"--margin", "0", "--no-optimise", "drawing.svg", "-o", "frame.ild"});
        ASSERT_EQ(converted.status, 0) << converted.err;
        ASSERT_EQ(run(ILDA2SVG_BINARY, {"-o", "frame.svg", "frame.ild"}).status, 0);
        ASSERT_TRUE(render("frame.svg"));
        ASSERT_TRUE(render("drawing.svg"));
        const PngImage framePicture = decodePng(readFile(folder / "frame.svg.png"));
        const PngImage drawingPicture = decodePng(readFile(folder / "drawing.svg.png"));
        // strays is told that both pictures are 512 wide, and its indices hold only if they are.
        ASSERT_EQ(framePicture.width, 512);
        ASSERT_EQ(drawingPicture.width, 512);
        const auto framePixels = redPixels(framePicture);
        const auto drawingPixels = redPixels(drawingPicture);
        // Two blank pictures would agree perfectly, so the drawing must show a fair number of red
        // pixels before the comparison means anything.
        ASSERT_GT(drawingPixels.size(), 200U);
        const IldaPoint first = framesOf(readFile(folder / "frame.ild")).at(0).points.at(0);
        // Turns field coordinates into pixels: 65536 steps over 512 pixels are 128 for each. A
        // first point at (-26214, 26214) gives 6554 / 128, which is 51 both ways, and the
        // drawing's (10, 10) does lie at pixel 51.2.
        const std::pair mark{(first.x + 32768) / 128, (32768 - first.y) / 128};
        // Both directions are needed. This one finds light that the drawing doesn't have, such as
        // a shape not cut to its viewport; the next finds parts of the drawing that the frame
        // lacks.
        EXPECT_EQ(strays(framePixels, drawingPixels, 512, 512, mark), 0U);
        EXPECT_EQ(strays(drawingPixels, framePixels, 512, 512, mark), 0U);
    }
}

// The README shows the shipped drawing, its frame and the frame's picture.
TEST_F(Convert, TheShippedExampleIsCurrent)
{
    const fs::path examples(POINTS2ILDA_EXAMPLES);
    // The result goes to standard output, so the shipped files are only read and a run of the
    // tests never changes them.
    const ProgramRun frame = convert({(examples / "smile-drawing.svg").string(), "-o", "-"});
    ASSERT_EQ(frame.status, 0) << frame.err;
    // Compared inside EXPECT_TRUE, so that a difference gives the short message and not a dump of
    // binary data.
    EXPECT_TRUE(frame.out == readFile(examples / "smile.ild")) << "examples/smile.ild is stale";
    // Starts from the shipped frame and not from the one just made, so the picture is checked
    // against the file it stands beside. When the frame is renewed, the picture has to be made
    // again after it.
    const ProgramRun picture = run(ILDA2SVG_BINARY, {(examples / "smile.ild").string()});
    ASSERT_EQ(picture.status, 0) << picture.err;
    EXPECT_TRUE(picture.out == readFile(examples / "smile.svg")) << "examples/smile.svg is stale";
}

TEST_F(Convert, StandardOutputHasTheBytesOfTheFile)
{
    writeFile(folder / "one.svg", illustratorDrawing);
    ASSERT_EQ(convert({"one.svg", "-o", "named.ild"}).status, 0);
    const ProgramRun piped = convert({"one.svg", "-o", "-"});
    ASSERT_EQ(piped.status, 0) << piped.err;
    // The bytes must be the same to the last one, so nothing else, such as a message, may be mixed
    // into standard output.
    EXPECT_TRUE(piped.out == readFile(folder / "named.ild"));
}

TEST_F(Convert, FormatsAndTheLightRules)
{
    // The rectangle names neither fill nor stroke. SVG then fills it with black and gives it no
    // stroke, so its outline is the one black line that the note counts.
    writeFile(folder / "black.svg", svg("<rect x='10' y='10' width='80' height='80'/>"));
    const ProgramRun white = convert({"black.svg", "--format", "0", "-o", "white.ild"});
    ASSERT_EQ(white.status, 0) << white.err;
    EXPECT_EQ(white.err, "svg2ilda: black.svg: note: 1 line in black or near-black drawn as "
                         "white light, since black gives no light (--keep-black keeps them "
                         "dark, --colour C draws every line in C)\n");
    const auto frames = framesOf(readFile(folder / "white.ild"));
    ASSERT_EQ(frames.size(), 1U);
    EXPECT_EQ(frames[0].format, 0);
    // The colour of a blanked point shows nothing and is left unchecked.
    for (const IldaPoint& p : frames[0].points) {
        if (p.lit()) {
            EXPECT_EQ(p.colour, (Rgb{255, 255, 255}));
        }
    }
    // With the black kept dark, the only line gives no light. An empty show is an error, and no
    // file may be left behind.
    const ProgramRun dark = convert({"black.svg", "--keep-black", "-o", "dark.ild"});
    EXPECT_EQ(dark.status, 1);
    EXPECT_NE(dark.err.find("nothing to draw"), std::string::npos) << dark.err;
    EXPECT_FALSE(fs::exists(folder / "dark.ild"));
}

TEST_F(Convert, FailuresWriteNothing)
{
    writeFile(folder / "good.svg", illustratorDrawing);
    // The g is still open when the svg is closed, which makes the XML malformed on its third line,
    // as the expected message says.
    writeFile(folder / "bad.svg", "<svg xmlns='http://www.w3.org/2000/svg'>\n<g>\n</svg>\n");
    // OUT exists beforehand with known bytes, so a program that opened and emptied it before
    // finding the error would be caught.
    writeFile(folder / "kept.ild", "kept");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string errStart;
    };
    // Status 1 is for drawings or files that can't be used, 2 for a mistake in the command line.
    // In the first two cases a good drawing comes before the bad one, so writing frames as they
    // are converted would show. The last names its input as OUT.
    const std::vector<Case> cases = {
        {{"good.svg", "bad.svg", "-o", "kept.ild"},
         1,
         "svg2ilda: bad.svg: error: malformed XML at line 3, column 6: invalid closing tag name; "
         "nothing is written\n"},
        {{"good.svg", "missing.svg", "-o", "kept.ild"},
         1,
         "svg2ilda: missing.svg: error: can't open"},
        {{"good.svg"}, 2, "svg2ilda: no OUT is named"},
        {{"-o", "kept.ild"}, 2, "svg2ilda: no SVG file is named"},
        {{"--margin", "50", "good.svg", "-o", "kept.ild"}, 2, "svg2ilda: --margin"},
        {{"--colour", "nocolour", "good.svg", "-o", "kept.ild"}, 2, "svg2ilda: --colour"},
        {{"--format", "3", "good.svg", "-o", "kept.ild"}, 2, "svg2ilda: --format"},
        {{"good.svg", "-o", "good.svg"}, 1, "svg2ilda: good.svg: error: it is OUT too"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.errStart);
        const ProgramRun failed = convert(c.args);
        EXPECT_EQ(failed.status, c.status);
        // Only the start is compared, as some messages go on with details. substr gives what there
        // is when the message is shorter, so a missing message fails the comparison and doesn't
        // throw.
        EXPECT_EQ(failed.err.substr(0, c.errStart.size()), c.errStart);
        EXPECT_EQ(readFile(folder / "kept.ild"), "kept");
        // Guards the case in which OUT is the drawing itself: the input must survive the refusal.
        EXPECT_EQ(readFile(folder / "good.svg"), illustratorDrawing);
    }
    EXPECT_EQ(convert({"--version"}).out, "svg2ilda (points2ilda) " POINTS2ILDA_VERSION "\n");
}

} // namespace

namespace {

// A refusal has to give advice that works, so the flatness it names is taken from the message and
// used in a second run on the same drawing.
TEST_F(Convert, AFrameBeyondWhatAFrameHoldsIsRefusedWithTheFlatnessThatFits)
{
    std::string circles;
    // 400 circles with radii from 5 to 44.9. A frame holds 65535 points, so it overflows once the
    // circles take 164 points each on average.
    for (int i = 0; i < 400; ++i) {
        circles += "<circle cx='50' cy='50' r='" + std::to_string(5 + i * 0.1) + "' stroke='red'/>";
    }
    writeFile(folder / "circles.svg", svg(circles));
    const ProgramRun refused = convert({"--flatness", "1", "circles.svg", "-o", "out.ild"});
    EXPECT_EQ(refused.status, 1);
    const std::regex said("svg2ilda: circles.svg: error: its frame would have ([0-9]+) points, "
                          "more than a frame holds \\(65535\\); --flatness ([0-9]+) would fit it; "
                          "nothing is written\n");
    std::smatch found;
    // The whole message must match, and without the match the captures below would be empty. They
    // point into refused.err, which must stay unchanged while found is in use.
    ASSERT_TRUE(std::regex_match(refused.err, found, said)) << refused.err;
    EXPECT_GT(std::stoul(found[1]), 65535U);
    // The refused run must leave no file, so the out.ild read at the end can only come from the
    // second run.
    EXPECT_FALSE(fs::exists(folder / "out.ild"));
    const ProgramRun fitted =
        convert({"--flatness", found[2], "--no-optimise", "circles.svg", "-o", "out.ild"});
    ASSERT_EQ(fitted.status, 0) << fitted.err;
    EXPECT_LE(framesOf(readFile(folder / "out.ild")).at(0).points.size(), 65535U);
}

} // namespace
