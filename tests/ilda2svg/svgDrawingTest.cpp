/*
 * Builds small frames in memory, has them drawn as SVG and checks the markup as text, without
 * rendering it. Most tests wrap their points with frameOf, pass the frame to drawSvg and search
 * the result with has; where the number or order of shapes matters, elements first cuts them out
 * one by one. The expected fragments fix attribute order, stroke widths and number spelling, so a
 * change to the drawing style has to be made here too. The last tests compare drawing in reused
 * memory with drawing afresh, and bound the size of the largest pictures.
 */
#include "svgDrawing.hpp"
#include "framePoints.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The drawing writes these two in the three-digit form, #f00 and #0f0, which the expected strings
// below rely on.
const Rgb red{255, 0, 0};
const Rgb green{0, 255, 0};

// Takes the points by value so that a caller can move a large list in. The name, company and
// format stay at their defaults unless a test sets them afterwards.
IldaFrame frameOf(std::vector<IldaPoint> points)
{
    IldaFrame frame;
    frame.index = 1;
    frame.points = std::move(points);
    return frame;
}

// Every element of the picture whose start is given, whole.
std::vector<std::string> elements(const std::string& svg, const std::string& start = "<path ")
{
    std::vector<std::string> found;
    for (std::size_t at = svg.find(start); at != std::string::npos; at = svg.find(start, at + 1)) {
        // The cut runs to the next "/>" and the 2 keeps those characters. The start must therefore
        // belong to an element that closes itself; one with children would be cut off inside its
        // first child.
        found.push_back(svg.substr(at, svg.find("/>", at) + 2 - at));
    }
    return found;
}

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(SvgDrawing, TheFramesOwnCoordinatesWithYUpOnBlack)
{
    const std::string svg = drawSvg(frameOf({point(1, 2, red)}), 1);
    EXPECT_TRUE(has(svg, "viewBox=\"-32768 -32768 65536 65536\""));
    EXPECT_TRUE(has(svg, "width=\"512\" height=\"512\""));
    EXPECT_TRUE(
        has(svg,
            "<rect x=\"-32768\" y=\"-32768\" width=\"65536\" height=\"65536\" fill=\"#000000\"/>"));
    // SVG counts Y downwards and the frame counts it upwards. The flip lets the paths carry the
    // frame's own numbers, unchanged in sign.
    EXPECT_TRUE(has(svg, "transform=\"scale(1 -1)\""));
    EXPECT_TRUE(has(svg, "Z is left out"));
}

TEST(SvgDrawing, PathsByColourBeneathTheLightAndAbove)
{
    // Each wanted path is a fragment, not the whole element, so a case names just the attributes
    // it is about.
    struct Case {
        std::string name;
        std::vector<IldaPoint> points;
        std::vector<std::string> wantPaths; // in the order drawn
    };
    // A move takes its colour and blanking from the point it ends at, so the loop-back takes them
    // from the first point. In the second case the third point is green, which makes the move from
    // 10,0 to 10,10 green. Loop-back dashes depend on length: 10 units get "64 24" and 20000 get
    // "2048 768", both in the ratio 8 to 3.
    const std::vector<Case> cases = {
        {"one colour is one path; a lit loop-back is light too, dashed",
         {point(0, 0, red), point(10, 0, red), point(10, 10, red), point(0, 10, red)},
         {"class=\"loop-back\" stroke=\"#f00\" stroke-width=\"320\" stroke-dasharray=\"64 24\" "
          "d=\"M0 10 0 0\"",
          "stroke=\"#f00\" stroke-width=\"320\" d=\"M0 0 10 0 10 10 0 10\""}},
        {"moves of one colour share a path, wherever they are",
         {point(0, 0, red), point(10, 0, red), point(10, 10, green), point(0, 10, red)},
         {"class=\"loop-back\"", "stroke=\"#f00\" stroke-width=\"320\" d=\"M0 0 10 0M10 10 0 10\"",
          "stroke=\"#0f0\" stroke-width=\"320\" d=\"M10 0 10 10\""}},
        // Blanked moves lie beneath, grey whatever the point's colour; a
        // blanked first point makes the loop-back blanked.
        {"blanked moves are faint, never in a lit colour",
         {point(0, 0, red, false), point(10, 0, red), point(20, 0, red, false),
          point(30, 0, red, false), point(40, 0, red)},
         {"stroke=\"#707070\" stroke-width=\"128\" stroke-dasharray=\"512 384\" d=\"M10 0 20 0 30 "
          "0\"",
          "class=\"loop-back\" stroke=\"#707070\" stroke-width=\"128\"",
          "stroke=\"#f00\" stroke-width=\"320\" d=\"M0 0 10 0M30 0 40 0\""}},
        {"negative numbers need no blank before them",
         {point(-5, -6, red), point(7, -8, red)},
         {"class=\"loop-back\"", "d=\"M-5-6 7-8\""}},
        {"a lit loop-back in black adds nothing",
         {point(0, 0, {0, 0, 0}), point(20000, 0, red, false)},
         {"stroke=\"#707070\" stroke-width=\"128\" stroke-dasharray=\"512 384\" d=\"M0 0 20000 "
          "0\""}},
        {"the loop-back to a blanked black first point is blanked",
         {point(0, 0, {0, 0, 0}, false), point(20000, 0, red)},
         {"class=\"loop-back\" stroke=\"#707070\" stroke-width=\"128\" stroke-dasharray=\"2048 "
          "768\" d=\"M20000 0 0 0\"",
          "stroke=\"#f00\" stroke-width=\"320\" d=\"M0 0 20000 0\""}},
        {"no point, nothing drawn", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> drawn = elements(drawSvg(frameOf(c.points), 1));
        // Equal counts rule out extra paths, such as one for a black move, and keep the index into
        // wantPaths in range below.
        ASSERT_EQ(drawn.size(), c.wantPaths.size());
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_TRUE(has(drawn[i], c.wantPaths[i])) << drawn[i];
        }
    }
}

// The lit loop-back's light adds to the moves it retraces, as on the wall;
// a blanked one lies beneath the light.
TEST(SvgDrawing, LightAddsUpInAnIsolatedGroup)
{
    // Two points make the loop-back retrace the one lit move: green goes out to 100 and red comes
    // back over it. Screen blending shows both as yellow, where plain painting would show just the
    // upper one.
    const std::string svg = drawSvg(frameOf({point(0, 0, red), point(100, 0, green)}), 1);
    EXPECT_TRUE(has(svg, ".light{isolation:isolate}.light>*{mix-blend-mode:screen}"));
    const std::size_t group = svg.find("<g class=\"light\">");
    ASSERT_NE(group, std::string::npos);
    EXPECT_GT(svg.find("class=\"loop-back\" stroke=\"#f00\""), group);
    EXPECT_GT(svg.find("stroke=\"#0f0\""), group);
    // Blanking the first point is enough to blank the loop-back, since that is where it ends.
    const std::string blanked =
        drawSvg(frameOf({point(0, 0, red, false), point(100, 0, green)}), 1);
    // Later elements are painted over earlier ones, so coming before the group means lying beneath
    // the light. A loop-back that is not found gives npos and fails the comparison.
    EXPECT_LT(blanked.find("class=\"loop-back\" stroke=\"#707070\""),
              blanked.find("<g class=\"light\">"));
}

TEST(SvgDrawing, ADwellIsADotThatGrowsWithItsRepeats)
{
    // Both spots are reached dark and then held lit: 5,5 for one lit point and 900,900 for four.
    // The dots widen from 800 to 1120 and take the lit points' colour, although the first point at
    // each spot is blanked.
    const std::string svg =
        drawSvg(frameOf({point(5, 5, red, false), point(5, 5, red), point(900, 900, green, false),
                         point(900, 900, green), point(900, 900, green), point(900, 900, green),
                         point(900, 900, green)}),
                1);
    // Round caps on strokes of no length: dots as wide as the stroke.
    const std::vector<std::string> dots = elements(svg, "<path class=\"dwell\"");
    // Stops here on a wrong count, because dots[0] and dots[1] are read next.
    ASSERT_EQ(dots.size(), 2U);
    EXPECT_TRUE(has(dots[0], "stroke=\"#f00\" stroke-width=\"800\" d=\"M5 5h0\"")) << dots[0];
    EXPECT_TRUE(has(dots[1], "stroke=\"#0f0\" stroke-width=\"1120\" d=\"M900 900h0\"")) << dots[1];
}

TEST(SvgDrawing, TheFirstPointTheDirectionAndEveryPoint)
{
    // The first move runs level from X -3000, which makes the arrow easy to work out: its tip is
    // at -3000 + 2560 = -440, its base 1800 behind at -2240, and its base corners 800 above and
    // below Y 400.
    const std::vector<IldaPoint> points = {point(-3000, 400, red), point(7000, 400, red),
                                           point(0, 9000, red)};
    const std::string svg = drawSvg(frameOf(points), 1);
    EXPECT_TRUE(has(svg, "<circle class=\"first-point\" cx=\"-3000\" cy=\"400\""));
    EXPECT_TRUE(has(svg, "<circle cx=\"-3000\" cy=\"400\" r=\"1024\" stroke=\"#000000\""))
        << "a black ring keeps the mark visible on a white line";
    // The arrow points along +X, its tip 2,560 units along the first lit move.
    EXPECT_TRUE(has(svg, "<polygon class=\"direction\" points=\"-440,400 -2240,1200 -2240,-400\""));
    // Marks for every point are drawn only on request, so the default options must leave them out.
    EXPECT_FALSE(has(svg, "class=\"points\""));
    DrawOptions marked;
    marked.markPoints = true;
    EXPECT_TRUE(has(drawSvg(frameOf(points), 1, marked),
                    "class=\"points\" stroke=\"#c0c0c0\" stroke-width=\"160\" "
                    "d=\"M-3000 400h0M7000 400h0M0 9000h0\""));
}

TEST(SvgDrawing, AShortLoopBackStillShowsDashes)
{
    // The way back from 300 to 0 is shorter than one 2048-unit dash and would look solid. The dash
    // shrinks to a third of the length, 100, and the gap to three eighths of that, 37.5, rounded
    // to 38.
    const std::string svg =
        drawSvg(frameOf({point(0, 0, red), point(20000, 0, red), point(300, 0, red)}), 1);
    EXPECT_TRUE(has(svg, "class=\"loop-back\" stroke=\"#f00\" stroke-width=\"320\" "
                         "stroke-dasharray=\"100 38\""));
}

TEST(SvgDrawing, TextFromTheFileCantBreakTheDocument)
{
    // The name holds characters that XML reserves, in text and in quotes. The company holds a
    // valid two-byte UTF-8 letter, which must pass unchanged, and a control byte that XML 1.0
    // forbids even when escaped, so it has to appear as the visible text \x01.
    IldaFrame frame = frameOf({point(0, 0, red)});
    frame.index = 2;
    frame.name = "<a&\"b>";
    frame.company = "\xC3\xA9\x01x";
    const std::string svg = drawSvg(frame, 3);
    // The last x is a letter of the company's own, following the spelled-out byte.
    EXPECT_TRUE(has(svg, "Frame name \"&lt;a&amp;&quot;b&gt;\", company \"\xC3\xA9\\x01x\""));
    EXPECT_TRUE(has(svg, "<title>ILDA frame 2 of 3, format 0, 1 point</title>"));
}

// Drawn in memory kept from frame to frame, from any side, a frame's
// picture and its cell of a sheet are its own, whatever the frame before.
TEST(SvgDrawing, DrawnInKeptMemoryEachPictureIsTheFramesOwn)
{
    // Declared outside both loops on purpose: the second view starts with whatever the first left
    // behind, and each small frame follows a larger one. Leftover points or text would then show
    // as a difference.
    DrawScratch kept;
    for (const FrameView& view : {FrameView{}, FrameView{30, 20}}) {
        DrawOptions options;
        options.view = view;
        options.markPoints = true;
        // The frames are made anew for each view, because the body moves their points out.
        for (std::vector<IldaPoint>& points : framesLargeThenSmall()) {
            const IldaFrame frame = frameOf(std::move(points));
            SCOPED_TRACE(std::to_string(frame.points.size()) + " points");
            // The call without kept memory gives the reference picture; the two must match byte
            // for byte.
            EXPECT_EQ(drawSvg(frame, 12, options, kept), drawSvg(frame, 12, options));
            EXPECT_EQ(sheetCell(frame, sheetPlace(3), options, kept),
                      sheetCell(frame, sheetPlace(3), options));
        }
    }
}

// The largest frame, its colour changing at every point, stays within 40
// bytes a point.
TEST(SvgDrawing, ALargestFrameStaysSmall)
{
    // A fixed seed gives the same frame on every run with the same standard library, so a failure
    // can be repeated.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> coordinate(-32768, 32767);
    std::uniform_int_distribution<int> channel(0, 255);
    std::vector<IldaPoint> points;
    for (int i = 0; i < 65535; ++i) {
        const Rgb colour{static_cast<std::uint8_t>(channel(random)),
                         static_cast<std::uint8_t>(channel(random)),
                         static_cast<std::uint8_t>(channel(random))};
        // One point in 50 is blanked, starting with the first, so the loop-back is blanked as
        // well.
        points.push_back(point(coordinate(random), coordinate(random), colour, i % 50 != 0));
    }
    const std::string svg = drawSvg(frameOf(points), 1);
    EXPECT_LE(svg.size(), 40U * 65535);
    // Random 24-bit colours are nearly all different, so the bound holds only if they are reduced
    // to the 16 x 16 x 16 = 4096 colours that three hex digits can write.
    EXPECT_LE(elements(svg).size(), 4096U + 2)
        << "one path a colour, the blanked and the loop-back";
    // Dwells alike: one spot, its colour changing at every point.
    std::vector<IldaPoint> dwells;
    // Alternating colours at one spot leave no run of equal points to merge, which is the
    // costliest order for dwells.
    for (int i = 0; i < 65535; ++i) {
        dwells.push_back(point(-32768, -32768, i % 2 == 0 ? red : green));
    }
    EXPECT_LE(drawSvg(frameOf(dwells), 1).size(), 40U * 65535);
}

} // namespace
