#include "pageWriting.hpp"

#include "light/scannerModel.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>

namespace {

// Writes value at at, low byte first; gives the place behind it.
char* putLittle16(char* at, std::uint16_t value)
{
    at[0] = static_cast<char>(value & 0xFF);
    at[1] = static_cast<char>(value >> 8);
    return at + 2;
}

// A JSON string that can stand inside a <script> element: markup characters
// and anything but printable ASCII escaped, so no text from the file can end
// the element or the document.
std::string jsonString(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7F || byte == '<' || byte == '>' || byte == '&') {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Text for an HTML element: markup characters escaped.
std::string htmlText(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
        }
    }
    return out;
}

// A drawn colour with the kind of the move that shows it, as a point holds them.
std::uint16_t colourAndKind(const Rgb& colour, MoveKind kind)
{
    return static_cast<std::uint16_t>(drawnColour(colour) | static_cast<unsigned>(kind) << 12);
}

constexpr std::string_view base64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12 bits, so that three bytes take two looks.
constexpr std::array<std::array<char, 2>, 4096> base64Pairs()
{
    std::array<std::array<char, 2>, 4096> pairs{};
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        pairs[i] = {base64Alphabet[i >> 6], base64Alphabet[i & 63]};
    }
    return pairs;
}

// The bytes in base64 into encoded, whose memory is kept from block to
// block.
void base64(std::string_view bytes, std::string& encoded)
{
    static constexpr std::array<std::array<char, 2>, 4096> pairs = base64Pairs();
    encoded.assign((bytes.size() + 2) / 3 * 4, '=');
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    char* out = encoded.data();
    const std::size_t whole = bytes.size() / 3 * 3;
    for (std::size_t i = 0; i < whole; i += 3, out += 4) {
        const unsigned triple = unsigned{in[i]} << 16 | unsigned{in[i + 1]} << 8 | in[i + 2];
        const std::array<char, 2>& high = pairs[triple >> 12];
        const std::array<char, 2>& low = pairs[triple & 0xFFF];
        out[0] = high[0];
        out[1] = high[1];
        out[2] = low[0];
        out[3] = low[1];
    }
    // One or two bytes left: their characters, and '=' for the rest.
    if (const std::size_t left = bytes.size() - whole; left > 0) {
        const unsigned a = in[whole];
        const unsigned b = left > 1 ? unsigned{in[whole + 1]} : 0U;
        out[0] = base64Alphabet[a >> 2];
        out[1] = base64Alphabet[((a & 3) << 4) | (b >> 4)];
        if (left > 1) {
            out[2] = base64Alphabet[(b & 15) << 2];
        }
    }
}

PageBeam beamAt(const IldaPoint& point, const IldaPoint& before)
{
    if (!point.lit()) {
        return PageBeam::blanked;
    }
    if (point.colour == Rgb{0, 0, 0}) {
        return PageBeam::black;
    }
    return point.colour == before.colour ? PageBeam::colour : PageBeam::newColour;
}

// A number as JSON, as short as it reads back the same.
std::string jsonNumber(double value)
{
    char text[32];
    char* const end = std::to_chars(text, text + sizeof text, value).ptr;
    return {text, end};
}

// What the page draws with, from the one source the pictures use too.
std::string drawingJson()
{
    // A turned frame's dots and loop-back are sized on the page, from these.
    std::string radii = "[0";
    for (std::size_t repeats = 1; repeats <= dwellRepeatsAtLargest(); ++repeats) {
        radii += "," + std::to_string(dwellRadius(repeats));
    }
    return "{\"litWidth\":" + std::to_string(litLineWidth) +
           ",\"blankedWidth\":" + std::to_string(blankedLineWidth) + ",\"blankedDash\":[" +
           std::to_string(blankedDash) + "," + std::to_string(blankedGap) +
           "],\"blankedColour\":" + jsonString(blankedColour) +
           ",\"flickerRedraws\":" + std::to_string(flickerRedraws) +
           ",\"slowestScanRate\":" + std::to_string(slowestScanRate) +
           ",\"fastestScanRate\":" + std::to_string(fastestScanRate) + ",\"dwellRadii\":" + radii +
           "],\"loopBackDashes\":{\"shortest\":" + std::to_string(loopBackShortestDash) +
           ",\"longest\":" + std::to_string(loopBackLongestDash) +
           ",\"perLength\":" + jsonNumber(loopBackDashPerLength) +
           ",\"gapPerDash\":" + jsonNumber(loopBackGapPerDash) + "}}";
}

// The model's constants, for the page's script to take rather than copy.
std::string scannerModelJson()
{
    char text[512];
    std::snprintf(text, sizeof text,
                  "{\"settledTime\":%.17g,\"sampleDeviation\":%.17g,\"fewestHoldChords\":%zu,"
                  "\"mostHoldChords\":%zu,\"frameSamples\":%zu,\"shortestComparedHold\":%.17g,"
                  "\"shades\":%d,\"drawingTolerance\":%.17g,\"slowestScanner\":%u,"
                  "\"fastestScanner\":%u}",
                  settledTime, sampleDeviation, fewestHoldChords, mostHoldChords, frameSamples,
                  shortestComparedHold, scannerShades, scannerDrawingTolerance, slowestScanner,
                  fastestScanner);
    return text;
}

constexpr std::string_view dataMark = "@DATA@";
constexpr std::string_view showMark = "@SHOW@";

} // namespace

char pageDepth(const IldaFrame& frame)
{
    if (isFlatFormat(frame.format)) {
        return '2';
    }
    const bool deep = std::any_of(frame.points.begin(), frame.points.end(),
                                  [](const IldaPoint& point) { return point.z != 0; });
    return deep ? '3' : '0';
}

std::string encodeFrameLight(const IldaFrame& frame, const FrameLight& light)
{
    const std::vector<IldaPoint>& points = frame.points;
    const bool deep = pageDepth(frame) == '3';
    std::string bytes(points.size() * (pagePointBytes + (deep ? pageDepthBytes : 0)) +
                          light.dwells.size() * pageDwellBytes,
                      '\0');
    char* at = bytes.data();
    for (std::size_t i = 0; i < points.size(); ++i) {
        const IldaPoint& point = points[i];
        const IldaPoint& before = points[i == 0 ? points.size() - 1 : i - 1];
        at = putLittle16(at, static_cast<std::uint16_t>(point.x));
        at = putLittle16(at, static_cast<std::uint16_t>(point.y));
        at = putLittle16(
            at, static_cast<std::uint16_t>(colourAndKind(point.colour, light.kinds[i]) |
                                           static_cast<unsigned>(beamAt(point, before)) << 14));
    }
    for (const Dwell& dwell : light.dwells) {
        at = putLittle16(at, static_cast<std::uint16_t>(dwell.x));
        at = putLittle16(at, static_cast<std::uint16_t>(dwell.y));
        at = putLittle16(at, drawnColour(dwell.colour));
        at = putLittle16(at, static_cast<std::uint16_t>(dwellRadius(dwell.repeats)));
    }
    for (std::size_t i = 0; deep && i < points.size(); ++i) {
        at = putLittle16(at, static_cast<std::uint16_t>(points[i].z));
    }
    return bytes;
}

std::string stillBeamJson(const FrameStillBeam& beam)
{
    // How many runs have each length, counted by length: no run is longer
    // than the longest.
    std::vector<std::size_t> runsOf(beam.longest ? beam.longest->points + 1 : 0);
    for (const StillRun<std::size_t>& run : beam.held) {
        ++runsOf[run.points];
    }
    std::vector<std::string> members;
    if (!beam.held.empty()) {
        std::string runs;
        for (std::size_t points = runsOf.size() - 1; points > 0; --points) {
            if (runsOf[points] > 0) {
                runs += (runs.empty() ? "[" : ",[") + std::to_string(points) + "," +
                        std::to_string(runsOf[points]) + "]";
            }
        }
        members.push_back("\"runs\":[" + runs + "]");
    }
    if (beam.longest) {
        members.push_back("\"longest\":[" + std::to_string(beam.longest->place.x) + "," +
                          std::to_string(beam.longest->place.y) + "," +
                          std::to_string(beam.longest->points) + "," +
                          std::to_string(beam.longest->first) + "]");
    }
    if (beam.oneSpot) {
        members.push_back("\"oneSpot\":[" + std::to_string(beam.oneSpot->place.x) + "," +
                          std::to_string(beam.oneSpot->place.y) + "," +
                          std::to_string(beam.oneSpot->first) + "]");
    }
    if (beam.noLight) {
        members.emplace_back("\"noLight\":true");
    }
    std::string json = "{";
    for (std::size_t i = 0; i < members.size(); ++i) {
        json += (i == 0 ? "" : ",") + members[i];
    }
    return json + "}";
}

std::string frameEntry(const IldaFrame& frame, const FrameLight& light, const FrameStillBeam& still,
                       std::size_t dataBlock, std::size_t offset)
{
    const bool lit = light.loopBackKind == MoveKind::lit;
    const bool drawn = lit || light.loopBackKind == MoveKind::blanked;
    const Dashes dashes = drawn ? loopBackDashes(*light.loopBack) : Dashes{};
    const unsigned loopColour = lit ? drawnColour(light.loopBack->colour) : 0U;
    return "[" + std::to_string(offset) + "," + std::to_string(frame.points.size()) + "," +
           std::to_string(light.litPoints) + "," + std::to_string(light.dwells.size()) + "," +
           std::to_string(static_cast<unsigned>(light.loopBackKind)) + "," +
           std::to_string(loopColour) + "," + jsonString(frame.name) + "," +
           std::to_string(dataBlock) + "," + std::to_string(dashes.dash) + "," +
           std::to_string(dashes.gap) + ",\"" + pageDepth(frame) + "\"," + stillBeamJson(still) +
           "]";
}

std::string filledTemplate(std::string_view part,
                           const std::vector<std::pair<std::string_view, std::string>>& marks)
{
    std::string out;
    std::size_t from = 0;
    while (true) {
        std::size_t nearest = std::string_view::npos;
        const std::pair<std::string_view, std::string>* mark = nullptr;
        for (const auto& candidate : marks) {
            const std::size_t at = part.find(candidate.first, from);
            if (at < nearest) {
                nearest = at;
                mark = &candidate;
            }
        }
        if (mark == nullptr) {
            out.append(part.substr(from));
            return out;
        }
        out.append(part.substr(from, nearest - from));
        out += mark->second;
        from = nearest + mark->first.size();
    }
}

PageWriter::PageWriter(std::FILE* to, PageOptions with) : out(to), options(std::move(with))
{
    stillTally.scanRate = options.scanRate;
}

// The page up to its frame data, once there is a frame to write: a file
// with none gives no page at all.
void PageWriter::writeHead()
{
    const std::string_view html = playerHtml;
    const std::string title = htmlText(options.fileName);
    write(filledTemplate(html.substr(0, html.find(dataMark)),
                         {{"@TITLE@", title}, {"@STYLE@", playerCss}}));
}

void PageWriter::frame(const IldaFrame& frame)
{
    if (frames++ == 0) {
        writeHead();
    }
    const FrameLight light = kindsOfLight(frame.points);
    // Every run, so that the page can apply the limit at its own scan rate.
    const FrameStillBeam still = stillBeamOf(frame.points, 1);
    tallyStillBeam(stillTally, frame.index, still);
    index += (indexEntries++ == 0 ? "[" : ",") +
             frameEntry(frame, light, still, dataBlocks, data.size());
    data += encodeFrameLight(frame, light);
    if (data.size() >= pageDataBlockBytes) {
        base64(data, encoded);
        writeBlock("application/octet-stream", "data", dataBlocks++, encoded);
        data.clear();
    }
    if (indexEntries == pageIndexFrames) {
        writeBlock("application/json", "index", indexBlocks++, index + "]");
        index.clear();
        indexEntries = 0;
    }
}

void PageWriter::finish(const std::vector<std::pair<std::string, std::string>>& findings)
{
    if (frames == 0) {
        writeHead();
    }
    // Every block an entry names is written, the last however small.
    base64(data, encoded);
    writeBlock("application/octet-stream", "data", dataBlocks++, encoded);
    if (indexEntries > 0) {
        writeBlock("application/json", "index", indexBlocks++, index + "]");
    }
    data.clear();
    index.clear();
    indexEntries = 0;
    const std::string_view html = playerHtml;
    const std::size_t dataEnd = html.find(dataMark) + dataMark.size();
    std::string show = "{\"file\":" + jsonString(options.fileName) +
                       ",\"scanRate\":" + std::to_string(options.scanRate) + ",\"fps\":";
    char fps[32];
    std::snprintf(fps, sizeof fps, "%g", options.framesPerSecond);
    show += fps;
    show += ",\"frames\":" + std::to_string(frames) +
            ",\"indexFrames\":" + std::to_string(pageIndexFrames) +
            ",\"drawing\":" + drawingJson() + ",\"findings\":[";
    for (std::size_t i = 0; i < findings.size(); ++i) {
        show += (i == 0 ? "[" : ",[") + jsonString(findings[i].first) + "," +
                jsonString(findings[i].second) + "]";
    }
    show += "],\"stillBeam\":{\"heldPerSecond\":" + std::to_string(heldStillPerSecond) +
            ",\"ring\":{\"radius\":" + std::to_string(stillRingRadius) +
            ",\"width\":" + std::to_string(stillRingWidth) +
            ",\"dashWidth\":" + std::to_string(stillRingDashWidth) +
            ",\"dash\":" + std::to_string(stillRingDash) +
            ",\"gap\":" + std::to_string(stillRingGap) + "}";
    show += "}";
    if (options.scanner != 0) {
        show += ",\"scanner\":{\"rate\":" + std::to_string(options.scanner) +
                ",\"model\":" + scannerModelJson() + "}";
    }
    // The view the page opens at.
    show += ",\"view\":{\"yaw\":" + jsonNumber(options.view.yaw) +
            ",\"pitch\":" + jsonNumber(options.view.pitch) + "}}";
    write(filledTemplate(
        html.substr(dataEnd),
        {{showMark, show}, {"@VIEW@", viewJs}, {"@SCRIPT@", std::string(scannerJs) + playerJs}}));
}

void PageWriter::write(const std::string& text)
{
    writeFailed = writeFailed || std::fwrite(text.data(), 1, text.size(), out) != text.size();
}

void PageWriter::writeBlock(const char* type, const char* kind, std::size_t number,
                            const std::string& text)
{
    // The text as it stands, never copied into the element: a block may be megabytes.
    write("<script type=\"" + std::string(type) + "\" id=\"" + kind + "-" + std::to_string(number) +
          "\">");
    write(text);
    write("</script>\n");
}
