// What the scanner model says of a frame, with numbers: corners the mirrors
// cut, light smeared along blanked jumps, and lit holds drawn much fainter
// than the rest. The same for every program, and once for a whole show.
#ifndef POINTS2ILDA_SCANNER_FINDINGS_HPP
#define POINTS2ILDA_SCANNER_FINDINGS_HPP

#include "frameMeasures.hpp"
#include "ilda/ildaReading.hpp"
#include "scannerModel.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

constexpr std::uint32_t defaultScannerTolerance = 64; // units
constexpr std::uint32_t largestScannerTolerance = 65535;

struct ScannerSettings {
    std::uint32_t scanRate = 30000; // R, points a second
    std::uint32_t scanner = 30000;  // K, points a second
    std::uint32_t tolerance = defaultScannerTolerance;
};

enum class ScannerFindingKind : std::uint8_t {
    cornersCut, // lit corners the drawn path passes farther than the tolerance from
    jumpsSmear, // light drawn along blanked jumps farther than the tolerance from the picture
    faintHolds, // straight lit holds more than evenBrightnessRatio times fainter than the median
    farLight,   // light elsewhere farther than the tolerance from the picture
};

struct ScannerFinding {
    ScannerFindingKind kind{};
    ScannerSettings settings;
    std::size_t places = 0; // corners, jumps or holds beyond the tolerance
    std::size_t frames = 1; // frames found in; more than 1 only for a show
    // The worst place: its frame (from 1), the point's place and its distance.
    std::size_t frame = 0;
    std::int16_t x = 0;
    std::int16_t y = 0;
    double largestDistance = 0; // units: corners, jumps and far light
    // Corners and jumps: repeats that bring the worst place within the tolerance.
    std::size_t morePoints = 0;
    bool morePointsReached = true; // false: even the most points tried don't
    double fainter = 0;            // faintHolds: the median's brightness over the faintest's
};

// The most repeats tried before the findings give up bringing a place within
// the tolerance: a frame holds no more points than this.
constexpr std::size_t mostMorePoints = 65535;

// The findings of frame (its index from 1); blanked jumps only when asked,
// since a point list has none.
std::vector<ScannerFinding> scannerFindingsOf(const std::vector<IldaPoint>& points,
                                              std::size_t frame, const ScannerSettings& settings,
                                              bool jumps = true);
// The same, given the frame's path worked out already.
std::vector<ScannerFinding> scannerFindingsOf(const std::vector<IldaPoint>& points,
                                              const ScannerPath& path, std::size_t frame,
                                              const ScannerSettings& settings, bool jumps = true);

// A show's findings: each frame's (or each part of the show's) added to
// those before, one record a kind, with the frames counted and the worst
// place kept.
void addToShow(std::vector<ScannerFinding>& show, const std::vector<ScannerFinding>& frame);

// The finding's text, one line, without the program's name or level.
std::string describe(const ScannerFinding& finding);

#endif
