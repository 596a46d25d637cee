#include "standardForm.hpp"

#include "ilda/ildaWriting.hpp"
#include "ilda/mappedReading.hpp"
#include "ilda/rereadableInput.hpp"
#include "ilda/standardRuns.hpp"
#include "platform/fileWriting.hpp"
#include "platform/workerThreads.hpp"
#include "platform/writingThread.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <future>
#include <memory>
#include <utility>

namespace {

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
    std::size_t offThePlane = 0; // points with a Z other than 0, where asked
    bool countsDepth = false;    // else the headers say it all
    bool needsPoints() const override { return countsDepth; }
    void frame(const IldaFrame& frame) override
    {
        offThePlane += static_cast<std::size_t>(std::count_if(
            frame.points.begin(), frame.points.end(), [](const IldaPoint& p) { return p.z != 0; }));
        if (frames++ == 0) {
            firstProjector = frame.projector;
        } else if (frame.projector != firstProjector) {
            oneProjector = false;
        }
    }
};

// A section read and waiting for its turn to be written: a palette, or a
// frame whose light may still be being reshaped.
struct WaitingSection {
    std::optional<IldaPalette> palette;
    std::shared_ptr<const IldaFrame> frame;
    std::future<ReshapedFrame> reshaped;
};

// The input where it is in memory, for the frames that are written as they
// stand: its bytes, and its own file, where they may be copied from it.
struct InputBytes {
    std::string_view bytes;
    std::optional<Rereadable::OwnFile> file;
};

// The threads that look for frames in the standard form ahead of the reading.
constexpr std::size_t runJobs = 4;

// Writes each section in the order read, in the standard form, with what the
// survey found; counts what that changed. Frames to reshape are given to the
// workers, when there are any, and written as soon as their turn comes.
// Where frames are written as read and the input is in memory, the runs of
// them that stand in the standard form already are passed over by the
// reading and written as they stand, copied by the system where it can.
class StandardWriter final : public IldaSink {
public:
    StandardWriter(std::FILE* to, const FixOptions& with, const Survey& survey,
                   const std::optional<InputBytes>& in)
        : total(static_cast<std::uint16_t>(std::min(survey.frames, mostFrames))), options(with),
          oneProjector(survey.oneProjector),
          asRecords(!options.reshape && !options.format && !options.portable), writing(to)
    {
        if (options.reshape && options.jobs > 1) {
            workers = std::make_unique<WorkerThreads>(options.jobs);
        }
        if (asRecords && in) {
            input = *in;
            runs.emplace(input.bytes, standardHeaders(), std::min(defaultJobs(), runJobs));
        }
    }
    StandardWriter(const StandardWriter&) = delete;
    StandardWriter& operator=(const StandardWriter&) = delete;
    ~StandardWriter() override = default;

    // Frames written as read, in their own format, are written from their
    // records.
    bool takesRecords() const override { return asRecords; }

    bool takesKnownFrames() const override { return runs.has_value(); }

    IldaKnownFrames knownFrom(std::uint64_t offset) override
    {
        const StandardRuns::Run run = runs->from(offset, frames + 1);
        if (run.frames == 0 || failed) {
            frames += run.frames;
            return {run.bytes, run.frames};
        }
        const std::string_view bytes = input.bytes.substr(offset, run.bytes);
        if (run.standing == FrameStanding::numbersSet) {
            writeNumbersSet(bytes);
        } else if (input.file && bytes.size() >= leastCopied) {
            frames += run.frames;
            if (!section.empty()) {
                section = writing.write(std::move(section));
            }
            writing.copy(input.file->descriptor, input.file->start + offset, bytes);
            copied = true;
        } else {
            frames += run.frames;
            for (std::size_t at = 0; at < bytes.size(); at += sectionsWritten) {
                section.append(bytes.substr(at, sectionsWritten));
                write(false);
            }
        }
        return {run.bytes, run.frames};
    }

    // What every header says, beside what the standard form sets.
    StandardHeaders standardHeaders() const
    {
        StandardHeaders headers;
        headers.total = total;
        if (options.projector || oneProjector) {
            headers.projector = options.projector.value_or(0);
        }
        return headers;
    }

    void palette(const IldaPalette& palette) override
    {
        if (waiting.empty()) {
            writeReadPalette(palette);
        } else {
            waiting.push_back({palette, nullptr, {}});
        }
    }

    void frame(const IldaFrame& frame) override
    {
        if (failed) {
            ++frames; // nothing more is worth reshaping or writing
            return;
        }
        if (!workers) {
            if (options.reshape) {
                writeFrame(frame, options.reshape(frame), false);
            } else if (asRecords) {
                writeAsRead(frame);
            } else {
                writeFrame(frame, {}, true);
            }
            return;
        }
        while (waiting.size() >= 2 * options.jobs) {
            writeFirstWaiting();
        }
        auto read = std::make_shared<const IldaFrame>(frame);
        // The task holds what it reads: the reshape is the options', which
        // outlive the workers.
        waiting.push_back(
            {std::nullopt, read, workers->start([read, this] { return options.reshape(*read); })});
    }

    // Writes what still waits.
    void writeWaiting()
    {
        while (!waiting.empty()) {
            writeFirstWaiting();
        }
    }

    // The closing header keeps the file's names, or is blank where it is
    // added; it keeps its format where that is one a frame may have (in the
    // portable form, an indexed one), else takes 0 (the portable format).
    void writeClosingHeader(const IldaReading& reading)
    {
        const bool kept = reading.closingNames.has_value();
        const std::uint8_t asRead = reading.closingFormat;
        const bool keptFormat =
            kept && isFrameFormat(asRead) && (!options.portable || isIndexedFormat(asRead));
        const std::uint8_t format = keptFormat         ? asRead
                                    : options.portable ? options.format.value_or(0)
                                                       : std::uint8_t{0};
        if (kept && format != reading.closingFormat) {
            closingFormatSet = format;
        }
        appendIldaHeader(section, headerFor(kept ? *reading.closingNames : blankNames(), format, 0,
                                            0, total, options.projector.value_or(0)));
        write(true);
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
    std::size_t blankedDarkened = 0;
    std::size_t coloursChanged = 0;
    std::size_t indexesMoved = 0;                 // lit points of the same colour at another index
    std::optional<std::uint8_t> closingFormatSet; // where it differs from the file's
    ColourChange largest;
    bool failed = false;
    int writeError = 0;  // errno as the failed write left it
    bool copied = false; // frames were copied from the input's file

private:
    void writeFirstWaiting()
    {
        WaitingSection first = std::move(waiting.front());
        waiting.pop_front();
        if (first.palette) {
            writeReadPalette(*first.palette);
        } else if (failed) {
            ++frames;
        } else {
            writeFrame(*first.frame, first.reshaped.get(), false);
        }
    }

    void writeReadPalette(const IldaPalette& palette)
    {
        // Frames of true colour carry their colours: no palette is needed;
        // the portable form has the default palette's colours only.
        if (options.portable || (options.format && !isIndexedFormat(*options.format))) {
            ++palettesDropped;
            return;
        }
        writePalette(palette.colours, palette, palette.number, palette.projector, true);
        readPalette = palette;
        outputHasReadPalette = true;
    }

    // The frame's points as reshaped, or as read where asRead (assigned into
    // the memory of the frame before, which a file of many frames saves).
    void writeFrame(const IldaFrame& frame, ReshapedFrame reshaped, bool asRead)
    {
        const std::uint8_t format = options.format.value_or(frame.format);
        // True colour to indexed, and any colour in the portable form: the
        // nearest colour of the default palette.
        const bool approximated =
            isIndexedFormat(format) && (options.portable || !isIndexedFormat(frame.format));
        keepPaletteFor(frame, approximated);
        // Points as read are written from the reading's own, unless their
        // colours change.
        if (approximated) {
            if (asRead) {
                points.assign(frame.points.begin(), frame.points.end());
            } else {
                points = std::move(reshaped.points);
            }
            wasIndexed = isIndexedFormat(frame.format);
            for (std::size_t i = 0; i < points.size(); ++i) {
                approximate(points[i], frames + 1, i + 1);
            }
        } else if (!asRead) {
            points = std::move(reshaped.points);
        }
        const std::vector<IldaPoint>& written = asRead && !approximated ? frame.points : points;
        formatsChanged += format != frame.format ? 1 : 0;
        const std::uint16_t number = numberNext(frame);
        appendIldaHeader(section, headerFor(frame, format, written.size(), number, total,
                                            projectorFor(frame.projector, true)));
        blankedDarkened += appendStandardRecords(section, written, format);
        // A frame that is told of once written goes out at once.
        write(static_cast<bool>(reshaped.written));
        if (!failed && reshaped.written) {
            reshaped.written();
        }
    }

    // The number of the frame written next, counting what its header changes.
    std::uint16_t numberNext(const IldaFrame& frame)
    {
        const auto number = static_cast<std::uint16_t>(std::min(frames, mostFrames));
        ++frames;
        renumbered += frame.number != number ? 1 : 0;
        totalsChanged += frame.total != total ? 1 : 0;
        return number;
    }

    // Frames whose records and other header bytes stand as written: each
    // one's number and total frames set in place, counted where they change.
    void writeNumbersSet(std::string_view bytes)
    {
        const std::size_t start = section.size();
        section.append(bytes);
        auto* at = reinterpret_cast<unsigned char*>(section.data() + start);
        const unsigned char* const end = at + bytes.size();
        while (at < end) {
            const auto number = static_cast<std::uint16_t>(std::min(frames++, mostFrames));
            if (setWord(at + ildaNumberAt, number)) {
                ++renumbered;
            }
            if (setWord(at + ildaTotalAt, total)) {
                ++totalsChanged;
            }
            at +=
                ildaHeaderBytes + std::size_t{wordOf(at + ildaRecordsAt)} * ildaRecordBytes(at[7]);
        }
        write(false);
    }

    static std::uint16_t wordOf(const unsigned char* at)
    {
        return static_cast<std::uint16_t>(at[0] << 8 | at[1]);
    }

    // True where the word changed.
    static bool setWord(unsigned char* at, std::uint16_t value)
    {
        if (wordOf(at) == value) {
            return false;
        }
        at[0] = static_cast<unsigned char>(value >> 8);
        at[1] = static_cast<unsigned char>(value & 0xFF);
        return true;
    }

    // A frame kept in its format and its points: its header and records as
    // read, set right in place, with no point taken apart.
    void writeAsRead(const IldaFrame& frame)
    {
        const std::uint16_t number = numberNext(frame);
        blankedDarkened += appendStandardFrame(section, frame.header, frame.records, number, total,
                                               projectorFor(frame.projector, true));
        write(false);
    }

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
        appendIldaHeader(section, headerFor(names, 2, colours.size(), number, 0,
                                            projectorFor(projector, counted)));
        appendIldaPalette(section, colours);
        write(false);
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
        const std::uint8_t indexRead = point.index;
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
        } else if (wasIndexed && point.index != indexRead) {
            ++indexesMoved;
        }
        if (difference > largest.inAChannel) {
            largest = {difference, frameIndex, pointIndex};
        }
    }

    // Sections go out together, a block for many small frames, on the
    // writing thread; where now, at once, and waited for. The first
    // failure's reason is kept as the failing write gave it.
    void write(bool now)
    {
        if (!now && section.size() < sectionsWritten) {
            return;
        }
        section = writing.write(std::move(section));
        if (now && !failed && !writing.written()) {
            failed = true;
            writeError = errno;
        }
    }

    static constexpr std::size_t sectionsWritten = std::size_t{1} << 18; // bytes
    // Runs shorter than this are written from memory: a copy by the system
    // costs a few calls.
    static constexpr std::size_t leastCopied = std::size_t{1} << 16; // bytes

    FixOptions options;
    bool oneProjector;
    bool asRecords;      // frames are written from their records
    std::string section; // the sections not yet written
    std::vector<IldaPoint> points;
    bool wasIndexed = false;                // the frame being written was read indexed
    std::optional<IldaPalette> readPalette; // the last palette read, once there is one
    bool outputHasReadPalette = true;       // the output's palette in force is that one
    std::deque<WaitingSection> waiting;
    InputBytes input;
    std::optional<StandardRuns> runs;
    // Last, so that the workers end before what their tasks reach, and
    // every block is written before the stream is let go.
    std::unique_ptr<WorkerThreads> workers;
    WritingThread writing;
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
    if (FixChange* c = add(ChangeKind::closingFormatSet, writer.closingFormatSet ? 1U : 0U)) {
        c->format = writer.closingFormatSet.value_or(0);
        c->formatWas = reading.closingFormat;
    }
    if (FixChange* c = add(ChangeKind::palettesDropped, writer.palettesDropped)) {
        c->format = options.format.value_or(0);
    }
    add(ChangeKind::palettesAdded, writer.palettesAdded);
    add(ChangeKind::blackBlanked, writer.blackBlanked);
    add(ChangeKind::blankedDarkened, writer.blankedDarkened);
    add(ChangeKind::indexesMoved, writer.indexesMoved);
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

IldaFinding readFailure()
{
    IldaFinding failure;
    failure.kind = IldaFindingKind::readFailed;
    failure.systemError = errno;
    return failure;
}

// What the survey will most likely find, from the first header and the
// size of a file in memory: as many frames as fit where every section is
// like the first, for one projector. Nullopt where there is no such guess.
std::optional<Survey> likelySurvey(std::string_view bytes)
{
    constexpr std::size_t headerBytes = 32;
    if (bytes.size() < headerBytes || bytes.substr(0, ildaSignature.size()) != ildaSignature) {
        return std::nullopt;
    }
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    const std::uint8_t format = byte(7);
    const std::size_t records = std::size_t{byte(24)} << 8 | byte(25);
    if (!isFrameFormat(format) || records == 0) {
        return std::nullopt;
    }
    const std::size_t section = headerBytes + records * ildaRecordBytes(format);
    Survey likely;
    if ((bytes.size() - headerBytes) % section == 0) {
        likely.frames = (bytes.size() - headerBytes) / section;
    } else if (bytes.size() % section == 0) {
        likely.frames = bytes.size() / section;
    } else {
        likely.frames = std::size_t{byte(28)} << 8 | byte(29);
    }
    likely.firstProjector = byte(30);
    return likely;
}

// The frames' projectors as the writing finds them, beside the writing.
// Frames the writer takes as they stand are for the projector every header
// says, where there is one.
struct ProjectorsSeen final : IldaSink {
    IldaSink& sink;
    std::optional<std::uint8_t> knownProjector;
    std::size_t frames = 0;
    std::uint8_t firstProjector = 0;
    bool oneProjector = true;
    ProjectorsSeen(IldaSink& to, std::optional<std::uint8_t> ofKnown)
        : sink(to), knownProjector(ofKnown)
    {
    }
    void frame(const IldaFrame& frame) override
    {
        seen(frame.projector, 1);
        sink.frame(frame);
    }
    bool takesKnownFrames() const override { return sink.takesKnownFrames(); }
    IldaKnownFrames knownFrom(std::uint64_t offset) override
    {
        const IldaKnownFrames known = sink.knownFrom(offset);
        if (known.frames > 0) {
            if (!knownProjector) {
                oneProjector = false;
            }
            seen(knownProjector.value_or(0), known.frames);
        }
        return known;
    }
    void seen(std::uint8_t projector, std::size_t count)
    {
        if (frames == 0) {
            firstProjector = projector;
        } else if (projector != firstProjector) {
            oneProjector = false;
        }
        frames += count;
    }
    void palette(const IldaPalette& palette) override { sink.palette(palette); }
    bool needsPoints() const override { return sink.needsPoints(); }
    bool takesRecords() const override { return sink.takesRecords(); }
};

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

std::optional<std::string> fixOptionsProblem(const FixOptions& options)
{
    if (options.portable && options.format && !isIndexedFormat(*options.format)) {
        return "--portable writes format 0 or 1, not " + std::to_string(*options.format);
    }
    return std::nullopt;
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
    case ChangeKind::closingFormatSet:
        return "set the closing header's format to " + std::to_string(change.format) + " (it was " +
               std::to_string(change.formatWas) + ")";
    case ChangeKind::format1Refused:
        return "wrote format 0, not 1: " + counted(change.count, "point") +
               " with a Z other than 0, which format 1 would drop";
    case ChangeKind::palettesDropped:
        return "dropped " + counted(change.count, "palette") +
               (isIndexedFormat(change.format)
                    ? ", which the simplest readers refuse: every frame takes the colours of the "
                      "default palette"
                    : ": in format " + std::to_string(change.format) +
                          " the frames carry their colours");
    case ChangeKind::palettesAdded:
        return "wrote " + counted(change.count, "palette") +
               " more, so that every frame keeps its colours: the default palette before "
               "frames that had true colours, the file's own again behind them";
    case ChangeKind::blackBlanked:
        return "blanked " + counted(change.count, "lit point") +
               " in black (0, 0, 0), which show no light, as no colour of the default palette "
               "would";
    case ChangeKind::blankedDarkened:
        return "wrote 0, 0, 0 as the colour of " + counted(change.count, "blanked point") +
               ", which show no light whatever their colour, so that no reader shows them lit";
    case ChangeKind::indexesMoved:
        return "gave " + counted(change.count, "lit point") +
               " the index of the same colour in the default palette";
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

namespace {

// Writes source to out in the standard form with what survey found; with
// likely, a survey only guessed, which the writing checks: nullopt where it
// was wrong, and what was written is to be written again.
std::optional<FixOutcome> writeStandard(Rereadable& source, std::FILE* out,
                                        const FixOptions& options, const Survey& survey,
                                        bool likely)
{
    FixOutcome outcome;
    // The portable form's format: 1 only where asked and nothing is lost.
    FixOptions writing = options;
    const bool format1Refused = options.portable && options.format == 1 && survey.offThePlane > 0;
    if (options.portable) {
        writing.format = format1Refused ? 0 : options.format.value_or(0);
    }
    std::optional<InputBytes> input;
    if (const std::optional<std::string_view> bytes = source.inMemory()) {
        input = InputBytes{*bytes, options.copiesFromIn ? source.ownMappedFile() : std::nullopt};
    }
    StandardWriter writer(out, writing, survey, input);
    ProjectorsSeen seen(writer, writer.standardHeaders().projector);
    if (!source.read(seen, outcome.reading)) {
        outcome.reading.error = readFailure();
        return outcome;
    }
    if (outcome.reading.error || seen.frames == 0) {
        return outcome;
    }
    writer.writeWaiting();
    outcome.framesWritten = writer.frames;
    if (likely) {
        const bool sameTotal =
            std::min(seen.frames, mostFrames) == std::min(survey.frames, mostFrames);
        if (!sameTotal || (!options.projector && !seen.oneProjector)) {
            return std::nullopt;
        }
    } else if (writer.frames != survey.frames) {
        // The file changed between the readings: what was written is not it.
        errno = EIO;
        outcome.reading.error = readFailure();
        return outcome;
    }
    writer.writeClosingHeader(outcome.reading);
    if (!writer.failed && (std::fflush(out) != 0 || std::ferror(out) != 0)) {
        writer.failed = true;
        writer.writeError = errno;
    }
    outcome.written = !writer.failed;
    outcome.writeError = writer.writeError;
    if (!outcome.written) {
        return outcome;
    }
    // Frames copied from the file are read as they are written: one cut
    // since it was mapped may have lost some of them.
    if (writer.copied && source.shortenedSinceMapped()) {
        IldaFinding cut;
        cut.kind = IldaFindingKind::shortened;
        cut.bytes = source.inMemory().value_or(std::string_view()).size();
        outcome.reading.error = cut;
        outcome.written = false;
        return outcome;
    }
    changesFromFindings(outcome.reading, writer.palettesDropped > 0, outcome.changes);
    changesFromWriter(writer, outcome.reading, writing, outcome.changes);
    if (format1Refused) {
        outcome.changes.push_back(change(ChangeKind::format1Refused, survey.offThePlane));
    }
    std::stable_sort(outcome.changes.begin(), outcome.changes.end(),
                     [](const FixChange& a, const FixChange& b) { return a.kind < b.kind; });
    return outcome;
}

} // namespace

FixOutcome rewriteStandard(const IldaInput& input, std::FILE* out, const FixOptions& options)
{
    Rereadable source(input);
    Survey survey;
    survey.countsDepth = options.portable && options.format == 1;
    // A file in memory is written in one pass where what every header must
    // say can be guessed, as it mostly can, and again only where the guess
    // was wrong: the same bytes in the same places, for the totals and the
    // projectors alone differ. Frames to reshape are never reshaped twice.
    const std::optional<std::string_view> bytes = source.inMemory();
    if (!survey.countsDepth && !options.reshape && bytes) {
        if (const std::optional<Survey> likely = likelySurvey(*bytes)) {
            if (std::optional<FixOutcome> once =
                    writeStandard(source, out, options, *likely, true)) {
                return std::move(*once);
            }
            if (std::fseek(out, 0, SEEK_SET) != 0) {
                FixOutcome failed;
                failed.writeError = errno;
                return failed;
            }
        }
    }
    FixOutcome outcome;
    if (!source.read(survey, outcome.reading)) {
        outcome.reading.error = readFailure();
        return outcome;
    }
    if (outcome.reading.error || survey.frames == 0) {
        return outcome;
    }
    return *writeStandard(source, out, options, survey, false);
}
