// What an ILDA file holds, in one line for a person: its frames counted as
// they are read (not from the headers' totals), their formats, the points a
// frame (least, median, most), the longest scan and the frames that
// flicker. Memory stays bounded whatever the file: the median comes from a
// histogram of the counts, and the flickering frames are named up to a few
// ranges.
#ifndef POINTS2ILDA_SHOW_SUMMARY_HPP
#define POINTS2ILDA_SHOW_SUMMARY_HPP

#include "ilda/ildaReading.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The flickering frames named, as ranges; the rest only counted.
constexpr std::size_t namedFlickerRanges = 4;

struct ShowSummary {
    std::uint32_t scanRate = 0;
    std::size_t frames = 0;
    std::size_t palettes = 0;
    std::set<std::uint8_t> formats;               // of the frames
    std::map<std::size_t, std::size_t> histogram; // frames by their points
    std::size_t mostPoints = 0;
    std::size_t longestFrame = 0; // the first with the most points, from 1
    std::size_t flickering = 0;   // frames
    std::vector<std::pair<std::size_t, std::size_t>> flickerRanges; // the first few, from 1
};

void addFrame(ShowSummary& summary, const IldaFrame& frame);

// The points of the middle frame when the frames are put in order of their
// points (of the lower of the two middle ones, for an even number); 0 for
// no frame.
std::size_t medianPoints(const ShowSummary& summary);

// "3 frames (formats 0 and 5, 1 palette); points a frame: least 4, median
// 8, most 600; the longest scan: frame 3: 600 points take 20.00 ms ...; 2
// frames flicker: 3, 5 to 6"
std::string describe(const ShowSummary& summary);

#endif
