#include "scannerDrawing.hpp"

#include "light/frameLight.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <utility>

namespace {

// As the ideal picture: the frame's own units, 128 to a pixel at 512.
constexpr int litWidth = 320;
constexpr int blankedWidth = 128;
constexpr int holdStartWidth = 200;
constexpr const char* blankedColour = "#707070";
constexpr int blankedDash = 512;
constexpr int blankedGap = 384;
constexpr const char* holdStartColour = "#40b0ff";
// The light of a long frame is kept within this many bytes a point.
constexpr std::size_t pictureBytesPerPoint = 72;

void appendNumber(std::string& d, long value)
{
    char text[24];
    auto* const end = std::to_chars(text, text + sizeof text, value).ptr;
    const char last = d.empty() ? 'M' : d.back();
    if (value >= 0 && last != 'M' && last != 'l' && last != 'h') {
        d += ' ';
    }
    d.append(text, end);
}

// One path's data, in steps from place to place: a hold that begins where
// the last one ended goes on the same line.
struct RelativePath {
    std::string d;
    bool started = false;
    long lastX = 0;
    long lastY = 0;

    void add(const std::vector<BeamPlace>& samples)
    {
        const long x0 = std::lround(samples.front().x);
        const long y0 = std::lround(samples.front().y);
        bool moved = false;
        if (!started || x0 != lastX || y0 != lastY) {
            d += 'M';
            appendNumber(d, x0);
            appendNumber(d, y0);
            lastX = x0;
            lastY = y0;
            started = true;
            d += 'l';
            moved = true;
        }
        bool drawn = false;
        for (std::size_t k = 1; k < samples.size(); ++k) {
            const long x = std::lround(samples[k].x);
            const long y = std::lround(samples[k].y);
            if (x == lastX && y == lastY) {
                continue;
            }
            appendNumber(d, x - lastX);
            appendNumber(d, y - lastY);
            lastX = x;
            lastY = y;
            drawn = true;
        }
        // A spot: a stroke of no length, which a round cap shows as a dot.
        if (moved && !drawn) {
            d += "0 0";
        }
    }
};

// A length of the picture in the look's units: as wide in the inset as in
// the picture.
std::string shown(double length, const ScannerLook& look)
{
    char text[24];
    std::snprintf(text, sizeof text, "%g", length / look.magnification);
    return text;
}

std::string strokeAttributes(const std::string& colour, int width, const ScannerLook& look)
{
    return "stroke=\"" + colour + "\" stroke-width=\"" + shown(width, look) + "\"";
}

std::string shadeOpacity(int shade)
{
    char text[16];
    std::snprintf(text, sizeof text, "%.4g", scannerShadeLight(shade));
    return text;
}

// Where a run of light truly ends, not at a change of shade: a round end
// beyond the line's butt end, the half disc of the line's width on the side
// the beam goes (from, at). A place of no length gets the whole disc.
void appendRoundEnd(std::string& d, BeamPlace from, BeamPlace at, const ScannerLook& look)
{
    const double radius = litWidth / 2.0 / look.magnification;
    const long x = std::lround(at.x);
    const long y = std::lround(at.y);
    const double length = std::hypot(at.x - from.x, at.y - from.y);
    const std::string r = shown(litWidth / 2.0, look);
    const auto arc = [&](double toX, double toY) {
        d += "A" + r + " " + r + " 0 0 0 " + std::to_string(std::lround(toX)) + " " +
             std::to_string(std::lround(toY));
    };
    if (length < 0.5) {
        d += "M" + std::to_string(std::lround(static_cast<double>(x) + radius)) + " " +
             std::to_string(y);
        arc(static_cast<double>(x) - radius, static_cast<double>(y));
        arc(static_cast<double>(x) + radius, static_cast<double>(y));
        d += "Z";
        return;
    }
    const double ux = (at.x - from.x) / length;
    const double uy = (at.y - from.y) / length;
    d += "M" + std::to_string(std::lround(static_cast<double>(x) - uy * radius)) + " " +
         std::to_string(std::lround(static_cast<double>(y) + ux * radius));
    arc(static_cast<double>(x) + uy * radius, static_cast<double>(y) - ux * radius);
    d += "Z";
}

// The last place of the samples that differs from the end, or the end.
BeamPlace placeBefore(const std::vector<BeamPlace>& samples, bool fromEnd)
{
    const BeamPlace end = fromEnd ? samples.back() : samples.front();
    for (std::size_t k = 1; k < samples.size(); ++k) {
        const BeamPlace& p = samples[fromEnd ? samples.size() - 1 - k : k];
        if (std::hypot(p.x - end.x, p.y - end.y) >= 1) {
            return p;
        }
    }
    return end;
}

// Whether the samples' light can reach into the look's window.
bool inWindow(const std::vector<BeamPlace>& samples, const ScannerLook& look)
{
    if (!look.window) {
        return true;
    }
    const InsetBox& box = *look.window;
    const auto [left, right] =
        std::minmax_element(samples.begin(), samples.end(),
                            [](const BeamPlace& a, const BeamPlace& b) { return a.x < b.x; });
    const auto [bottom, top] =
        std::minmax_element(samples.begin(), samples.end(),
                            [](const BeamPlace& a, const BeamPlace& b) { return a.y < b.y; });
    constexpr double reach = litWidth;
    return right->x + reach >= box.left && left->x - reach <= box.right &&
           top->y + reach >= box.bottom && bottom->y - reach <= box.top;
}

// The lit and blanked holds' paths, drawn to the tolerance.
// Gives up, with what it has, once the paths take more than budget bytes.
ScannerPicture drawnAt(const std::vector<IldaPoint>& points, const ScannerPath& path,
                       double tolerance, std::size_t budget, const ScannerLook& look, bool& fits)
{
    std::size_t bytes = 0;
    fits = true;
    ScannerPicture picture;
    const double median = medianBrightness(path, points);
    RelativePath blanked;
    // One path a colour and shade, in the order they first appear: butt
    // ended, so that where a run of one colour changes shade neither side
    // draws over the other, and the run's true ends filled round.
    using Key = std::pair<std::uint16_t, int>;
    std::vector<Key> order;
    std::map<Key, RelativePath> light;
    std::map<Key, std::string> ends;
    std::vector<BeamPlace> samples;
    // A hold goes on from the one before when both give light of one colour.
    const auto colourOf = [&](std::size_t i) {
        const IldaPoint& point = points[i % points.size()];
        return givesLight(point) ? static_cast<int>(drawnColour(point.colour)) : -1;
    };
    // Each hold's colour and shade, none for a hold that gives no light.
    const std::size_t count = points.size();
    std::vector<std::optional<Key>> keys(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (givesLight(points[i])) {
            const bool compared = path.holdLengths[i] >= shortestComparedHold;
            keys[i] = Key{drawnColour(points[i].colour),
                          compared ? scannerShade(holdBrightness(path, i), median) : 0};
        }
    }
    // Drawn from a hold where the light changes, so that no run is cut
    // where the frame begins; a frame lit all in one shade is one closed line.
    std::size_t start = 0;
    while (start < count && keys[start] == keys[(start + count - 1) % count]) {
        ++start;
    }
    const bool closed = start == count && count > 0 && keys[0].has_value();
    start %= std::max<std::size_t>(count, 1);
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t i = (start + k) % count;
        const IldaPoint& point = points[i];
        if (point.lit() && !givesLight(point)) {
            continue; // black light adds nothing
        }
        holdSamples(path, i, samples);
        thinSamples(samples, tolerance);
        if (!inWindow(samples, look)) {
            continue;
        }
        if (bytes > budget) {
            fits = false;
            return picture;
        }
        if (!point.lit()) {
            bytes -= blanked.d.size();
            blanked.add(samples);
            bytes += blanked.d.size();
            continue;
        }
        const Key key = *keys[i];
        auto [at, added] = light.try_emplace(key);
        if (added) {
            order.push_back(key);
        }
        std::string& end = ends[key];
        bytes -= at->second.d.size() + end.size();
        const BeamPlace first = samples.front();
        const BeamPlace last = samples.back();
        const BeamPlace away = placeBefore(samples, false);
        if (std::hypot(away.x - first.x, away.y - first.y) < 1) {
            appendRoundEnd(end, first, first, look); // a spot
        } else {
            at->second.add(samples);
            const int colour = colourOf(i);
            if (colourOf(i + points.size() - 1) != colour) {
                appendRoundEnd(end, away, first, look);
            }
            if (colourOf(i + 1) != colour) {
                appendRoundEnd(end, placeBefore(samples, true), last, look);
            }
        }
        bytes += at->second.d.size() + end.size() + (added ? 160 : 0);
    }
    if (closed && !look.window && !light[*keys[0]].d.empty()) {
        light[*keys[0]].d += 'z';
    }
    if (blanked.started) {
        picture.beneath = "<path class=\"blanked\" " +
                          strokeAttributes(blankedColour, blankedWidth, look) +
                          " stroke-dasharray=\"" + shown(blankedDash, look) + " " +
                          shown(blankedGap, look) + "\" d=\"" + blanked.d + "\"/>\n";
    }
    picture.light.reserve(bytes + 32);
    picture.light = "<g class=\"light\">\n";
    for (const auto& key : order) {
        const std::string opacity = key.second > 0 ? shadeOpacity(key.second) : "";
        std::string& d = light[key].d;
        if (!d.empty()) {
            picture.light += "<path " + strokeAttributes(cssColour(key.first), litWidth, look) +
                             " stroke-linecap=\"butt\"";
            if (!opacity.empty()) {
                picture.light += " stroke-opacity=\"" + opacity + "\"";
            }
            picture.light += " d=\"";
            picture.light += d;
            picture.light += "\"/>\n";
        }
        std::string().swap(d);
        std::string& end = ends[key];
        if (!end.empty()) {
            picture.light += "<path stroke=\"none\" fill=\"" + cssColour(key.first) + "\"";
            if (!opacity.empty()) {
                picture.light += " fill-opacity=\"" + opacity + "\"";
            }
            picture.light += " d=\"" + end + "\"/>\n";
        }
        std::string().swap(end);
    }
    picture.light += "</g>\n";
    return picture;
}

} // namespace

ScannerPicture drawScannerLight(const std::vector<IldaPoint>& points, const ScannerPath& path,
                                bool markHoldStarts, const ScannerLook& look)
{
    // Drawn more coarsely where a long frame of long curves would make the
    // picture too large.
    const std::size_t budget = pictureBytesPerPoint * std::max<std::size_t>(points.size(), 1024);
    ScannerPicture picture;
    constexpr int coarsest = 9; // 16 units times 2^9: past a pixel's worth of field
    for (int coarser = 0; coarser <= coarsest; ++coarser) {
        bool fits = true;
        // The coarsest is drawn whole whatever it takes: a frame of a colour
        // a point has a path a point, and must not lose its light for it.
        const std::size_t allowed =
            coarser < coarsest ? budget : std::numeric_limits<std::size_t>::max();
        picture =
            drawnAt(points, path, std::ldexp(scannerDrawingTolerance, coarser) / look.magnification,
                    allowed, look, fits);
        if (fits && picture.light.size() + picture.beneath.size() <= budget) {
            break;
        }
    }
    if (markHoldStarts && !points.empty()) {
        std::string d;
        for (const BeamState& start : path.holdStarts) {
            d += 'M';
            appendNumber(d, std::lround(start.x));
            appendNumber(d, std::lround(start.y));
            d += "h0";
        }
        picture.holdStarts = "<path class=\"hold-starts\" " +
                             strokeAttributes(holdStartColour, holdStartWidth, look) + " d=\"" + d +
                             "\"/>\n";
    }
    return picture;
}
