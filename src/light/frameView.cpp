/*
 * Reads a view as two angles and works out where a frame's points fall when seen from there. Text
 * goes through viewValue and parseView to a FrameView, spotsOf turns the points into rounded 2-D
 * spots by it, and lightOf builds the frame's light from those spots. viewFindings reads the same
 * spots, so they must come from spotsOf with the same frame and view, and describe puts each
 * finding into words. The functions share no state beyond what is passed between them.
 */
#include "frameView.hpp"

#include "platform/terminalText.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <utility>

namespace {

// An angle in degrees: an optional sign, digits, and at most one point with
// digits on at least one side; within a turn either way.
std::optional<double> angle(std::string_view text)
{
    // Only one sign is taken off, so "--5" leaves "-5", which the digit check then refuses.
    const std::string_view digits =
        !text.empty() && (text[0] == '-' || text[0] == '+') ? text.substr(1) : text;
    const std::size_t point = digits.find('.');
    const bool wellFormed =
        !digits.empty() && digits != "." &&
        digits.find_first_not_of("0123456789.") == std::string_view::npos &&
        (point == std::string_view::npos || digits.find('.', point + 1) == std::string_view::npos);
    if (!wellFormed || digits.size() > 40) {
        return std::nullopt;
    }
    // strtod reads the decimals; the text is copied to end with a NUL.
    const std::string copy(text);
    // By now the text holds only a sign, digits and a point, so forms strtod would otherwise
    // accept, such as "1e2", "inf" or leading spaces, never reach it.
    const double value = std::strtod(copy.c_str(), nullptr);
    // Both ends are allowed: 360 and -360 pass, 360.5 does not.
    if (!(value >= -widestTurn && value <= widestTurn)) {
        return std::nullopt;
    }
    return value == 0 ? 0.0 : value; // no -0 to print
}

// sin and cos of degrees, exact at the quarter turns, so that the named views
// move points by whole units and a whole turn is the front.
std::pair<double, double> sinCos(double degrees)
{
    // fmod keeps the sign of its first argument, so -90 stays -90 and becomes 270 below, giving
    // sine -1 and cosine 0. For -360 it gives -0, which equals 0 and so takes the front's case.
    double turned = std::fmod(degrees, 360.0);
    if (turned < 0) {
        turned += 360;
    }
    if (turned == 0) {
        return {0, 1};
    }
    if (turned == 90) {
        return {1, 0};
    }
    if (turned == 180) {
        return {0, -1};
    }
    if (turned == 270) {
        return {-1, 0};
    }
    const double radians = turned * std::numbers::pi / 180;
    return {std::sin(radians), std::cos(radians)};
}

std::string number(double value)
{
    // The shortest form that reads back as the same double takes at most 24 characters, so 32
    // always hold it and the error code needs no check. No NUL is written; the string is built
    // from the two ends.
    char text[32];
    char* const end = std::to_chars(text, text + sizeof text, value).ptr;
    return {text, end};
}

std::string counted(std::size_t count, const char* what)
{
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

} // namespace

std::optional<FrameView> parseView(std::string_view text)
{
    if (text == "front") {
        return FrameView{0, 0};
    }
    if (text == "side") {
        return FrameView{90, 0};
    }
    if (text == "top") {
        return FrameView{0, -90};
    }
    // The split is at the first comma. In "1,2,3" the second part is "2,3", which angle refuses,
    // as it does an empty part or a space beside the comma.
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) {
        return std::nullopt;
    }
    const std::optional<double> yaw = angle(text.substr(0, comma));
    const std::optional<double> pitch = angle(text.substr(comma + 1));
    if (!yaw || !pitch) {
        return std::nullopt;
    }
    return FrameView{*yaw, *pitch};
}

namespace {

// viewNeeds cuts this text at a fixed place, so its opening words and the offset there must change
// together.
constexpr const char* viewTakes = "--view takes front, side, top or YAW,PITCH in degrees from "
                                  "-360 to 360";

} // namespace

std::string viewNeeds()
{
    // Skips the 13 characters of "--view takes ", leaving the list from "front" on.
    return std::string("a view: ") + (viewTakes + 13);
}

std::optional<FrameView> viewValue(const std::string& text, std::string& problem)
{
    const std::optional<FrameView> view = parseView(text);
    if (!view) {
        // problem is written only on failure; on success it keeps what the caller had in it.
        problem = std::string(viewTakes) + ", not '" + escapedForTerminal(text) + "'";
    }
    return view;
}

bool isFront(const FrameView& view)
{
    return std::fmod(view.yaw, 360.0) == 0 && std::fmod(view.pitch, 360.0) == 0;
}

std::string viewText(const FrameView& view)
{
    return number(view.yaw) + "," + number(view.pitch);
}

std::vector<Spot> spotsOf(const std::vector<IldaPoint>& points, const FrameView& view)
{
    std::vector<Spot> spots;
    spotsOf(points, view, spots);
    return spots;
}

void spotsOf(const std::vector<IldaPoint>& points, const FrameView& view, std::vector<Spot>& spots)
{
    // The transforms below write over existing elements, so the size must be set first. Shrinking
    // keeps the capacity for a later, larger frame.
    spots.resize(points.size());
    if (isFront(view)) {
        std::transform(points.begin(), points.end(), spots.begin(), [](const IldaPoint& point) {
            return Spot{point.x, point.y};
        });
        return;
    }
    const std::pair<double, double> yaw = sinCos(view.yaw);
    const std::pair<double, double> pitch = sinCos(view.pitch);
    const double sinYaw = yaw.first;
    const double cosYaw = yaw.second;
    const double sinPitch = pitch.first;
    const double cosPitch = pitch.second;
    // For the point (100, 200, 300), the side view (90, 0) gives (300, 200), and the top view (0,
    // -90) gives (100, -300). Pitch works on the depth left after the yaw, so the two turns cannot
    // be swapped.
    std::transform(points.begin(), points.end(), spots.begin(), [&](const IldaPoint& point) {
        const double x = point.x;
        const double y = point.y;
        const double z = point.z;
        const double turnedX = x * cosYaw + z * sinYaw;
        const double depth = -x * sinYaw + z * cosYaw;
        const double turnedY = y * cosPitch + depth * sinPitch;
        // Within sqrt(3) * 32768 of the centre: 32 bits hold it.
        return Spot{static_cast<std::int32_t>(std::lround(turnedX)),
                    static_cast<std::int32_t>(std::lround(turnedY))};
    });
}

FrameLight lightOf(const std::vector<IldaPoint>& points, const FrameView& view)
{
    return lightOf(points, spotsOf(points, view));
}

bool beyondField(const Spot& spot)
{
    constexpr std::int32_t least = std::numeric_limits<std::int16_t>::min();
    constexpr std::int32_t most = std::numeric_limits<std::int16_t>::max();
    // Both limits are inside the field. A yaw of 180 takes x = -32768 to 32768, one unit beyond
    // it.
    return spot.x < least || spot.x > most || spot.y < least || spot.y > most;
}

bool isFlatFormat(std::uint8_t format)
{
    return format == 1 || format == 5;
}

// Gives at most one finding of each kind, flat first, each with a count of 1 for this frame alone.
std::vector<ViewFinding> viewFindings(const IldaFrame& frame, const std::vector<Spot>& spots,
                                      const FrameView& view)
{
    std::vector<ViewFinding> findings;
    if (isFront(view)) {
        return findings;
    }
    if (isFlatFormat(frame.format)) {
        findings.push_back({ViewFindingKind::flat, view, frame.index, 1, frame.format, 0});
    }
    const auto beyond =
        static_cast<std::size_t>(std::count_if(spots.begin(), spots.end(), beyondField));
    if (beyond > 0) {
        findings.push_back(
            {ViewFindingKind::beyondField, view, frame.index, 1, frame.format, beyond});
    }
    return findings;
}

std::string describe(const ViewFinding& finding)
{
    const std::string seen = "seen from " + viewText(finding.view);
    const std::string frame = "frame " + std::to_string(finding.frame);
    // With a count other than 1 the wording covers several frames; the frame number and points
    // still belong to the first, and the format is left out.
    const bool one = finding.count == 1;
    switch (finding.kind) {
    case ViewFindingKind::flat:
        return one ? frame + " is 2-D (format " + std::to_string(finding.format) +
                         "): it has no depth, so " + seen + " it turns as a flat frame at Z = 0"
                   : counted(finding.count, "frame") + " are 2-D (formats 1 and 5), the first " +
                         frame + ": they have no depth, so " + seen +
                         " they turn as flat frames at Z = 0";
    case ViewFindingKind::beyondField:
        return one ? seen + ", " + counted(finding.points, "point") + " of " + frame +
                         (finding.points == 1 ? " turns beyond the field and is cut"
                                              : " turn beyond the field and are cut") +
                         " at its edge"
                   : seen + ", " + counted(finding.count, "frame") +
                         " turn beyond the field and are cut at its edge, the first " + frame +
                         " with " + counted(finding.points, "point") + " beyond it";
    }
    return "";
}
