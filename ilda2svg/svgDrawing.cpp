#include "svgDrawing.hpp"

#include "light/frameLight.hpp"
#include "platform/terminalText.hpp"
#include "scannerDrawing.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>

namespace {

// The drawing keeps the frame's own coordinates: 65536 units across, so at
// 512 pixels wide one pixel is 128 units. The light's widths and dashes are
// those of src/light/, shared with the player page; these marks are the
// picture's own.
constexpr int firstPointRadius = 1024;
constexpr int pointMarkWidth = 160;
// The most bytes of the picture a point takes: its lit move, its dot with
// --points, its part of the scanner's path; and a ring where the beam is
// held still, both its paths.
constexpr std::size_t idealBytesAPoint = 40;
constexpr std::size_t pointMarkBytes = 16;
constexpr std::size_t scannerBytesAPoint = 80;
constexpr std::size_t ringBytes = 120;

// Light adds up where it overlaps, in any order: the lit moves and dwells
// are screened together in a group of their own, laid over what is beneath.
constexpr const char* styleSheet = "<style>.light{isolation:isolate}"
                                   ".light>*{mix-blend-mode:screen}</style>\n";

std::string shortColour(const Rgb& colour)
{
    return cssColour(drawnColour(colour));
}

// Path data, as short as it can be: numbers apart by a blank, or by the
// minus sign of the one behind.
void appendNumber(std::string& d, int value)
{
    char text[8];
    auto* const end = std::to_chars(text, text + sizeof text, value).ptr;
    if (!d.empty() && value >= 0 && d.back() != 'M') {
        d += ' ';
    }
    d.append(text, end);
}

// Moves gathered into one path's data: a move that starts where the one
// before it ended goes on the same line.
struct PathData {
    std::string d;
    bool started = false;
    std::int32_t lastX = 0;
    std::int32_t lastY = 0;

    void add(const BeamMove& move)
    {
        if (!started || move.fromX != lastX || move.fromY != lastY) {
            d += 'M';
            appendNumber(d, move.fromX);
            appendNumber(d, move.fromY);
        }
        appendNumber(d, move.toX);
        appendNumber(d, move.toY);
        started = true;
        lastX = move.toX;
        lastY = move.toY;
    }
};

std::string pathElement(const std::string& attributes, const std::string& d)
{
    return "<path " + attributes + " d=\"" + d + "\"/>\n";
}

std::string strokeAttributes(const std::string& colour, int width)
{
    return "stroke=\"" + colour + "\" stroke-width=\"" + std::to_string(width) + "\"";
}

std::string blankedPaths(const FrameLight& light)
{
    if (light.blanked.empty()) {
        return "";
    }
    PathData path;
    for (const BeamMove& move : light.blanked) {
        path.add(move);
    }
    return pathElement(strokeAttributes(blankedColour, blankedLineWidth) + " stroke-dasharray=\"" +
                           std::to_string(blankedDash) + " " + std::to_string(blankedGap) + "\"",
                       path.d);
}

double lengthOf(const BeamMove& move)
{
    return std::hypot(move.toX - move.fromX, move.toY - move.fromY);
}

// The projector scans the frame in a loop: the move from the last point back
// to the first follows the rule of every other move, dashed to tell it
// apart. Lit, it is light among the light; blanked, it lies beneath.
std::string loopBackPath(const FrameLight& light)
{
    const bool lit = light.loopBackKind == MoveKind::lit;
    if (!lit && light.loopBackKind != MoveKind::blanked) {
        return "";
    }
    const Dashes dashes = loopBackDashes(*light.loopBack);
    const std::string colour =
        lit ? shortColour(light.loopBack->colour) : std::string(blankedColour);
    PathData path;
    path.add(*light.loopBack);
    return pathElement("class=\"loop-back\" " +
                           strokeAttributes(colour, lit ? litLineWidth : blankedLineWidth) +
                           " stroke-dasharray=\"" + std::to_string(dashes.dash) + " " +
                           std::to_string(dashes.gap) + "\"",
                       path.d);
}

// Dwells as dots: zero-length strokes with round caps, one path for the dots
// of a colour and size, in the order they first appear, so that a frame of
// many dwells stays small.
std::string dwellPaths(const FrameLight& light)
{
    std::vector<std::pair<std::string, int>> order;
    std::map<std::pair<std::string, int>, std::string> byLook;
    for (const Dwell& dwell : light.dwells) {
        const std::pair<std::string, int> look{shortColour(dwell.colour),
                                               dwellRadius(dwell.repeats)};
        auto [at, added] = byLook.try_emplace(look);
        if (added) {
            order.push_back(look);
        }
        std::string& d = at->second;
        d += 'M';
        appendNumber(d, dwell.x);
        appendNumber(d, dwell.y);
        d += "h0";
    }
    std::string paths;
    for (const auto& look : order) {
        paths += pathElement("class=\"dwell\" " + strokeAttributes(look.first, 2 * look.second),
                             byLook[look]);
    }
    return paths;
}

std::string lightGroup(const FrameLight& light)
{
    // One path a colour, in the order the colours first appear.
    std::vector<std::string> order;
    std::map<std::string, PathData> byColour;
    for (const BeamMove& move : light.lit) {
        const std::string colour = shortColour(move.colour);
        auto [at, added] = byColour.try_emplace(colour);
        if (added) {
            order.push_back(colour);
        }
        at->second.add(move);
    }
    std::string group = "<g class=\"light\">\n";
    if (light.loopBackKind == MoveKind::lit) {
        group += loopBackPath(light);
    }
    for (const std::string& colour : order) {
        group += pathElement(strokeAttributes(colour, litLineWidth), byColour[colour].d);
    }
    return group + dwellPaths(light) + "</g>\n";
}

// An arrowhead on the first lit move, near its start, pointing the way the
// beam travels; white edged with black, so it shows on any line.
std::string directionMark(const FrameLight& light)
{
    if (!light.firstLitMove) {
        return "";
    }
    const BeamMove& move = *light.firstLitMove;
    const double length = lengthOf(move);
    const double ux = (move.toX - move.fromX) / length;
    const double uy = (move.toY - move.fromY) / length;
    const double along = std::min(length / 2, 2.5 * firstPointRadius);
    const double tipX = move.fromX + ux * along;
    const double tipY = move.fromY + uy * along;
    constexpr double arrowLength = 1800;
    constexpr double halfWidth = 800;
    const auto corner = [&](double back, double side) {
        return std::to_string(std::lround(tipX - ux * back - uy * side)) + "," +
               std::to_string(std::lround(tipY - uy * back + ux * side));
    };
    return "<polygon class=\"direction\" points=\"" + corner(0, 0) + " " +
           corner(arrowLength, halfWidth) + " " + corner(arrowLength, -halfWidth) +
           "\" fill=\"#ffffff\" stroke=\"#000000\" stroke-width=\"96\"/>\n";
}

// The first point, circled white on a black ring, so the mark shows on a
// white line too.
std::string firstPointMark(const Spot& first)
{
    const std::string circle = "<circle cx=\"" + std::to_string(first.x) + "\" cy=\"" +
                               std::to_string(first.y) + "\" r=\"" +
                               std::to_string(firstPointRadius) + "\"";
    return circle + " stroke=\"#000000\" stroke-width=\"" + std::to_string(3 * blankedLineWidth) +
           "\"/>\n" + "<circle class=\"first-point\"" + circle.substr(7) +
           " stroke=\"#ffffff\" stroke-width=\"" + std::to_string(blankedLineWidth) + "\"/>\n";
}

// Every point as a small dot: zero-length strokes with round caps.
std::string pointMarks(const std::vector<Spot>& points)
{
    std::string d;
    for (const Spot& point : points) {
        d += 'M';
        appendNumber(d, point.x);
        appendNumber(d, point.y);
        d += "h0";
    }
    return pathElement("class=\"points\" " + strokeAttributes("#c0c0c0", pointMarkWidth), d);
}

// The picture's title and description, of the front or of the view.
std::string titleOf(const IldaFrame& frame, std::size_t frameCount, const FrameView& view)
{
    return "<title>ILDA frame " + std::to_string(frame.index) + " of " +
           std::to_string(frameCount) + ", format " + std::to_string(frame.format) + ", " +
           std::to_string(frame.points.size()) + (frame.points.size() == 1 ? " point" : " points") +
           (isFront(view) ? "" : ", seen from " + viewText(view)) + "</title>\n";
}

std::string seenFrom(const FrameView& view)
{
    if (isFront(view)) {
        return "Seen from the front: X to the right, Y up; Z is left out.";
    }
    return "Turned " + viewText(view) +
           ": by YAW degrees about the Y axis, then by PITCH about the X axis, and seen from "
           "the front without perspective (YAW 90 takes +Z to the right, PITCH 90 takes +Z "
           "up); what turns beyond the field is cut at its edge.";
}

// A ring around each spot where the beam is held still, on top of all: a
// wide black ring under white dashes, both paths of full circles. Appended
// in place: at 1000 points a second every lit point is ringed, and the
// rings are most of the picture.
void appendStillRings(std::string& svg, const std::vector<Spot>& spots)
{
    if (spots.empty()) {
        return;
    }
    std::string d;
    for (const Spot& spot : spots) {
        d += 'M';
        appendNumber(d, spot.x - stillRingRadius);
        appendNumber(d, spot.y);
        for (const int across : {2 * stillRingRadius, -2 * stillRingRadius}) {
            d += 'a';
            appendNumber(d, stillRingRadius);
            appendNumber(d, stillRingRadius);
            d += " 0 1 0";
            appendNumber(d, across);
            d += " 0";
        }
    }
    const std::string dashes = " stroke-dasharray=\"" + std::to_string(stillRingDash) + " " +
                               std::to_string(stillRingGap) + "\"";
    for (const std::string& attributes :
         {"class=\"still-beam\" " + strokeAttributes("#000000", stillRingWidth),
          strokeAttributes("#ffffff", stillRingDashWidth) + dashes}) {
        svg += "<path ";
        svg += attributes;
        svg += " d=\"";
        svg += d;
        svg += "\"/>\n";
    }
}

constexpr const char* insetEdgeColour = "#ffffff";

std::string number(double value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// A box in the picture's own coordinates, +Y down.
std::string rectOf(const InsetBox& box)
{
    return "x=\"" + std::to_string(box.left) + "\" y=\"" + std::to_string(-box.top) +
           "\" width=\"" + std::to_string(box.right - box.left) + "\" height=\"" +
           std::to_string(box.top - box.bottom) + "\"";
}

InsetBox fieldAround(const ScannerInset& inset)
{
    const int half = insetField() / 2;
    return {inset.x - half, inset.y - half, inset.x + half, inset.y + half};
}

bool meets(const BeamMove& move, const InsetBox& box)
{
    return std::max(move.fromX, move.toX) >= box.left &&
           std::min(move.fromX, move.toX) <= box.right &&
           std::max(move.fromY, move.toY) >= box.bottom &&
           std::min(move.fromY, move.toY) <= box.top;
}

// The ideal picture's lit moves within the field, thin, in their colours:
// what the scanner's light is laid over.
std::string thinIdealLines(const FrameLight& light, const InsetBox& field)
{
    std::vector<std::string> order;
    std::map<std::string, PathData> byColour;
    const auto add = [&](const BeamMove& move) {
        if (!meets(move, field)) {
            return;
        }
        const std::string colour = shortColour(move.colour);
        auto [at, added] = byColour.try_emplace(colour);
        if (added) {
            order.push_back(colour);
        }
        at->second.add(move);
    };
    std::for_each(light.lit.begin(), light.lit.end(), add);
    if (light.loopBackKind == MoveKind::lit) {
        add(*light.loopBack);
    }
    std::string paths;
    for (const std::string& colour : order) {
        paths += pathElement("class=\"ideal\" stroke=\"" + colour + "\" stroke-width=\"" +
                                 std::to_string(insetIdealWidth / insetMagnification) +
                                 "\" stroke-opacity=\"" + number(insetIdealOpacity) + "\"",
                             byColour[colour].d);
    }
    return paths;
}

// The worst place, magnified in a corner of the picture, outside the flipped
// group: its field clipped to the corner's box, the ideal lines thin and the
// scanner's light over them, framed and labelled.
std::string insetDrawing(const IldaFrame& frame, const FrameLight& light, const ScannerInset& inset,
                         const ScannerPath& path)
{
    const InsetBox box = insetBoxAt(inset.corner);
    const InsetBox field = fieldAround(inset);
    ScannerLook look;
    look.magnification = insetMagnification;
    look.window = field;
    const ScannerPicture scanner = drawScannerLight(frame.points, path, false, look);
    const std::string middleX = std::to_string((box.left + box.right) / 2);
    const std::string middleY = std::to_string(-(box.bottom + box.top) / 2);
    const std::string m = std::to_string(insetMagnification);
    // Named by its frame, so that the frames of a sheet each clip by their own.
    const std::string clip = "inset-box-" + std::to_string(frame.index);
    std::string svg = "<g class=\"inset\">\n<clipPath id=\"" + clip + "\"><rect " + rectOf(box) +
                      "/></clipPath>\n<rect " + rectOf(box) + " fill=\"#000000\"/>\n";
    svg += "<g clip-path=\"url(#" + clip + ")\"><g transform=\"translate(" + middleX + " " +
           middleY + ") scale(" + m + " -" + m + ") translate(" + std::to_string(-inset.x) + " " +
           std::to_string(-inset.y) +
           ")\" fill=\"none\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n";
    svg += thinIdealLines(light, field);
    svg += scanner.beneath;
    svg += scanner.light;
    svg += "</g></g>\n<rect " + rectOf(box) + " fill=\"none\" " +
           strokeAttributes(insetEdgeColour, insetEdgeWidth) + "/>\n";
    svg += "<text class=\"inset-label\" x=\"" + std::to_string(box.left + insetLabelSize / 2) +
           "\" y=\"" + std::to_string(-box.top + insetLabelSize * 3 / 2) +
           "\" font-family=\"sans-serif\" font-size=\"" + std::to_string(insetLabelSize) +
           "\" fill=\"#ffffff\" stroke=\"#000000\" stroke-width=\"" +
           std::to_string(insetLabelSize / 4) + "\" paint-order=\"stroke\">" +
           insetLabel(inset, "&#215;") + "</text>\n</g>\n";
    return svg;
}

// On the picture, in the flipped group: the field the inset magnifies.
std::string insetFieldMark(const ScannerInset& inset)
{
    const InsetBox field = fieldAround(inset);
    return "<rect class=\"inset-field\" x=\"" + std::to_string(field.left) + "\" y=\"" +
           std::to_string(field.bottom) + "\" width=\"" + std::to_string(field.right - field.left) +
           "\" height=\"" + std::to_string(field.top - field.bottom) + "\" " +
           strokeAttributes(insetEdgeColour, insetEdgeWidth) + "/>\n";
}

std::string insetDescription(const ScannerInset& inset, const std::string& finding)
{
    return " The inset in the " + std::string(insetCornerName(inset.corner)) +
           " corner shows the place of the scanner's finding " + std::to_string(inset.number) +
           ", " + std::to_string(insetMagnification) +
           " times larger, the ideal lines thin and the scanner's light over them: " +
           markupText(finding) + ".";
}

constexpr const char* idealDescription =
    "Lit moves are drawn in their colours, adding where they overlap, and a dot grows where the "
    "beam stays; blanked moves are thin, grey and dashed; the move from the last point back to "
    "the first has long dashes; the first point is circled, and an arrow shows the way the "
    "beam travels.";
constexpr const char* stillDescription =
    " A wide ring of white dashes on black marks each spot where the beam is held still.";
constexpr const char* scannerDescription =
    "Drawn as a scanner's mirrors travel: the path of each point's hold is lit in its colour, "
    "as light as an eye sees the time the beam spends on it, a hold of the frame's median "
    "brightness or more as bright as a lit move, fainter ones dimmer by their lightness, never "
    "as dim as a blanked move; light adds where it overlaps; the blanked "
    "holds' path is thin, grey and dashed; the first point is circled, and an arrow shows the "
    "way the beam travels.";

} // namespace

namespace {

// The inset a picture of the frame shows: only along the scanner's path.
std::optional<ScannerInset> insetDrawn(const IldaFrame& frame, const DrawOptions& options)
{
    return options.scanner != nullptr && !frame.points.empty() ? options.inset : std::nullopt;
}

// The frame's light on black, in the frame's own coordinates, with its
// marks: the whole picture but its title and description, appended in place
// so that a large frame's picture is held once.
void appendFrame(std::string& svg, const IldaFrame& frame, const DrawOptions& options,
                 DrawScratch& scratch)
{
    spotsOf(frame.points, options.view, scratch.spots);
    lightOf(frame.points, scratch.spots, scratch.light);
    const std::vector<Spot>& spots = scratch.spots;
    const FrameLight& light = scratch.light;
    const std::optional<ScannerInset> inset = insetDrawn(frame, options);
    svg += "<rect x=\"-32768\" y=\"-32768\" width=\"65536\" height=\"65536\" fill=\"#000000\"/>\n";
    // Flipped, so that +Y is up as on the projection.
    svg += "<g transform=\"scale(1 -1)\" fill=\"none\" stroke-linecap=\"round\" "
           "stroke-linejoin=\"round\">\n";
    if (!frame.points.empty() && options.scanner != nullptr) {
        const ScannerPicture scanner =
            drawScannerLight(frame.points, *options.scanner, options.markPoints);
        svg.reserve(svg.size() + scanner.beneath.size() + scanner.light.size() +
                    scanner.holdStarts.size() + 4096);
        svg += scanner.beneath;
        svg += scanner.light;
        svg += directionMark(light);
        svg += firstPointMark(spots.front());
        if (options.markPoints) {
            svg += pointMarks(spots);
            svg += scanner.holdStarts;
        }
        appendStillRings(svg, options.stillSpots);
        if (inset) {
            svg += insetFieldMark(*inset);
        }
    } else if (!frame.points.empty()) {
        // Beneath the light: the blanked moves and a blanked loop-back, which
        // the frame's own moves cover.
        svg += blankedPaths(light);
        if (light.loopBackKind == MoveKind::blanked) {
            svg += loopBackPath(light);
        }
        svg += lightGroup(light);
        svg += directionMark(light);
        svg += firstPointMark(spots.front());
        if (options.markPoints) {
            svg += pointMarks(spots);
        }
        appendStillRings(svg, options.stillSpots);
    }
    svg += "</g>\n";
    if (inset) {
        svg += insetDrawing(frame, light, *inset, *options.scanner);
    }
}

constexpr const char* viewBox = "viewBox=\"-32768 -32768 65536 65536\"";

} // namespace

std::string drawSvg(const IldaFrame& frame, std::size_t frameCount, const DrawOptions& options)
{
    DrawScratch scratch;
    return drawSvg(frame, frameCount, options, scratch);
}

std::string drawSvg(const IldaFrame& frame, std::size_t frameCount, const DrawOptions& options,
                    DrawScratch& scratch)
{
    const std::string size = std::to_string(pictureSize);
    const std::optional<ScannerInset> inset = insetDrawn(frame, options);
    // Room for the whole picture at once, so that it is never copied as it
    // grows: the bytes a point and a ring can take at most (pages never
    // written take no memory).
    std::string svg;
    svg.reserve(8192 +
                frame.points.size() * (idealBytesAPoint + pointMarkBytes +
                                       (options.scanner != nullptr ? scannerBytesAPoint : 0)) +
                options.stillSpots.size() * ringBytes);
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           size + "\" height=\"" + size + "\" " + viewBox + ">\n";
    svg += titleOf(frame, frameCount, options.view);
    svg += "<desc>Frame name \"" + markupText(frame.name) + "\", company \"" +
           markupText(frame.company) + "\". " + seenFrom(options.view) + " " +
           (options.scanner != nullptr ? scannerDescription : idealDescription) +
           (options.stillSpots.empty() ? "" : stillDescription) +
           (inset ? insetDescription(*inset, options.insetFinding) : "") + "</desc>\n";
    svg += styleSheet;
    appendFrame(svg, frame, options, scratch);
    svg += "</svg>\n";
    return svg;
}

SheetLayout sheetLayoutOf(std::size_t frames)
{
    SheetLayout layout;
    layout.frames = frames;
    layout.columns = std::max<std::size_t>(1, std::min(frames, sheetColumns));
    layout.rows = std::max<std::size_t>(1, (frames + sheetColumns - 1) / sheetColumns);
    return layout;
}

SheetPlace sheetPlace(std::size_t cell)
{
    return {sheetGap + (cell % sheetColumns) * (sheetCellSize + sheetGap),
            sheetGap + (cell / sheetColumns) * (sheetCellSize + sheetLabelHeight + sheetGap)};
}

std::string sheetStart(const SheetLayout& layout, std::size_t firstFrame, std::size_t lastFrame,
                       std::size_t frameCount, const FrameView& view)
{
    const std::size_t width = sheetGap + layout.columns * (sheetCellSize + sheetGap);
    const std::size_t height =
        sheetGap + layout.rows * (sheetCellSize + sheetLabelHeight + sheetGap);
    const std::string w = std::to_string(width);
    const std::string h = std::to_string(height);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h + "\">\n<title>ILDA frames " +
           std::to_string(firstFrame) + " to " + std::to_string(lastFrame) + " of " +
           std::to_string(frameCount) + (isFront(view) ? "" : ", seen from " + viewText(view)) +
           "</title>\n<desc>Each frame drawn small, numbered under it. " + seenFrom(view) +
           "</desc>\n" + styleSheet + "<rect width=\"" + w + "\" height=\"" + h +
           "\" fill=\"#202020\"/>\n";
}

std::string sheetCell(const IldaFrame& frame, const SheetPlace& place, const DrawOptions& options)
{
    DrawScratch scratch;
    return sheetCell(frame, place, options, scratch);
}

std::string sheetCell(const IldaFrame& frame, const SheetPlace& place, const DrawOptions& options,
                      DrawScratch& scratch)
{
    const std::string x = std::to_string(place.x);
    const std::string size = std::to_string(sheetCellSize);
    const std::string number = sheetLabel(frame.index);
    std::string cell = "<svg class=\"frame\" x=\"" + x + "\" y=\"" + std::to_string(place.y) +
                       "\" width=\"" + size + "\" height=\"" + size + "\" " + viewBox +
                       ">\n<title>" + number + ", " + std::to_string(frame.points.size()) +
                       (frame.points.size() == 1 ? " point" : " points") + "</title>\n";
    appendFrame(cell, frame, options, scratch);
    return cell + "</svg>\n<text x=\"" + std::to_string(place.x + sheetCellSize / 2) + "\" y=\"" +
           std::to_string(place.y + sheetCellSize + sheetLabelHeight - 6) +
           "\" fill=\"#e0e0e0\" font-family=\"sans-serif\" font-size=\"14\" "
           "text-anchor=\"middle\">" +
           number + "</text>\n";
}

std::string sheetEnd()
{
    return "</svg>\n";
}
