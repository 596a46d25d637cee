// Feeds arbitrary bytes to the ILDA reader as a file, and draws every frame
// it gives: nothing may crash, the frames lie in the file, the findings stay
// one line each, and the picture stays a plain ASCII document whatever the
// file's names hold. Read from a stream, the file gives the same, and read
// for its headers alone, the same frames. Each
// frame is drawn from a view of its own too, drawn from the bytes: its light
// is that of the points moved to where the view turns them. Every point that
// gives light is in exactly one still run, and each is ringed.
#include "ilda/ildaReading.hpp"
#include "light/frameView.hpp"
#include "light/scannerFindings.hpp"
#include "light/scannerInset.hpp"
#include "light/stillBeam.hpp"
#include "scannerChecks.hpp"
#include "showSummary.hpp"
#include "svgDrawing.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A failed check ends in abort, which libFuzzer takes as a crash, so it keeps the input that
// caused it. As a plain function, unlike assert, it works the same in a build with NDEBUG, and
// side effects in its argument still happen.
void require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

// A view from the bytes, in hundredths of a degree, or a named one.
FrameView viewOf(std::string_view bytes, std::size_t frame)
{
    // The frame number goes into the start value, so the frames of one file can get different
    // views, while the same file gives the same views on each run and a failure can be repeated.
    std::uint64_t hash = 14695981039346656037ULL + frame;
    for (const char c : bytes) {
        // Through unsigned char, as a plain char may be signed: a byte above 127 would then set
        // all the upper bits, and the view would depend on the platform.
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    const char* const named[] = {"front", "side", "top", "90,90", "-360,180"};
    // The two lowest bits choose a named view for about one input in four; the bits above them
    // choose which. The result is dereferenced unchecked, so each text in the list has to be one
    // that parseView accepts.
    if (hash % 4 == 0) {
        return *parseView(named[(hash >> 2) % 5]);
    }
    // The remainder runs from 0 to 72000, so the angle runs from -360 to 360 with both ends
    // included: 0 gives -360, 36000 gives 0 and 72000 gives 360.
    const auto angle = [](std::uint64_t bits) {
        return static_cast<double>(bits % 72001) / 100 - 360;
    };
    return {angle(hash >> 8), angle(hash >> 32)};
}

// The view's light against that of points moved to their spots, where the
// spots fit the format's 16 bits.
void checkView(const IldaFrame& frame, const FrameView& view)
{
    const std::optional<FrameView> again = parseView(viewText(view));
    // The angles are compared exactly, without a tolerance, so the text must carry enough digits
    // to give the very same doubles.
    require(again && again->yaw == view.yaw && again->pitch == view.pitch, "a view reads back");
    const std::vector<Spot> spots = spotsOf(frame.points, view);
    require(spots.size() == frame.points.size(), "a spot a point");
    std::vector<IldaPoint> moved = frame.points;
    for (std::size_t i = 0; i < spots.size(); ++i) {
        // The bounds are those of the field's corner at 32768 on each axis: sqrt(2) times 32768 is
        // about 46340.95, and sqrt(3) times 32768 about 56755.8, both rounded up. Across, a spot
        // may reach the diagonal of a square; up and down, that of the cube.
        require(std::abs(spots[i].x) <= 46341 && std::abs(spots[i].y) <= 56756,
                "within sqrt(3) times the field");
        // A spot outside 16 bits would change its value in the casts below, and the moved points
        // would no longer stand for the view, so one such spot ends the comparison for the frame.
        if (beyondField(spots[i])) {
            return;
        }
        moved[i].x = static_cast<std::int16_t>(spots[i].x);
        moved[i].y = static_cast<std::int16_t>(spots[i].y);
    }
    // Only x and y were changed in the copy, so colour and status are the same on both sides, and
    // any difference comes from how the view is applied.
    const FrameLight turned = lightOf(frame.points, view);
    const FrameLight model = lightOf(moved);
    require(turned.kinds == model.kinds && turned.lit == model.lit &&
                turned.blanked == model.blanked && turned.dwells == model.dwells &&
                turned.loopBack == model.loopBack && turned.firstLitMove == model.firstLitMove,
            "the view's light is that of the turned points");
    if (isFlatFormat(frame.format)) {
        for (const IldaPoint& point : frame.points) {
            require(point.z == 0, "a 2-D frame lies at Z = 0");
        }
    }
}

// Checks each frame as it arrives and keeps only what the later readings are compared by. bytes
// and size must be set before reading starts: the views are drawn from the one, and the records
// are measured against the other.
struct Draw final : IldaSink {
    std::string_view bytes;
    std::size_t size = 0;
    std::size_t frames = 0;
    std::vector<IldaPoint> firstPoints; // of each frame
    std::vector<std::uint64_t> offsets; // of each frame's header
    ShowSummary summary;
    void frame(const IldaFrame& frame) override
    {
        // The count goes up inside the check, so from here on frames is the number of the current
        // frame, counted from 1.
        require(frame.index == ++frames, "frames are counted from 1 in order");
        addFrame(summary, frame);
        offsets.push_back(frame.offset);
        // This must hold before front() below, and back() further down, may be called.
        require(!frame.points.empty(), "a frame has points: 0 records is the closing header");
        // A header takes 32 bytes and the smallest record 6, so this is a lower bound for any
        // format: 2 points at offset 0 need at least 44 bytes.
        require(frame.offset + 32 + frame.points.size() * 6 <= size, "the records lie in the file");
        firstPoints.push_back(frame.points.front());
        // With a threshold of 1 even a single lit point counts as a held run, so the runs together
        // must account for every point that gives light.
        const FrameStillBeam beam = stillBeamOf(frame.points, 1);
        std::size_t inRuns = 0;
        for (const StillRun<std::size_t>& run : beam.held) {
            inRuns += run.points;
            require(run.points <= beam.longest->points, "no run is longer than the longest");
            // A run's first point is counted from 1, hence the 1 taken off for the index; the
            // range is checked first, so the access stays inside the frame.
            require(run.first >= 1 && run.first <= frame.points.size() &&
                        givesLight(frame.points[run.first - 1]),
                    "a run begins at a point that gives light");
        }
        require(inRuns == beam.lightPoints, "every point that gives light is in one run");
        require(beam.noLight == (beam.lightPoints == 0) && (!beam.oneSpot || beam.lightPoints > 0),
                "a frame of no light has neither runs nor a spot");
        DrawOptions options;
        // Even frames are drawn with their points marked and odd ones without, so a file of two
        // frames goes through both ways of drawing.
        options.markPoints = frames % 2 == 0;
        for (const StillRun<std::size_t>& run : beam.held) {
            options.stillSpots.push_back({run.place.x, run.place.y});
        }
        // Drawn before a view is set in the options, as this picture is the one the front view is
        // compared with below.
        const std::string svg = drawSvg(frame, frames, options);
        // The size is tested before 7, the length of the closing tag with its newline, is
        // subtracted, as the unsigned difference would wrap round for a shorter text.
        require(svg.rfind("<?xml", 0) == 0 && svg.size() > 7 &&
                    svg.compare(svg.size() - 7, 7, "</svg>\n") == 0,
                "one whole document");
        for (const char c : svg) {
            require(c == '\n' || (c >= ' ' && c <= '~'), "printable ASCII only");
        }
        // The place on the sheet is counted from 0, but the label from 1: the first frame takes
        // place 0 and carries the label for 1.
        const std::string cell = sheetCell(frame, sheetPlace(frames - 1), options);
        require(cell.rfind("<svg ", 0) == 0 &&
                    cell.find(">" + sheetLabel(frames) + "</text>") != std::string::npos,
                "a sheet's cell, numbered");
        options.view = viewOf(bytes, frames);
        checkView(frame, options.view);
        const std::string turned = drawSvg(frame, frames, options);
        require(turned.compare(turned.size() - 7, 7, "</svg>\n") == 0, "one whole turned document");
        require(!isFront(options.view) || turned == svg, "the front is the picture itself");
        const std::vector<ViewFinding> notes =
            viewFindings(frame, spotsOf(frame.points, options.view), options.view);
        require(!isFront(options.view) || notes.empty(), "the front notes nothing");
        for (const ViewFinding& note : notes) {
            const std::string text = describe(note);
            require(!text.empty() && text.find('\n') == std::string::npos, "a note is one line");
        }
        // The scanner model, on frames small enough to keep the fuzzing quick.
        if (frame.points.size() <= 600) {
            const IldaPoint& p = frame.points.back();
            // The settings come from the last point and the number of points, so they vary with
            // the input yet can be repeated. Each coordinate passes through 16 unsigned bits
            // first: -1 becomes 65535 instead of filling the upper bits and covering the other
            // coordinates.
            const ScannerSettings settings = scannerSettingsFrom(
                static_cast<std::uint64_t>(static_cast<std::uint16_t>(p.x)) << 40 |
                static_cast<std::uint64_t>(static_cast<std::uint16_t>(p.y)) << 20 |
                static_cast<std::uint64_t>(static_cast<std::uint16_t>(p.z)) | frame.points.size());
            checkScanner(frame.points, settings, true,
                         [](const char* what) { require(false, what); });
            const ScannerPath path =
                scannerPathOf(frame.points, settings.scanRate, settings.scanner);
            // The options hold only a pointer, so path must live until the drawing below is done.
            // The view set above still applies, so the scanner's picture is turned as well.
            options.scanner = &path;
            options.inset = scannerInsetOf(
                frame.points, scannerFindingsOf(frame.points, path, frame.index, settings));
            const std::string scanner = drawSvg(frame, frames, options);
            require(scanner.rfind("<?xml", 0) == 0 &&
                        scanner.compare(scanner.size() - 7, 7, "</svg>\n") == 0,
                    "one whole scanner picture");
            for (const char c : scanner) {
                require(c == '\n' || (c >= ' ' && c <= '~'), "printable ASCII only");
            }
        }
    }
};

} // namespace

// Reads the same bytes up to four ways: whole from memory, in parts, as a stream and for the
// headers alone. The first reading is the reference that the others are compared with.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Draw draw;
    draw.bytes = bytes;
    draw.size = size;
    IldaInput input = ildaFromBytes(bytes);
    const IldaReading reading = readIlda(input, draw);
    require(reading.frameCount == draw.frames, "every frame is given");
    require(draw.summary.frames == draw.frames, "the summary counts every frame");
    const std::string summary = describe(draw.summary);
    require(summary.find('\n') == std::string::npos &&
                std::all_of(summary.begin(), summary.end(),
                            [](char c) { return c >= ' ' && c <= '~'; }),
            "the summary is one line of printable ASCII");
    // The offset counts what was consumed, so going past the size would mean that some bytes were
    // counted twice.
    require(input.offset <= size, "no byte is read twice");
    for (const IldaFinding& finding : reading.findings) {
        const std::string text = describe(finding);
        require(!text.empty() && text.find('\n') == std::string::npos, "a finding is one line");
    }
    if (reading.error) {
        require(reading.frameCount == 0 || reading.error->kind == IldaFindingKind::readFailed,
                "only a file with no frame is no ILDA file");
    }
    // Read in parts of a size of the input's own, joined, it reads the same.
    {
        struct Count final : IldaSink {
            std::size_t frames = 0;
            void frame(const IldaFrame& /*frame*/) override { ++frames; }
        } counted;
        IldaPartsJoined joined;
        IldaPart part;
        do {
            // The size asked for lies between 1 and 61 bytes, for example 40 for an input of 100,
            // so boundaries are tried at many places in headers and records. Each part is derived
            // from the one before it, and even an empty input goes through the loop once.
            part = nextIldaPart(bytes, part, 1 + size % 61);
            joined.add(readIldaPart(bytes, part, counted));
        } while (!part.last);
        const IldaReading again = joined.reading();
        // The numbers of findings are compared here first, so that the loop below can use one
        // index for both lists.
        require(again.frameCount == reading.frameCount && counted.frames == draw.frames &&
                    again.findings.size() == reading.findings.size() &&
                    again.error.has_value() == reading.error.has_value(),
                "the parts read as the whole");
        for (std::size_t i = 0; i < again.findings.size(); ++i) {
            require(describe(again.findings[i]) == describe(reading.findings[i]),
                    "each part's findings joined as the whole's");
        }
    }
    if (const auto error = frameError(reading, reading.frameCount + 1)) {
        require(!describe(*error).empty(), "the frame behind the last has its reason");
    }
    // fmemopen refuses an empty buffer on some C libraries.
    if (size > 0) {
        // fmemopen takes a pointer to non-const, but opened for reading it does not write to the
        // buffer, which libFuzzer requires to stay unchanged.
        std::FILE* file = fmemopen(const_cast<char*>(bytes.data()), size, "rb");
        require(file != nullptr, "fmemopen");
        // A fresh sink, as frames are counted from 1 again; every check on a frame runs a second
        // time for the stream.
        Draw fromStream;
        fromStream.bytes = bytes;
        fromStream.size = size;
        IldaInput streamInput = ildaFromFile(file);
        const IldaReading again = readIlda(streamInput, fromStream);
        std::fclose(file);
        require(again.frameCount == reading.frameCount &&
                    again.findings.size() == reading.findings.size() &&
                    fromStream.firstPoints == draw.firstPoints,
                "a stream reads as memory does");
    }
    // Read for the headers alone, the file has the same frames, at the same
    // offsets, and ends where it does with the points.
    struct Headers final : IldaSink {
        std::vector<std::uint64_t> offsets;
        bool noPoints = true;
        void frame(const IldaFrame& frame) override
        {
            offsets.push_back(frame.offset);
            noPoints = noPoints && frame.points.empty();
        }
        // Tells the reader that the points are not wanted, so its frames come with none. Draw
        // could not be used here, as it requires each frame to have points.
        bool needsPoints() const override { return false; }
    } headers;
    IldaInput headersInput = ildaFromBytes(bytes);
    const IldaReading headersOnly = readIlda(headersInput, headers);
    // Equal offsets and an equal end show that passing over the records moves on by as many bytes
    // as reading them, also where the file breaks off within a frame.
    require(headersOnly.frameCount == reading.frameCount && headers.offsets == draw.offsets &&
                headers.noPoints && headersInput.offset == input.offset &&
                headersOnly.end.has_value() == reading.end.has_value() &&
                headersOnly.error.has_value() == reading.error.has_value(),
            "the headers alone find every frame");
    return 0;
}
