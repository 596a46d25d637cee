// The worst place a scanner makes of a frame, magnified in a corner of its
// picture: which finding it shows, where, and which corner it goes in. The
// same for the SVG picture and the player page.
#ifndef POINTS2ILDA_SCANNER_INSET_HPP
#define POINTS2ILDA_SCANNER_INSET_HPP

#include "ilda/ildaReading.hpp"
#include "scannerFindings.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The inset shows its place this many times larger than the picture does.
constexpr int insetMagnification = 8;
// Its side, a share of the picture's: the field it shows is this share over
// the magnification, about 2,500 units across.
constexpr double insetShare = 0.3;
// Its side in frame units (65536 across), and the field it shows around its place.
int insetSide();
int insetField();
// How it is drawn, alike in the picture and on the page, in frame units: its
// edge a pixel wide at 512 pixels, its label 14 pixels high, and the ideal
// lines beneath the scanner's light dimmer than any of it.
constexpr int insetEdgeWidth = 128;
constexpr int insetIdealWidth = 128; // as seen in the inset
constexpr int insetLabelSize = 1792;
constexpr double insetIdealOpacity = 0.5;

// The picture's corners, +Y up as the projection shows it, in the order a
// tie between them is settled.
enum class InsetCorner : std::uint8_t { topRight, topLeft, bottomRight, bottomLeft };
constexpr const char* insetCornerNames[] = {"top right", "top left", "bottom right", "bottom left"};
const char* insetCornerName(InsetCorner corner);

struct InsetBox {
    int left = 0;
    int bottom = 0;
    int right = 0;
    int top = 0;
};
// Where the inset stands in the picture, in frame units.
InsetBox insetBoxAt(InsetCorner corner);

// The finding the inset shows: of the corners cut, light along blanked jumps
// and far light, the one whose place lies farthest off (the first of those
// alike); none when there is none of them. Its index in findings.
std::optional<std::size_t> worstInsetFinding(const std::vector<ScannerFinding>& findings);

// The length of the frame's light seen from the front (its lit moves, the
// loop-back when lit, a dwell as its dot's width) that lies in box.
double litLengthIn(const std::vector<IldaPoint>& points, const InsetBox& box);

// The corner with the least light under the inset, one that would not cover
// the place itself if any; the first in InsetCorner's order of those alike.
InsetCorner insetCornerOf(const std::vector<IldaPoint>& points, std::int16_t x, std::int16_t y);

struct ScannerInset {
    std::size_t number = 0; // the finding's, from 1, in the order they are said
    ScannerFindingKind kind{};
    std::int16_t x = 0; // the place shown in the inset's middle
    std::int16_t y = 0;
    InsetCorner corner{};
};
std::optional<ScannerInset> scannerInsetOf(const std::vector<IldaPoint>& points,
                                           const std::vector<ScannerFinding>& findings);

// What the label calls the finding of kind.
const char* insetKindName(ScannerFindingKind kind);

// The inset's label: the finding's number, what it shows, the magnification
// after the times sign (U+00D7 in UTF-8, or as a picture writes it).
std::string insetLabel(const ScannerInset& inset, const char* times = "\xC3\x97");

#endif
