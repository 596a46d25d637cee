// A frame seen from any side. A projector ignores Z and shows the front; a
// view turns the frame by YAW degrees about the Y axis, then by PITCH about
// the X axis, and shows it from the front without perspective:
//   x' = x cos YAW + z sin YAW
//   z1 = -x sin YAW + z cos YAW
//   y' = y cos PITCH + z1 sin PITCH
// each rounded to a whole unit, half away from zero. With +Z toward the
// audience, YAW 90 takes +Z to +X on the picture and PITCH 90 takes +Z to +Y.
// The player page turns its points by the same rule.
#ifndef POINTS2ILDA_FRAME_VIEW_HPP
#define POINTS2ILDA_FRAME_VIEW_HPP

#include "ilda/ildaReading.hpp"
#include "light/frameLight.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct FrameView {
    double yaw = 0;   // degrees about the Y axis, -360 to 360
    double pitch = 0; // then degrees about the X axis, -360 to 360
};

constexpr double widestTurn = 360; // degrees either way

// "front" (0,0), "side" (90,0: from the frame's left, +Z to the right), "top"
// (0,-90: from above, +Z down), or "YAW,PITCH" in degrees, decimals allowed;
// nullopt for anything else.
std::optional<FrameView> parseView(std::string_view text);

// The value of --view, or nullopt with the reason (the text escaped).
std::optional<FrameView> viewValue(const std::string& text, std::string& problem);
// What --view takes, for "--view needs ...".
std::string viewNeeds();

// True when the view turns nothing: both angles whole turns. Its picture is
// the front's, exactly.
bool isFront(const FrameView& view);

// "30,20": each angle as short as it reads back the same.
std::string viewText(const FrameView& view);

// Where each point is seen from the view; a 2-D frame's points lie at Z = 0.
std::vector<Spot> spotsOf(const std::vector<IldaPoint>& points, const FrameView& view);
// The same into spots, whose spots before go: kept frame after frame, its
// memory serves them all.
void spotsOf(const std::vector<IldaPoint>& points, const FrameView& view, std::vector<Spot>& spots);

// The frame's light as the view shows it.
FrameLight lightOf(const std::vector<IldaPoint>& points, const FrameView& view);

// Beyond the field of -32768 to 32767 either way: cut at its edge.
bool beyondField(const Spot& spot);

// Formats 1 and 5 keep no Z.
bool isFlatFormat(std::uint8_t format);

// What a view changes of the pictures, worth a note.
enum class ViewFindingKind : std::uint8_t {
    flat,        // count 2-D frames (formats 1 and 5), turned at Z = 0; format: the first's
    beyondField, // count frames turned beyond the field; points: the first's points there
};

struct ViewFinding {
    ViewFindingKind kind{};
    FrameView view;
    std::size_t frame = 0; // of the first occurrence, from 1
    std::size_t count = 1; // frames
    std::uint8_t format = 0;
    std::size_t points = 0;
};

// The notes a view of one frame gives: none from the front.
std::vector<ViewFinding> viewFindings(const IldaFrame& frame, const std::vector<Spot>& spots,
                                      const FrameView& view);

// The finding's text, one line, without the program's name or level.
std::string describe(const ViewFinding& finding);

#endif
