/*
 * Builds the one-line summary of a show in two phases. Each frame is folded into running totals as
 * it is read, so no frame has to be kept, and the totals are turned into text at the end. The scan
 * rate must be set before the first frame is added, since flicker is decided frame by frame at
 * that moment. Palettes are only reported here; the caller counts them.
 */
#include "showSummary.hpp"

#include "light/frameLight.hpp"

namespace {

std::string counted(std::size_t n, const std::string& what)
{
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// "0", "0 and 5", "0, 1 and 5"
std::string listed(const std::set<std::uint8_t>& values)
{
    std::string text;
    std::size_t left = values.size();
    for (const std::uint8_t value : values) {
        // The separator depends on how many values are still to come: for 0, 1 and 5, left falls
        // to 2, 1, 0, giving a comma, "and", then nothing.
        text += std::to_string(value);
        --left;
        text += left > 1 ? ", " : left == 1 ? " and " : "";
    }
    return text;
}

std::string rangeText(const std::pair<std::size_t, std::size_t>& range)
{
    return range.first == range.second
               ? std::to_string(range.first)
               : std::to_string(range.first) + " to " + std::to_string(range.second);
}

std::string flickerText(const ShowSummary& summary)
{
    if (summary.flickering == 0) {
        return "no frame flickers";
    }
    std::string text = counted(summary.flickering, "frame") +
                       (summary.flickering == 1 ? " flickers" : " flicker") +
                       " (redrawn fewer than 15 times a second): ";
    std::size_t named = 0;
    for (std::size_t i = 0; i < summary.flickerRanges.size(); ++i) {
        text += (i == 0 ? "" : ", ") + rangeText(summary.flickerRanges[i]);
        // Both ends of a range count, so 3 and 5 to 6 name 1 + 2 = 3 frames.
        named += summary.flickerRanges[i].second - summary.flickerRanges[i].first + 1;
    }
    if (named < summary.flickering) {
        text += " and " + std::to_string(summary.flickering - named) + " more";
    }
    return text;
}

void addFlicker(ShowSummary& summary, std::size_t frame)
{
    ++summary.flickering;
    auto& ranges = summary.flickerRanges;
    // Relies on frames arriving in rising order. A run touching the last range still extends it
    // when the list is full; only a new range is refused, and its frames stay in the count alone.
    if (!ranges.empty() && ranges.back().second + 1 == frame) {
        ranges.back().second = frame;
    } else if (ranges.size() < namedFlickerRanges) {
        ranges.emplace_back(frame, frame);
    }
}

} // namespace

void addFrame(ShowSummary& summary, const IldaFrame& frame)
{
    ++summary.frames;
    summary.formats.insert(frame.format);
    const std::size_t points = frame.points.size();
    ++summary.histogram[points];
    // The first frame is taken even with 0 points, so longestFrame is set; after that, a tie keeps
    // the earlier frame.
    if (summary.frames == 1 || points > summary.mostPoints) {
        summary.mostPoints = points;
        summary.longestFrame = frame.index;
    }
    if (scanTimeOf(points, summary.scanRate).flickers) {
        addFlicker(summary, frame.index);
    }
}

std::size_t medianPoints(const ShowSummary& summary)
{
    std::size_t passed = 0;
    const std::size_t middle = (summary.frames + 1) / 2;
    // The map runs from fewest points up. For frames of 4, 8, 8 and 600 points, middle is 2 and
    // passed goes 1, 3, so the answer is 8.
    for (const auto& [points, frames] : summary.histogram) {
        passed += frames;
        if (passed >= middle) {
            return points;
        }
    }
    return 0;
}

std::string describe(const ShowSummary& summary)
{
    if (summary.frames == 0) {
        return "no frame" + (summary.palettes == 0
                                 ? std::string()
                                 : " (" + counted(summary.palettes, "palette") + ")");
    }
    // Needs at least one frame, which the return above ensures.
    const std::size_t least = summary.histogram.begin()->first;
    const std::size_t most = summary.mostPoints;
    IldaFinding scan;
    scan.kind = IldaFindingKind::scanTime;
    scan.frame = summary.longestFrame;
    scan.scan = {most, summary.scanRate, scanTimeOf(most, summary.scanRate).mostPoints};
    return counted(summary.frames, "frame") + " (" +
           (summary.formats.size() == 1 ? "format " : "formats ") + listed(summary.formats) +
           (summary.palettes == 0 ? std::string() : ", " + counted(summary.palettes, "palette")) +
           "); points a frame: least " + std::to_string(least) + ", median " +
           std::to_string(medianPoints(summary)) + ", most " + std::to_string(most) +
           "; the longest scan: " + (most == 0 ? "none, every frame is empty" : describe(scan)) +
           "; " + flickerText(summary);
}
