// Drawing one ILDA frame as an SVG picture, as the audience would see it:
// light in its colours on black, adding where it overlaps; blanked moves
// faint.
#ifndef POINTS2ILDA_SVG_DRAWING_HPP
#define POINTS2ILDA_SVG_DRAWING_HPP

#include "ilda/ildaReading.hpp"
#include "light/frameView.hpp"
#include "light/scannerInset.hpp"
#include "light/scannerModel.hpp"
#include "light/stillBeam.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The width and height the picture asks to be shown at, in pixels.
constexpr int pictureSize = 512;

struct DrawOptions {
    bool markPoints = false; // a dot on every point of the frame
    FrameView view;          // the side it is seen from: the front unless asked
    // Where the beam is held still: each ringed.
    std::vector<Spot> stillSpots; // where the view shows them
    // The frame's path as a scanner draws it, drawn in place of the ideal
    // light; with markPoints, where each hold begins is marked too.
    const ScannerPath* scanner = nullptr;
    // With the scanner: the worst place magnified in a corner, and the text
    // of the finding it shows, for the description.
    std::optional<ScannerInset> inset;
    std::string insetFinding;
};

// The whole SVG document for frame (its index counted from 1) of a file of
// frameCount frames.
std::string drawSvg(const IldaFrame& frame, std::size_t frameCount,
                    const DrawOptions& options = {});

#endif
