/*
 * Decides which finding of a frame is shown enlarged in an inset, and in which corner of the field
 * the inset goes. The finding with the largest distance is taken, faint holds left aside. A box is
 * then laid in each corner in turn, and the frame's light inside it is added up from clipped moves
 * and dwells. The corner chosen is the one that covers the least light, with those clear of the
 * finding's own place coming first.
 */
#include "scannerInset.hpp"

#include "frameLight.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <tuple>

namespace {

// The field is that of signed 16-bit coordinates, -32768 to 32767, so its low edge is -fieldEdge -
// 1.
constexpr int fieldEdge = 32767;

// The part of the move from (x0, y0) to (x1, y1) that lies in box, by the
// share of the move at each side of the box (Liang and Barsky's clipping).
double lengthIn(double x0, double y0, double x1, double y1, const InsetBox& box)
{
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    // enter and leave are shares of the move, narrowed side by side. For a move from (0, 0) to
    // (100, 0) and a box from 50 to 200 across and -10 to 10 up, enter becomes 0.5 and leave stays
    // 1, which gives a length of 50.
    double enter = 0;
    double leave = 1;
    const std::array<std::pair<double, double>, 4> sides = {
        {{-dx, x0 - box.left}, {dx, box.right - x0}, {-dy, y0 - box.bottom}, {dy, box.top - y0}}};
    for (const auto& [toward, room] : sides) {
        // The move runs parallel to this side, so there is no crossing to divide for: it is either
        // wholly outside the side or not limited by it.
        if (toward == 0) {
            if (room < 0) {
                return 0;
            }
            continue;
        }
        const double share = room / toward;
        if (toward < 0) {
            enter = std::max(enter, share);
        } else {
            leave = std::min(leave, share);
        }
    }
    // Whole units squared add up exactly: the page, which measures the same,
    // then finds the very same length.
    return leave > enter ? (leave - enter) * std::sqrt(dx * dx + dy * dy) : 0;
}

bool holds(const InsetBox& box, int x, int y)
{
    return x >= box.left && x <= box.right && y >= box.bottom && y <= box.top;
}

bool shownInInset(ScannerFindingKind kind)
{
    // Faint holds are left out because they carry no distance to rank them by.
    return kind == ScannerFindingKind::cornersCut || kind == ScannerFindingKind::jumpsSmear ||
           kind == ScannerFindingKind::farLight;
}

} // namespace

const char* insetKindName(ScannerFindingKind kind)
{
    switch (kind) {
    case ScannerFindingKind::cornersCut:
        return "corner cut";
    case ScannerFindingKind::jumpsSmear:
        return "streak";
    case ScannerFindingKind::farLight:
        return "far light";
    case ScannerFindingKind::faintHolds:
        break;
    }
    return "faint light";
}

int insetSide()
{
    return static_cast<int>(std::lround(insetShare * 65536));
}

int insetField()
{
    return static_cast<int>(std::lround(insetShare * 65536 / insetMagnification));
}

const char* insetCornerName(InsetCorner corner)
{
    // insetCornerNames must stay in the order of the enum.
    return insetCornerNames[static_cast<std::size_t>(corner)];
}

InsetBox insetBoxAt(InsetCorner corner)
{
    const bool right = corner == InsetCorner::topRight || corner == InsetCorner::bottomRight;
    const bool top = corner == InsetCorner::topRight || corner == InsetCorner::topLeft;
    const int side = insetSide();
    InsetBox box;
    // Both edges of the field belong to it: a side of 16384 would give -32768 to -16384 on the
    // left and 16383 to 32767 on the right.
    box.left = right ? fieldEdge - side : -fieldEdge - 1;
    box.right = box.left + side;
    box.bottom = top ? fieldEdge - side : -fieldEdge - 1;
    box.top = box.bottom + side;
    return box;
}

std::optional<std::size_t> worstInsetFinding(const std::vector<ScannerFinding>& findings)
{
    std::optional<std::size_t> worst;
    for (std::size_t i = 0; i < findings.size(); ++i) {
        // Of equal distances the earlier finding stays.
        if (shownInInset(findings[i].kind) &&
            (!worst || findings[i].largestDistance > findings[*worst].largestDistance)) {
            worst = i;
        }
    }
    return worst;
}

double litLengthIn(const std::vector<IldaPoint>& points, const InsetBox& box)
{
    const FrameLight light = lightOf(points);
    double length = 0;
    const auto add = [&](const BeamMove& move) {
        length += lengthIn(move.fromX, move.fromY, move.toX, move.toY, box);
    };
    std::for_each(light.lit.begin(), light.lit.end(), add);
    // The move from the last point back to the first is held apart from light.lit, and counts only
    // when it is lit.
    if (light.loopBackKind == MoveKind::lit) {
        add(*light.loopBack);
    }
    return std::accumulate(
        light.dwells.begin(), light.dwells.end(), length, [&](double sum, const Dwell& dwell) {
            // A dwell has no length, so it counts as its dot's width, in full or not at all
            // depending on where its centre lies.
            return holds(box, dwell.x, dwell.y) ? sum + 2.0 * dwellRadius(dwell.repeats) : sum;
        });
}

InsetCorner insetCornerOf(const std::vector<IldaPoint>& points, std::int16_t x, std::int16_t y)
{
    std::optional<std::tuple<bool, double, InsetCorner>> best;
    for (const InsetCorner corner : {InsetCorner::topRight, InsetCorner::topLeft,
                                     InsetCorner::bottomRight, InsetCorner::bottomLeft}) {
        const InsetBox box = insetBoxAt(corner);
        // Tuples compare from left to right and false comes before true, so a corner clear of the
        // place wins however much light it covers: 500 units there beat 0 in a corner that holds
        // the place. Equal lengths are settled by the enum's order.
        const std::tuple<bool, double, InsetCorner> rank{holds(box, x, y), litLengthIn(points, box),
                                                         corner};
        if (!best || rank < *best) {
            best = rank;
        }
    }
    return std::get<InsetCorner>(*best);
}

std::optional<ScannerInset> scannerInsetOf(const std::vector<IldaPoint>& points,
                                           const std::vector<ScannerFinding>& findings)
{
    const std::optional<std::size_t> worst = worstInsetFinding(findings);
    if (!worst) {
        return std::nullopt;
    }
    const ScannerFinding& finding = findings[*worst];
    ScannerInset inset;
    // Counted from 1, as the position in findings, so the list must be the one the reader sees
    // numbered.
    inset.number = *worst + 1;
    inset.kind = finding.kind;
    inset.x = finding.x;
    inset.y = finding.y;
    inset.corner = insetCornerOf(points, finding.x, finding.y);
    return inset;
}

// times is the sign before the magnification: with "x", a streak that is the second finding gives
// "2: streak x" and then the number.
std::string insetLabel(const ScannerInset& inset, const char* times)
{
    return std::to_string(inset.number) + ": " + insetKindName(inset.kind) + " " + times +
           std::to_string(insetMagnification);
}
