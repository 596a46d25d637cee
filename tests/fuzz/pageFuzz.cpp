// Feeds arbitrary bytes to ilda2html's page: every frame's data decodes, as
// the player reads it, to the light it encodes, and from a view drawn from
// the bytes to the light of that view, and the whole page stays one
// document whose text from the file can't end an element.
#include "light/frameLight.hpp"
#include "light/frameView.hpp"
#include "light/stillBeam.hpp"
#include "pageWriting.hpp"
#include "platform/fileOpening.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Aborts instead of returning an error, so the fuzzer stops on the input that broke the rule and
// keeps it. The printed words tell which rule it was.
void require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

// Joins two bytes, low byte first. The casts to unsigned char keep a byte over 0x7F from spreading
// its sign over the high byte: 0x38, 0xFF gives 0xFF38, which a caller's cast to int16_t turns
// into -200. There is no bounds check, so at + 1 must lie within bytes.
std::uint16_t little16(const std::string& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// A point as the page's data gives it.
struct PagePoint {
    Spot spot;
    std::int16_t z = 0;
    std::uint16_t colour = 0;
    PageBeam beam{};
};

// The light the player works out from a view, written plainly from the
// data's words: moves and dwells in drawn colours.
struct PageMove {
    Spot from;
    Spot to;
    std::uint16_t colour = 0; // drawn
    bool operator==(const PageMove&) const = default;
};

// A run of still, drawn steps on one spot. Repeats counts the steps, so a dwell just begun has 1.
struct PageDwell {
    Spot at;
    std::uint16_t colour = 0; // drawn
    std::size_t repeats = 0;
    bool operator==(const PageDwell&) const = default;
};

// Order counts in all three lists, as checkPageView compares them element by element with the
// view's light.
struct PageLight {
    std::vector<PageMove> lit;
    std::vector<PageMove> blanked; // colour 0
    std::vector<PageDwell> dwells;
};

// Walks the points in pairs, each judged by the beam of the point it arrives at. Three points on
// one spot, all with beam colour, give one dwell: the first pair starts it with 1 repeat, the
// second makes it 2 and the closing pair from last to first makes it 3.
PageLight pageLightOf(const std::vector<PagePoint>& points)
{
    PageLight light;
    bool dwelling = false;
    const auto add = [&](const PagePoint& from, const PagePoint& to) {
        const bool still = from.spot == to.spot;
        // Taken before the reset, so a step that isn't a drawn dwell ends the run, even a still
        // blanked step that adds nothing to the light.
        const bool wasDwelling = dwelling;
        dwelling = false;
        if (to.beam == PageBeam::blanked) {
            if (!still) {
                light.blanked.push_back({from.spot, to.spot, 0});
            }
        } else if (to.beam != PageBeam::black && !still) {
            light.lit.push_back({from.spot, to.spot, to.colour});
        } else if (to.beam != PageBeam::black) {
            dwelling = true;
            // Only beam colour carries a run on; another drawn beam starts a new dwell on the same
            // spot. The colours themselves aren't compared here. A run under way means a dwell was
            // pushed, so back() has one to count on.
            if (wasDwelling && to.beam == PageBeam::colour) {
                ++light.dwells.back().repeats;
            } else {
                light.dwells.push_back({to.spot, to.colour, 1});
            }
        }
    };
    for (std::size_t i = 1; i < points.size(); ++i) {
        add(points[i - 1], points[i]);
    }
    // The way back to the first point counts only where both ends share a spot in this view, so it
    // can add to the dwells but never to the moves. A lone drawn point gets its one dwell here.
    if (!points.empty() && points.back().spot == points.front().spot) {
        add(points.back(), points.front());
    }
    return light;
}

// Blanked moves get colour 0 whatever colour the beam's move holds, since pageLightOf stores 0 for
// them and the comparison takes in the colour.
PageMove asPageMove(const BeamMove& move, bool lit)
{
    const std::uint16_t colour = lit ? drawnColour(move.colour) : std::uint16_t{0};
    return {{move.fromX, move.fromY}, {move.toX, move.toY}, colour};
}

// The page's data from a view: the light the player works out is the view's.
void checkPageView(const IldaFrame& frame, std::vector<PagePoint> points, const FrameView& view)
{
    // Built from the decoded places and Z rather than from the frame, so the turned spots rest on
    // what the page's data says.
    std::vector<IldaPoint> asRead;
    for (const PagePoint& point : points) {
        IldaPoint read;
        read.x = static_cast<std::int16_t>(point.spot.x);
        read.y = static_cast<std::int16_t>(point.spot.y);
        read.z = point.z;
        asRead.push_back(read);
    }
    // The spots are matched to the points by index. They replace the places in this function's own
    // copy, so the caller can pass the same points again for another view.
    const std::vector<Spot> spots = spotsOf(asRead, view);
    for (std::size_t i = 0; i < points.size(); ++i) {
        points[i].spot = spots[i];
    }
    // The two sides part here: one light comes straight from the frame's points, the other from
    // the decoded words and turned spots.
    const FrameLight light = lightOf(frame.points, view);
    const PageLight page = pageLightOf(points);
    std::vector<PageMove> lit;
    std::vector<PageMove> blanked;
    std::vector<PageDwell> dwells;
    for (const BeamMove& move : light.lit) {
        lit.push_back(asPageMove(move, true));
    }
    for (const BeamMove& move : light.blanked) {
        blanked.push_back(asPageMove(move, false));
    }
    for (const Dwell& dwell : light.dwells) {
        dwells.push_back({{dwell.x, dwell.y}, drawnColour(dwell.colour), dwell.repeats});
    }
    require(page.lit == lit, "the view's lit moves");
    require(page.blanked == blanked, "the view's blanked moves");
    require(page.dwells == dwells, "the view's dwells");
}

// Draws a view from the frame's own x and z, so the same input gives the same view again and a
// failure can be repeated.
FrameView viewOf(const IldaFrame& frame)
{
    std::uint64_t hash = 1469598103934665603ULL;
    for (const IldaPoint& point : frame.points) {
        // The cast keeps the low 16 bits of the XOR, as a negative int would otherwise set all the
        // upper bits of the hash's operand.
        hash = (hash ^ static_cast<std::uint16_t>(point.x ^ point.z)) * 1099511628211ULL;
    }
    // Gives hundredths of a degree from -360 to 360: bits % 72001 of 0 gives -360, 45000 gives 90
    // and 72000 gives 360.
    const auto angle = [](std::uint64_t bits) {
        return static_cast<double>(bits % 72001) / 100 - 360;
    };
    return hash % 5 == 0 ? FrameView{90, 0} : FrameView{angle(hash >> 8), angle(hash >> 32)};
}

// Decodes the page's data as the player does, and checks it against the light.
void checkPageData(const IldaFrame& frame)
{
    const FrameLight light = lightOf(frame.points);
    const std::string data = encodeFrameLight(frame, light);
    const bool deep = pageDepth(frame) == '3';
    // Comes before the reads below, as little16 relies on the data being this long. The layout is
    // all point records, then all dwells, then one Z a point if the frame is deep.
    require(data.size() == frame.points.size() * (pagePointBytes + (deep ? pageDepthBytes : 0)) +
                               light.dwells.size() * pageDwellBytes,
            "the page holds every point and dwell, and the Z of a frame with depth");
    require(deep == std::any_of(frame.points.begin(), frame.points.end(),
                                [](const IldaPoint& point) { return point.z != 0; }),
            "a frame has depth where a Z is not 0");
    std::vector<PagePoint> points;
    for (std::size_t i = 0; i < frame.points.size(); ++i) {
        const std::size_t at = i * pagePointBytes;
        // The word holds the colour in bits 0 to 11, the move's kind in 12 and 13 and the beam in
        // 14 and 15: 0x9ABC is colour 0xABC, kind 1, beam 2.
        const std::uint16_t word = little16(data, at + 4);
        require(static_cast<std::int16_t>(little16(data, at)) == frame.points[i].x &&
                    static_cast<std::int16_t>(little16(data, at + 2)) == frame.points[i].y,
                "a point's place");
        require((word & 0xFFF) == drawnColour(frame.points[i].colour), "a point's colour");
        require(static_cast<MoveKind>((word >> 12) & 3) == light.kinds[i], "a move's kind");
        // Only a deep frame has data at this offset, so it is read only when deep holds.
        const std::size_t depthAt = frame.points.size() * pagePointBytes +
                                    light.dwells.size() * pageDwellBytes + i * pageDepthBytes;
        PagePoint point;
        point.spot = {static_cast<std::int16_t>(little16(data, at)),
                      static_cast<std::int16_t>(little16(data, at + 2))};
        point.z = deep ? static_cast<std::int16_t>(little16(data, depthAt)) : 0;
        point.colour = word & 0xFFF;
        // Not compared with the light here; a wrong beam shows in checkPageView, where it decides
        // between moves and dwells.
        point.beam = static_cast<PageBeam>(word >> 14);
        require(point.z == frame.points[i].z, "a point's Z");
        points.push_back(point);
    }
    checkPageView(frame, points, FrameView{});
    checkPageView(frame, points, viewOf(frame));
    for (std::size_t i = 0; i < light.dwells.size(); ++i) {
        const std::size_t at = frame.points.size() * pagePointBytes + i * pageDwellBytes;
        const Dwell& dwell = light.dwells[i];
        // A dwell's last word is the radius worked out from its repeats, not the repeats
        // themselves.
        require(static_cast<std::int16_t>(little16(data, at)) == dwell.x &&
                    static_cast<std::int16_t>(little16(data, at + 2)) == dwell.y &&
                    little16(data, at + 4) == drawnColour(dwell.colour) &&
                    little16(data, at + 6) == dwellRadius(dwell.repeats),
                "a dwell");
    }
    const FrameStillBeam still = stillBeamOf(frame.points, 1);
    std::vector<std::uint16_t> runs;
    const PageEntry entry = pageEntryOf(frame, light, still, runs);
    const auto is = [&](PageField field, std::size_t value) {
        return entry[field] == static_cast<std::int64_t>(value);
    };
    require(is(PageField::points, frame.points.size()) &&
                is(PageField::litPoints, light.litPoints) &&
                is(PageField::dwells, light.dwells.size()) &&
                is(PageField::loopBackKind, static_cast<std::size_t>(light.loopBackKind)),
            "the frame's entry: its points, lit points, dwells and the loop-back's kind");
    // A still run takes two numbers in runs, so the entry's count is half the size, and an odd
    // size would mean half a run.
    require(entry[PageField::depth] == pageDepth(frame) && is(PageField::runs, runs.size() / 2) &&
                runs.size() % 2 == 0,
            "the frame's entry: its depth and its still runs");
    // Each field fits its width.
    for (std::size_t i = 0; i < pageFields; ++i) {
        const PageFieldForm& form = pageFieldForms[i];
        // For 2 bytes this gives -32768 to 32767 if signed and 0 to 65535 if not. The shift is
        // done in 64 bits so that wider fields don't overflow an int.
        const std::int64_t most =
            (std::int64_t{1} << (8 * form.bytes - (form.isSigned ? 1 : 0))) - 1;
        const std::int64_t least = form.isSigned ? -most - 1 : 0;
        require(entry.fields[i] >= least && entry.fields[i] <= most,
                "an entry's field in its width");
    }
}

// Checks each frame's data, and writes it to the page.
struct CheckAndWrite final : IldaSink {
    // Not owned. It must be set before reading starts, as frame() uses it unchecked.
    PageWriter* page = nullptr;
    void frame(const IldaFrame& frame) override
    {
        checkPageData(frame);
        page->frame(frame);
    }
};

std::size_t count(const std::string& text, std::string_view part)
{
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++found;
    }
    return found;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::FILE* out = openTemporaryFile();
    require(out != nullptr, "a temporary file");
    // An even size leaves the scanner at 0; an odd one gives 1000 to 200000, so size 3 gives 1000
    // + 23757 = 24757. The 12 bytes of file name have room for a whole "</script>" or "</title>".
    PageOptions options;
    // The file's name, as the command line gives it, is text from outside too.
    options.fileName = std::string(bytes.substr(0, std::min<std::size_t>(size, 12)));
    // Half the pages for a scanner, with its model's data.
    options.scanner = size % 2 == 0 ? 0 : static_cast<std::uint32_t>(1000 + size * 7919 % 199001);
    PageWriter page(out, options);
    CheckAndWrite sink;
    sink.page = &page;
    IldaInput input = ildaFromBytes(bytes);
    const IldaReading reading = readIlda(input, sink);
    std::vector<PageFinding> findings;
    for (const IldaFinding& finding : reading.findings) {
        findings.push_back({"warning", describe(finding), finding.frame, std::nullopt});
    }
    // Called once reading is over, as the findings are complete only then, and before failed() is
    // asked, so that errors in the last writes count too.
    page.finish(findings);
    require(!page.failed(), "the page is written");
    std::string html;
    // A stream open for both writing and reading must be repositioned between the two; this also
    // goes back to the first byte.
    std::rewind(out);
    char chunk[65536];
    for (std::size_t got = 0; (got = std::fread(chunk, 1, sizeof chunk, out)) > 0;) {
        html.append(chunk, got);
    }
    std::fclose(out);
    require(html.rfind("<!DOCTYPE html>", 0) == 0, "one document");
    // The size is tested first, since size() - 8 would wrap around on a shorter text and compare
    // would throw.
    require(html.size() > 8 && html.compare(html.size() - 8, 8, "</html>\n") == 0,
            "the document ends as it should");
    // A tag let through raw from the file name or a finding would upset these counts.
    require(count(html, "<script") == count(html, "</script>") && count(html, "id=\"show\"") == 1,
            "the blocks of data, the show and the player, each a whole element");
    require(count(html, "<title>") == 1 && count(html, "</title>") == 1, "one title");
    require((html.find("\"scanner\":{\"rate\":") != std::string::npos) == (options.scanner != 0),
            "the scanner's data only for a scanner");
    return 0;
}
