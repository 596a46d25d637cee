/*
 * These tests pin how a frame is seen from a view, which is a yaw and a pitch in degrees. Text is
 * read into a view, the view turns 3-D points into rounded 2-D spots, and those spots decide which
 * moves are lines, which are dwells and what findings are noted. Expected values are written out
 * as numbers or taken from a second call that must agree, such as the front view against the frame
 * with no view.
 */
#include "light/frameView.hpp"
#include "framePoints.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

const Rgb red{255, 0, 0};

IldaPoint point3(int x, int y, int z, Rgb colour = red, bool lit = true)
{
    // The helper sets no depth, so Z is added here. The cast narrows to 16 bits, so callers keep z
    // within -32768 to 32767.
    IldaPoint p = point(x, y, colour, lit);
    p.z = static_cast<std::int16_t>(z);
    return p;
}

TEST(FrameView, ViewsReadFromText)
{
    struct Case {
        std::string text;
        std::optional<std::pair<double, double>> want;
    };
    // Names are matched by exact case. Numbers are a plain decimal pair with an optional sign, no
    // spaces and no exponent, and 360 itself is still accepted on either side of zero.
    const std::vector<Case> cases = {
        {"front", std::pair{0.0, 0.0}},
        {"side", std::pair{90.0, 0.0}},
        {"top", std::pair{0.0, -90.0}},
        {"30,20", std::pair{30.0, 20.0}},
        {"-12.5,+0.25", std::pair{-12.5, 0.25}},
        {".5,7.", std::pair{0.5, 7.0}},
        {"-360,360", std::pair{-360.0, 360.0}},
        {"-0,0", std::pair{0.0, 0.0}},
        {"360.1,0", std::nullopt},
        {"0,-361", std::nullopt},
        {"30", std::nullopt},
        {"30,20,10", std::nullopt},
        {"30,", std::nullopt},
        {",20", std::nullopt},
        {"1e2,0", std::nullopt},
        {"0x10,0", std::nullopt},
        {" 30,20", std::nullopt},
        {"30, 20", std::nullopt},
        {"1..2,0", std::nullopt},
        {".,0", std::nullopt},
        {"--1,0", std::nullopt},
        {"inf,0", std::nullopt},
        {"nan,0", std::nullopt},
        {"Front", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<FrameView> view = parseView(c.text);
        // An assertion, not an expectation: were only the parsed view present, the lines below
        // would read an empty wanted value.
        ASSERT_EQ(view.has_value(), c.want.has_value()) << c.text;
        if (view) {
            EXPECT_EQ(view->yaw, c.want->first) << c.text;
            EXPECT_EQ(view->pitch, c.want->second) << c.text;
            EXPECT_EQ(parseView(viewText(*view))->yaw, view->yaw) << "read back: " << c.text;
        }
    }
    EXPECT_EQ(viewText({-12.5, 0.25}), "-12.5,0.25");
    // Minus zero compares equal to zero, so the table above cannot tell them apart; only the
    // written text shows that the sign is gone.
    EXPECT_EQ(viewText(*parseView("-0,0")), "0,0");
}

// Yaw comes first: x' = x cos(yaw) + z sin(yaw) and z' = z cos(yaw) - x sin(yaw). Pitch then gives
// y' = y cos(pitch) + z' sin(pitch). For 1000, 2000, 3000 at 30,20 this makes x' 866.03 + 1500 =
// 2366.03 and z' 2098.08, so y' is 1879.39 + 717.59, about 2596.97. Each result goes to the
// nearest whole number.
TEST(FrameView, TheTurnAndItsRounding)
{
    struct Case {
        std::string name;
        IldaPoint point;
        FrameView view;
        Spot want;
    };
    // Worked out by hand from the rule, to well beyond the rounding.
    const std::vector<Case> cases = {
        {"the front leaves Z out", point3(1000, 2000, 3000), {0, 0}, {1000, 2000}},
        {"yaw 90 takes +Z to +X", point3(1000, 2000, 3000), {90, 0}, {3000, 2000}},
        {"yaw -90 takes +Z to -X", point3(1000, 2000, 3000), {-90, 0}, {-3000, 2000}},
        {"pitch 90 takes +Z to +Y", point3(1000, 2000, 3000), {0, 90}, {1000, 3000}},
        {"top: +Z down", point3(1000, 2000, 3000), {0, -90}, {1000, -3000}},
        {"half a turn", point3(1000, 2000, 3000), {180, 0}, {-1000, 2000}},
        {"a whole turn is the front", point3(1000, 2000, 3000), {-360, 360}, {1000, 2000}},
        {"yaw, then pitch", point3(1000, 2000, 3000), {30, 20}, {2366, 2597}},    // 2366.03 2596.97
        {"both ways back", point3(-1000, 2000, -3000), {-30, -20}, {634, 2939}},  // 633.97 2938.99
        {"decimals", point3(12000, -5000, 7000), {12.5, -71.25}, {13231, -5619}}, // .63, -.15
        {"beyond 16 bits in X", point3(32767, 0, 32767), {45, 0}, {46340, 0}},    // 46339.54
        {"beyond 16 bits in Y", point3(0, 32767, 32767), {0, 45}, {0, 46340}},
        {"beyond 16 bits below", point3(-32768, -32768, 32767), {-45, -35.26}, {-46340, -26756}},
    };
    for (const Case& c : cases) {
        const std::vector<Spot> spots = spotsOf({c.point}, c.view);
        // Stops the test before the first spot is read from an empty list.
        ASSERT_EQ(spots.size(), 1U);
        EXPECT_EQ(spots[0], c.want) << c.name << ": " << spots[0].x << " " << spots[0].y;
    }
}

TEST(FrameView, TheFieldsEdge)
{
    // The field is the signed 16-bit range with both ends inside, so it reaches one step further
    // below zero than above. One coordinate outside is enough to be beyond it.
    EXPECT_FALSE(beyondField({-32768, 32767}));
    EXPECT_TRUE(beyondField({-32769, 0}));
    EXPECT_TRUE(beyondField({0, 32768}));
    // Whole turns count as the front, while half a degree does not.
    EXPECT_TRUE(isFront({360, -360}));
    EXPECT_FALSE(isFront({0, 0.5}));
}

TEST(FrameView, TheLightOfTheTurnedMoves)
{
    // Along Z: a dwell from the front, a line from the side.
    const std::vector<IldaPoint> alongZ = {point3(0, 0, -100), point3(0, 0, 100)};
    const FrameLight front = lightOf(alongZ, FrameView{});
    EXPECT_TRUE(front.lit.empty());
    ASSERT_EQ(front.dwells.size(), 1U);
    // Both points share X and Y from the front, so they make one dwell of 2 rather than a line.
    EXPECT_EQ(front.dwells[0], (Dwell{0, 0, red, 2}));
    const FrameLight side = lightOf(alongZ, FrameView{90, 0});
    EXPECT_TRUE(side.dwells.empty());
    ASSERT_EQ(side.lit.size(), 1U);
    EXPECT_EQ(side.lit[0], (BeamMove{-100, 0, 100, 0, red}));
    // There is one kind for each point, telling of the move that leads to it; the first point has
    // none.
    EXPECT_EQ(side.kinds, (std::vector<MoveKind>{MoveKind::none, MoveKind::lit}));
    // A line from the front that falls on one spot from 45 degrees.
    const std::vector<IldaPoint> across = {point3(100, 0, 0), point3(0, 0, 100)};
    EXPECT_EQ(lightOf(across, FrameView{}).lit.size(), 1U);
    const FrameLight turned = lightOf(across, FrameView{45, 0});
    EXPECT_TRUE(turned.lit.empty());
    // Both points land at 100 x 0.7071 = 70.71, which rounds to 71. The dwell is judged on the
    // rounded spots.
    EXPECT_EQ(turned.dwells, (std::vector<Dwell>{{71, 0, red, 2}}));
    EXPECT_EQ(turned.kinds, (std::vector<MoveKind>{MoveKind::none, MoveKind::dwell}));
    // Turned beyond the field, the moves keep their whole length.
    const FrameLight wide =
        lightOf({point3(32767, 0, 32767), point3(-32768, 0, -32768)}, FrameView{45, 0});
    ASSERT_EQ(wide.lit.size(), 1U);
    // 65534 x 0.70711 = 46339.54 and -65536 x 0.70711 = -46340.95, so the ends round to 46340 and
    // -46341 and are not clamped to 16 bits.
    EXPECT_EQ(wide.lit[0], (BeamMove{46340, 0, -46341, 0, red}));
    // The front of the view is the light of the frame itself.
    const std::vector<IldaPoint> square = {point3(0, 0, 5, red, false), point3(9, 0, -5),
                                           point3(9, 9, 0), point3(9, 9, 7)};
    const FrameLight plain = lightOf(square);
    const FrameLight viewed = lightOf(square, FrameView{0, 0});
    EXPECT_EQ(viewed.lit, plain.lit);
    EXPECT_EQ(viewed.blanked, plain.blanked);
    EXPECT_EQ(viewed.dwells, plain.dwells);
    EXPECT_EQ(viewed.kinds, plain.kinds);
    EXPECT_EQ(viewed.loopBack, plain.loopBack);
}

// Spots kept from frame to frame are each frame's own, from any view.
TEST(FrameView, SpotsKeptFromFrameToFrameAreEachFramesOwn)
{
    // One list serves all views and frames, so spots left over from a longer frame would show up
    // as a difference from the fresh list.
    std::vector<Spot> kept;
    for (const FrameView& view : {FrameView{}, FrameView{30, 20}, FrameView{90, 0}}) {
        for (const std::vector<IldaPoint>& points : framesLargeThenSmall()) {
            spotsOf(points, view, kept);
            EXPECT_EQ(kept, spotsOf(points, view)) << points.size() << " points";
        }
    }
}

TEST(FrameView, Notes)
{
    IldaFrame flat;
    flat.index = 3;
    flat.format = 5;
    flat.points = {point3(32767, 0, 0), point3(0, 0, 0)};
    IldaFrame deep;
    deep.index = 1;
    deep.format = 4;
    // At yaw 45 the first two points land near 46340 and -46341, outside the field, and the third
    // stays at 0, which gives the count of 2 expected below.
    deep.points = {point3(32767, 0, 32767), point3(-32768, 0, -32768), point3(0, 0, 0)};
    const FrameView view{45, 0};
    // Even a 2-D frame is not noted here, since without a turn its missing depth changes nothing.
    EXPECT_TRUE(viewFindings(flat, spotsOf(flat.points, FrameView{}), FrameView{}).empty())
        << "the front notes nothing";
    std::vector<std::string> texts;
    for (const IldaFrame* frame : {&flat, &deep}) {
        for (const ViewFinding& finding :
             viewFindings(*frame, spotsOf(frame->points, view), view)) {
            texts.push_back(describe(finding));
        }
    }
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "frame 3 is 2-D (format 5): it has no depth, so seen from 45,0 it turns "
                         "as a flat frame at Z = 0",
                         "seen from 45,0, 2 points of frame 1 turn beyond the field and are cut "
                         "at its edge",
                     }));
    // The third value is the first frame's number and the fourth the count of frames; a count
    // above one selects the plural wording.
    ViewFinding many{ViewFindingKind::flat, {30, 20}, 2, 12, 1, 0};
    EXPECT_EQ(describe(many), "12 frames are 2-D (formats 1 and 5), the first frame 2: they have "
                              "no depth, so seen from 30,20 they turn as flat frames at Z = 0");
    // The last value counts the points beyond the field in the first frame alone, not in both
    // frames; 1 reads as "1 point".
    many = {ViewFindingKind::beyondField, {30, 20}, 4, 2, 0, 1};
    EXPECT_EQ(describe(many), "seen from 30,20, 2 frames turn beyond the field and are cut at its "
                              "edge, the first frame 4 with 1 point beyond it");
}

} // namespace
