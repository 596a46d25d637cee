/*
 * Writes a file's frames and palettes in a normalised form while they are being read, then lists
 * what that changed. rewriteStandard drives it: readIlda passes the sections it meets to the
 * writer's palette and frame, which write what is kept at once, under provisional headers.
 * writeClosingHeader and setTotalsAndProjectors follow in that order, since the second takes the
 * last header recorded for the closing one. The list of changes joins two sources, the reader's
 * findings and the writer's own counters, and describe puts one change into words.
 */
#include "standardForm.hpp"

#include "ilda/ildaWriting.hpp"

#include <algorithm>
#include <cstdlib>

namespace {

// The formats whose points name a palette entry instead of carrying a colour.
bool isIndexedFormat(std::uint8_t format)
{
    return format == 0 || format == 1;
}

// Where no two neighbours differ, all values are equal; an empty list counts as the same too.
bool isSameProjectorEverywhere(const std::vector<std::uint8_t>& projectors)
{
    return std::adjacent_find(projectors.begin(), projectors.end(), std::not_equal_to<>()) ==
           projectors.end();
}

// The largest gap in a single channel, for the report: (250, 10, 0) against (255, 0, 0) gives 10.
// nearestDefaultIndex chooses by another measure, the squared distance over the three channels.
int channelDifference(const Rgb& a, const Rgb& b)
{
    return std::max(
        {std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
}

// Writes each section as it is read, in the standard form; the totals and
// projectors, known only at the end, are set afterwards in place.
class StandardWriter final : public IldaSink {
public:
    StandardWriter(std::FILE* to, const FixOptions& with) : out(to), options(with) {}

    void palette(const IldaPalette& palette) override
    {
        // In another format the frames carry their colours or take the
        // default palette: no palette is needed.
        if (options.format) {
            ++palettesDropped;
            return;
        }
        // A palette keeps the number it was read with, unlike the frames, which are counted
        // afresh.
        IldaHeader header = headerFor(palette, 2, palette.colours.size(), palette.number);
        section.clear();
        appendIldaHeader(section, header);
        appendIldaPalette(section, palette.colours);
        writeSection(palette.projector, false);
    }

    void frame(const IldaFrame& frame) override
    {
        // A format asked for wins over the frame's own; without one, each frame stays in the
        // format it had.
        const std::uint8_t format = options.format.value_or(frame.format);
        points = options.reshape ? options.reshape(frame) : frame.points;
        for (std::size_t i = 0; i < points.size(); ++i) {
            IldaPoint& point = points[i];
            // Keeps the blanking bit, drops whatever else was set, and marks the final point
            // alone: of three points, i = 2 gets lastPointBit, while 0 and 1 lose it if they had
            // it.
            point.status = static_cast<std::uint8_t>((point.status & blankingBit) |
                                                     (i + 1 == points.size() ? lastPointBit : 0));
            // Without a format asked for, the indices stay as read, since the palettes are written
            // along with the frames. With one, the palettes are dropped, so an index must be found
            // anew in the default palette from the point's colour.
            if (options.format && isIndexedFormat(format)) {
                point.index = nearestDefaultIndex(point.colour);
                const int difference =
                    channelDifference(point.colour, defaultPalette()[point.index]);
                // A colour that the default palette holds exactly has difference 0 and isn't
                // counted as changed.
                coloursChanged += difference > 0 ? 1 : 0;
                largestDifference = std::max(largestDifference, difference);
            }
        }
        formatsChanged += format != frame.format ? 1 : 0;
        // Numbers follow the order of writing, from 0, whatever the input said. The count goes up
        // here, so it is complete by the time the totals are set.
        const auto number = static_cast<std::uint16_t>(frames++);
        section.clear();
        appendIldaHeader(section, headerFor(frame, format, points.size(), number));
        appendIldaRecords(section, points, format);
        // Palettes' projectors aren't gathered, so the frames alone decide whether the file mixes
        // projectors.
        frameProjectors.push_back(frame.projector);
        writeSection(frame.projector, true);
        // The assignment keeps just the name fields, which the closing header repeats.
        lastNames = frame;
    }

    // Writes a format 0 header with no records, which is how an ILDA file ends. It must be the
    // last section written, because setTotalsAndProjectors knows it by its place at the end of
    // headers.
    void writeClosingHeader()
    {
        section.clear();
        appendIldaHeader(section, headerFor(lastNames, 0, 0, 0));
        writeSection(0, false);
    }

    // Sets every frame header's total and every header's projector; gives
    // how many headers read (not the closing one) changed projector.
    std::size_t setTotalsAndProjectors()
    {
        // The header field has 16 bits, so a larger count is held at 65535 instead of wrapping to
        // a small one.
        const auto total = static_cast<std::uint16_t>(std::min<std::size_t>(frames, 65535));
        const bool one = isSameProjectorEverywhere(frameProjectors);
        std::size_t changed = 0;
        for (std::size_t i = 0; i < headers.size(); ++i) {
            const Written& header = headers[i];
            const bool closing = i + 1 == headers.size();
            // A projector asked for goes into every header. Otherwise frames that share one
            // projector put 0 throughout, and a mixed file keeps its own values, except for the
            // closing header, which gets 0. Frames for 2, 2, 2 become 0, 0, 0, counted as three
            // changes; frames for 1, 2 stay as they are.
            const std::uint8_t projector = options.projector ? *options.projector
                                           : one || closing  ? 0
                                                             : header.projector;
            changed += !closing && projector != header.projector ? 1 : 0;
            // High byte first, as ILDA stores its numbers: 300 frames give the bytes 1 and 44.
            const unsigned char totalBytes[2] = {static_cast<unsigned char>(total >> 8),
                                                 static_cast<unsigned char>(total & 0xFF)};
            // Palettes and the closing header keep the total they were written with.
            if (header.frame) {
                patch(header.offset + ildaTotalAt, totalBytes, 2);
            }
            patch(header.offset + ildaProjectorAt, &projector, 1);
        }
        // A mixed file without the option counts no change, so wherever a change was counted, this
        // is the projector that was set.
        finalProjector = options.projector.value_or(0);
        return changed;
    }

    std::size_t frames = 0;
    std::size_t palettesDropped = 0;
    std::size_t formatsChanged = 0;
    std::size_t coloursChanged = 0;
    int largestDifference = 0;
    std::uint8_t finalProjector = 0;
    bool failed = false;

private:
    // A header already in the output: where it begins, so that it can be patched, and what decides
    // how.
    struct Written {
        std::uint64_t offset = 0;
        std::uint8_t projector = 0; // as read
        bool frame = false;
    };

    static IldaHeader headerFor(const IldaNames& names, std::uint8_t format, std::size_t records,
                                std::uint16_t number)
    {
        IldaHeader header;
        header.format = format;
        header.nameField = names.nameField;
        header.companyField = names.companyField;
        header.records = static_cast<std::uint16_t>(records);
        header.number = number;
        return header;
    }

    // The header's offset is noted before position moves on. Once a write has failed, failed stays
    // true and fwrite is no longer called, so one failure settles the outcome.
    void writeSection(std::uint8_t projector, bool frame)
    {
        headers.push_back({position, projector, frame});
        failed = failed || std::fwrite(section.data(), 1, section.size(), out) != section.size();
        position += section.size();
    }

    // Overwrites bytes in place and leaves the stream just behind them, not at the end, so no
    // section may be appended after the first patch. Plain fseek takes a long, which has 32 bits
    // on Windows, hence the wider seeks.
    void patch(std::uint64_t at, const void* bytes, std::size_t size)
    {
#if defined(_WIN32)
        const bool moved = _fseeki64(out, static_cast<long long>(at), SEEK_SET) == 0;
#else
        const bool moved = fseeko(out, static_cast<off_t>(at), SEEK_SET) == 0;
#endif
        failed = failed || !moved || std::fwrite(bytes, 1, size, out) != size;
    }

    std::FILE* out;
    FixOptions options;
    // The section being built, cleared before each use; its whole size is what moves position on.
    std::string section;
    std::vector<IldaPoint> points;
    std::vector<Written> headers;
    std::vector<std::uint8_t> frameProjectors;
    // Counted from 0 and used for seeks from the start of the stream, so out must stand at its
    // beginning when writing starts.
    std::uint64_t position = 0;
    IldaNames lastNames{std::string(8, ' '), std::string(8, ' '), "", ""};
};

FixChange change(ChangeKind kind, std::size_t count = 1, std::uint64_t value = 0)
{
    FixChange c;
    c.kind = kind;
    c.count = count;
    c.value = value;
    return c;
}

// What the reading found that the standard form mends, in the order of
// ChangeKind.
void changesFromFindings(const IldaReading& reading, bool palettesDropped,
                         std::vector<FixChange>& changes)
{
    for (const IldaFinding& finding : reading.findings) {
        switch (finding.kind) {
        case IldaFindingKind::frameNumbers:
            changes.push_back(change(ChangeKind::renumbered, finding.count));
            break;
        case IldaFindingKind::totalFrames:
            changes.push_back(change(ChangeKind::totalsSet, finding.count, reading.frameCount));
            break;
        case IldaFindingKind::reservedHeaderBytes:
            changes.push_back(change(ChangeKind::headerBytesCleared, finding.count));
            break;
        case IldaFindingKind::reservedBitsSet:
            changes.push_back(change(ChangeKind::statusBitsCleared, finding.count));
            break;
        case IldaFindingKind::earlyLastPointBit:
            changes.push_back(change(ChangeKind::earlyLastPointBits, finding.count));
            break;
        case IldaFindingKind::missingLastPointBit:
            changes.push_back(change(ChangeKind::lastPointBitsSet, finding.count));
            break;
        case IldaFindingKind::noClosingHeader:
            changes.push_back(change(ChangeKind::closingHeaderAdded));
            break;
        case IldaFindingKind::largePalette:
            // Palettes that aren't written at all can't have been cut, so the cut goes unmentioned
            // then.
            if (!palettesDropped) {
                changes.push_back(change(ChangeKind::paletteCut, finding.count));
            }
            break;
        case IldaFindingKind::bytesAfterClosingHeader:
            changes.push_back(change(ChangeKind::bytesAfterDropped, 1, finding.value));
            break;
        case IldaFindingKind::format3Section:
        case IldaFindingKind::damage: {
            // What stood in place of a closing header is dropped, and one written.
            changes.push_back(change(ChangeKind::closingHeaderAdded));
            FixChange dropped = change(ChangeKind::restDropped);
            // The finding goes along, so that describe can say why the reading ended.
            dropped.end = finding;
            changes.push_back(dropped);
            break;
        }
        // Findings of other kinds add nothing to the list here.
        default:
            break;
        }
    }
}

// Adds a plain "s" unless n is 1, as in "1 frame", "0 frames" and "3 frames", so what must be a
// noun with a regular plural.
std::string counted(std::uint64_t n, const std::string& what)
{
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

} // namespace

std::uint8_t nearestDefaultIndex(const Rgb& colour)
{
    const auto& palette = defaultPalette();
    std::size_t best = 0;
    // -1 means that no entry has been looked at yet, so the first one is always taken.
    long bestDistance = -1;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const long r = colour.red - palette[i].red;
        const long g = colour.green - palette[i].green;
        const long b = colour.blue - palette[i].blue;
        // Squared distance is enough for comparing and needs no root: an entry off by (3, 4, 0)
        // scores 25 and beats one off by (0, 0, 6), which scores 36. On a tie the lower index
        // stays, because the comparison below is strict.
        const long distance = r * r + g * g + b * b;
        if (bestDistance < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return static_cast<std::uint8_t>(best);
}

bool isWarning(const FixChange& change)
{
    return change.kind == ChangeKind::bytesAfterDropped || change.kind == ChangeKind::restDropped;
}

std::string describe(const FixChange& change)
{
    const std::string n = std::to_string(change.count);
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a kind added without its text.
    switch (change.kind) {
    case ChangeKind::renumbered:
        return "numbered " + counted(change.count, "frame") + " from 0";
    case ChangeKind::totalsSet:
        return "set total frames to " + std::to_string(change.value) + " in " +
               counted(change.count, "header");
    case ChangeKind::projectorSet:
        return "set the projector to " + std::to_string(change.value) + " in " +
               counted(change.count, "header");
    case ChangeKind::headerBytesCleared:
        return "cleared the reserved bytes of " + counted(change.count, "header");
    case ChangeKind::statusBitsCleared:
        return "cleared the reserved status bits of " + counted(change.count, "point");
    case ChangeKind::earlyLastPointBits:
        return "cleared the last-point bit of " + counted(change.count, "point") +
               " before a frame's last";
    case ChangeKind::lastPointBitsSet:
        return "set the last-point bit on the last point of " + counted(change.count, "frame");
    case ChangeKind::closingHeaderAdded:
        return "added the closing header";
    case ChangeKind::paletteCut:
        return "kept the first 256 colours of " + counted(change.count, "palette") +
               " of more, which no frame can use";
    case ChangeKind::formatChanged:
        return "rewrote " + counted(change.count, "frame") + " in format " +
               std::to_string(change.value);
    case ChangeKind::palettesDropped:
        return "dropped " + counted(change.count, "palette") + ": in format " +
               std::to_string(change.value) +
               (change.value == 0 || change.value == 1 ? " the frames take the default palette"
                                                       : " the frames carry their colours");
    case ChangeKind::coloursApproximated:
        return "gave " + counted(change.count, "point") +
               " the nearest colour of the default palette, changed by up to " +
               std::to_string(change.value) + " in a channel";
    case ChangeKind::bytesAfterDropped:
        return "dropped the " + counted(change.value, "byte") + " after the closing header";
    case ChangeKind::restDropped:
        // This calls the overload for an IldaFinding, not this function again.
        return "dropped the rest of the file: " + describe(change.end);
    }
    return "";
}

FixOutcome rewriteStandard(IldaInput& input, std::FILE* out, const FixOptions& options)
{
    FixOutcome outcome;
    StandardWriter writer(out, options);
    outcome.reading = readIlda(input, writer);
    outcome.framesWritten = writer.frames;
    // Here changes stays empty and written stays false. A caller tells the two cases apart by
    // reading.error and framesWritten.
    if (outcome.reading.error || writer.frames == 0) {
        return outcome;
    }
    writer.writeClosingHeader();
    const std::size_t projectorsChanged = writer.setTotalsAndProjectors();
    changesFromFindings(outcome.reading, writer.palettesDropped > 0, outcome.changes);
    // The projector's change comes from the headers themselves: a file that
    // mixes projectors keeps them, unless one is asked for.
    if (projectorsChanged > 0) {
        outcome.changes.push_back(
            change(ChangeKind::projectorSet, projectorsChanged, writer.finalProjector));
    }
    // options.format holds a value here and in the next block: formatsChanged and palettesDropped
    // rise only when a format was asked for.
    if (writer.formatsChanged > 0) {
        outcome.changes.push_back(
            change(ChangeKind::formatChanged, writer.formatsChanged, *options.format));
    }
    if (writer.palettesDropped > 0) {
        outcome.changes.push_back(
            change(ChangeKind::palettesDropped, writer.palettesDropped, *options.format));
    }
    if (writer.coloursChanged > 0) {
        outcome.changes.push_back(change(ChangeKind::coloursApproximated, writer.coloursChanged,
                                         static_cast<std::uint64_t>(writer.largestDifference)));
    }
    // The changes were gathered source by source; sorting puts them in the order of ChangeKind,
    // with the two warnings last. Moving an enumerator therefore moves its line in the report.
    // Equal kinds stay in the order they were found.
    std::stable_sort(outcome.changes.begin(), outcome.changes.end(),
                     [](const FixChange& a, const FixChange& b) { return a.kind < b.kind; });
    // Bytes may still sit in the stream's buffer, so a full disk may show itself only at the
    // flush; success isn't claimed before that.
    outcome.written = !writer.failed && std::fflush(out) == 0 && std::ferror(out) == 0;
    return outcome;
}
