// What a file holds, summed up frame by frame: the median from the
// histogram of counts, the formats, and the flickering frames as ranges.
#include "showSummary.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds one frame for each count to addFrame, in order and numbered from 1. The points keep their
// default values, since these tests depend only on how many there are.
ShowSummary summed(const std::vector<std::size_t>& points, std::uint32_t scanRate = 30000)
{
    ShowSummary summary;
    summary.scanRate = scanRate;
    for (std::size_t i = 0; i < points.size(); ++i) {
        IldaFrame frame;
        frame.index = i + 1;
        // Frames 3, 6 and so on are format 0, so a show needs at least three frames to hold both
        // formats.
        frame.format = i % 3 == 2 ? 0 : 5;
        frame.points.resize(points[i]);
        addFrame(summary, frame);
    }
    return summary;
}

TEST(ShowSummary, TheMedianComesFromTheCounts)
{
    struct Case {
        std::vector<std::size_t> points;
        std::size_t median;
    };
    const std::vector<Case> cases = {
        {{}, 0},
        {{7}, 7},
        {{9, 1}, 1}, // of two middle ones, the lower
        {{5, 1, 9}, 5},
        {{4, 4, 4, 100, 100}, 4},
        {{100, 100, 100, 4, 4}, 100},
        {{3, 1, 2, 4}, 2},
    };
    for (const Case& c : cases) {
        const ShowSummary summary = summed(c.points);
        EXPECT_EQ(medianPoints(summary), c.median) << ::testing::PrintToString(c.points);
        EXPECT_EQ(summary.frames, c.points.size());
        // The histogram may not grow with the size of a count: three frames of 100 points and two
        // of 4 may take at most five entries, and no frames leave it empty.
        EXPECT_LE(summary.histogram.size(), c.points.size());
    }
}

TEST(ShowSummary, TheLongestScanIsTheFirstFrameOfTheMostPoints)
{
    // Frames 2 and 4 tie at 600 points, and the earlier must stay. Sorted, the counts are 5, 10,
    // 20, 600, 600, so the median is 20.
    const ShowSummary summary = summed({10, 600, 20, 600, 5});
    EXPECT_EQ(summary.longestFrame, 2U);
    EXPECT_EQ(describe(summary),
              "5 frames (formats 0 and 5); points a frame: least 5, median 20, most 600; the "
              "longest scan: frame 2: 600 points take 20.00 ms to scan at 30000 points a second, "
              "so it is redrawn 50.0 times a second; no frame flickers");
}

TEST(ShowSummary, FlickeringFramesAreNamedAsAFewRanges)
{
    // 1000 / 67 is 14.9 scans a second, just under 15, while 1000 / 66 is 15.2.
    struct Case {
        std::vector<std::size_t> points;
        std::string flicker;
    };
    // At 1000 points a second a frame of 67 points or more flickers.
    const std::vector<Case> cases = {
        {{66, 66}, "no frame flickers"},
        {{67}, "1 frame flickers (redrawn fewer than 15 times a second): 1"},
        {{67, 67, 1, 67}, "3 frames flicker (redrawn fewer than 15 times a second): 1 to 2, 4"},
        {{67, 1, 67, 1, 67, 1, 67, 67, 1, 67, 67, 67},
         "8 frames flicker (redrawn fewer than 15 times a second): 1, 3, 5, 7 to 8 and 3 more"},
    };
    for (const Case& c : cases) {
        const std::string text = describe(summed(c.points, 1000));
        // The flicker clause ends the text, so it follows the last "; ". In the longest case
        // frames 10 to 12 become "3 more", which counts frames, not ranges.
        EXPECT_EQ(text.substr(text.rfind("; ") + 2), c.flicker) << text;
    }
}

TEST(ShowSummary, AFileOfNoFrame)
{
    ShowSummary summary;
    EXPECT_EQ(describe(summary), "no frame");
    summary.palettes = 2;
    EXPECT_EQ(describe(summary), "no frame (2 palettes)");
}

} // namespace
