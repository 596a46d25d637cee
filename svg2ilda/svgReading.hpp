// Reading an SVG drawing into the lines a laser draws: every shape that a
// renderer would stroke or fill, as its outline, flattened into straight
// lines in the ILDA field, with the colour it is drawn in.
#ifndef POINTS2ILDA_SVG_READING_HPP
#define POINTS2ILDA_SVG_READING_HPP

#include "ilda/ildaReading.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A point in the ILDA field, before it is rounded to whole units.
struct FieldPoint {
    double x = 0;
    double y = 0;
};

// One outline (a subpath) in its colour. The colour is as the drawing
// says it, before opacity, so that the light's rule for black can look at
// it; opacity is the product of the element's and its ancestors'.
struct DrawnLine {
    std::vector<FieldPoint> points;
    Rgb colour;
    double opacity = 1;
    bool unsetColour = false; // currentColor with no colour set anywhere
};

struct SvgMessage {
    bool warning = false; // a warning; a note otherwise
    std::string text;     // the file's own words in it are escaped
};

struct SvgSettings {
    double marginPercent = 5;       // of the field left free on each side
    double flatness = 16;           // the farthest a curve may be from its lines, in units
    std::size_t mostPoints = 65535; // points kept, beyond which the drawing is only counted
};

// The limits of what is read at all, checked before the XML is parsed.
constexpr std::size_t mostSvgDepth = 256;
constexpr std::size_t mostSvgElements = 1000000;

struct SvgDrawing {
    std::vector<DrawnLine> lines;
    std::size_t points = 0; // the points of every line, also those not kept
    bool curved = false;    // a curve was flattened: the flatness changes the points
    std::vector<SvgMessage> messages;
    // Why the file gives no drawing: nothing is to be written for it.
    std::optional<std::string> error;
};

SvgDrawing readSvg(std::string_view bytes, const SvgSettings& settings);

// A colour as SVG writes one (#rgb, #rrggbb, rgb(), a name); nullopt for
// anything else.
std::optional<Rgb> svgColour(std::string_view text);

#endif
