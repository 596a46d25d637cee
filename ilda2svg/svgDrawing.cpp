#include "svgDrawing.hpp"

#include <cstdio>

namespace {

// The drawing keeps the frame's own coordinates: 65536 units across, so at
// 512 pixels wide one pixel is 128 units. Widths are chosen to stay visible
// there.
constexpr int litWidth = 320;
constexpr int blankedWidth = 128;
constexpr int firstPointRadius = 1024;
constexpr const char* blankedColour = "#707070";
constexpr const char* blankedDashes = "512 384";
constexpr const char* loopBackDashes = "2048 768";

std::string hexColour(const Rgb& colour)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
    return text;
}

// Text from the file, safe inside an XML element: markup characters escaped,
// and anything but printable ASCII shown as '?', so the document stays valid.
std::string escaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c >= ' ' && c <= '~' ? c : '?';
        }
    }
    return out;
}

void appendPoint(std::string& d, const IldaPoint& point)
{
    d += ' ';
    d += std::to_string(point.x);
    d += ' ';
    d += std::to_string(point.y);
}

// The beam's moves, gathered into paths: each path is a run of consecutive
// moves drawn alike, lit in one colour or blanked.
struct Paths {
    std::string lit;
    std::string blanked;
};

// One <path> element; class and dashes are left out where they are empty.
std::string pathElement(const std::string& cls, const std::string& stroke, int width,
                        const std::string& dashes, const std::string& d)
{
    std::string path = "<path";
    if (!cls.empty()) {
        path += " class=\"" + cls + "\"";
    }
    path += " stroke=\"" + stroke + "\" stroke-width=\"" + std::to_string(width) + "\"";
    if (!dashes.empty()) {
        path += " stroke-dasharray=\"" + dashes + "\"";
    }
    return path + " d=\"M" + d + "\"/>\n";
}

Paths gatherMoves(const std::vector<IldaPoint>& points)
{
    Paths paths;
    std::string d; // the run being gathered
    bool runLit = false;
    Rgb runColour;
    const auto endRun = [&] {
        if (!d.empty()) {
            if (runLit) {
                paths.lit += pathElement("", hexColour(runColour), litWidth, "", d);
            } else {
                paths.blanked += pathElement("", blankedColour, blankedWidth, blankedDashes, d);
            }
            d.clear();
        }
    };
    for (std::size_t i = 1; i < points.size(); ++i) {
        // A move is lit when the point it arrives at is, in that point's colour.
        const IldaPoint& to = points[i];
        if (d.empty() || to.lit() != runLit || (to.lit() && !(to.colour == runColour))) {
            endRun();
            runLit = to.lit();
            runColour = to.colour;
            appendPoint(d, points[i - 1]);
        }
        appendPoint(d, to);
    }
    endRun();
    return paths;
}

// The projector scans the frame in a loop: the move from the last point back
// to the first follows the same rule, with long dashes to tell it apart.
std::string loopBack(const std::vector<IldaPoint>& points)
{
    const IldaPoint& from = points.back();
    const IldaPoint& to = points.front();
    std::string d;
    appendPoint(d, from);
    appendPoint(d, to);
    const std::string stroke = to.lit() ? hexColour(to.colour) : blankedColour;
    return pathElement("loop-back", stroke, to.lit() ? litWidth : blankedWidth, loopBackDashes, d);
}

std::string firstPointMark(const IldaPoint& first)
{
    return "<circle class=\"first-point\" cx=\"" + std::to_string(first.x) + "\" cy=\"" +
           std::to_string(first.y) + "\" r=\"" + std::to_string(firstPointRadius) +
           "\" stroke=\"#ffffff\" stroke-width=\"" + std::to_string(blankedWidth) + "\"/>\n";
}

} // namespace

std::string drawSvg(const IldaFrame& frame, std::size_t frameNumber, std::size_t frameCount)
{
    const std::string size = std::to_string(pictureSize);
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      size + "\" height=\"" + size + "\" viewBox=\"-32768 -32768 65536 65536\">\n";
    svg += "<title>ILDA frame " + std::to_string(frameNumber) + " of " +
           std::to_string(frameCount) + ", format " + std::to_string(frame.format) + ", " +
           std::to_string(frame.points.size()) + (frame.points.size() == 1 ? " point" : " points") +
           "</title>\n";
    svg += "<desc>Frame name \"" + escaped(frame.name) + "\", company \"" + escaped(frame.company) +
           "\". Seen from the front: X to the right, Y up; Z is left out. Lit moves are drawn "
           "in their colours, blanked moves thin, grey and dashed; the move from the last point "
           "back to the first has long dashes, and the first point is circled.</desc>\n";
    svg += "<rect x=\"-32768\" y=\"-32768\" width=\"65536\" height=\"65536\" fill=\"#000000\"/>\n";
    // Flipped, so that +Y is up as on the projection.
    svg += "<g transform=\"scale(1 -1)\" fill=\"none\" stroke-linecap=\"round\" "
           "stroke-linejoin=\"round\">\n";
    if (!frame.points.empty()) {
        // Blanked moves lie beneath the lit ones, which they never hide.
        const Paths paths = gatherMoves(frame.points);
        const bool loopBackLit = frame.points.front().lit();
        svg += paths.blanked;
        svg += loopBackLit ? "" : loopBack(frame.points);
        svg += paths.lit;
        svg += loopBackLit ? loopBack(frame.points) : "";
        svg += firstPointMark(frame.points.front());
    }
    svg += "</g>\n</svg>\n";
    return svg;
}
