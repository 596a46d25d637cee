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

// What a caller that draws frame after frame keeps, so that each frame's
// spots, light and still runs are worked out in the memory of the frames
// before.
struct DrawScratch {
    std::vector<Spot> spots;
    FrameLight light;
    FrameStillBeam still;
};

// The whole SVG document for frame (its index counted from 1) of a file of
// frameCount frames.
std::string drawSvg(const IldaFrame& frame, std::size_t frameCount,
                    const DrawOptions& options = {});
std::string drawSvg(const IldaFrame& frame, std::size_t frameCount, const DrawOptions& options,
                    DrawScratch& scratch);

// A sheet of frames: each drawn small, in rows of sheetColumns, numbered
// under it as the player page numbers it ("frame 12": the frame's index,
// from 1, palettes not counted, as --frame takes it). In pixels.
constexpr std::size_t sheetColumns = 8;
constexpr std::size_t sheetCellSize = 128;
constexpr std::size_t sheetLabelHeight = 20;
constexpr std::size_t sheetGap = 8;

inline std::string sheetLabel(std::size_t frameIndex)
{
    return "frame " + std::to_string(frameIndex);
}

struct SheetLayout {
    std::size_t frames = 0;
    std::size_t columns = 1;
    std::size_t rows = 1;
};
SheetLayout sheetLayoutOf(std::size_t frames);

// The top left corner of the cell-th picture (from 0).
struct SheetPlace {
    std::size_t x = 0;
    std::size_t y = 0;
};
SheetPlace sheetPlace(std::size_t cell);

// The sheet is written in parts, a frame at a time, so that it never needs
// more than one frame in memory: its start, a cell a frame, its end.
std::string sheetStart(const SheetLayout& layout, std::size_t firstFrame, std::size_t lastFrame,
                       std::size_t frameCount, const FrameView& view);
std::string sheetCell(const IldaFrame& frame, const SheetPlace& place, const DrawOptions& options);
std::string sheetCell(const IldaFrame& frame, const SheetPlace& place, const DrawOptions& options,
                      DrawScratch& scratch);
std::string sheetEnd();

#endif
