// The SVG reading against a plain model of the field: a viewBox of 100 by
// 100 units, with no margin, spans the field, X to the right, Y up.
#include "svgReading.hpp"
#include "convertRun.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The field runs from -32767 to 32767 on both axes, which is 65534 units, so one drawing unit of a
// viewBox of 100 is 655.34 field units.
constexpr double unit = 65534.0 / 100; // field units a drawing's unit

// Maps a point of the 100 by 100 drawing to the field. The centre (50, 50) goes to (0, 0), and y
// is subtracted the other way round because SVG counts it downwards: field(0, 0) is (-32767,
// 32767) and field(100, 100) is (32767, -32767).
FieldPoint field(double x, double y)
{
    return {(x - 50) * unit, (50 - y) * unit};
}

SvgDrawing read(const std::string& body, const std::string& root = "viewBox=\"0 0 100 100\"")
{
    SvgSettings settings;
    // field() has no margin in its formula, so a margin here would shift every expected point.
    settings.marginPercent = 0;
    // The Limits test depends on this value: its path of 70001 points has to exceed it.
    settings.mostPoints = 65535;
    return readSvg("<svg xmlns=\"http://www.w3.org/2000/svg\" "
                   "xmlns:xlink=\"http://www.w3.org/1999/xlink\" " +
                       root + ">\n" + body + "\n</svg>\n",
                   settings);
}

void expectPoints(const DrawnLine& line, const std::vector<FieldPoint>& want)
{
    // Stops before the loop can index past the shorter list. An ASSERT in a helper returns from
    // the helper alone, so the calling test carries on after a failure here.
    ASSERT_EQ(line.points.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        // The tolerance is in field units, so 0.01 is about 1/65,000 of a drawing unit: enough for
        // rounding, too little to hide a misplaced point.
        EXPECT_NEAR(line.points[i].x, want[i].x, 0.01) << "point " << i;
        EXPECT_NEAR(line.points[i].y, want[i].y, 0.01) << "point " << i;
    }
}

struct GeometryCase {
    const char* name;
    std::string body;
    // Points in field units, in drawing order, a closed shape repeating its first point at the
    // end. Where a viewport cuts the line, these are the cut ends: in cutToTheViewportOfAViewBox
    // the scale is 20 / 10 = 2, so x from -10 to 20 becomes -10 to 50 and is cut to the viewport's
    // 10 to 30, at y = 10 + 5 * 2 = 20.
    std::vector<FieldPoint> want;
};

// Named by its name, in the test's name and where it fails.
void PrintTo(const GeometryCase& c, std::ostream* out)
{
    *out << c.name;
}

class Geometry : public testing::TestWithParam<GeometryCase> {};

// A case passes when its body gives exactly one line and no error. That holds for the broken path
// too: its last L has no coordinates, yet the three points before it are drawn and the error stays
// unset.
TEST_P(Geometry, landsWhereTheModelPutsIt)
{
    const SvgDrawing drawing = read(GetParam().body);
    // The streamed message is evaluated only when the assertion fails, which is when error holds a
    // value, so the dereference never meets an empty optional.
    ASSERT_FALSE(drawing.error) << *drawing.error;
    ASSERT_EQ(drawing.lines.size(), 1U);
    expectPoints(drawing.lines[0], GetParam().want);
}

// Shared by the cases that describe the same outline in different syntax. It has five points,
// since closing a shape adds its first point again.
const std::vector<FieldPoint> square = {field(10, 10), field(90, 10), field(90, 90), field(10, 90),
                                        field(10, 10)};

// Worked cases: rotate(90 50 50) takes (50, 10), offset (0, -40), to offset (40, 0), so (90, 50).
// In matrixThenSkew the inner skew comes first: (10, 10) becomes (20, 10), then the group moves it
// to (30, 20). In nestedSvgAspect "meet" takes the smaller of 100 / 10 and 50 / 10, so (10, 10)
// lands on (50, 50). Under the rotation the cut at x = 50 is made before turning, leaving (0, 50)
// to (50, 50), which turns into (50, 0) to (50, 50). With overflow visible, x = 125 is kept
// although it lies outside the field.
INSTANTIATE_TEST_SUITE_P(
    Shapes, Geometry,
    testing::Values(
        GeometryCase{"absolute", "<path stroke='red' d='M10 10 L90 10 L90 90 L10 90 Z'/>", square},
        GeometryCase{"relativeRepeats", "<path stroke='red' d='m10,10 80,0 0,80 h-80 z'/>", square},
        GeometryCase{"orthogonal", "<path stroke='red' d='M10 10 H90 V90 H10 V10'/>", square},
        GeometryCase{"rect", "<rect x='10' y='10' width='80' height='80'/>", square},
        GeometryCase{"polygon", "<polygon points='10,10 90,10 90,90 10,90'/>", square},
        GeometryCase{"polyline",
                     "<polyline points='10,10 90,10 90,90'/>",
                     {field(10, 10), field(90, 10), field(90, 90)}},
        GeometryCase{"line",
                     "<line x1='10' y1='20' x2='30' y2='40' stroke='red'/>",
                     {field(10, 20), field(30, 40)}},
        GeometryCase{"percent",
                     "<line x1='0' y1='50%' x2='100%' y2='50%' stroke='red'/>",
                     {field(0, 50), field(100, 50)}},
        GeometryCase{"translateScale",
                     "<g transform='translate(10,0) scale(2)'><line x2='10' stroke='red'/></g>",
                     {field(10, 0), field(30, 0)}},
        GeometryCase{"rotateAboutCentre",
                     "<line x1='50' y1='10' x2='50' y2='50' stroke='red' "
                     "transform='rotate(90 50 50)'/>",
                     {field(90, 50), field(50, 50)}},
        GeometryCase{"matrixThenSkew",
                     "<g transform='matrix(1 0 0 1 10 10)'><line x2='10' y2='10' "
                     "transform='skewX(45)' stroke='red'/></g>",
                     {field(10, 10), field(30, 20)}},
        GeometryCase{"use",
                     "<defs><line id='l' x2='10' stroke='red'/></defs>"
                     "<use xlink:href='#l' x='20' y='30'/>",
                     {field(20, 30), field(30, 30)}},
        GeometryCase{"symbolViewBox",
                     "<symbol id='s' viewBox='0 0 10 10'><line x2='10' y2='10' stroke='red'/>"
                     "</symbol><use href='#s' x='50' y='50' width='50' height='50'/>",
                     {field(50, 50), field(100, 100)}},
        GeometryCase{"nestedSvgAspect",
                     "<svg x='0' y='0' width='100' height='50' viewBox='0 0 10 10' "
                     "preserveAspectRatio='xMinYMid meet'><line x2='10' y2='10' stroke='red'/>"
                     "</svg>",
                     {field(0, 0), field(50, 50)}},
        GeometryCase{"nestedSvgCutToItsViewport",
                     "<svg x='25' width='50' height='100'><line x2='100' y1='50' y2='50' "
                     "stroke='red'/></svg>",
                     {field(25, 50), field(75, 50)}},
        GeometryCase{"cutInItsOwnSpaceUnderARotation",
                     "<g transform='rotate(90 50 50)'><svg width='50' height='100'><line "
                     "x2='100' y1='50' y2='50' stroke='red'/></svg></g>",
                     {field(50, 0), field(50, 50)}},
        GeometryCase{"cutToTheViewportOfAViewBox",
                     "<svg x='10' y='10' width='20' height='20' viewBox='0 0 10 10'><line "
                     "x1='-10' y1='5' x2='20' y2='5' stroke='red'/></svg>",
                     {field(10, 20), field(30, 20)}},
        GeometryCase{"overflowVisibleIsNotCut",
                     "<svg x='25' width='50' height='100' style='overflow:visible'><line "
                     "x2='100' y1='50' y2='50' stroke='red'/></svg>",
                     {field(25, 50), field(125, 50)}},
        GeometryCase{"symbolCutToItsUse",
                     "<symbol id='s'><line x2='100' y2='0' stroke='red'/></symbol>"
                     "<use href='#s' x='10' y='20' width='30' height='10'/>",
                     {field(10, 20), field(40, 20)}},
        GeometryCase{"brokenPathDrawnToTheError",
                     "<path stroke='red' d='M10 10 L90 10 L90 90 L'/>",
                     {field(10, 10), field(90, 10), field(90, 90)}}),
    [](const testing::TestParamInfo<GeometryCase>& param) {
        // GoogleTest appends this to the test's name, so the names in a suite must be unique and
        // hold nothing but letters, digits and underscores.
        return std::string(param.param.name);
    });

// Distance in field units, which the curve tests compare with a radius of 40 * unit, about 26,214.
double distanceFrom(const FieldPoint& p, const FieldPoint& centre)
{
    return std::hypot(p.x - centre.x, p.y - centre.y);
}

TEST(Curves, circlesAreFlattenedWithinTheFlatness)
{
    const SvgDrawing drawing = read("<circle cx='50' cy='50' r='40' stroke='red' fill='none'/>");
    ASSERT_EQ(drawing.lines.size(), 1U);
    const auto& points = drawing.lines[0].points;
    // Guards against a coarse polygon and an empty loop below. Keeping chords within 16 field
    // units at this radius takes about 90 of them, so the bound leaves plenty of room.
    ASSERT_GT(points.size(), 16U);
    for (std::size_t i = 0; i < points.size(); ++i) {
        // On the curve, which SVG's own cubic arcs put within 3 in 10,000 of the circle.
        EXPECT_NEAR(distanceFrom(points[i], field(50, 50)), 40 * unit, 40 * unit * 3e-4);
        // A chord needs a point before it, so the first point has none to check.
        if (i > 0) {
            // The chord's middle is no farther inside the circle than the flatness.
            const FieldPoint mid{(points[i].x + points[i - 1].x) / 2,
                                 (points[i].y + points[i - 1].y) / 2};
            // The lower bound adds up two allowances: about 7.9 units for the cubic's own
            // deviation and 16 for the flatness, giving roughly 26,190 against a radius of
            // 26,213.6.
            EXPECT_GE(distanceFrom(mid, field(50, 50)), 40 * unit * (1 - 3e-4) - 16);
        }
    }
}

// The ends are 80 apart and radii of 1 cannot span them, so both grow by the same factor, 40,
// until the ends are a diameter. That makes the centre (50, 50) and the radius 40, which the loop
// checks.
TEST(Curves, arcRadiiTooSmallAreScaledUpToReachTheEnd)
{
    const SvgDrawing drawing = read("<path stroke='red' d='M10 50 A 1 1 0 0 1 90 50'/>");
    ASSERT_EQ(drawing.lines.size(), 1U);
    for (const FieldPoint& p : drawing.lines[0].points) {
        EXPECT_NEAR(distanceFrom(p, field(50, 50)), 40 * unit, 0.5 + 16);
        // The centre lies at y = 0 in the field, so the upper half has no negative y beyond
        // rounding. An arc swept the wrong way would pass the distance check and fail here.
        EXPECT_GE(p.y, -0.5); // the sweep goes over the top, Y up
    }
    // Wraps the last point in a line of its own so that expectPoints can compare it; the other
    // values are fillers which that helper does not look at. The arc has to end on the path's
    // stated end point, not just near the circle.
    expectPoints({{drawing.lines[0].points.back()}, {}, 1, false}, {field(90, 50)});
}

// The root's own attributes replace the viewBox here, so the width and height alone set the scale.
// 5cm is half of 10cm and lands on x = 0 whatever a centimetre is in pixels; y = 0 is the top
// edge, 32767.
TEST(Units, absoluteLengthsAndNoViewBox)
{
    const SvgDrawing drawing =
        read("<line x1='0' y1='0' x2='5cm' y2='0' stroke='red'/>", "width='10cm' height='10cm'");
    ASSERT_EQ(drawing.lines.size(), 1U);
    expectPoints(drawing.lines[0], {{-32767, 32767}, {0, 32767}});
}

struct ColourCase {
    const char* name;
    std::string body;
    Rgb want;
    // The product of the opacities that apply: a group at 0.5 around a fill-opacity of 0.5 gives
    // 0.25.
    double opacity;
};

// Named by its name, in the test's name and where it fails.
void PrintTo(const ColourCase& c, std::ostream* out)
{
    *out << c.name;
}

class Colours : public testing::TestWithParam<ColourCase> {};

// A shape yields a single line even when it has both a fill and a stroke; strokeOverFill expects
// that line to take the stroke's colour.
TEST_P(Colours, comeAsTheCascadeSays)
{
    const SvgDrawing drawing = read(GetParam().body);
    ASSERT_FALSE(drawing.error) << *drawing.error;
    ASSERT_EQ(drawing.lines.size(), 1U);
    EXPECT_EQ(drawing.lines[0].colour, GetParam().want);
    EXPECT_NEAR(drawing.lines[0].opacity, GetParam().opacity, 1e-9);
}

// Left without its closing "/>" so that each case can append attributes before ending the tag. It
// sets neither fill nor stroke, so the colour comes from what the case adds or from its group.
constexpr const char* shape = "<rect width='10' height='10'";

// The cases go up the order of precedence: a style rule beats a fill attribute, and a style
// attribute beats the rule. In idOverClass the class rule comes later in the sheet and still
// loses, because an id is more specific. A gradient is reduced to one colour, its first stop; g2
// has no stops and takes #123456 from g1 through its href.
INSTANTIATE_TEST_SUITE_P(
    Cascade, Colours,
    testing::Values(
        ColourCase{"fillAttribute", std::string(shape) + " fill='#00ff00'/>", {0, 255, 0}, 1},
        ColourCase{
            "strokeOverFill", std::string(shape) + " fill='red' stroke='blue'/>", {0, 0, 255}, 1},
        ColourCase{"groupFillReachesChild",
                   "<g fill='rgb(1,2,3)'>" + std::string(shape) + "/></g>",
                   {1, 2, 3},
                   1},
        ColourCase{"classRule",
                   "<style>.st0{fill:#E30613}</style>" + std::string(shape) + " class='st0'/>",
                   {0xE3, 0x06, 0x13},
                   1},
        ColourCase{"idOverClass",
                   "<style>#a{fill:red} .b{fill:blue}</style>" + std::string(shape) +
                       " id='a' class='b'/>",
                   {255, 0, 0},
                   1},
        ColourCase{"ruleOverAttribute",
                   "<style>rect{fill:navy}</style>" + std::string(shape) + " fill='red'/>",
                   {0, 0, 128},
                   1},
        ColourCase{"styleAttributeOverRule",
                   "<style>rect{fill:navy}</style>" + std::string(shape) + " style='fill:lime'/>",
                   {0, 255, 0},
                   1},
        ColourCase{"inheritKeyword",
                   "<g stroke='teal'>" + std::string(shape) + " stroke='inherit'/></g>",
                   {0, 128, 128},
                   1},
        ColourCase{"currentColor",
                   "<g color='orange'>" + std::string(shape) + " fill='currentColor'/></g>",
                   {255, 165, 0},
                   1},
        ColourCase{"opacities",
                   "<g opacity='0.5'>" + std::string(shape) +
                       " fill='red' fill-opacity='0.5'/></g>",
                   {255, 0, 0},
                   0.25},
        ColourCase{"gradientFirstStopThroughHref",
                   "<defs><linearGradient id='g1'><stop offset='0' stop-color='#123456'/>"
                   "</linearGradient><linearGradient id='g2' xlink:href='#g1'/></defs>" +
                       std::string(shape) + " fill='url(#g2)'/>",
                   {0x12, 0x34, 0x56},
                   1}),
    [](const testing::TestParamInfo<ColourCase>& param) { return std::string(param.param.name); });

// The last line is the one shape meant to be drawn. Without it nothing would be left, and a
// drawing with nothing to draw is reported as an error, as the Errors cases show.
TEST(Skipped, whatARendererDoesNotDrawIsLeftOut)
{
    const SvgDrawing drawing =
        read("<rect width='10' height='10' display='none'/>"
             "<g style='display:none'><rect width='10' height='10'/></g>"
             "<rect width='10' height='10' visibility='hidden'/>"
             "<rect width='10' height='10' fill='none' stroke='none'/>"
             "<defs><rect width='10' height='10'/></defs>"
             "<rect width='0' height='10'/><circle r='0'/>"
             "<line x1='3' y1='3' x2='3' y2='3' stroke='red'/>"
             "<sodipodi:namedview xmlns:sodipodi='http://sodipodi.sourceforge.net/DTD/"
             "sodipodi-0.dtd'/>"
             "<line x2='10' stroke='red'/>");
    ASSERT_FALSE(drawing.error);
    EXPECT_EQ(drawing.lines.size(), 1U);
    // These are left out silently: hidden, empty and zero-length shapes, definitions and an
    // editor's element from a foreign namespace raise no note or warning.
    EXPECT_TRUE(drawing.messages.empty());
}

// The viewport ends at x = 50. The first side leaves there, the side from (90, 10) to (90, 20)
// lies wholly outside, and the third comes back in at (50, 20). The two inner parts must not be
// joined, or a stroke would appear along the viewport's edge.
TEST(Viewports, aLineLeavingAndComingBackIsCutInTwo)
{
    const SvgDrawing drawing = read("<svg width='50' height='100'><polyline points='10,10 90,10 "
                                    "90,20 10,20' stroke='red' fill='none'/></svg>"
                                    "<svg width='0' height='10'><line x2='1' stroke='red'/></svg>");
    ASSERT_EQ(drawing.lines.size(), 2U);
    expectPoints(drawing.lines[0], {field(10, 10), field(50, 10)});
    expectPoints(drawing.lines[1], {field(50, 20), field(10, 20)});
    // Two points for each part: points cut away do not count, and the second svg, having no width,
    // adds none.
    EXPECT_EQ(drawing.points, 4U);
    // Out through a corner beyond the edge and straight back in.
    const SvgDrawing corner = read("<svg width='50' height='100'><polyline points='10,10 90,10 "
                                   "10,20' stroke='red' fill='none'/></svg>");
    ASSERT_EQ(corner.lines.size(), 2U);
    expectPoints(corner.lines[0], {field(10, 10), field(50, 10)});
    // The way back runs from (90, 10) to (10, 20) and crosses x = 50 halfway, so y is 15 at the
    // edge.
    expectPoints(corner.lines[1], {field(50, 15), field(10, 20)});
}

struct SwitchCase {
    const char* name;
    std::string conditions; // of the first child; the second has none
    // False means that the second child, the blue one, is drawn in its place.
    bool firstDrawn;
};

// Named by its name, in the test's name and where it fails.
void PrintTo(const SwitchCase& c, std::ostream* out)
{
    *out << c.name;
}

class Switch : public testing::TestWithParam<SwitchCase> {};

// The colour tells which child was taken. The green third child has no conditions and would pass,
// so exactly one line also shows that the switch stops at the first match.
TEST_P(Switch, drawsOnlyTheFirstChildWhoseConditionsPass)
{
    const SvgDrawing drawing = read("<switch><line " + GetParam().conditions +
                                    " x2='10' stroke='red'/><line x2='10' y2='10' stroke='blue'/>"
                                    "<line x2='20' stroke='green'/></switch>");
    ASSERT_FALSE(drawing.error) << *drawing.error;
    ASSERT_EQ(drawing.lines.size(), 1U);
    EXPECT_EQ(drawing.lines[0].colour, (GetParam().firstDrawn ? Rgb{255, 0, 0} : Rgb{0, 0, 255}));
}

// A language passes when an entry of the list is English, with or without a region and in either
// case of letters; "english" merely begins with the same letters and fails. Features must pass
// together, so Shape beside Script is refused. An empty value differs by attribute: it fails for
// systemLanguage and passes for requiredExtensions and requiredFeatures.
INSTANTIATE_TEST_SUITE_P(
    Conditions, Switch,
    testing::Values(SwitchCase{"none", "", true},
                    SwitchCase{"english", "systemLanguage='en'", true},
                    SwitchCase{"englishOfARegion", "systemLanguage='EN-gb'", true},
                    SwitchCase{"oneOfTheList", "systemLanguage='fr, en-US'", true},
                    SwitchCase{"another", "systemLanguage='fr'", false},
                    SwitchCase{"notATag", "systemLanguage='english'", false},
                    SwitchCase{"noLanguage", "systemLanguage=''", false},
                    SwitchCase{"anExtension", "requiredExtensions='http://example.org/x'", false},
                    SwitchCase{"noExtension", "requiredExtensions=''", true},
                    SwitchCase{"staticFeatures",
                               "requiredFeatures='http://www.w3.org/TR/SVG11/feature#Shape "
                               "http://www.w3.org/TR/SVG11/feature#SVG-static'",
                               true},
                    SwitchCase{"aFeatureNotGranted",
                               "requiredFeatures='http://www.w3.org/TR/SVG11/feature#Shape "
                               "http://www.w3.org/TR/SVG11/feature#Script'",
                               false},
                    SwitchCase{"anUnknownFeature", "requiredFeatures='Shape'", false},
                    SwitchCase{"noFeature", "requiredFeatures=''", true}),
    [](const testing::TestParamInfo<SwitchCase>& param) { return std::string(param.param.name); });

// A marker of one blue line from its reference point, 4 long along its X;
// the marked shape is red, so the marker is the one blue line drawn.
struct MarkerCase {
    const char* name;
    std::string marker; // its attributes
    std::string shape;
    // The points of the blue line alone; where the red shape lands is not compared.
    std::vector<FieldPoint> want;
};

void PrintTo(const MarkerCase& c, std::ostream* out)
{
    *out << c.name;
}

class Markers : public testing::TestWithParam<MarkerCase> {};

// The marker's content inherits blue from the group around its definition, not red from the shape
// that uses it, which is what lets the test tell the two apart. The line lies at y = 1 and each
// case sets refY to 1, so it starts exactly on the marked vertex.
TEST_P(Markers, standWhereTheModelPutsThem)
{
    const SvgDrawing drawing =
        read("<g stroke='blue'><marker id='m' " + GetParam().marker +
             "><line x1='0' y1='1' x2='4' y2='1'/></marker></g>" + GetParam().shape);
    ASSERT_FALSE(drawing.error) << *drawing.error;
    std::vector<DrawnLine> blue;
    for (const DrawnLine& line : drawing.lines) {
        if (line.colour == Rgb{0, 0, 255}) {
            blue.push_back(line);
        }
    }
    // Exactly one blue line is wanted, so a marker placed at a wrong extra vertex fails here too.
    ASSERT_EQ(blue.size(), 1U);
    expectPoints(blue[0], GetParam().want);
}

// Sine and cosine of 45 degrees, about 0.7071. A path turning from rightward to downward has its
// bisector there, so the marker's 4 units become about 2.83 along each axis.
const double half = std::sqrt(0.5);

// The marked line runs down, so "auto" turns the marker to (10, 54), and the reversed start points
// back up to (10, 6). Without markerUnits the stroke width scales it: 4 * 2 = 8, ending at 58. In
// itsViewBoxFitted the scale is 8 / 4 = 2, so the end is 18. In itsViewBoxCut the scale is also 2,
// but the viewBox is just 2 wide and cuts the line at 10 + 2 * 2 = 14. In the last case the plain
// marker attribute adds nothing at the start; the single blue line comes from marker-end in the
// style.
INSTANTIATE_TEST_SUITE_P(
    Placed, Markers,
    testing::Values(
        MarkerCase{"endTurnedAlongALine",
                   "markerWidth='9' markerHeight='9' refY='1' orient='auto' "
                   "markerUnits='userSpaceOnUse'",
                   "<line x1='10' y1='10' x2='10' y2='50' stroke='red' marker-end='url(#m)'/>",
                   {field(10, 50), field(10, 54)}},
        MarkerCase{"startReversed",
                   "markerWidth='9' markerHeight='9' refY='1' orient='auto-start-reverse' "
                   "markerUnits='userSpaceOnUse'",
                   "<line x1='10' y1='10' x2='10' y2='50' stroke='red' marker-start='url(#m)'/>",
                   {field(10, 10), field(10, 6)}},
        MarkerCase{"anAngle",
                   "markerWidth='9' markerHeight='9' refY='1' orient='-90' "
                   "markerUnits='userSpaceOnUse'",
                   "<line x1='10' y1='10' x2='10' y2='50' stroke='red' marker-end='url(#m)'/>",
                   {field(10, 50), field(10, 46)}},
        MarkerCase{"notTurned",
                   "markerWidth='9' markerHeight='9' refY='1' markerUnits='userSpaceOnUse'",
                   "<line x1='10' y1='10' x2='10' y2='50' stroke='red' marker-end='url(#m)'/>",
                   {field(10, 50), field(14, 50)}},
        MarkerCase{"midOnTheBisector",
                   "markerWidth='9' markerHeight='9' refY='1' orient='auto' "
                   "markerUnits='userSpaceOnUse'",
                   "<polyline points='10,10 50,10 50,50' fill='none' stroke='red' "
                   "marker-mid='url(#m)'/>",
                   {field(50, 10), field(50 + 4 * half, 10 + 4 * half)}},
        MarkerCase{"curveTangent",
                   "markerWidth='9' markerHeight='9' refY='1' orient='auto' "
                   "markerUnits='userSpaceOnUse'",
                   "<path d='M10 10 C10 30 30 50 50 50' fill='none' stroke='red' "
                   "marker-start='url(#m)'/>",
                   {field(10, 10), field(10, 14)}},
        MarkerCase{"arcTangent",
                   "markerWidth='9' markerHeight='9' refY='1' orient='auto' "
                   "markerUnits='userSpaceOnUse'",
                   "<path d='M10 50 A20 20 0 0 1 50 50' fill='none' stroke='red' "
                   "marker-end='url(#m)'/>",
                   {field(50, 50), field(50, 54)}},
        MarkerCase{"scaledToTheStroke",
                   "markerWidth='9' markerHeight='9' refY='1' orient='auto'",
                   "<g stroke-width='2'><line x1='10' y1='10' x2='10' y2='50' stroke='red' "
                   "marker-end='url(#m)'/></g>",
                   {field(10, 50), field(10, 58)}},
        MarkerCase{"cutToItsViewport",
                   "markerWidth='3' markerHeight='3' refY='1' markerUnits='userSpaceOnUse'",
                   "<line x1='10' y1='10' x2='10' y2='50' stroke='red' marker-end='url(#m)'/>",
                   {field(10, 50), field(13, 50)}},
        MarkerCase{"itsViewBoxFitted",
                   "viewBox='0 0 4 4' markerWidth='8' markerHeight='8' refX='0' refY='1' "
                   "markerUnits='userSpaceOnUse'",
                   "<line x1='10' y1='10' x2='10' y2='50' stroke='red' marker-end='url(#m)'/>",
                   {field(10, 50), field(18, 50)}},
        MarkerCase{"itsViewBoxCut",
                   "viewBox='0 0 2 4' markerWidth='8' markerHeight='8' refX='0' refY='1' "
                   "preserveAspectRatio='xMinYMin meet' markerUnits='userSpaceOnUse'",
                   "<line x1='10' y1='10' x2='10' y2='50' stroke='red' marker-end='url(#m)'/>",
                   {field(10, 50), field(14, 50)}},
        MarkerCase{"throughTheShorthandInAStyle",
                   "markerWidth='9' markerHeight='9' refY='1' markerUnits='userSpaceOnUse'",
                   "<line x1='10' y1='10' x2='10' y2='50' stroke='red' marker='url(#m)' "
                   "style='marker-end: url(#m)'/>",
                   {field(10, 50), field(14, 50)}}),
    [](const testing::TestParamInfo<MarkerCase>& param) { return std::string(param.param.name); });

// Covers both kinds of loop: m marks its own line with m, while a and b mark each other's. Reading
// has to end, drawing each marker once before it meets itself.
TEST(Messages, aMarkerDrawnWithinItselfIsWarnedOf)
{
    const SvgDrawing drawing =
        read("<marker id='m' markerUnits='userSpaceOnUse' overflow='visible'>\n<line x2='5' "
             "stroke='red' marker-end='url(#m)'/></marker>\n<marker id='a' overflow='visible'>"
             "<line x2='5' stroke='red' marker-end='url(#b)'/></marker>\n<marker id='b' "
             "overflow='visible'><line x2='5' stroke='red' style='marker: url(#a)'/></marker>\n"
             "<polyline points='10,10 20,10 30,10' stroke='red' fill='none' "
             "marker-mid='url(#m)' marker-end='url(#a)'/>");
    // The polyline, m's line, a's line, b's line within it.
    ASSERT_EQ(drawing.lines.size(), 4U);
    // One warning for each loop, on the element where it closes: m's line for the first, b's line
    // for the second. The shorthand on b's line names a for its start and its end, yet that gives
    // one message, not two.
    ASSERT_EQ(drawing.messages.size(), 2U);
    EXPECT_TRUE(drawing.messages[0].warning);
    EXPECT_EQ(drawing.messages[0].text,
              "line 3: <line>: its marker draws itself; it is not drawn again");
    EXPECT_TRUE(drawing.messages[1].warning);
    EXPECT_EQ(drawing.messages[1].text,
              "line 5: <line>: its marker draws itself; it is not drawn again");
}

TEST(Messages, aMarkerAtASegmentOfNoLengthIsNotedOnce)
{
    const SvgDrawing drawing = read("<marker id='m' overflow='visible'><line x2='5' "
                                    "stroke='red'/></marker>\n<path d='M10 10 L10 10 L20 20' "
                                    "stroke='red' marker-mid='url(#m)'/>\n<rect width='5' "
                                    "height='5' stroke='red' style='marker: url(#m)'/>");
    // The path, one marker at its single middle vertex, and the rect. The rect asks for markers as
    // well and gets none.
    ASSERT_EQ(drawing.lines.size(), 3U);
    ASSERT_EQ(drawing.messages.size(), 1U);
    // A note rather than a warning, because the marker is still drawn.
    EXPECT_FALSE(drawing.messages[0].warning);
    EXPECT_EQ(drawing.messages[0].text,
              "line 3: <path>: a marker where a segment has no length is turned by the segments "
              "beside it only (said once)");
}

TEST(Messages, textIsWarnedOfWithItsLineAndTheRestDrawn)
{
    const SvgDrawing drawing = read("<line x2='10' stroke='red'/>\n<text>Hi</text>");
    ASSERT_EQ(drawing.lines.size(), 1U);
    ASSERT_EQ(drawing.messages.size(), 1U);
    EXPECT_TRUE(drawing.messages[0].warning);
    EXPECT_EQ(drawing.messages[0].text,
              "line 3: <text>: text is not drawn: convert text to paths in the editor");
}

// Both faulty references leave the first line drawn. The messages come in the order of the file.
TEST(Messages, aUseOfItselfOrOfNothingIsWarnedOf)
{
    const SvgDrawing drawing = read("<line x2='10' stroke='red'/>\n"
                                    "<g id='me'><use xlink:href='#me'/></g>\n<use href='#gone'/>");
    ASSERT_EQ(drawing.lines.size(), 1U);
    ASSERT_EQ(drawing.messages.size(), 2U);
    EXPECT_EQ(drawing.messages[0].text,
              "line 3: <use>: it refers to itself; it is not drawn again");
    EXPECT_EQ(drawing.messages[1].text,
              "line 4: <use>: it refers to '#gone', which is not in the file; it is not drawn");
}

TEST(Messages, unsupportedElementsAreNotedOnceEach)
{
    const SvgDrawing drawing =
        read("<line x2='10' stroke='red'/>\n<image/>\n<image/>\n<foreignObject/>");
    ASSERT_EQ(drawing.messages.size(), 2U);
    EXPECT_EQ(drawing.messages[0].text, "line 3: <image>: this element is not drawn (said once)");
    EXPECT_EQ(drawing.messages[1].text,
              "line 5: <foreignObject>: this element is not drawn (said once)");
}

struct ErrorCase {
    const char* name;
    // The whole file, passed to readSvg as it stands and not wrapped by read(), so that the root
    // itself can be missing or wrong.
    std::string bytes;
    std::string want;
};

// Named by its name, in the test's name and where it fails.
void PrintTo(const ErrorCase& c, std::ostream* out)
{
    *out << c.name;
}

class Errors : public testing::TestWithParam<ErrorCase> {};

TEST_P(Errors, nameWhatIsWrong)
{
    const SvgDrawing drawing = readSvg(GetParam().bytes, SvgSettings{});
    // Must hold before the error is dereferenced on the next line.
    ASSERT_TRUE(drawing.error);
    EXPECT_EQ(*drawing.error, GetParam().want);
    // A failed reading hands back no partial lines.
    EXPECT_TRUE(drawing.lines.empty());
}

// Builds an svg with the given number of groups inside one another and no shape in them. If the
// depth were not checked, the answer would be that there is nothing to draw, so the two errors
// cannot be confused.
std::string nested(std::size_t depth)
{
    std::string bytes = "<svg xmlns='http://www.w3.org/2000/svg'>";
    for (std::size_t i = 0; i < depth; ++i) {
        bytes += "<g>";
    }
    for (std::size_t i = 0; i < depth; ++i) {
        bytes += "</g>";
    }
    return bytes + "</svg>";
}

INSTANTIATE_TEST_SUITE_P(
    Files, Errors,
    testing::Values(
        ErrorCase{"empty", "", "the file is empty"},
        ErrorCase{"malformed", "<svg xmlns='http://www.w3.org/2000/svg'>\n<g>\n</svg>",
                  "malformed XML at line 3, column 6: invalid closing tag name"},
        ErrorCase{"notSvg", "<html><body/></html>", "not an SVG file: its root element is <html>"},
        ErrorCase{"nothingToDraw", "<svg xmlns='http://www.w3.org/2000/svg'><g/></svg>",
                  "nothing to draw: no shape in it is stroked or filled"},
        ErrorCase{"tooDeep", nested(100000), "not read: elements are nested more than 256 deep"}),
    [](const testing::TestParamInfo<ErrorCase>& param) { return std::string(param.param.name); });

// Too many points is not an error for the reader: it goes on counting, so that the caller can
// learn the full number, but stops keeping lines.
TEST(Limits, aPathBeyondAFrameIsCountedNotKept)
{
    std::string steps;
    for (int i = 0; i < 70000; ++i) {
        // Steps back and forth keep the path between x = 0 and 1 however many there are, and
        // points on one straight line still count one by one.
        steps += i % 2 == 0 ? " l1,0" : " l-1,0";
    }
    const SvgDrawing drawing = read("<line x2='9' stroke='red'/><path d='M0,0" + steps +
                                    "' stroke='red'/><circle r='5' stroke='red'/>");
    ASSERT_FALSE(drawing.error);
    // 2 points of the line and 70001 of the path make 70003; being above that shows that the
    // circle after it was counted as well.
    EXPECT_GT(drawing.points, 70003U);
    ASSERT_EQ(drawing.lines.size(), 1U); // the line: after the path, lines are only counted
    EXPECT_EQ(drawing.lines[0].points.size(), 2U);
    // The circle is not kept, yet it still marks the drawing as curved. The same path read without
    // the circle, below, gives false.
    EXPECT_TRUE(drawing.curved);
    EXPECT_FALSE(read("<path d='M0,0" + steps + "' stroke='red'/>").curved);
}

// Each line becomes two frame points: an unlit one that moves the beam to its start, then a lit
// one in the line's colour. Two lines therefore give four points, with the colours at indexes 1
// and 3.
TEST(Light, blackBecomesWhiteUnlessKeptOrAColourIsGiven)
{
    const SvgDrawing drawing =
        read("<line x2='10' stroke='black'/><line x2='10' y2='10' stroke='blue'/>");
    std::size_t turned = 0;
    const auto points = framePoints(drawing, LightRule{}, turned);
    // Counts the lines whose black was turned to white; the blue line does not add to it.
    EXPECT_EQ(turned, 1U);
    ASSERT_EQ(points.size(), 4U);
    EXPECT_FALSE(points[0].lit());
    EXPECT_EQ(points[1].colour, (Rgb{255, 255, 255}));
    EXPECT_FALSE(points[2].lit());
    EXPECT_EQ(points[3].colour, (Rgb{0, 0, 255}));
    // With black kept, two points remain instead of four: a black line gives no light, so it is
    // left out of the frame.
    EXPECT_EQ(framePoints(drawing, LightRule{std::nullopt, true}, turned).size(), 2U);
    const auto green = framePoints(drawing, LightRule{Rgb{0, 255, 0}, false}, turned);
    ASSERT_EQ(green.size(), 4U);
    // A given colour replaces that of both lines, the blue one as well as the black.
    EXPECT_EQ(green[1].colour, (Rgb{0, 255, 0}));
    EXPECT_EQ(green[3].colour, (Rgb{0, 255, 0}));
}

} // namespace

namespace {

// The root's namespace is itself an entity, so unless it is expanded the root is not recognised as
// SVG. The style attribute checks that an ordinary value is expanded too.
TEST(Entities, namespacesDeclaredAsEntitiesAreExpanded)
{
    const std::string bytes =
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"x.dtd\" [\n"
        "\t<!ENTITY ns_svg \"http://www.w3.org/2000/svg\">\n"
        "\t<!ENTITY ns_xlink \"http://www.w3.org/1999/xlink\">\n"
        "\t<!ENTITY st \"stroke:red\">\n]>\n"
        "<svg xmlns=\"&ns_svg;\" xmlns:xlink=\"&ns_xlink;\" viewBox=\"0 0 100 100\">\n"
        "<line x2=\"10\" style=\"&st;\"/>\n<text/>\n</svg>\n";
    const SvgDrawing drawing = readSvg(bytes, SvgSettings{});
    ASSERT_FALSE(drawing.error) << *drawing.error;
    ASSERT_EQ(drawing.lines.size(), 1U);
    EXPECT_EQ(drawing.lines[0].colour, (Rgb{255, 0, 0}));
    ASSERT_EQ(drawing.messages.size(), 1U);
    EXPECT_EQ(drawing.messages[0].text.substr(0, 15), "line 9: <text>:");
}

TEST(Entities, messagesNameTheLineInTheFileAfterEntitiesOfSeveralLines)
{
    // Ten lines, the entities' values of several lines themselves.
    const std::string doctype =
        "<!DOCTYPE svg [\n"
        "<!ENTITY ns \"http://www.w3.org/2000/svg\">\n"
        "<!ENTITY lines \"a\nb\nc\nd\">\n"
        "<!ENTITY shapes \"<line x2='9' stroke='red'/>\n<text/>\n<text/>\">\n"
        "]>\n";
    const std::string bytes = doctype + "<svg xmlns=\"&ns;\" viewBox=\"0 0 100 100\">\n" // line 11
                                        "<desc>&lines;</desc><desc>&lines;&lines;</desc>\n"
                                        "<text/>\n"  // line 13
                                        "&shapes;\n" // line 14: its two texts are the reference's
                                        "<image/>\n" // line 15
                                        "<text/>\n"  // line 16
                                        "</svg>\n";
    const SvgDrawing drawing = readSvg(bytes, SvgSettings{});
    ASSERT_FALSE(drawing.error) << *drawing.error;
    // Four texts and one image: texts are warned of each time, including the two that come from a
    // single reference.
    ASSERT_EQ(drawing.messages.size(), 5U);
    EXPECT_EQ(drawing.messages[0].text.substr(0, 16), "line 13: <text>:");
    EXPECT_EQ(drawing.messages[1].text.substr(0, 16), "line 14: <text>:");
    EXPECT_EQ(drawing.messages[2].text.substr(0, 16), "line 14: <text>:");
    EXPECT_EQ(drawing.messages[3].text, "line 15: <image>: this element is not drawn (said once)");
    EXPECT_EQ(drawing.messages[4].text.substr(0, 16), "line 16: <text>:");
    const SvgDrawing broken = readSvg(
        doctype + "<svg xmlns=\"&ns;\">\n<desc>&lines;</desc>\n<g>\n</svg>\n", SvgSettings{});
    ASSERT_TRUE(broken.error);
    EXPECT_EQ(*broken.error, "malformed XML at line 14, column 6: invalid closing tag name");
}

// Each entity from a1 on holds ten references to the one before, so a7 stands for ten million
// copies of a0 in a file of less than a thousand bytes. The reader has to refuse it instead of
// building that text.
TEST(Entities, anEntityBombIsRefused)
{
    std::string subset = "<!ENTITY a0 \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">";
    for (int i = 1; i < 8; ++i) {
        const std::string previous = "&a" + std::to_string(i - 1) + ";";
        std::string value;
        for (int j = 0; j < 10; ++j) {
            value += previous;
        }
        subset += "<!ENTITY a" + std::to_string(i) + " \"" + value + "\">";
    }
    const std::string bytes = "<!DOCTYPE svg [" + subset +
                              "]><svg xmlns='http://www.w3.org/2000/svg'><desc>&a7;</desc></svg>";
    const SvgDrawing drawing = readSvg(bytes, SvgSettings{});
    ASSERT_TRUE(drawing.error);
    // Compares the message up to the limit it names, so a change of that limit does not break the
    // test.
    EXPECT_EQ(drawing.error->substr(0, 36), "not read: its entities expand beyond");
}

} // namespace
