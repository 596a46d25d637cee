// What the scanner model must keep on any frame: a steady state of finite
// places, findings with sound numbers, one line each. For the fuzz targets.
#ifndef POINTS2ILDA_TESTS_SCANNER_CHECKS_HPP
#define POINTS2ILDA_TESTS_SCANNER_CHECKS_HPP

#include "light/scannerFindings.hpp"
#include "light/scannerModel.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Settings drawn from a number the input gives, over the whole range.
inline ScannerSettings scannerSettingsFrom(std::uint64_t seed)
{
    ScannerSettings settings;
    settings.scanner = static_cast<std::uint32_t>(1000 + seed % 199001);
    settings.scanRate = static_cast<std::uint32_t>(1000 + (seed / 199001) % 199001);
    settings.tolerance = static_cast<std::uint32_t>(1 + (seed >> 40) % 4096);
    return settings;
}

// The frame's path and findings; fail(what) where one breaks a rule.
template <typename Fail>
void checkScanner(const std::vector<IldaPoint>& points, const ScannerSettings& settings, bool jumps,
                  Fail fail)
{
    const ScannerPath path = scannerPathOf(points, settings.scanRate, settings.scanner);
    if (path.holdStarts.size() != points.size() || path.holdLengths.size() != points.size()) {
        fail("a hold a point");
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
        const BeamState& s = path.holdStarts[i];
        // The mirrors never travel far past the field: the place held is
        // always in it, and the system is damped.
        if (!std::isfinite(s.x) || !std::isfinite(s.y) || std::abs(s.x) > 70000 ||
            std::abs(s.y) > 70000 || !std::isfinite(path.holdLengths[i]) ||
            path.holdLengths[i] < 0) {
            fail("a hold's place and length are sound");
        }
    }
    for (const ScannerFinding& finding : scannerFindingsOf(points, path, 1, settings, jumps)) {
        const std::string text = describe(finding);
        if (text.empty() || text.find('\n') != std::string::npos) {
            fail("a scanner finding is one line");
        }
        if (!jumps && finding.kind == ScannerFindingKind::jumpsSmear) {
            fail("no jumps looked at when none are asked for");
        }
        const bool placed = finding.kind == ScannerFindingKind::cornersCut ||
                            finding.kind == ScannerFindingKind::jumpsSmear;
        if (finding.kind != ScannerFindingKind::faintHolds &&
            (!std::isfinite(finding.largestDistance) ||
             finding.largestDistance <= settings.tolerance || finding.places == 0 ||
             (placed && finding.morePoints == 0))) {
            fail("a corner, a jump or far light is said with sound numbers");
        }
        if (finding.kind == ScannerFindingKind::faintHolds &&
            !(finding.fainter > evenBrightnessRatio && std::isfinite(finding.fainter) &&
              finding.places > 0)) {
            fail("faint straight holds are said when more than twice fainter");
        }
    }
}

#endif
