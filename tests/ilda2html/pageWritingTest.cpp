#include "pageWriting.hpp"
#include "framePoints.hpp"
#include "ildaBytes.hpp"
#include "pageIndex.hpp"

#include "platform/fileOpening.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <tuple>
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
// beam there, all little-endian; then each dwell: x, y, colour, the radius
// of its dot; then, for a frame with depth, each point's Z.
TEST(PageWriting, AFramesLightAsThePageKeepsIt)
{
    IldaFrame frame = frameOf({point(1, -2, {255, 0, 0}, false), point(300, -2, {255, 0, 0}),
                               point(300, -2, {0, 255, 0}), point(0, 5, {0, 0, 0}, false)},
                              "eight ch");
    const FrameLight light = lightOf(frame.points);
    const std::string want = bytes({1,    0, 0xFE, 0xFF, 0x00, 0x0F, // first: no move, blanked
                                    0x2C, 1, 0xFE, 0xFF, 0x00, 0x9F, // lit, red as before
                                    0x2C, 1, 0xFE, 0xFF, 0xF0, 0xF0, // dwell, green anew
                                    0,    0, 5,    0,    0x00, 0x20, // blanked
                                    0x2C, 1, 0xFE, 0xFF, 0xF0, 0x00, 0x90, 1});
    EXPECT_EQ(encodeFrameLight(frame, light), want);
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

std::string pageOf(const std::vector<IldaFrame>& frames, const std::vector<PageFinding>& findings,
                   const std::string& fileName = "show.ild", const FrameView& view = {},
                   std::uint32_t scanner = 0, std::size_t jobs = 0)
{
    std::FILE* out = openTemporaryFile();
    EXPECT_NE(out, nullptr);
    PageOptions options;
    options.fileName = fileName;
    options.view = view;
    options.scanner = scanner;
    options.tolerance = 100;
    options.jobs = jobs;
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

// Each entry of a list of entries in JSON, as it is written there (their
// names hold no brackets).
std::vector<std::string> entriesOf(const std::string& list)
{
    std::vector<std::string> entries;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == '[' || list[i] == '{') {
            if (++depth == 2) {
                start = i;
            }
        } else if ((list[i] == ']' || list[i] == '}') && --depth == 1) {
            entries.push_back(list.substr(start, i + 1 - start));
        }
    }
    return entries;
}

// A frame's entry: its offset, points, lit points, dwells, the loop-back's
// kind and colour, the name, its data block, the loop-back's dashes, its
// depth and its still runs.
TEST(PageWriting, AFramesEntry)
{
    const IldaFrame frame = frameOf({point(1, -2, {255, 0, 0}, false), point(300, -2, {255, 0, 0}),
                                     point(300, -2, {0, 255, 0}), point(0, 5, {0, 0, 0}, false)},
                                    "eight ch");
    const auto entry = [](const IldaFrame& of) { return indexJson(pageOf({of}, {}), 0); };
    // The loop-back to the blanked red first point: blanked, 7 long.
    EXPECT_EQ(entry(frame), "[[0,4,2,1,2,0,\"eight ch\",0,64,24,\"0\",{\"runs\":[[2,1]],"
                            "\"longest\":[300,-2,2,2],\"oneSpot\":[300,-2,2]}]]");
    const IldaFrame red = frameOf({point(0, 0, {255, 0, 0}), point(30000, 0, {0, 0, 0})});
    EXPECT_EQ(entry(red).rfind("[[0,2,2,0,1,3840,\"\",0,2048,768,\"0\",{", 0), 0U);
    const IldaFrame dark = frameOf({point(0, 0, {0, 0, 0}), point(9, 0, {0, 0, 0})}, "d");
    EXPECT_EQ(entry(dark), "[[0,2,2,0,0,0,\"d\",0,0,0,\"0\",{\"noLight\":true}]]")
        << "a loop-back in black is not drawn";
    const IldaFrame none = frameOf({});
    EXPECT_EQ(entry(none), "[[0,0,0,0,0,0,\"\",0,0,0,\"0\",{}]]");
}

// Counted by length in memory kept from frame to frame, a frame's runs and
// its entry are its own, whatever the frame before held.
TEST(PageWriting, AnEntryOfRunsCountedInKeptMemoryIsTheFramesOwn)
{
    std::vector<std::size_t> byLength;
    for (std::vector<IldaPoint>& points : framesLargeThenSmall()) {
        const IldaFrame frame = frameOf(std::move(points));
        SCOPED_TRACE(std::to_string(frame.points.size()) + " points");
        const FrameLight light = kindsOfLight(frame.points);
        const FrameStillBeam still = stillBeamOf(frame.points, 1);
        std::vector<std::uint16_t> keptRuns;
        std::vector<std::uint16_t> aloneRuns;
        const PageEntry kept = pageEntryOf(frame, light, still, keptRuns, byLength);
        const PageEntry alone = pageEntryOf(frame, light, still, aloneRuns);
        EXPECT_EQ(kept.fields, alone.fields);
        EXPECT_EQ(keptRuns, aloneRuns);
    }
}

// Frames large and small in any order, worked out in the memory of the
// frames before on one thread or on several: the page is the same.
TEST(PageWriting, FramesLargeThenSmallGiveOnePageOnAnyThreads)
{
    std::vector<IldaFrame> frames;
    for (std::vector<IldaPoint>& points : framesLargeThenSmall()) {
        frames.push_back(frameOf(std::move(points)));
        frames.back().format = 4;
        frames.back().index = frames.size();
    }
    const std::string one = pageOf(frames, {}, "show.ild", {}, 0, 1);
    EXPECT_EQ(pageOf(frames, {}, "show.ild", {}, 0, 3), one);
    EXPECT_TRUE(has(one, "\"frames\":12,"));
    // Each entry but for its place is that of a page of the frame alone.
    const std::vector<std::string> entries = entriesOf(indexJson(one, 0));
    ASSERT_EQ(entries.size(), frames.size());
    const auto unplaced = [](const std::string& entry) { return entry.substr(entry.find(',')); };
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::vector<std::string> alone = entriesOf(indexJson(pageOf({frames[i]}, {}), 0));
        ASSERT_EQ(alone.size(), 1U);
        EXPECT_EQ(unplaced(entries[i]), unplaced(alone[0])) << "frame " << i + 1;
    }
}

// Seen from a view, frames large and small in any order, turned in the
// memory of the frames before on one thread or on several: the show's notes
// are those of each frame turned alone.
TEST(PageWriting, TheViewsNotesOfFramesLargeThenSmallAreEachFramesOwn)
{
    const FrameView view{60, 45};
    std::vector<IldaFrame> frames;
    std::vector<ViewFinding> alone;
    for (std::vector<IldaPoint>& points : framesLargeThenSmall()) {
        frames.push_back(frameOf(std::move(points)));
        frames.back().format = frames.size() % 4 == 0 ? 5 : 4;
        frames.back().index = frames.size();
        for (const ViewFinding& finding :
             viewFindings(frames.back(), spotsOf(frames.back().points, view), view)) {
            const auto same = std::find_if(alone.begin(), alone.end(), [&](const ViewFinding& f) {
                return f.kind == finding.kind;
            });
            if (same == alone.end()) {
                alone.push_back(finding);
            } else {
                same->count += finding.count;
            }
        }
    }
    ASSERT_EQ(alone.size(), 2U) << "flat frames and frames beyond the field";
    for (const std::size_t jobs : {1U, 3U}) {
        SCOPED_TRACE(std::to_string(jobs) + " threads");
        std::FILE* out = openTemporaryFile();
        ASSERT_NE(out, nullptr);
        PageOptions options;
        options.fileName = "show.ild";
        options.view = view;
        options.jobs = jobs;
        PageWriter page(out, options);
        for (const IldaFrame& frame : frames) {
            page.frame(frame);
        }
        std::vector<std::string> said;
        std::vector<std::string> want;
        for (const ViewFinding& note : page.figures().viewNotes) {
            said.push_back(describe(note));
        }
        for (const ViewFinding& note : alone) {
            want.push_back(describe(note));
        }
        EXPECT_EQ(said, want);
        page.finish({});
        EXPECT_FALSE(page.failed());
        std::fclose(out);
    }
}

// An entry writes only the fields that are not as the entry before gives
// them: a mask of the fields written, then those, each of its width.
TEST(PageWriting, AnEntryWritesWhatChanged)
{
    EXPECT_EQ(pageMaskBytes, 3U);
    PageEntry first;
    first[PageField::points] = 2;
    first[PageField::dwells] = 1;
    first[PageField::depth] = '3';
    first[PageField::longestX] = -2;
    first[PageField::runs] = 1;
    const std::array<std::uint16_t, 2> runs = {2, 1};
    PageIndexCoder coder;
    std::string out;
    coder.append(out, first, runs.data());
    EXPECT_EQ(out, bytes({0x0A, 0x1C, 0x00, 2, 0, 1, 0, '3', 1, 0, 0xFE, 0xFF, 2, 0, 1, 0}));
    // The next frame follows on in the data block: its offset is not
    // written, nor what stays.
    PageEntry next = first;
    next[PageField::offset] = 2 * 8 + 8;
    out.clear();
    coder.append(out, next, runs.data());
    EXPECT_EQ(out, bytes({0, 0, 0}));
    // A frame starting the next block: the block only.
    PageEntry other = next;
    other[PageField::offset] = 0;
    other[PageField::dataBlock] = 1;
    out.clear();
    coder.append(out, other, runs.data());
    EXPECT_EQ(out, bytes({0x80, 0, 0, 1, 0, 0, 0}));
    // Elsewhere in that block, other runs, a name and a spot.
    PageEntry last = other;
    last[PageField::offset] = 100;
    last[PageField::name] = 3;
    last[PageField::oneSpotY] = -1;
    last[PageField::stillFlags] = pageHasOneSpot;
    const std::array<std::uint16_t, 2> otherRuns = {2, 2};
    out.clear();
    coder.append(out, last, otherRuns.data());
    EXPECT_EQ(out, bytes({0x41, 0x08, 0x0A, 100, 0, 0, 0, 3, 0, 1, 0, 0xFF, 0xFF, 2, 2, 0, 2, 0}));
    // A block's first entry is written against nothing.
    coder.restart();
    out.clear();
    coder.append(out, first, runs.data());
    EXPECT_EQ(out.size(), 16U);
}

TEST(PageWriting, OnePageWithEveryPart)
{
    const std::string page =
        pageOf({frameOf({point(0, 0, {255, 0, 0})}, "one"), frameOf({point(9, 9, {0, 0, 255})})},
               {{"warning", "no closing header"}});
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0U);
    EXPECT_TRUE(has(page, "Content-Security-Policy\" content=\"default-src 'none';"));
    EXPECT_TRUE(has(page, "<title>show.ild</title>"));
    EXPECT_TRUE(has(page, "\"frames\":2,\"indexFrames\":4096,"));
    EXPECT_TRUE(has(page, "<script type=\"application/octet-stream\" id=\"data-0\" data-coding="));
    EXPECT_TRUE(has(page, "<script type=\"application/octet-stream\" id=\"index-0\">"));
    EXPECT_TRUE(has(page, "<script type=\"application/json\" id=\"names-0\">[\"one\",\"\"]"));
    EXPECT_EQ(indexJson(page, 0),
              "[[0,1,1,1,3,0,\"one\",0,0,0,\"0\",{\"runs\":[[1,1]],\"longest\":[0,0,1,1],"
              "\"oneSpot\":[0,0,1]}],[14,1,1,1,3,0,\"\",0,0,0,\"0\",{\"runs\":[[1,1]],"
              "\"longest\":[9,9,1,1],\"oneSpot\":[9,9,1]}]]");
    EXPECT_TRUE(has(page, "\"findings\":[[\"warning\",\"no closing header\"]]"));
    EXPECT_TRUE(has(page, "\"view\":{\"yaw\":0,\"pitch\":0}}"));
    EXPECT_TRUE(has(page, "'use strict';")) << "the player is in the page";
    EXPECT_TRUE(has(page, "const frameView = ")) << "the view's script is in the page";
    EXPECT_FALSE(has(page, "@DATA@") || has(page, "@SHOW@") || has(page, "@SCRIPT@") ||
                 has(page, "@SCANNER@") || has(page, "@STYLE@") || has(page, "@TITLE@") ||
                 has(page, "@VIEW@"));
    EXPECT_FALSE(has(page, "src=") || has(page, "href=")) << "nothing to fetch";
}

// The page opens at the view asked for; each frame's depth is one letter of
// its entry.
TEST(PageWriting, TheViewAndEachFramesDepth)
{
    IldaFrame deep = frameOf({point(0, 0, {255, 0, 0})});
    deep.points[0].z = 9;
    IldaFrame flat = frameOf({point(0, 0, {255, 0, 0})});
    flat.format = 1;
    const std::string page =
        pageOf({deep, flat, frameOf({point(0, 0, {255, 0, 0})})}, {}, "show.ild", {-30, 20.25});
    EXPECT_TRUE(has(page, "\"view\":{\"yaw\":-30,\"pitch\":20.25}}"));
    const std::string still = ",{\"runs\":[[1,1]],\"longest\":[0,0,1,1],\"oneSpot\":[0,0,1]}]";
    EXPECT_EQ(indexJson(page, 0), "[[0,1,1,1,3,0,\"\",0,0,0,\"3\"" + still +
                                      ",[16,1,1,1,3,0,\"\",0,0,0,\"2\"" + still +
                                      ",[30,1,1,1,3,0,\"\",0,0,0,\"0\"" + still + "]")
        << "the first frame's Z stands behind its dwell";
}

// No text from the file or its name can end an element or the page.
TEST(PageWriting, TextFromTheFileStaysText)
{
    const std::string page = pageOf({frameOf({point(0, 0, {1, 1, 1})}, "</script>")},
                                    {{"warning", "a <b> & \"c\""}}, "<img src=x>.ild");
    EXPECT_FALSE(has(page, "</script>\","));
    EXPECT_TRUE(has(page, "\\u003c/script\\u003e"));
    EXPECT_TRUE(has(page, "\"file\":\"\\u003cimg src=x\\u003e.ild\""));
    EXPECT_TRUE(has(page, "a \\u003cb\\u003e \\u0026 \\\"c\\\""));
    EXPECT_TRUE(has(page, "<title>&lt;img src=x&gt;.ild</title>"));
    EXPECT_FALSE(has(page, "<img"));
    // A name that is one of the page's own marks stays the name.
    const std::string marked = pageOf({frameOf({point(0, 0, {1, 1, 1})})}, {}, "@STYLE@.ild");
    EXPECT_TRUE(has(marked, "<title>@STYLE@.ild</title>"));
    EXPECT_TRUE(has(marked, "<h1 id=\"file-name\">@STYLE@.ild</h1>"));
    EXPECT_TRUE(has(marked, "\"file\":\"@STYLE@.ild\""));
}

// UTF-8 reaches the page as its characters, escaped by code point in the
// JSON; controls of direction, C1 controls and bytes outside UTF-8 are
// written out by the terminal's rule, in the title, the heading and the
// JSON alike.
TEST(PageWriting, TextIsShownAsItIsWritten)
{
    const std::string page =
        pageOf({frameOf({point(0, 0, {1, 1, 1})}, "M\xc3\xbcller"),
                frameOf({point(0, 0, {1, 1, 1})}, "a\xff\xe9\xc2\x9b\xf0\x9f\x94\xa6")},
               {}, "caf\xc3\xa9 evil\xe2\x80\xaegpj\xe2\x80\x8f.ild");
    EXPECT_EQ(elementText(page, "names-0"),
              "[\"M\\u00fcller\",\"a\\\\xff\\\\xe9\\\\u009b\\ud83d\\udd26\"]")
        << "stray bytes and C1 as the terminal shows them, past U+FFFF in two halves";
    EXPECT_TRUE(has(page, "\"file\":\"caf\\u00e9 evil\\\\u202egpj\\\\u200f.ild\""));
    EXPECT_TRUE(has(page, "<title>caf\xc3\xa9 evil\\u202egpj\\u200f.ild</title>"));
    EXPECT_TRUE(has(page, "<h1 id=\"file-name\">caf\xc3\xa9 evil\\u202egpj\\u200f.ild</h1>"));
    EXPECT_FALSE(has(page, "\xe2\x80\xae") || has(page, "\xff"));
    EXPECT_TRUE(has(pageOf({frameOf({point(0, 0, {1, 1, 1})})}, {}, "a\tb\x7f.ild"),
                    "<title>a\\tb\\x7f.ild</title>"));
}

// A finding of a frame carries the frame, and the place where it has one.
TEST(PageWriting, AFindingSaysItsFrameAndPlace)
{
    const std::string page =
        pageOf({frameOf({point(0, 0, {1, 1, 1})})},
               {{"warning", "no frame"},
                {"note", "of frame 2", 2},
                {"warning", "a corner", 3, std::pair<std::int16_t, std::int16_t>{-16000, 7}}});
    EXPECT_TRUE(has(page, "\"findings\":[[\"warning\",\"no frame\"],[\"note\",\"of frame 2\","
                          "{\"frame\":2}],[\"warning\",\"a corner\",{\"frame\":3,\"place\":"
                          "[-16000,7]}]]"));
}

// The show names where everything stands: each slot of an entry, in the
// order frameEntry writes them, and each record's size and fields.
TEST(PageWriting, TheLayoutIsNamedInTheShow)
{
    const std::string page = pageOf({frameOf({point(0, 0, {1, 1, 1})}, "n")}, {});
    EXPECT_TRUE(has(page, "\"layout\":" + pageLayoutJson() + ","));
    // Each field of an index entry, in the order written, with its bytes.
    std::string fields;
    for (const auto& [name, size, isSigned] : std::vector<std::tuple<std::string, int, bool>>{
             {"offset", 4, false},        {"points", 2, false},       {"litPoints", 2, false},
             {"dwells", 2, false},        {"loopBackKind", 1, false}, {"loopBackColour", 2, false},
             {"name", 2, false},          {"dataBlock", 4, false},    {"loopBackDash", 2, false},
             {"loopBackGap", 2, false},   {"depth", 1, false},        {"runs", 2, false},
             {"longest.x", 2, true},      {"longest.y", 2, true},     {"longest.points", 2, false},
             {"longest.first", 2, false}, {"oneSpot.x", 2, true},     {"oneSpot.y", 2, true},
             {"oneSpot.first", 2, false}, {"stillFlags", 1, false}}) {
        fields += (fields.empty() ? "[" : ",") + std::string("{\"name\":\"") + name +
                  "\",\"bytes\":" + std::to_string(size) +
                  ",\"signed\":" + (isSigned ? "true" : "false") + "}";
    }
    EXPECT_EQ(pageLayoutJson(),
              "{\"slots\":{\"offset\":0,\"points\":1,\"litPoints\":2,\"dwells\":3,"
              "\"loopBackKind\":4,\"loopBackColour\":5,\"name\":6,\"dataBlock\":7,"
              "\"loopBackDash\":8,\"loopBackGap\":9,\"depth\":10,\"stillBeam\":11},"
              "\"index\":{\"maskBytes\":3,\"runBytes\":2,\"fields\":" +
                  fields +
                  "],\"stillFlags\":{\"longest\":1,\"oneSpot\":2,\"noLight\":4}},"
                  "\"data\":{\"wordBytes\":2,\"deltaWords\":3,\"digitBits\":7,\"codings\":"
                  "{\"words\":\"words\",\"deltas\":\"deltas\"}},"
                  "\"point\":{\"bytes\":6,\"x\":0,\"y\":2,\"word\":4},\"dwell\":{\"bytes\":8,"
                  "\"x\":0,\"y\":2,\"colour\":4,\"radius\":6},\"depth\":{\"bytes\":2,\"z\":0},"
                  "\"word\":{\"colourMask\":4095,\"kindShift\":12,\"kindMask\":3,"
                  "\"beamShift\":14},\"longest\":{\"x\":0,\"y\":1,\"points\":2,\"first\":3},"
                  "\"oneSpot\":{\"x\":0,\"y\":1,\"first\":2},\"moves\":{\"lit\":1,"
                  "\"blanked\":2}}");
    // The name stands where its slot says.
    EXPECT_EQ(indexJson(page, 0).rfind("[[0,1,1,1,3,0,\"n\",", 0), 0U);
}

// The inset's constants and each frame's inset, by name: the corner's box
// and the label are the program's, for the page to draw as they are.
TEST(PageWriting, TheInsetIsTheProgramsByName)
{
    EXPECT_EQ(insetJson(""),
              "{\"magnification\":" + std::to_string(insetMagnification) +
                  ",\"field\":" + std::to_string(insetField()) +
                  ",\"edgeWidth\":" + std::to_string(insetEdgeWidth) +
                  ",\"idealWidth\":" + std::to_string(insetIdealWidth) +
                  ",\"labelSize\":" + std::to_string(insetLabelSize) +
                  ",\"idealOpacity\":0.5,\"corners\":["
                  "{\"name\":\"top right\",\"box\":[13106,13106,32767,32767]},"
                  "{\"name\":\"top left\",\"box\":[-32768,13106,-13107,32767]},"
                  "{\"name\":\"bottom right\",\"box\":[13106,-32768,32767,-13107]},"
                  "{\"name\":\"bottom left\",\"box\":[-32768,-32768,-13107,-13107]}],"
                  "\"kinds\":{\"cornersCut\":\"corner cut\",\"jumpsSmear\":\"streak\","
                  "\"farLight\":\"far light\"},\"frames\":[]}");
    ScannerInset inset;
    inset.number = 2;
    inset.kind = ScannerFindingKind::jumpsSmear;
    inset.x = -5;
    inset.y = 7;
    inset.corner = InsetCorner::bottomLeft;
    EXPECT_EQ(pageInsetJson(3, inset),
              "{\"frame\":3,\"place\":[-5,7],\"box\":[-32768,-32768,-13107,-13107],\"corner\":"
              "\"bottom left\",\"label\":\"2: streak \\u00d78\"}");
    for (const char* number : {"2458", "19661", "1792", "13106", "32767", "0.3", "0.5"}) {
        EXPECT_FALSE(has(insetJs, number)) << number << ": the inset has no copy of its own";
    }
}

TEST(PageWriting, MarksAreFilledInOnePass)
{
    EXPECT_EQ(filledTemplate("<@A@|@B@|@A@>", {{"@A@", "@B@"}, {"@B@", "@A@x"}}), "<@B@|@A@x|@B@>");
    EXPECT_EQ(filledTemplate("no mark @", {{"@A@", "a"}}), "no mark @");
}

// The page's own model of the scanner measures the light with the
// program's constants and tolerance, and tells the scanner's findings, and
// those of the scan rate, from the rest.
TEST(PageWriting, ThePageMeasuresByTheProgramsConstants)
{
    const std::vector<PageFinding> findings = {
        {"warning", "cut", 2, std::pair<std::int16_t, std::int16_t>{1, -1}, PageFindingOf::scanner},
        {"warning", "flickers", 0, std::nullopt, PageFindingOf::flicker},
        {"warning", "held", 3, std::pair<std::int16_t, std::int16_t>{5, 6},
         PageFindingOf::heldStill},
        {"note", "of the file", 1, std::nullopt, PageFindingOf::file}};
    const std::string page =
        pageOf({frameOf({point(0, 0, {1, 1, 1})})}, findings, "show.ild", {}, 30000);
    const auto number = [](double value) {
        std::string text(32, '\0');
        text.resize(static_cast<std::size_t>(
            std::to_chars(text.data(), text.data() + text.size(), value).ptr - text.data()));
        return text;
    };
    EXPECT_TRUE(has(page, "\"scanner\":{\"rate\":30000,\"tolerance\":100,\"model\":{"));
    EXPECT_TRUE(has(page, ",\"cornerTurnDegrees\":" + number(cornerTurnDegrees) +
                              ",\"evenBrightnessRatio\":" + number(evenBrightnessRatio) +
                              ",\"onLineWithin\":" + number(onLineWithin) + ",\"mostMorePoints\":" +
                              std::to_string(mostMorePoints) + "},\"inset\":{"));
    EXPECT_TRUE(has(page, "\"findings\":[[\"warning\",\"cut\",{\"frame\":2,\"place\":[1,-1],"
                          "\"scanner\":true}],[\"warning\",\"flickers\",{\"flicker\":true}],"
                          "[\"warning\",\"held\",{\"frame\":3,\"place\":[5,6],\"heldStill\":true}],"
                          "[\"note\",\"of the file\",{\"frame\":1}]]"));
}

// The page draws with the same widths, dashes and limits as the pictures.
TEST(PageWriting, ThePageTakesItsDrawingFromTheProgram)
{
    const std::string page = pageOf({frameOf({point(0, 0, {1, 1, 1})})}, {});
    EXPECT_TRUE(has(page, "\"drawing\":{\"litWidth\":" + std::to_string(litLineWidth) +
                              ",\"blankedWidth\":" + std::to_string(blankedLineWidth) +
                              ",\"blankedDash\":[" + std::to_string(blankedDash) + "," +
                              std::to_string(blankedGap) + "],\"blankedColour\":\"" +
                              blankedColour +
                              "\",\"flickerRedraws\":" + std::to_string(flickerRedraws) +
                              ",\"slowestScanRate\":" + std::to_string(slowestScanRate) +
                              ",\"fastestScanRate\":" + std::to_string(fastestScanRate) +
                              ",\"dwellRadii\":[0," + std::to_string(dwellRadius(1)) + ","));
    // A turned frame's dots and loop-back are sized from these, on the page.
    const std::string radii = "," + std::to_string(dwellLargestRadius) + "],";
    EXPECT_TRUE(has(
        page, radii + "\"loopBackDashes\":{\"shortest\":" + std::to_string(loopBackShortestDash) +
                  ",\"longest\":" + std::to_string(loopBackLongestDash) +
                  ",\"perLength\":0.3333333333333333,\"gapPerDash\":" + "0.375}}"));
    EXPECT_EQ(dwellRadius(dwellRepeatsAtLargest()), dwellLargestRadius);
    EXPECT_LT(dwellRadius(dwellRepeatsAtLargest() - 1), dwellLargestRadius);
    for (const char* number : {"320", "128", "512", "384", "2400", "2048", "0.375", "= 15", "< 15",
                               "707070", "200000"}) {
        EXPECT_FALSE(has(playerJs, number)) << number << ": the player has no copy of its own";
    }
}

std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++found;
    }
    return found;
}

// Large shows are split in blocks, none much over the mark: three frames of
// 65,535 points in two data blocks, and 4,097 frames in two index blocks.
TEST(PageWriting, TheDataIsSplitInBlocks)
{
    std::vector<IldaPoint> line;
    for (int i = 0; i < 65535; ++i) {
        line.push_back(point(i - 32768, 0, {255, 0, 0}));
    }
    const std::string large = pageOf({frameOf(line), frameOf(line), frameOf(line)}, {});
    EXPECT_EQ(count(large, "id=\"data-"), 2U);
    EXPECT_TRUE(has(large, "id=\"data-1\""));
    EXPECT_EQ(count(large, "id=\"index-"), 1U);
    for (std::size_t at = large.find("id=\"data-"); at != std::string::npos;
         at = large.find("id=\"data-", at + 1)) {
        EXPECT_LE(large.find("</script>", at) - at, (pageDataBlockBytes + 65535 * 6) / 3 * 4 + 64);
    }
    // A line's points differ by one step: a byte a word.
    const std::string lineBytes = encodeFrameLight(frameOf(line), lightOf(line));
    EXPECT_EQ(dataBlock(large, 0), lineBytes + lineBytes + lineBytes);
    EXPECT_TRUE(has(large, "id=\"data-0\" data-coding=\"deltas\">"));
    EXPECT_LE(elementText(large, "data-0").size(), 3 * lineBytes.size() / 2 / 3 * 4 + 64);
    const std::vector<IldaFrame> many(4097, frameOf({point(0, 0, {1, 1, 1})}));
    const std::string page = pageOf(many, {});
    EXPECT_EQ(count(page, "id=\"index-"), 2U);
    // Each frame as the one before is its mask alone; a block's first is
    // written whole.
    EXPECT_EQ(fromBase64(elementText(page, "index-0")).size(), 24U + 4095U * pageMaskBytes);
    EXPECT_EQ(indexJson(page, 1), "[[57344,1,1,1,3,0,\"\",0,0,0,\"0\",{\"runs\":[[1,1]],"
                                  "\"longest\":[0,0,1,1],\"oneSpot\":[0,0,1]}]]");
    EXPECT_EQ(elementText(page, "names-1"), "[\"\"]");
    // An index block that starts within a batch of small frames lists its
    // names anew.
    std::vector<IldaFrame> shifted(4097, frameOf({point(0, 0, {1, 1, 1})}, "s"));
    shifted.front() = frameOf(line, "s");
    const std::string again = pageOf(shifted, {});
    EXPECT_EQ(elementText(again, "names-1"), "[\"s\"]");
    EXPECT_EQ(indexJson(again, 1).rfind("[[", 0), 0U);
    EXPECT_TRUE(has(page, "\"frames\":4097,"));
}

// Large frames are worked out on other threads, small ones in batches, in
// any mix, and the batches' names and their ends anywhere: the page is the
// same, byte for byte.
TEST(PageWriting, ThePageIsTheSameOnAnyNumberOfThreads)
{
    std::vector<IldaFrame> frames;
    for (int f = 0; f < 23; ++f) {
        const int size = f % 3 == 0 ? 5000 + 61 * f : f % 3 == 1 ? 1 + f : 4096;
        std::vector<IldaPoint> points;
        points.reserve(static_cast<std::size_t>(size));
        for (int i = 0; i < size; ++i) {
            // Held still now and then, at a place of the frame's own.
            points.push_back(point(i % 97 == 0 ? f * 100 : (i * 7 + f) % 60000 - 30000,
                                   f * 10 - 100, {static_cast<std::uint8_t>(f * 11), 0, 255}));
        }
        frames.push_back(frameOf(points, f % 4 == 0 ? "named" : ""));
        frames.back().index = frames.size();
    }
    // More small frames than a batch holds, named anew every few frames.
    for (int f = 0; f < 1100; ++f) {
        frames.push_back(frameOf({point(f, -f, {255, 0, 0}), point(f, -f, {255, 0, 0})},
                                 "n" + std::to_string(f / 7 % 3)));
        frames.back().index = frames.size();
    }
    const std::string one = pageOf(frames, {}, "show.ild", {}, 0, 1);
    for (const std::size_t jobs : {2U, 3U, 7U}) {
        EXPECT_EQ(pageOf(frames, {}, "show.ild", {}, 0, jobs), one) << jobs << " threads";
    }
    EXPECT_TRUE(has(one, "\"frames\":1123,"));
}

// A block's words as differences, each from the word three before, as a
// number from 0 in bytes of 7 bits, the top bit set where more follow.
TEST(PageWriting, TheFrameDataIsItsWordsDifferences)
{
    // 0,0, 0,0, colour 0xFFF of no move, lit in the colour of the point
    // before: 00 00 00 00 FF 8F, then the dwell of the loop-back: 00 00 00 00
    // FF 0F, radius 400: 90 01.
    const std::string raw = bytes({0, 0, 0, 0, 0xFF, 0x8F, 0, 0, 0, 0, 0xFF, 0x0F, 0x90, 1});
    // 0x8FFF is -28673, written 57345; 0x0FFF - 0x8FFF is -32768, written
    // 65535; 400 is written 800.
    const std::string deltas = bytes({0, 0, 0x81, 0xC0, 3, 0, 0, 0xFF, 0xFF, 3, 0xA0, 6});
    EXPECT_EQ(wordDeltas(raw), deltas);
    const std::string page = pageOf({frameOf({point(0, 0, {255, 255, 255})})}, {});
    EXPECT_TRUE(has(page, "id=\"data-0\" data-coding=\"deltas\">" + inBase64(deltas) + "<"));
    EXPECT_EQ(dataBlock(page, 0), raw);
    // Far jumps in colours anew differ more than they take as they stand.
    std::vector<IldaPoint> jumps;
    for (int i = 0; i < 50; ++i) {
        jumps.push_back(point(i % 2 * 20000, i % 2 * -20000,
                              {static_cast<std::uint8_t>(i % 2 * 255), 0,
                               static_cast<std::uint8_t>(255 - i % 2 * 255)}));
    }
    const IldaFrame far = frameOf(jumps);
    const std::string farPage = pageOf({far}, {});
    const std::string words = encodeFrameLight(far, lightOf(far.points));
    EXPECT_GE(wordDeltas(words).size(), words.size());
    EXPECT_TRUE(has(farPage, "id=\"data-0\" data-coding=\"words\">" + inBase64(words) + "<"));
    EXPECT_EQ(dataBlock(farPage, 0), words);
    // Many such words are given up on at the first check that finds them
    // no shorter.
    std::string many;
    while (many.size() < 2 * pageDeltaCheckWords * pageWordBytes) {
        many += words;
    }
    EXPECT_EQ(wordDeltas(many), "");
    EXPECT_FALSE(wordDeltas(many.substr(0, pageDeltaCheckWords * pageWordBytes)).empty());
}

// The bytes in base64 as the standard says it, a bit at a time.
std::string plainBase64(const std::string& raw)
{
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bits;
    for (const char c : raw) {
        for (int bit = 7; bit >= 0; --bit) {
            bits += (static_cast<unsigned char>(c) >> bit & 1U) != 0 ? '1' : '0';
        }
    }
    while (bits.size() % 6 != 0) {
        bits += '0';
    }
    std::string text;
    for (std::size_t at = 0; at < bits.size(); at += 6) {
        text += alphabet[std::stoul(bits.substr(at, 6), nullptr, 2)];
    }
    while (text.size() % 4 != 0) {
        text += '=';
    }
    return text;
}

// The differences of the words as the page's layout says them: each word
// against the one pageDeltaWords before, as a whole number from 0, in
// bytes of seven bits, lowest first.
std::string plainDeltas(const std::string& raw)
{
    std::vector<int> words;
    for (std::size_t at = 0; at + 1 < raw.size(); at += 2) {
        words.push_back(static_cast<unsigned char>(raw[at]) +
                        256 * static_cast<unsigned char>(raw[at + 1]));
    }
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        int difference = words[i] - (i >= pageDeltaWords ? words[i - pageDeltaWords] : 0);
        difference = difference > 32767 ? difference - 65536 : difference;
        difference = difference < -32768 ? difference + 65536 : difference;
        int number = difference >= 0 ? 2 * difference : -2 * difference - 1;
        while (number >= 128) {
            out += static_cast<char>(number % 128 + 128);
            number /= 128;
        }
        out += static_cast<char>(number);
    }
    return out;
}

// Base64 and the words' differences of bytes of any length, the highest
// and lowest words among them, as the plain rules give them.
TEST(PageWriting, Base64AndDeltasOfAnyLength)
{
    std::mt19937 random(7);
    for (std::size_t length = 0; length < 64; ++length) {
        SCOPED_TRACE(length);
        std::string raw;
        for (std::size_t i = 0; i < length; ++i) {
            const unsigned pick = random() % 4;
            raw += static_cast<char>(pick == 0 ? 0 : pick == 1 ? 0xFF : random() % 256);
        }
        EXPECT_EQ(inBase64(raw), plainBase64(raw));
        EXPECT_EQ(wordDeltas(raw), plainDeltas(raw));
    }
    // Small steps, as a drawn line's, up to the first check.
    std::string line;
    for (std::size_t i = 0; i < pageDeltaCheckWords; ++i) {
        const auto word = static_cast<unsigned>(i * (i % 3 == 0 ? 1 : 300) % 65536);
        line += static_cast<char>(word & 0xFFU);
        line += static_cast<char>(word >> 8);
    }
    EXPECT_EQ(wordDeltas(line), plainDeltas(line));
    EXPECT_EQ(inBase64(line), plainBase64(line));
}

// Base64 in groups of three bytes, with the padding of the last.
TEST(PageWriting, Base64)
{
    EXPECT_EQ(inBase64(bytes({0, 0, 0, 0, 0xFF, 0x8F, 0, 0, 0, 0, 0xFF, 0x0F, 0x90, 1})),
              "AAAAAP+PAAAAAP8PkAE=");
    EXPECT_EQ(inBase64("ab"), "YWI=");
    EXPECT_EQ(inBase64(""), "");
}

} // namespace

namespace {

// A show of every kind of frame: large ones that fill data blocks, more
// small ones than an index block holds, named anew now and then, palettes
// between them, 2-D and 3-D, squares whose corners a slow scanner cuts.
std::string mixedShow()
{
    std::string show;
    int number = 0;
    const auto frameSection = [&](int format, const std::string& name, const std::string& records,
                                  std::size_t count) {
        Header h = frameHeader(format, static_cast<int>(count), number++, 4300);
        h.name = name;
        show += header(h) + records;
    };
    for (int f = 0; f < 4; ++f) {
        std::string records;
        constexpr int points = 50000;
        for (int i = 0; i < points; ++i) {
            records += record5(i % 997 * 60 - 30000, (i / 997 + f) * 1000 - 25000,
                               i + 1 == points ? 0x80 : 0, 255, i % 256, f * 60);
        }
        frameSection(5, "large", records, points);
    }
    show += header(paletteHeader(4)) + byteString({255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9});
    for (int f = 0; f < 4200; ++f) {
        const int side = f % 5 * 4000 + 2000;
        std::string records;
        if (f % 3 == 0) {
            // A square, drawn in one colour and back.
            records = record1(-side, -side, 0, 1) + record1(side, -side, 0, 1) +
                      record1(side, side, 0, 1) + record1(-side, side, 0x80, f % 4);
            frameSection(1, "sq" + std::to_string(f / 1000), records, 4);
        } else {
            records = record0(f % 200 * 100, -f % 300, f % 2 * 50, 0, f % 70) +
                      record0(f % 200 * 100, -f % 300, 0, 0x80, 2);
            frameSection(0, f % 7 == 0 ? "odd" : "sq" + std::to_string(f / 1000), records, 2);
        }
        if (f == 2500) {
            show += header(paletteHeader(2)) + byteString({1, 2, 3, 200, 100, 0});
        }
    }
    // One more that flickers, far from the first.
    std::string records;
    for (int i = 0; i < 2500; ++i) {
        records += record5(i * 20 - 25000, i % 50 * 100, i == 2499 ? 0x80 : 0, 0, 255, 0);
    }
    frameSection(5, "late", records, 2500);
    return show + closingHeader();
}

// The page of show, read as ilda2html reads a file: in runs of runWeight
// records on jobs threads, or given frame by frame; and what the reading and
// the frames said.
struct ReadPage {
    std::string page;
    std::vector<std::string> said;
};
ReadPage readPage(const std::string& show, std::size_t runWeight, std::size_t jobs,
                  bool frameByFrame)
{
    std::FILE* in = openTemporaryFile();
    std::FILE* out = openTemporaryFile();
    EXPECT_NE(in, nullptr);
    EXPECT_NE(out, nullptr);
    EXPECT_EQ(std::fwrite(show.data(), 1, show.size(), in), show.size());
    std::rewind(in);
    PageOptions options;
    options.fileName = "show.ild";
    options.view = {-30, 20};
    options.scanner = 4000;
    options.jobs = jobs;
    options.runWeight = runWeight;
    PageWriter page(out, options);
    IldaInput input;
    EXPECT_FALSE(startIldaFile(in, input).has_value());
    IldaInput bytes = ildaFromBytes(show);
    const IldaReading reading = frameByFrame ? readIlda(bytes, page) : page.read(in, input);
    ReadPage read;
    read.said.push_back("frames " + std::to_string(reading.frameCount));
    for (const IldaFinding& finding : reading.findings) {
        read.said.push_back(describe(finding));
    }
    const PageShowFigures& figures = page.figures();
    read.said.push_back("flicker " + std::to_string(figures.flickers) + " from " +
                        std::to_string(figures.firstFlickering));
    for (const ViewFinding& note : figures.viewNotes) {
        read.said.push_back(describe(note));
    }
    for (const ScannerFinding& finding : figures.scannerFindings) {
        read.said.push_back(describe(finding));
    }
    for (const StillBeamFinding& still : describeStillBeam(page.stillBeam())) {
        read.said.push_back(still.text);
    }
    page.finish({});
    EXPECT_FALSE(page.failed());
    std::rewind(out);
    for (int c = 0; (c = std::fgetc(out)) != EOF;) {
        read.page += static_cast<char>(c);
    }
    std::fclose(out);
    std::fclose(in);
    return read;
}

} // namespace

// A file is read in runs of frames, each on a thread of its own; wherever
// the runs begin and end (inside a data or an index block, at a palette,
// at a new name), on any number of threads, the page and all that is said
// of the show are those of the show given frame by frame.
TEST(PageWriting, ThePageIsTheSameWhereverTheFileIsSplit)
{
    const std::string show = mixedShow();
    const ReadPage whole = readPage(show, 0, 1, true);
    ASSERT_GE(count(whole.page, "id=\"data-"), 2U);
    ASSERT_EQ(count(whole.page, "id=\"index-"), 2U);
    ASSERT_GE(count(whole.page, "\"label\":"), 100U) << "insets of the scanner's findings";
    ASSERT_GE(whole.said.size(), 8U);
    // The four large frames and the late one flicker.
    EXPECT_NE(std::find(whole.said.begin(), whole.said.end(), "flicker 5 from 1"),
              whole.said.end());
    // Under valgrind, a few of them.
    const bool few = std::getenv("POINTS2ILDA_UNDER_VALGRIND") != nullptr;
    std::vector<std::pair<std::size_t, std::size_t>> splits = {{1, 4}, {7, 3}, {50001, 5}};
    if (!few) {
        splits.insert(splits.end(), {{0, 0}, {2, 3}, {5, 1}, {7, 8}, {50000, 2}, {900, 4}});
    }
    for (const auto& [weight, jobs] : splits) {
        const ReadPage split = readPage(show, weight, jobs, false);
        EXPECT_EQ(split.said, whole.said) << "runs of " << weight << " on " << jobs;
        EXPECT_TRUE(split.page == whole.page) << "runs of " << weight << " on " << jobs;
    }
    EXPECT_TRUE(readPage(show, 3, 4, true).page == whole.page) << "frame by frame on 4 threads";
}
