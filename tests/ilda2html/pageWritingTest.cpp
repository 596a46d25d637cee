#include "pageWriting.hpp"
#include "framePoints.hpp"

#include "platform/fileOpening.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

IldaFrame frameOf(std::vector<IldaPoint> points, std::string name = "")
{
    IldaFrame frame;
    frame.index = 1;
    frame.name = std::move(name);
    frame.points = std::move(points);
    return frame;
}

std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (const int v : values) {
        out += static_cast<char>(v);
    }
    return out;
}

// Each point: x, y, then the drawn colour with the kind of its move and the
// beam there, all little-endian; then each dwell: x, y, colour, repeats;
// then, for a frame with depth, each point's Z.
TEST(PageWriting, AFramesLightAsThePageKeepsIt)
{
    IldaFrame frame = frameOf({point(1, -2, {255, 0, 0}, false), point(300, -2, {255, 0, 0}),
                               point(300, -2, {0, 255, 0}), point(0, 5, {0, 0, 0}, false)});
    const std::string want = bytes({1,    0, 0xFE, 0xFF, 0x00, 0x0F, // first: no move, blanked
                                    0x2C, 1, 0xFE, 0xFF, 0x00, 0x9F, // lit, red as before
                                    0x2C, 1, 0xFE, 0xFF, 0xF0, 0xF0, // dwell, green anew
                                    0,    0, 5,    0,    0x00, 0x20, // blanked
                                    0x2C, 1, 0xFE, 0xFF, 0xF0, 0x00, 1, 0});
    EXPECT_EQ(encodeFrameLight(frame, lightOf(frame.points)), want);
    EXPECT_EQ(pageDepth(frame), '0') << "a 3-D frame with every Z 0 keeps none";
    frame.points[1].z = 7;
    frame.points[3].z = -2;
    EXPECT_EQ(pageDepth(frame), '3');
    EXPECT_EQ(encodeFrameLight(frame, lightOf(frame.points)),
              want + bytes({0, 0, 7, 0, 0, 0, 0xFE, 0xFF}));
    frame.format = 5;
    EXPECT_EQ(pageDepth(frame), '2');
    // Black light, and the point before the first is the last.
    const IldaFrame loop =
        frameOf({point(0, 0, {0, 0, 255}), point(0, 0, {0, 0, 0}), point(0, 0, {0, 0, 255})});
    const std::string encoded = encodeFrameLight(loop, lightOf(loop.points));
    ASSERT_GE(encoded.size(), 18U);
    EXPECT_EQ(static_cast<unsigned char>(encoded[5]) >> 6, static_cast<unsigned>(PageBeam::colour));
    EXPECT_EQ(static_cast<unsigned char>(encoded[11]) >> 6, static_cast<unsigned>(PageBeam::black));
    EXPECT_EQ(static_cast<unsigned char>(encoded[17]) >> 6,
              static_cast<unsigned>(PageBeam::newColour));
}

std::string pageOf(const std::vector<IldaFrame>& frames,
                   const std::vector<std::pair<std::string, std::string>>& findings,
                   const std::string& fileName = "show.ild", const FrameView& view = {})
{
    std::FILE* out = openTemporaryFile();
    EXPECT_NE(out, nullptr);
    PageOptions options;
    options.fileName = fileName;
    options.view = view;
    PageWriter page(out, options);
    for (const IldaFrame& frame : frames) {
        page.frame(frame);
    }
    page.finish(findings);
    EXPECT_FALSE(page.failed());
    std::string text;
    std::rewind(out);
    for (int c = 0; (c = std::fgetc(out)) != EOF;) {
        text += static_cast<char>(c);
    }
    std::fclose(out);
    return text;
}

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(PageWriting, OnePageWithEveryPart)
{
    const std::string page =
        pageOf({frameOf({point(0, 0, {255, 0, 0})}, "one"), frameOf({point(9, 9, {0, 0, 255})})},
               {{"warning", "no closing header"}});
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0U);
    EXPECT_TRUE(has(page, "Content-Security-Policy\" content=\"default-src 'none';"));
    EXPECT_TRUE(has(page, "<title>show.ild</title>"));
    EXPECT_TRUE(has(page, "\"frames\":[[0,1,1,1,0,0,\"one\"],[14,1,1,1,0,0,\"\"]]"));
    EXPECT_TRUE(has(page, "\"findings\":[[\"warning\",\"no closing header\"]]"));
    EXPECT_TRUE(has(page, "\"view\":{\"yaw\":0,\"pitch\":0,\"depth\":\"00\"}}"));
    EXPECT_TRUE(has(page, "'use strict';")) << "the player is in the page";
    EXPECT_TRUE(has(page, "const frameView = ")) << "the view's script is in the page";
    EXPECT_FALSE(has(page, "@DATA@") || has(page, "@SHOW@") || has(page, "@SCRIPT@") ||
                 has(page, "@STYLE@") || has(page, "@TITLE@") || has(page, "@VIEW@"));
    EXPECT_FALSE(has(page, "src=") || has(page, "href=")) << "nothing to fetch";
}

// The page opens at the view asked for; each frame's depth is one letter.
TEST(PageWriting, TheViewAndEachFramesDepth)
{
    IldaFrame deep = frameOf({point(0, 0, {255, 0, 0})});
    deep.points[0].z = 9;
    IldaFrame flat = frameOf({point(0, 0, {255, 0, 0})});
    flat.format = 1;
    const std::string page =
        pageOf({deep, flat, frameOf({point(0, 0, {255, 0, 0})})}, {}, "show.ild", {-30, 20.25});
    EXPECT_TRUE(has(page, "\"view\":{\"yaw\":-30,\"pitch\":20.25,\"depth\":\"320\"}}"));
    EXPECT_TRUE(has(page, "\"frames\":[[0,1,1,1,0,0,\"\"],[16,1,1,1,0,0,\"\"],[30,1,1,1,0,0,"))
        << "the first frame's Z stands behind its dwell";
}

// No text from the file or its name can end an element or the page.
TEST(PageWriting, TextFromTheFileStaysText)
{
    const std::string page = pageOf({frameOf({point(0, 0, {1, 1, 1})}, "</script>")},
                                    {{"warning", "a <b> & \"c\""}}, "<img src=x>.ild");
    EXPECT_FALSE(has(page, "</script>\","));
    EXPECT_TRUE(has(page, "\\u003c/script\\u003e"));
    EXPECT_TRUE(has(page, "a \\u003cb\\u003e \\u0026 \\\"c\\\""));
    EXPECT_TRUE(has(page, "<title>&lt;img src=x&gt;.ild</title>"));
    EXPECT_FALSE(has(page, "<img"));
}

// Base64 in groups of three bytes, with the padding of the last.
TEST(PageWriting, TheFrameDataIsBase64)
{
    const std::string page = pageOf({frameOf({point(0, 0, {255, 255, 255})})}, {});
    const std::string start = "id=\"frame-data\">";
    const std::size_t at = page.find(start) + start.size();
    // 0,0, 0,0, colour 0xFFF of no move, lit in the colour of the point
    // before: 00 00 00 00 FF 8F, then the dwell of the loop-back: 00 00 00 00
    // FF 0F 01 00.
    EXPECT_EQ(page.substr(at, page.find('<', at) - at), "AAAAAP+PAAAAAP8PAQA=");
}

} // namespace
