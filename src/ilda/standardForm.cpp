#include "standardForm.hpp"

#include "ilda/ildaWriting.hpp"
#include "ilda/mappedReading.hpp"
#include "platform/fileOpening.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <sys/types.h>

namespace {

bool isIndexedFormat(std::uint8_t format)
{
    return format == 0 || format == 1;
}

IldaNames blankNames()
{
    return {std::string(8, ' '), std::string(8, ' '), "", ""};
}

bool isBlack(const Rgb& colour)
{
    return colour == Rgb{};
}

int channelDifference(const Rgb& a, const Rgb& b)
{
    return std::max(
        {std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
}

// What every header must say, known only once every frame is read.
struct Survey final : IldaSink {
    std::size_t frames = 0;
    std::uint8_t firstProjector = 0;
    bool oneProjector = true;
    bool needsPoints() const override { return false; } // the headers say it all
    void frame(const IldaFrame& frame) override
    {
        if (frames++ == 0) {
            firstProjector = frame.projector;
        } else if (frame.projector != firstProjector) {
            oneProjector = false;
        }
    }
};

// Writes each section as it is read, in the standard form, with what the
// survey found; counts what that changed.
class StandardWriter final : public IldaSink {
public:
    StandardWriter(std::FILE* to, const FixOptions& with, const Survey& survey)
        : total(static_cast<std::uint16_t>(std::min(survey.frames, mostFrames))), out(to),
          options(with), oneProjector(survey.oneProjector)
    {
    }

    void palette(const IldaPalette& palette) override
    {
        // Frames of true colour carry their colours: no palette is needed.
        if (options.format && !isIndexedFormat(*options.format)) {
            ++palettesDropped;
            return;
        }
        writePalette(palette.colours, palette, palette.number, palette.projector, true);
        readPalette = palette;
        outputHasReadPalette = true;
    }

    void frame(const IldaFrame& frame) override
    {
        const std::uint8_t format = options.format.value_or(frame.format);
        // True colour to indexed: the nearest colour of the default palette.
        const bool approximated = isIndexedFormat(format) && !isIndexedFormat(frame.format);
        keepPaletteFor(frame, approximated);
        // Assigned in place, into the points' memory of the frame before.
        if (options.reshape) {
            points = options.reshape(frame);
        } else {
            points = frame.points;
        }
        const std::size_t frameIndex = frames + 1;
        for (std::size_t i = 0; i < points.size(); ++i) {
            IldaPoint& point = points[i];
            point.status = static_cast<std::uint8_t>((point.status & blankingBit) |
                                                     (i + 1 == points.size() ? lastPointBit : 0));
            if (approximated) {
                approximate(point, frameIndex, i + 1);
            }
        }
        formatsChanged += format != frame.format ? 1 : 0;
        const auto number = static_cast<std::uint16_t>(std::min(frames, mostFrames));
        ++frames;
        renumbered += frame.number != number ? 1 : 0;
        totalsChanged += frame.total != total ? 1 : 0;
        section.clear();
        appendIldaHeader(section, headerFor(frame, format, points.size(), number, total,
                                            projectorFor(frame.projector, true)));
        appendIldaRecords(section, points, format);
        write();
        lastNames = frame;
    }

    void writeClosingHeader()
    {
        section.clear();
        appendIldaHeader(section,
                         headerFor(lastNames, 0, 0, 0, total, options.projector.value_or(0)));
        write();
    }

    std::size_t frames = 0;
    std::size_t renumbered = 0;
    std::size_t totalsChanged = 0; // frame headers
    std::uint16_t total;
    std::size_t projectorsChanged = 0; // headers read
    std::size_t palettesDropped = 0;
    std::size_t palettesAdded = 0;
    std::size_t formatsChanged = 0;
    std::size_t blackBlanked = 0;
    std::size_t coloursChanged = 0;
    ColourChange largest;
    bool failed = false;

private:
    static IldaHeader headerFor(const IldaNames& names, std::uint8_t format, std::size_t records,
                                std::uint16_t number, std::uint16_t total, std::uint8_t projector)
    {
        IldaHeader header;
        header.format = format;
        header.nameField = names.nameField;
        header.companyField = names.companyField;
        header.records = static_cast<std::uint16_t>(records);
        header.number = number;
        header.total = total;
        header.projector = projector;
        return header;
    }

    // The projector a section read for asRead is written for: the one asked
    // for, else 0 where every frame is for one projector, else its own.
    std::uint8_t projectorFor(std::uint8_t asRead, bool counted)
    {
        const std::uint8_t projector = options.projector ? *options.projector
                                       : oneProjector    ? 0
                                                         : asRead;
        projectorsChanged += counted && projector != asRead ? 1 : 0;
        return projector;
    }

    void writePalette(const std::vector<Rgb>& colours, const IldaNames& names, std::uint16_t number,
                      std::uint8_t projector, bool counted)
    {
        section.clear();
        appendIldaHeader(section, headerFor(names, 2, colours.size(), number, 0,
                                            projectorFor(projector, counted)));
        appendIldaPalette(section, colours);
        write();
    }

    // In an indexed format every frame keeps the colours it was read with:
    // a frame made indexed takes the default palette, written before it
    // where the file's own is in force, and a frame indexed already the
    // file's own palette, written again behind such frames.
    void keepPaletteFor(const IldaFrame& frame, bool approximated)
    {
        if (!readPalette) {
            return;
        }
        if (approximated && outputHasReadPalette) {
            const std::vector<Rgb> colours(defaultPalette().begin(), defaultPalette().end());
            writePalette(colours, blankNames(), 0, frame.projector, false);
            outputHasReadPalette = false;
            ++palettesAdded;
        } else if (!approximated && isIndexedFormat(frame.format) && !outputHasReadPalette) {
            writePalette(readPalette->colours, *readPalette, readPalette->number,
                         readPalette->projector, false);
            outputHasReadPalette = true;
            ++palettesAdded;
        }
    }

    // A lit point in black shows no light, which no colour of the default
    // palette gives: it is written blanked. Other lit points are counted
    // where their colour changes.
    void approximate(IldaPoint& point, std::size_t frameIndex, std::size_t pointIndex)
    {
        point.index = nearestDefaultIndex(point.colour);
        if (!point.lit()) {
            return;
        }
        if (isBlack(point.colour)) {
            point.status |= blankingBit;
            ++blackBlanked;
            return;
        }
        const int difference = channelDifference(point.colour, defaultPalette()[point.index]);
        if (difference > 0) {
            ++coloursChanged;
        }
        if (difference > largest.inAChannel) {
            largest = {difference, frameIndex, pointIndex};
        }
    }

    void write()
    {
        failed = failed || std::fwrite(section.data(), 1, section.size(), out) != section.size();
    }

    std::FILE* out;
    FixOptions options;
    bool oneProjector;
    std::string section;
    std::vector<IldaPoint> points;
    std::optional<IldaPalette> readPalette; // the last palette read, once there is one
    bool outputHasReadPalette = true;       // the output's palette in force is that one
    IldaNames lastNames = blankNames();
};

FixChange change(ChangeKind kind, std::size_t count = 1)
{
    FixChange c;
    c.kind = kind;
    c.count = count;
    return c;
}

// What the reading found that the standard form mends, in the order of
// ChangeKind.
void changesFromFindings(const IldaReading& reading, bool palettesDropped,
                         std::vector<FixChange>& changes)
{
    for (const IldaFinding& finding : reading.findings) {
        switch (finding.kind) {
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
            if (!palettesDropped) {
                changes.push_back(change(ChangeKind::paletteCut, finding.count));
            }
            break;
        case IldaFindingKind::bytesAfterClosingHeader: {
            FixChange dropped = change(ChangeKind::bytesAfterDropped);
            dropped.bytes = finding.bytes;
            changes.push_back(dropped);
            break;
        }
        case IldaFindingKind::format3Section:
        case IldaFindingKind::damage: {
            // What stood in place of a closing header is dropped, and one written.
            changes.push_back(change(ChangeKind::closingHeaderAdded));
            FixChange dropped = change(ChangeKind::restDropped);
            dropped.end = finding;
            changes.push_back(dropped);
            break;
        }
        default:
            break;
        }
    }
}

// What the writer changed and counted itself.
void changesFromWriter(const StandardWriter& writer, const IldaReading& reading,
                       const FixOptions& options, std::vector<FixChange>& changes)
{
    const auto add = [&](ChangeKind kind, std::size_t count) -> FixChange* {
        if (count == 0) {
            return nullptr;
        }
        changes.push_back(change(kind, count));
        return &changes.back();
    };
    add(ChangeKind::renumbered, writer.renumbered);
    const bool closingTotalSet = reading.closingTotal && *reading.closingTotal != writer.total;
    if (FixChange* c =
            add(ChangeKind::totalsSet, writer.totalsChanged + (closingTotalSet ? 1U : 0U))) {
        c->total = writer.total;
    }
    if (FixChange* c = add(ChangeKind::projectorSet, writer.projectorsChanged)) {
        c->projector = options.projector.value_or(0);
    }
    if (FixChange* c = add(ChangeKind::formatChanged, writer.formatsChanged)) {
        c->format = options.format.value_or(0);
    }
    if (FixChange* c = add(ChangeKind::palettesDropped, writer.palettesDropped)) {
        c->format = options.format.value_or(0);
    }
    add(ChangeKind::palettesAdded, writer.palettesAdded);
    add(ChangeKind::blackBlanked, writer.blackBlanked);
    if (FixChange* c = add(ChangeKind::coloursApproximated, writer.coloursChanged)) {
        c->largest = writer.largest;
    }
    if (FixChange* c = add(ChangeKind::tooManyFrames, writer.frames > mostFrames ? 1U : 0U)) {
        c->frames = writer.frames;
    }
}

std::string counted(std::uint64_t n, const std::string& what)
{
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

bool isRegularFile(std::FILE* file)
{
#if defined(_WIN32)
    struct _stat64 status {};
    return _fstat64(_fileno(file), &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG;
#else
    struct stat status {};
    return fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
#endif
}

std::int64_t tell(std::FILE* file)
{
#if defined(_WIN32)
    return _ftelli64(file);
#else
    return static_cast<std::int64_t>(ftello(file));
#endif
}

bool seek(std::FILE* file, std::int64_t at)
{
#if defined(_WIN32)
    return _fseeki64(file, at, SEEK_SET) == 0;
#else
    return fseeko(file, static_cast<off_t>(at), SEEK_SET) == 0;
#endif
}

// The input, readable from its start as often as need be: bytes in memory,
// a file that can seek, or a copy of a stream that can't; a file mapped
// where it can be, so that it is read from the disk once.
class Rereadable {
public:
    explicit Rereadable(const IldaInput& input) : bytes(input.bytes), file(input.file)
    {
        if (file == nullptr) {
            return;
        }
        start = isRegularFile(file) ? tell(file) : -1;
        if (start < 0) {
            copy = openTemporaryFile();
            start = 0;
            copied = copy != nullptr && copyAll(file, copy) && seek(copy, 0);
            file = copy;
        }
        if (copied) {
            mapping = std::make_unique<FileMapping>(file);
        }
    }
    ~Rereadable()
    {
        if (copy != nullptr) {
            std::fclose(copy);
        }
    }
    Rereadable(const Rereadable&) = delete;
    Rereadable& operator=(const Rereadable&) = delete;

    // The whole input read from its start, each section given to sink; false,
    // with errno telling why, where the copy or the seek failed.
    bool read(IldaSink& sink, IldaReading& reading)
    {
        if (mapping && mapping->mapped()) {
            reading = readIldaMapped(*mapping, sink);
            return true;
        }
        IldaInput input;
        if (!fromStart(input)) {
            return false;
        }
        reading = readIlda(input, sink);
        return true;
    }

private:
    bool fromStart(IldaInput& input)
    {
        if (file == nullptr) {
            input = ildaFromBytes(bytes);
            return true;
        }
        if (!copied || !seek(file, start)) {
            return false;
        }
        input = ildaFromFile(file);
        return true;
    }

    static bool copyAll(std::FILE* from, std::FILE* to)
    {
        std::vector<char> chunk(65536);
        for (std::size_t got = 0; (got = std::fread(chunk.data(), 1, chunk.size(), from)) > 0;) {
            if (std::fwrite(chunk.data(), 1, got, to) != got) {
                return false;
            }
        }
        return std::ferror(from) == 0 && std::fflush(to) == 0;
    }

    std::string_view bytes;
    std::FILE* file;
    std::FILE* copy = nullptr;
    bool copied = true;
    std::int64_t start = 0;
    std::unique_ptr<FileMapping> mapping; // of file, the input's or its copy
};

IldaFinding readFailure()
{
    IldaFinding failure;
    failure.kind = IldaFindingKind::readFailed;
    failure.systemError = errno;
    return failure;
}

} // namespace

std::uint8_t nearestDefaultIndex(const Rgb& colour)
{
    const auto& palette = defaultPalette();
    std::size_t best = 0;
    long bestDistance = -1;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const long r = colour.red - palette[i].red;
        const long g = colour.green - palette[i].green;
        const long b = colour.blue - palette[i].blue;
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
    return change.kind >= ChangeKind::tooManyFrames;
}

std::string describe(const FixChange& change)
{
    switch (change.kind) {
    case ChangeKind::renumbered:
        return "numbered " + counted(change.count, "frame") + " from 0";
    case ChangeKind::totalsSet:
        return "set total frames to " + std::to_string(change.total) + " in " +
               counted(change.count, "header");
    case ChangeKind::projectorSet:
        return "set the projector to " + std::to_string(change.projector) + " in " +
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
               std::to_string(change.format);
    case ChangeKind::palettesDropped:
        return "dropped " + counted(change.count, "palette") + ": in format " +
               std::to_string(change.format) + " the frames carry their colours";
    case ChangeKind::palettesAdded:
        return "wrote " + counted(change.count, "palette") +
               " more, so that every frame keeps its colours: the default palette before "
               "frames that had true colours, the file's own again behind them";
    case ChangeKind::blackBlanked:
        return "blanked " + counted(change.count, "lit point") +
               " in black (0, 0, 0), which show no light, as no colour of the default palette "
               "would";
    case ChangeKind::coloursApproximated:
        return "gave " + counted(change.count, "lit point") +
               " the nearest colour of the default palette, changed by up to " +
               std::to_string(change.largest.inAChannel) + " in a channel (the most at point " +
               std::to_string(change.largest.point) + " of frame " +
               std::to_string(change.largest.frame) + ")";
    case ChangeKind::tooManyFrames:
        return "the file holds " + std::to_string(change.frames) + " frames, more than the " +
               std::to_string(mostFrames) +
               " a header can count: every frame is written, but total frames says " +
               std::to_string(mostFrames) + " and frames " + std::to_string(mostFrames + 1) +
               " to " + std::to_string(change.frames) + " are all numbered " +
               std::to_string(mostFrames) +
               ", so the file is not standard and readers may stop at frame " +
               std::to_string(mostFrames);
    case ChangeKind::bytesAfterDropped:
        return "dropped the " + counted(change.bytes, "byte") + " after the closing header";
    case ChangeKind::restDropped:
        return "dropped the rest of the file: " + describe(change.end);
    }
    return "";
}

FixOutcome rewriteStandard(const IldaInput& input, std::FILE* out, const FixOptions& options)
{
    FixOutcome outcome;
    Rereadable source(input);
    Survey survey;
    if (!source.read(survey, outcome.reading)) {
        outcome.reading.error = readFailure();
        return outcome;
    }
    if (outcome.reading.error || survey.frames == 0) {
        return outcome;
    }
    StandardWriter writer(out, options, survey);
    if (!source.read(writer, outcome.reading)) {
        outcome.reading.error = readFailure();
        return outcome;
    }
    outcome.framesWritten = writer.frames;
    if (outcome.reading.error) {
        return outcome;
    }
    if (writer.frames != survey.frames) {
        // The file changed between the readings: what was written is not it.
        errno = EIO;
        outcome.reading.error = readFailure();
        return outcome;
    }
    writer.writeClosingHeader();
    changesFromFindings(outcome.reading, writer.palettesDropped > 0, outcome.changes);
    changesFromWriter(writer, outcome.reading, options, outcome.changes);
    std::stable_sort(outcome.changes.begin(), outcome.changes.end(),
                     [](const FixChange& a, const FixChange& b) { return a.kind < b.kind; });
    outcome.written = !writer.failed && std::fflush(out) == 0 && std::ferror(out) == 0;
    return outcome;
}
