// What ildaopt says of a show: the worst frames, the counts, and the
// warnings' texts, with the command that shows the worst frame.
#include "optimiseRun.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the text that ildaopt gives for a whole show and for a single frame. Each show test feeds
// hand-made frame reports to addFrame, which keeps running totals and worst values in one
// ShowReport, and then compares what describeShow and showWarnings make of it. Frames are numbered
// from 1 in the order they are added, so reordering those calls changes the expected text. The
// reports built here double the points and scan time from before to after, at 30000 points a
// second.
FrameReport frameWith(std::size_t points, double cornerCut, double farLight, double fainter)
{
    FrameReport report;
    report.before.points = points;
    report.before.scanSeconds = static_cast<double>(points) / 30000;
    report.after = report.before;
    report.after.points = 2 * points;
    report.after.scanSeconds = 2 * report.before.scanSeconds;
    report.after.cornerCut = cornerCut;
    report.after.farLight = farLight;
    report.after.fainter = fainter;
    return report;
}

TEST(OptimiseRun, TheShowsNoteNamesTheFirstWorstFrameOfEachMeasure)
{
    ShowReport show;
    addFrame(show, frameWith(30, 10, 0, 1.2));
    addFrame(show, frameWith(60, 40, 0, 1.9));
    FrameReport streaked = frameWith(90, 40, 5, 1.1);
    streaked.after.streak = 12; // light at a jump's end is light off the picture too
    addFrame(show, streaked);
    EXPECT_EQ(show.frames, 3U);
    // Frames 2 and 3 both cut corners by 40, so a later tie must not replace the frame already
    // kept.
    EXPECT_EQ(show.cornerCut.frame, 2U) << "the first of the worst";
    // Frame 3 has a far light of 5 but a streak of 12, and the show keeps the larger.
    EXPECT_EQ(show.farLight.value, 12);
    EXPECT_EQ(show.farLight.frame, 3U);
    EXPECT_EQ(show.fainter.frame, 2U);
    EXPECT_EQ(describeShow(show),
              "3 frames: 180 points (6.0 ms of scans), now 360 points (12.0 ms of scans); at "
              "worst now, corners cut by 40 units (frame 2), light 12 units from the picture "
              "(frame 3), brightness ratio 1.9 (frame 2); no frame held to the point budget");
    EXPECT_TRUE(showWarnings(show, {}, "out.ild").empty());
}

TEST(OptimiseRun, AShowOfNoLightNamesNoFrame)
{
    ShowReport show;
    // At one point a frame, 40000 / 30000 gives 1.33 s, long enough for the time to be written in
    // seconds instead of milliseconds.
    for (int i = 0; i < 40000; ++i) {
        addFrame(show, frameWith(1, 0, 0, 0));
    }
    EXPECT_EQ(describeShow(show),
              "40000 frames: 40000 points (1.33 s of scans), now 80000 points (2.67 s of scans); "
              "at worst now, corners cut by 0 units, light 0 units from the picture, no "
              "brightness ratio (no straight lit hold); no frame held to the point budget");
}

TEST(OptimiseRun, EachWarningIsGivenOnceWithItsCountAndWorstFrame)
{
    ShowReport show;
    addFrame(show, frameWith(10, 5, 0, 1));
    FrameReport held = frameWith(10, 90, 0, 1);
    held.held = true;
    held.reachedTolerance = 90;
    addFrame(show, held);
    // The same report is changed and added again as frame 3, so it stays held and keeps its corner
    // cut of 90.
    held.reachedTolerance = 120;
    held.unmet = true;
    held.after.farLight = 300;
    addFrame(show, held);
    // Unmet without being held: it counts towards the second warning but not the first.
    FrameReport unmet = frameWith(10, 70, 0, 1);
    unmet.unmet = true;
    addFrame(show, unmet);
    EXPECT_EQ(show.held, 2U);
    EXPECT_EQ(show.unmet, 2U);
    const std::string note = describeShow(show);
    // The last "; " starts the budget clause, so only that clause is compared.
    EXPECT_EQ(note.substr(note.rfind("; ")),
              "; 2 frames held to the point budget, drawn within 120 units at worst (frame 3)");
    OptimiserSettings settings;
    settings.scanner = 20000;
    settings.scanRate = 40000;
    settings.tolerance = 32;
    EXPECT_EQ(showWarnings(show, settings, "show out.ild"),
              (std::vector<std::string>{
                  "2 frames need more points than the point budget to be drawn within 32 units: "
                  "written within the budget, drawn within 120 units at worst (frame 3); "
                  "--max-points sets the budget",
                  "2 frames are still drawn beyond the tolerance reached, the worst frame 3; look "
                  "at it with ilda2svg --scanner 20000 --scan-rate 40000 --tolerance 32 --frame 3 "
                  "'show out.ild'"}));
    // A budget that is a frame's most can't be raised; a name is quoted as a
    // shell reads it, and shown as a terminal may show it.
    settings.maxPoints = mostFramePoints;
    const std::vector<std::string> warnings = showWarnings(show, settings, "it's\x1b.ild");
    // Stops the test here on a wrong count, since the lines below index both warnings.
    ASSERT_EQ(warnings.size(), 2U);
    EXPECT_EQ(warnings[0].find("--max-points"), std::string::npos) << warnings[0];
    // The quote in the name closes the shell string, is escaped, and opens it again, while the
    // escape byte comes out as the four visible characters \x1b.
    EXPECT_EQ(warnings[1].substr(warnings[1].rfind(" --frame")), " --frame 3 'it'\\''s\\x1b.ild'");
}

TEST(OptimiseRun, AFrameLineSaysEachMeasureBeforeAndAfter)
{
    // One point lasts 0.033 ms and two last 0.067 ms, hence 0.0 and 0.1 in the text; 1.64 likewise
    // rounds to 1.6.
    FrameReport report = frameWith(1, 218, 7, 1.64);
    report.before.cornerCut = 13413;
    report.before.streak = 40;
    report.before.blankedTravel = 2000;
    report.after.blankedTravel = 1000;
    EXPECT_EQ(describeFrame(report, 4),
              "frame 4: 1 point (0.0 ms a scan), now 2 points (0.1 ms a scan); corners cut by up "
              "to 13413 units, now 218 units; light along blanked jumps up to 40 units, now 0 "
              "units; light up to 0 units from the picture, now 7 units; brightness ratio none, "
              "now 1.6; blanked travel 2000 units, now 1000 units");
}

} // namespace
