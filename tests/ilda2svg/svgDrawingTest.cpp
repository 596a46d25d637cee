#include "svgDrawing.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

const Rgb red{255, 0, 0};
const Rgb green{0, 255, 0};

IldaPoint point(int x, int y, Rgb colour, bool lit = true)
{
    IldaPoint p;
    p.x = static_cast<std::int16_t>(x);
    p.y = static_cast<std::int16_t>(y);
    p.colour = colour;
    p.status = lit ? 0x00 : blankingBit;
    return p;
}

IldaFrame frameOf(std::vector<IldaPoint> points)
{
    IldaFrame frame;
    frame.points = std::move(points);
    return frame;
}

// Every <path> element of the picture, whole.
std::vector<std::string> paths(const std::string& svg)
{
    std::vector<std::string> found;
    for (std::size_t at = svg.find("<path "); at != std::string::npos;
         at = svg.find("<path ", at + 1)) {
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
    const std::string svg = drawSvg(frameOf({point(1, 2, red)}), 1, 1);
    EXPECT_TRUE(has(svg, "viewBox=\"-32768 -32768 65536 65536\""));
    EXPECT_TRUE(has(svg, "width=\"512\" height=\"512\""));
    EXPECT_TRUE(
        has(svg,
            "<rect x=\"-32768\" y=\"-32768\" width=\"65536\" height=\"65536\" fill=\"#000000\"/>"));
    EXPECT_TRUE(has(svg, "transform=\"scale(1 -1)\""));
    EXPECT_TRUE(has(svg, "Z is left out"));
}

TEST(SvgDrawing, MovesAreDrawnByThePointTheyArriveAt)
{
    struct Case {
        std::string name;
        std::vector<IldaPoint> points;
        std::vector<std::string> wantPaths; // in the order drawn; the loop-back last but one
    };
    const std::vector<Case> cases = {
        {"one colour is one path",
         {point(0, 0, red), point(10, 0, red), point(10, 10, red), point(0, 10, red)},
         {"stroke=\"#ff0000\" stroke-width=\"320\" d=\"M 0 0 10 0 10 10 0 10\"",
          "class=\"loop-back\" stroke=\"#ff0000\" stroke-width=\"320\" stroke-dasharray=\"2048 "
          "768\" d=\"M 0 10 0 0\""}},
        {"a colour change starts a new path",
         {point(0, 0, red), point(10, 0, red), point(10, 10, green), point(0, 10, green)},
         {"stroke=\"#ff0000\" stroke-width=\"320\" d=\"M 0 0 10 0\"",
          "stroke=\"#00ff00\" stroke-width=\"320\" d=\"M 10 0 10 10 0 10\"",
          "class=\"loop-back\" stroke=\"#ff0000\""}},
        // Blanked moves come first, beneath the lit ones, grey whatever the
        // point's colour; a blanked first point makes the loop-back blanked.
        {"blanked moves are faint, never in a lit colour",
         {point(0, 0, red, false), point(10, 0, red), point(20, 0, red, false),
          point(30, 0, red, false), point(40, 0, red)},
         {"stroke=\"#707070\" stroke-width=\"128\" stroke-dasharray=\"512 384\" d=\"M 10 0 20 0 30 "
          "0\"",
          "class=\"loop-back\" stroke=\"#707070\" stroke-width=\"128\" stroke-dasharray=\"2048 "
          "768\" d=\"M 40 0 0 0\"",
          "stroke=\"#ff0000\" stroke-width=\"320\" d=\"M 0 0 10 0\"",
          "stroke=\"#ff0000\" stroke-width=\"320\" d=\"M 30 0 40 0\""}},
        {"one point is a dot",
         {point(5, 6, green)},
         {"class=\"loop-back\" stroke=\"#00ff00\" stroke-width=\"320\" stroke-dasharray=\"2048 "
          "768\" d=\"M 5 6 5 6\""}},
        {"no point, nothing drawn", {}, {}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> drawn = paths(drawSvg(frameOf(c.points), 1, 1));
        ASSERT_EQ(drawn.size(), c.wantPaths.size()) << c.name;
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_TRUE(has(drawn[i], c.wantPaths[i])) << c.name << ": " << drawn[i];
        }
    }
}

TEST(SvgDrawing, TheFirstPointIsCircled)
{
    const std::string svg = drawSvg(frameOf({point(-300, 400, red), point(0, 0, red)}), 1, 1);
    EXPECT_TRUE(has(svg, "<circle class=\"first-point\" cx=\"-300\" cy=\"400\""));
}

TEST(SvgDrawing, TextFromTheFileCantBreakTheDocument)
{
    IldaFrame frame = frameOf({point(0, 0, red)});
    frame.name = "<a&\"b>";
    frame.company = "\xC3\xA9\x01x";
    const std::string svg = drawSvg(frame, 2, 3);
    EXPECT_TRUE(has(svg, "Frame name \"&lt;a&amp;&quot;b&gt;\", company \"???x\""));
    EXPECT_TRUE(has(svg, "<title>ILDA frame 2 of 3, format 0, 1 point</title>"));
}

TEST(SvgDrawing, ALargestFrameStaysSmall)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> coordinate(-32768, 32767);
    std::vector<IldaPoint> points;
    for (int i = 0; i < 65535; ++i) {
        // A colour change every 100 points, and a blanked move now and then.
        points.push_back(point(coordinate(random), coordinate(random),
                               (i / 100) % 2 == 0 ? red : green, i % 50 != 0));
    }
    const std::string svg = drawSvg(frameOf(points), 1, 1);
    EXPECT_LT(svg.size(), 2'000'000U);
    // 1,310 blanked moves, each a path of its own, cut the lit moves into
    // 1,311 paths (the colour changes fall on blanked moves); then the loop-back.
    EXPECT_EQ(paths(svg).size(), 1310U + 1311U + 1U);
}

} // namespace
