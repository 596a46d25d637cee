// Feeds arbitrary bytes to the point list checker, from 8-byte chunks in
// memory, and checks it against the plain model of the rules: the points it
// says the converter reads, where it says reading stops for good or the list
// ends, where carriage returns join digits, and that every place it gives is
// the line and column of its offset. The points as it lists them convert to
// the same frame as the bytes themselves.
#include "conversionRun.hpp"
#include "ilda/ildaReading.hpp"
#include "light/frameLight.hpp"
#include "listCheck.hpp"
#include "pointListModel.hpp"
#include "scannerChecks.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

void require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

ListPlace placeOf(std::string_view bytes, std::size_t offset)
{
    ListPlace place{offset, 1, 1};
    for (std::size_t i = 0; i < offset; ++i) {
        if (bytes[i] == '\n') {
            ++place.line;
            place.column = 1;
        } else {
            ++place.column;
        }
    }
    return place;
}

// The frame the converter writes for these bytes.
std::string frameOf(std::string_view bytes)
{
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&data, &size);
    require(out != nullptr, "open_memstream");
    PointListText text = pointListFromBytes(bytes, 8);
    convertPoints(text, out);
    std::fclose(out);
    std::string frame(data, size);
    std::free(data);
    return frame;
}

// What the model expects where reading stops for good, if it does.
struct Expected {
    std::optional<ListFinding> stop;      // kind and offset
    std::optional<std::size_t> firstSign; // offset of the first lone sign among the points
    std::uint64_t joins = 0;              // carriage-return runs inside fields
    std::optional<std::size_t> firstJoin;
    ListCheck points;
};

// Carriage-return runs between the characters of a field [start, end).
void countJoins(std::string_view bytes, const ModelText& model, std::size_t start, std::size_t end,
                Expected& expected)
{
    for (std::size_t i = start + 1; i < end; ++i) {
        if (model.rawIndex[i] != model.rawIndex[i - 1] + 1) {
            const std::size_t cr = model.rawIndex[i - 1] + 1;
            require(bytes[cr] == '\r', "only carriage returns are dropped inside the input");
            expected.firstJoin = expected.firstJoin.value_or(cr);
            ++expected.joins;
        }
    }
}

ListFinding stopAt(CheckKind kind, std::size_t offset)
{
    ListFinding finding;
    finding.kind = kind;
    finding.place.offset = offset;
    return finding;
}

Expected modelCheck(std::string_view bytes)
{
    Expected expected;
    ModelText model = translatedModel(bytes);
    const bool cut = model.rawEnd < bytes.size();
    ModelFieldSeen seen;
    std::uint32_t value = 0;
    const auto field = [&](std::uint32_t& v) {
        const bool read = modelField(model, v, &seen);
        if (read) {
            countJoins(bytes, model, seen.start, model.at, expected);
        }
        return read;
    };
    if (!field(value)) {
        if (model.peek() == -1) {
            expected.stop =
                stopAt(cut ? CheckKind::cutBeforeCount : CheckKind::noCount, model.rawEnd);
        } else if (seen.signAlone) {
            expected.firstSign = model.rawIndex[seen.start];
        } else {
            expected.stop = stopAt(CheckKind::notACount, model.rawAt()); // or its kin
        }
        return expected;
    }
    expected.points.numOfPoints = static_cast<std::uint16_t>(value);
    ListPoint point{0, 0, 0};
    for (std::uint32_t i = 1; i <= expected.points.numOfPoints; ++i) {
        for (std::int16_t& coordinate : point) {
            if (!field(value)) {
                if (expected.stop) {
                    break;
                }
                if (seen.signAlone) {
                    expected.firstSign = expected.firstSign.value_or(model.rawIndex[seen.start]);
                } else if (model.peek() == -1) {
                    expected.stop = stopAt(cut ? CheckKind::cutBeforePoints : CheckKind::listEnds,
                                           model.rawEnd);
                } else {
                    expected.stop = stopAt(CheckKind::stopsForGood, model.rawAt());
                }
                break;
            }
            coordinate = static_cast<std::int16_t>(value);
        }
        expected.points.points.push_back(point);
    }
    if (!expected.stop) {
        // Behind the last point nothing is read: a carriage return there joins nothing.
        if (modelField(model, value, &seen)) {
            expected.stop = stopAt(CheckKind::numbersBehind, model.rawIndex[seen.start]);
        } else if (model.peek() != -1) {
            expected.stop = stopAt(CheckKind::textBehind, model.rawIndex[seen.start]);
        }
    }
    return expected;
}

bool isStopKind(CheckKind kind)
{
    switch (kind) {
    case CheckKind::noCount:
    case CheckKind::cutBeforeCount:
    case CheckKind::byteOrderMark:
    case CheckKind::wordForCount:
    case CheckKind::notACount:
    case CheckKind::stopsForGood:
    case CheckKind::listEnds:
    case CheckKind::cutBeforePoints:
    case CheckKind::numbersBehind:
    case CheckKind::textBehind:
        return true;
    default:
        return false;
    }
}

bool sameStopKind(CheckKind found, CheckKind expected)
{
    if (expected == CheckKind::notACount) {
        return found == CheckKind::notACount || found == CheckKind::byteOrderMark ||
               found == CheckKind::wordForCount;
    }
    return found == expected;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    PointListText text = pointListFromBytes(bytes, 8);
    const ListCheck check = checkPointList(text, true, defaultScanRate);
    const Expected expected = modelCheck(bytes);

    require(check.numOfPoints == expected.points.numOfPoints, "the count follows the rules");
    require(check.points == expected.points.points, "every point follows the rules");
    require(check.ildaFile == bytes.starts_with(ildaSignature),
            "an ILDA file is known by its signature");
    if (check.ildaFile) {
        require(check.findings.empty(), "an ILDA file has no findings as a list");
        return 0;
    }

    std::optional<ListFinding> stop;
    std::optional<ListFinding> sign;
    std::optional<ListFinding> join;
    std::uint64_t lastOffset = 0;
    for (const ListFinding& finding : check.findings) {
        require(finding.place == placeOf(bytes, finding.place.offset),
                "a place is the line and column of its offset");
        require(finding.place.offset >= lastOffset, "findings come in the order of their places");
        lastOffset = finding.place.offset;
        if (isStopKind(finding.kind)) {
            require(!stop, "reading stops for good once");
            stop = finding;
        } else if (finding.kind == CheckKind::signAlone) {
            sign = finding;
        } else if (finding.kind == CheckKind::carriageReturnInNumber) {
            join = finding;
        }
        const std::string line = formatFinding("f", finding);
        require(line.find('\n') == line.size() - 1, "a finding is one line");
    }
    require(stop.has_value() == expected.stop.has_value(), "reading stops where the model does");
    if (stop) {
        require(sameStopKind(stop->kind, expected.stop->kind), "the stop is of the model's kind");
        require(stop->place.offset == expected.stop->place.offset,
                "the stop is at the model's place");
    }
    require(sign.has_value() == expected.firstSign.has_value() &&
                (!sign || sign->place.offset == *expected.firstSign),
            "the first lone sign is where the model has it");
    require(
        join.has_value() == (expected.joins > 0) &&
            (!join || (join->place.offset == *expected.firstJoin && join->times == expected.joins)),
        "carriage returns inside numbers are where the model has them");

    // The still beam as the checker finds it, point by point, is that of the
    // frame the points make, every point lit in a colour that gives light;
    // a run's place is the line and column of its offset.
    std::vector<IldaPoint> frame(check.points.size());
    for (std::size_t i = 0; i < frame.size(); ++i) {
        frame[i].x = check.points[i][0];
        frame[i].y = check.points[i][1];
        frame[i].colour = defaultPalette()[1];
    }
    const FrameStillBeam beam = stillBeamOf(frame, heldStillPoints(defaultScanRate));
    const StillBeam<PointInList>& found = check.stillBeam;
    require(found.held.size() == beam.held.size() &&
                found.oneSpot.has_value() == beam.oneSpot.has_value() &&
                found.longest.has_value() == beam.longest.has_value() && !found.noLight,
            "the checker's still beam is the frame's");
    for (std::size_t i = 0; i < beam.held.size(); ++i) {
        require(found.held[i].first.point == beam.held[i].first &&
                    found.held[i].points == beam.held[i].points,
                "each held run is the frame's");
        require(found.held[i].first.place == placeOf(bytes, found.held[i].first.place.offset),
                "a run's place is the line and column of its offset");
    }
    for (const std::string& line : formatStillBeam("f", check)) {
        require(line.find('\n') == line.size() - 1, "a finding is one line");
    }

    // The list as read converts to the same frame, and has no warning.
    const std::string listed = pointsText(check);
    require(frameOf(listed) == frameOf(bytes), "the points convert to the same frame");
    PointListText again = pointListFromBytes(listed, 8);
    for (const ListFinding& finding : checkPointList(again, false, defaultScanRate).findings) {
        require(isNote(finding.kind), "the list as read has no warning");
    }
    // What a scanner makes of the list's frame, for lists small enough to
    // keep the fuzzing quick: every point lit, so no jumps.
    if (check.points.size() <= 600) {
        std::vector<IldaPoint> points;
        for (const ListPoint& read : check.points) {
            IldaPoint point;
            point.x = read[0];
            point.y = read[1];
            point.colour = defaultPalette()[1];
            points.push_back(point);
        }
        checkScanner(points, scannerSettingsFrom(size * 2654435761U), false,
                     [](const char* what) { require(false, what); });
    }
    return 0;
}
