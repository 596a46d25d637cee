#include "pageWriting.hpp"

#include "ilda/mappedReading.hpp"
#include "light/frameMeasures.hpp"
#include "light/scannerModel.hpp"
#include "platform/fileWriting.hpp"
#include "platform/terminalText.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <numeric>
#include <type_traits>
#include <utility>

namespace {

// Writes value at at in bytes bytes (1 to 4), lowest first; gives the
// place behind them.
char* putLittle(char* at, std::uint32_t value, std::uint8_t bytes)
{
    switch (bytes) {
    case 4:
        at[3] = static_cast<char>(value >> 24);
        [[fallthrough]];
    case 3:
        at[2] = static_cast<char>((value >> 16) & 0xFFU);
        [[fallthrough]];
    case 2:
        at[1] = static_cast<char>((value >> 8) & 0xFFU);
        [[fallthrough]];
    default:
        at[0] = static_cast<char>(value & 0xFFU);
    }
    return at + bytes;
}

// A 16-bit word, as the page's words are.
char* putLittle16(char* at, std::uint16_t value)
{
    return putLittle(at, value, 2);
}

void appendCodeUnit(std::string& out, unsigned unit)
{
    constexpr const char* digits = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += digits[(unit >> shift) & 0xFU];
    }
}

// The code point of the UTF-8 sequence at text[i], which must be whole, and
// i moved past it.
char32_t codePointAt(std::string_view text, std::size_t& i)
{
    const auto lead = static_cast<unsigned char>(text[i++]);
    const std::size_t more = lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    char32_t code = lead & (0x3FU >> more);
    for (std::size_t k = 0; k < more && i < text.size(); ++k) {
        code = code << 6 | (static_cast<unsigned char>(text[i++]) & 0x3FU);
    }
    return code;
}

// A JSON string that can stand inside a <script> element: the text as
// escapedAsUtf8 gives it, markup characters and anything but printable
// ASCII escaped by code point (past U+FFFF as its two halves), so no text
// from the file can end the element or the document, and UTF-8 reads as
// its characters.
std::string jsonString(std::string_view raw)
{
    const std::string text = escapedAsUtf8(raw);
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += text[i++];
        } else if (byte < 0x20 || byte == 0x7F || byte == '<' || byte == '>' || byte == '&') {
            appendCodeUnit(out, byte);
            ++i;
        } else if (byte < 0x80) {
            out += text[i++];
        } else {
            const char32_t code = codePointAt(text, i);
            if (code > 0xFFFF) {
                appendCodeUnit(out, 0xD800 + ((code - 0x10000) >> 10));
                appendCodeUnit(out, 0xDC00 + ((code - 0x10000) & 0x3FF));
            } else {
                appendCodeUnit(out, code);
            }
        }
    }
    return out + "\"";
}

// A drawn colour with the kind of the move that shows it, as a point holds them.
std::uint16_t colourAndKind(const Rgb& colour, MoveKind kind)
{
    return static_cast<std::uint16_t>(drawnColour(colour) | static_cast<unsigned>(kind)
                                                                << pageKindShift);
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

// The bytes in base64, appended to encoded.
void base64(std::string_view bytes, std::string& encoded)
{
    static constexpr std::array<std::array<char, 2>, 4096> pairs = base64Pairs();
    const std::size_t start = encoded.size();
    encoded.resize(start + (bytes.size() + 2) / 3 * 4, '=');
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    char* out = encoded.data() + start;
    const std::size_t whole = bytes.size() / 3 * 3;
    // Six bytes at a time, read in one look at eight as a big-endian
    // number: four looks.
    const std::size_t sixes = bytes.size() < 8 ? 0 : (bytes.size() - 2) / 6 * 6;
    for (std::size_t i = 0; i < sixes; i += 6, out += 8) {
        std::uint64_t eight = 0;
        std::memcpy(&eight, in + i, sizeof eight);
        if constexpr (std::endian::native == std::endian::little) {
            eight = (eight & 0x00000000FFFFFFFFULL) << 32 | (eight & 0xFFFFFFFF00000000ULL) >> 32;
            eight = (eight & 0x0000FFFF0000FFFFULL) << 16 | (eight & 0xFFFF0000FFFF0000ULL) >> 16;
            eight = (eight & 0x00FF00FF00FF00FFULL) << 8 | (eight & 0xFF00FF00FF00FF00ULL) >> 8;
        }
        const std::uint64_t six = eight >> 16;
        std::memcpy(out, pairs[six >> 36].data(), 2);
        std::memcpy(out + 2, pairs[(six >> 24) & 0xFFF].data(), 2);
        std::memcpy(out + 4, pairs[(six >> 12) & 0xFFF].data(), 2);
        std::memcpy(out + 6, pairs[six & 0xFFF].data(), 2);
    }
    for (std::size_t i = sixes; i < whole; i += 3, out += 4) {
        const unsigned triple = unsigned{in[i]} << 16 | unsigned{in[i + 1]} << 8 | in[i + 2];
        std::memcpy(out, pairs[triple >> 12].data(), 2);
        std::memcpy(out + 2, pairs[triple & 0xFFF].data(), 2);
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

// The model's constants, for the page's script to take rather than copy,
// and its shades, each hold's light as the pictures draw it.
std::string scannerModelJson()
{
    std::string light;
    std::string bounds;
    for (int shade = 0; shade < scannerShades; ++shade) {
        light += (shade == 0 ? "" : ",") + jsonNumber(scannerShadeLight(shade));
        bounds += (shade == 0 ? "" : ",") + jsonNumber(scannerShadeBound(shade));
    }
    return "{\"settledTime\":" + jsonNumber(settledTime) +
           ",\"sampleDeviation\":" + jsonNumber(sampleDeviation) +
           ",\"fewestHoldChords\":" + std::to_string(fewestHoldChords) +
           ",\"mostHoldChords\":" + std::to_string(mostHoldChords) +
           ",\"frameSamples\":" + std::to_string(frameSamples) +
           ",\"shortestComparedHold\":" + jsonNumber(shortestComparedHold) +
           ",\"shades\":" + std::to_string(scannerShades) + ",\"shadeLight\":[" + light +
           "],\"shadeBounds\":[" + bounds +
           "],\"drawingTolerance\":" + jsonNumber(scannerDrawingTolerance) +
           ",\"slowestScanner\":" + std::to_string(slowestScanner) +
           ",\"fastestScanner\":" + std::to_string(fastestScanner) +
           ",\"cornerTurnDegrees\":" + jsonNumber(cornerTurnDegrees) +
           ",\"evenBrightnessRatio\":" + jsonNumber(evenBrightnessRatio) +
           ",\"onLineWithin\":" + jsonNumber(onLineWithin) +
           ",\"mostMorePoints\":" + std::to_string(mostMorePoints) + "}";
}

// Each length of the held runs with how many runs have it, longest first.
template <typename Take>
void forEachRunLength(const FrameStillBeam& beam, std::vector<std::size_t>& runsOf, Take take)
{
    // Most frames hold one run, or a few: their lengths sorted in place.
    if (beam.held.size() == 1) {
        if (beam.held.front().points > 0) {
            take(beam.held.front().points, std::size_t{1});
        }
        return;
    }
    constexpr std::size_t few = 16;
    if (beam.held.size() <= few) {
        std::array<std::size_t, few> lengths{};
        std::transform(beam.held.begin(), beam.held.end(), lengths.begin(),
                       [](const StillRun<std::size_t>& run) { return run.points; });
        std::size_t* const end = lengths.data() + beam.held.size();
        std::sort(lengths.data(), end, std::greater<>());
        for (std::size_t* at = lengths.data(); at != end;) {
            std::size_t* const next =
                std::find_if(at, end, [&](std::size_t n) { return n != *at; });
            if (*at > 0) {
                take(*at, static_cast<std::size_t>(next - at));
            }
            at = next;
        }
        return;
    }
    // Counted by length: no run is longer than the longest.
    runsOf.assign(beam.longest ? beam.longest->points + 1 : 0, 0);
    for (const StillRun<std::size_t>& run : beam.held) {
        ++runsOf[run.points];
    }
    for (std::size_t points = runsOf.size() - 1; points > 0; --points) {
        if (runsOf[points] > 0) {
            take(points, runsOf[points]);
        }
    }
}

std::string boxJson(const InsetBox& box)
{
    return "[" + std::to_string(box.left) + "," + std::to_string(box.bottom) + "," +
           std::to_string(box.right) + "," + std::to_string(box.top) + "]";
}

// The kinds of finding an inset shows, by the names the page's model gives
// them.
constexpr std::array<std::pair<ScannerFindingKind, const char*>, 3> insetKinds = {
    {{ScannerFindingKind::cornersCut, "cornersCut"},
     {ScannerFindingKind::jumpsSmear, "jumpsSmear"},
     {ScannerFindingKind::farLight, "farLight"}}};

// The picture's corners in the order a tie between them is settled, each
// with its name and the inset's box there.
std::string insetCornersJson()
{
    std::string corners;
    for (const InsetCorner corner : {InsetCorner::topRight, InsetCorner::topLeft,
                                     InsetCorner::bottomRight, InsetCorner::bottomLeft}) {
        corners += std::string(corners.empty() ? "[" : ",") +
                   "{\"name\":" + jsonString(insetCornerName(corner)) +
                   ",\"box\":" + boxJson(insetBoxAt(corner)) + "}";
    }
    return corners + "]";
}

// Many small index blocks, each coded on a worker, wait together to be
// written: the writing thread rarely stops for one still being coded, and
// no more than a few data blocks are held.
constexpr WaitingLimit pageWaitingLimit{64, std::uint64_t{16} << 20};

constexpr std::string_view dataMark = "@DATA@";
constexpr std::string_view showMark = "@SHOW@";

// Writes at at the difference of word from back, as a whole number from 0
// in bytes of pageDigitBits bits, as wordDeltas gives each; gives the place
// behind them.
char* putWordDelta(char* at, unsigned word, unsigned back)
{
    const int difference = static_cast<std::int16_t>(static_cast<std::uint16_t>(word - back));
    // 0, -1, 1, -2, 2 as 0, 1, 2, 3, 4.
    auto number = difference >= 0 ? 2 * static_cast<unsigned>(difference)
                                  : 2 * static_cast<unsigned>(-difference) - 1;
    constexpr unsigned digits = 1U << pageDigitBits;
    // No 16-bit difference takes more than three bytes.
    static_assert(3 * pageDigitBits >= 17);
    if (number < digits) {
        at[0] = static_cast<char>(number);
        return at + 1;
    }
    at[0] = static_cast<char>((number & (digits - 1)) | digits);
    number >>= pageDigitBits;
    if (number < digits) {
        at[1] = static_cast<char>(number);
        return at + 2;
    }
    at[1] = static_cast<char>((number & (digits - 1)) | digits);
    at[2] = static_cast<char>(number >> pageDigitBits);
    return at + 3;
}

} // namespace

std::string wordDeltas(std::string_view bytes)
{
    static_assert(pageWordBytes == 2);
    const std::size_t words = bytes.size() / pageWordBytes;
    // Each word read whole, as the little-endian number it is.
    const auto wordAt = [&](std::size_t i) {
        std::uint16_t word = 0;
        std::memcpy(&word, bytes.data() + 2 * i, sizeof word);
        if constexpr (std::endian::native == std::endian::big) {
            word = static_cast<std::uint16_t>(word >> 8 | word << 8);
        }
        return unsigned{word};
    };
    // No 16-bit number takes more than three bytes of 7 bits, and at each
    // check the bytes so far are fewer than the words'.
    std::string out(std::min(3 * words, bytes.size() + 3 * pageDeltaCheckWords), '\0');
    char* at = out.data();
    for (std::size_t from = 0; from < words; from += pageDeltaCheckWords) {
        // Words far apart are not written so: given up on early.
        if (from > 0 && static_cast<std::size_t>(at - out.data()) >= from * pageWordBytes) {
            return {};
        }
        const std::size_t to = std::min(words, from + pageDeltaCheckWords);
        std::size_t i = from;
        for (; i < std::min(to, pageDeltaWords); ++i) {
            at = putWordDelta(at, wordAt(i), 0U);
        }
        for (; i < to; ++i) {
            at = putWordDelta(at, wordAt(i), wordAt(i - pageDeltaWords));
        }
    }
    out.resize(static_cast<std::size_t>(at - out.data()));
    return out;
}

std::string inBase64(std::string_view bytes)
{
    std::string encoded;
    base64(bytes, encoded);
    return encoded;
}

std::string insetJson(const std::string& insets)
{
    std::string kinds;
    for (const auto& [kind, name] : insetKinds) {
        kinds += std::string(kinds.empty() ? "" : ",") + jsonString(name) + ":" +
                 jsonString(insetKindName(kind));
    }
    return "{\"magnification\":" + std::to_string(insetMagnification) +
           ",\"field\":" + std::to_string(insetField()) +
           ",\"edgeWidth\":" + std::to_string(insetEdgeWidth) +
           ",\"idealWidth\":" + std::to_string(insetIdealWidth) +
           ",\"labelSize\":" + std::to_string(insetLabelSize) +
           ",\"idealOpacity\":" + jsonNumber(insetIdealOpacity) +
           ",\"corners\":" + insetCornersJson() + ",\"kinds\":{" + kinds + "},\"frames\":[" +
           insets + "]}";
}

// A frame's inset: the place it shows, its box in the picture and its label.
std::string pageInsetJson(std::size_t frame, const ScannerInset& inset)
{
    return "{\"frame\":" + std::to_string(frame) + ",\"place\":[" + std::to_string(inset.x) + "," +
           std::to_string(inset.y) + "],\"box\":" + boxJson(insetBoxAt(inset.corner)) +
           ",\"corner\":" + jsonString(insetCornerName(inset.corner)) +
           ",\"label\":" + jsonString(insetLabel(inset)) + "}";
}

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
    std::string bytes;
    appendFrameLight(bytes, frame, light);
    return bytes;
}

void appendFrameLight(std::string& out, const IldaFrame& frame, const FrameLight& light)
{
    const std::size_t start = out.size();
    out.resize(start + frameLightBytes(frame, light));
    putFrameLight(out.data() + start, frame, light);
}

std::size_t frameLightBytes(const IldaFrame& frame, const FrameLight& light)
{
    const bool deep = pageDepth(frame) == '3';
    return frame.points.size() * (pagePointBytes + (deep ? pageDepthBytes : 0)) +
           light.dwells.size() * pageDwellBytes;
}

char* putFrameLight(char* at, const IldaFrame& frame, const FrameLight& light)
{
    const std::vector<IldaPoint>& points = frame.points;
    const bool deep = pageDepth(frame) == '3';
    for (std::size_t i = 0; i < points.size(); ++i) {
        const IldaPoint& point = points[i];
        const IldaPoint& before = points[i == 0 ? points.size() - 1 : i - 1];
        at = putLittle16(at, static_cast<std::uint16_t>(point.x));
        at = putLittle16(at, static_cast<std::uint16_t>(point.y));
        at = putLittle16(at, static_cast<std::uint16_t>(
                                 colourAndKind(point.colour, light.kinds[i]) |
                                 static_cast<unsigned>(beamAt(point, before)) << pageBeamShift));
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
    return at;
}

const std::array<const char*, pageSlots> pageSlotNames = {
    "offset", "points",    "litPoints",    "dwells",      "loopBackKind", "loopBackColour",
    "name",   "dataBlock", "loopBackDash", "loopBackGap", "depth",        "stillBeam"};

std::string pageLayoutJson()
{
    std::string slots;
    for (std::size_t i = 0; i < pageSlots; ++i) {
        slots +=
            (i == 0 ? "{\"" : ",\"") + std::string(pageSlotNames[i]) + "\":" + std::to_string(i);
    }
    // Every field of a record is a 16-bit word, in the order encodeFrameLight
    // writes them.
    const auto fields = [](std::initializer_list<const char*> names) {
        std::string json;
        std::size_t at = 0;
        for (const char* name : names) {
            json += ",\"" + std::string(name) + "\":" + std::to_string(at);
            at += sizeof(std::uint16_t);
        }
        return json;
    };
    // The still beam's figures, in the order stillBeamJson writes them.
    const auto places = [](std::initializer_list<const char*> names) {
        std::string json;
        std::size_t at = 0;
        for (const char* name : names) {
            json += (at == 0 ? "{\"" : ",\"") + std::string(name) + "\":" + std::to_string(at);
            ++at;
        }
        return json + "}";
    };
    const std::string stillLayout = "\"longest\":" + places({"x", "y", "points", "first"}) +
                                    ",\"oneSpot\":" + places({"x", "y", "first"});
    // Each field of an index entry, in the order it is written.
    std::string fieldForms;
    for (const PageFieldForm& form : pageFieldForms) {
        fieldForms += std::string(fieldForms.empty() ? "[" : ",") + "{\"name\":\"" + form.name +
                      "\",\"bytes\":" + std::to_string(form.bytes) +
                      ",\"signed\":" + (form.isSigned ? "true" : "false") + "}";
    }
    const std::string indexLayout =
        ",\"index\":{\"maskBytes\":" + std::to_string(pageMaskBytes) +
        ",\"runBytes\":" + std::to_string(pageRunBytes) + ",\"fields\":" + fieldForms +
        "],\"stillFlags\":{\"longest\":" + std::to_string(pageHasLongest) +
        ",\"oneSpot\":" + std::to_string(pageHasOneSpot) +
        ",\"noLight\":" + std::to_string(pageNoLight) + "}}";
    const std::string dataLayout = ",\"data\":{\"wordBytes\":" + std::to_string(pageWordBytes) +
                                   ",\"deltaWords\":" + std::to_string(pageDeltaWords) +
                                   ",\"digitBits\":" + std::to_string(pageDigitBits) +
                                   ",\"codings\":{\"words\":\"words\",\"deltas\":\"deltas\"}}";
    return "{\"slots\":" + slots + "}" + indexLayout + dataLayout +
           ",\"point\":{\"bytes\":" + std::to_string(pagePointBytes) + fields({"x", "y", "word"}) +
           "},\"dwell\":{\"bytes\":" + std::to_string(pageDwellBytes) +
           fields({"x", "y", "colour", "radius"}) +
           "},\"depth\":{\"bytes\":" + std::to_string(pageDepthBytes) + fields({"z"}) +
           "},\"word\":{\"colourMask\":" + std::to_string((1U << pageKindShift) - 1) +
           ",\"kindShift\":" + std::to_string(pageKindShift) +
           ",\"kindMask\":" + std::to_string((1U << (pageBeamShift - pageKindShift)) - 1) +
           ",\"beamShift\":" + std::to_string(pageBeamShift) + "}," + stillLayout +
           ",\"moves\":{\"lit\":" + std::to_string(static_cast<unsigned>(MoveKind::lit)) +
           ",\"blanked\":" + std::to_string(static_cast<unsigned>(MoveKind::blanked)) + "}}";
}

PageEntry pageEntryOf(const IldaFrame& frame, const FrameLight& light, const FrameStillBeam& still,
                      std::vector<std::uint16_t>& heldRuns)
{
    std::vector<std::size_t> byLength;
    return pageEntryOf(frame, light, still, heldRuns, byLength);
}

PageEntry pageEntryOf(const IldaFrame& frame, const FrameLight& light, const FrameStillBeam& still,
                      std::vector<std::uint16_t>& heldRuns, std::vector<std::size_t>& byLength)
{
    PageEntry entry;
    const bool lit = light.loopBackKind == MoveKind::lit;
    const bool drawn = lit || light.loopBackKind == MoveKind::blanked;
    const Dashes dashes = drawn ? loopBackDashes(*light.loopBack) : Dashes{};
    using enum PageField;
    entry[points] = static_cast<std::int32_t>(frame.points.size());
    entry[litPoints] = static_cast<std::int32_t>(light.litPoints);
    entry[dwells] = static_cast<std::int32_t>(light.dwells.size());
    entry[loopBackKind] = static_cast<std::int32_t>(light.loopBackKind);
    entry[loopBackColour] = lit ? drawnColour(light.loopBack->colour) : 0;
    entry[loopBackDash] = dashes.dash;
    entry[loopBackGap] = dashes.gap;
    entry[depth] = static_cast<unsigned char>(pageDepth(frame));
    std::int32_t lengths = 0;
    forEachRunLength(still, byLength, [&](std::size_t length, std::size_t count) {
        heldRuns.push_back(static_cast<std::uint16_t>(length));
        heldRuns.push_back(static_cast<std::uint16_t>(count));
        ++lengths;
    });
    entry[PageField::runs] = lengths;
    unsigned flags = 0;
    if (still.longest) {
        flags |= pageHasLongest;
        entry[longestX] = still.longest->place.x;
        entry[longestY] = still.longest->place.y;
        entry[longestPoints] = static_cast<std::int32_t>(still.longest->points);
        entry[longestFirst] = static_cast<std::int32_t>(still.longest->first);
    }
    if (still.oneSpot) {
        flags |= pageHasOneSpot;
        entry[oneSpotX] = still.oneSpot->place.x;
        entry[oneSpotY] = still.oneSpot->place.y;
        entry[oneSpotFirst] = static_cast<std::int32_t>(still.oneSpot->first);
    }
    if (still.noLight) {
        flags |= pageNoLight;
    }
    entry[stillFlags] = static_cast<std::int32_t>(flags);
    return entry;
}

namespace {

// Where the frame of entry ends in its data block.
std::int64_t entryEnd(const PageEntry& entry)
{
    const auto wide = [&](PageField field) { return static_cast<std::int64_t>(entry[field]); };
    const auto deep = static_cast<std::int64_t>(wide(PageField::depth) == '3' ? pageDepthBytes : 0);
    return wide(PageField::offset) +
           wide(PageField::points) * (static_cast<std::int64_t>(pagePointBytes) + deep) +
           wide(PageField::dwells) * static_cast<std::int64_t>(pageDwellBytes);
}

// The most bytes of an entry's mask and fields.
constexpr std::size_t mostEntryBytes()
{
    return std::accumulate(
        pageFieldForms.begin(), pageFieldForms.end(), pageMaskBytes,
        [](std::size_t bytes, const PageFieldForm& form) { return bytes + form.bytes; });
}

// Bit i set where field i of one differs from that of other. Most fields
// stay as they were: two are compared at once, and apart only where they
// differ.
std::uint32_t differingFields(const std::array<std::int32_t, pageFields>& one,
                              const std::array<std::int32_t, pageFields>& other)
{
    static_assert(pageFields % 2 == 0);
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < pageFields; i += 2) {
        std::uint64_t two = 0;
        std::uint64_t otherTwo = 0;
        std::memcpy(&two, &one[i], sizeof two);
        std::memcpy(&otherTwo, &other[i], sizeof otherTwo);
        if (two != otherTwo) {
            mask |= static_cast<std::uint32_t>(one[i] != other[i]) << i |
                    static_cast<std::uint32_t>(one[i + 1] != other[i + 1]) << (i + 1);
        }
    }
    return mask;
}

} // namespace

void PageIndexCoder::append(std::string& out, const PageEntry& entry, const std::uint16_t* runs)
{
    const std::size_t start = out.size();
    out.resize(start + mostBytes(entry));
    out.resize(static_cast<std::size_t>(put(out.data() + start, entry, runs) - out.data()));
}

std::size_t PageIndexCoder::mostBytes(const PageEntry& entry)
{
    return mostEntryBytes() + 2 * static_cast<std::size_t>(entry[PageField::runs]) * pageRunBytes;
}

char* PageIndexCoder::put(char* to, const PageEntry& entry, const std::uint16_t* runs)
{
    const auto runCount = static_cast<std::size_t>(entry[PageField::runs]);
    // Compared here, not by a call: most frames have a run or two.
    bool newRuns = runCount != runsBefore.size() / 2;
    for (std::size_t k = 0; !newRuns && k < runsBefore.size(); ++k) {
        newRuns = runsBefore[k] != runs[k];
    }
    const std::int64_t expectedOffset =
        entry[PageField::dataBlock] == before[PageField::dataBlock] ? entryEnd(before) : 0;
    // The fields written: those not as before, the offset where it does
    // not follow on, the runs where they are new.
    static_assert(pageFields <= 32);
    constexpr std::uint32_t offsetBit = 1U << static_cast<unsigned>(PageField::offset);
    constexpr std::uint32_t runsBit = 1U << static_cast<unsigned>(PageField::runs);
    std::uint32_t mask = differingFields(entry.fields, before.fields) & ~(offsetBit | runsBit);
    mask |= entry[PageField::offset] != expectedOffset ? offsetBit : 0U;
    mask |= newRuns ? runsBit : 0U;
    static_assert(pageMaskBytes <= sizeof mask);
    char* at = putLittle(to, mask, static_cast<std::uint8_t>(pageMaskBytes));
    for (std::uint32_t left = mask; left != 0; left &= left - 1) {
        const auto i = static_cast<std::size_t>(std::countr_zero(left));
        at = putLittle(at, static_cast<std::uint32_t>(entry.fields[i]), pageFieldForms[i].bytes);
    }
    if (newRuns) {
        static_assert(pageRunBytes == sizeof(std::uint16_t));
        for (std::size_t k = 0; k < 2 * runCount; ++k) {
            at = putLittle16(at, runs[k]);
        }
        runsBefore.assign(runs, runs + 2 * runCount);
    }
    before = entry;
    return at;
}

void PageIndexCoder::follow(const PageEntry& entry, const std::uint16_t* runs)
{
    runsBefore.assign(runs, runs + 2 * static_cast<std::size_t>(entry[PageField::runs]));
    before = entry;
}

void PageIndexCoder::restart()
{
    before = {};
    runsBefore.clear();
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

// The page up to its frame data, once there is a frame to write: a file
// with none gives no page at all.
void PageWriter::writeHead()
{
    headWritten = true;
    const std::string_view html = playerHtml;
    const std::string title = markupText(options.fileName);
    write(filledTemplate(html.substr(0, html.find(dataMark)),
                         {{"@TITLE@", title}, {"@STYLE@", playerCss}}));
}

namespace {

// The notes of the view the page opens at on a frame, added to those of the
// show: each kind once, with the frames it is of.
void addViewNotes(std::vector<ViewFinding>& notes, const std::vector<ViewFinding>& more)
{
    for (const ViewFinding& finding : more) {
        const auto same = std::find_if(notes.begin(), notes.end(), [&](const ViewFinding& note) {
            return note.kind == finding.kind;
        });
        if (same == notes.end()) {
            notes.push_back(finding);
        } else {
            same->count += finding.count;
        }
    }
}

// The figures of later frames added to those before.
void addFigures(PageShowFigures& show, const PageShowFigures& later)
{
    if (later.flickers > 0 && show.flickers == 0) {
        show.firstFlickering = later.firstFlickering;
    }
    show.flickers += later.flickers;
    addViewNotes(show.viewNotes, later.viewNotes);
    addToShow(show.scannerFindings, later.scannerFindings);
}

// A run of frames as it is worked out, frame by frame: what goes on the
// page, and of each frame its bytes, its entry but for its place and name,
// its name among names and its runs, to be placed once the runs before are.
class RunWork final : public IldaSink {
public:
    // Works in workIn, which it keeps for the run.
    RunWork(const PageOptions& options, PageScratch& workIn)
        : scanRate(options.scanRate), view(options.view), front(isFront(options.view)),
          scratch(workIn)
    {
        worked.still.scanRate = scanRate;
        if (options.scanner != 0) {
            scanner = ScannerSettings{options.scanRate, options.scanner, options.tolerance};
        }
    }

    void frame(const IldaFrame& frame) override
    {
        addShowFigures(frame);
        // The page shows the frame's name alone.
        if (names.empty() || frame.name != lastName) {
            lastName = frame.name;
            names.push_back(jsonString(frame.name));
        }
        Frame done;
        kindsOfLight(frame.points, scratch.light);
        const FrameLight& light = scratch.light;
        // Every run, so that the page can apply the limit at its own scan rate.
        stillBeamOf(frame.points, 1, scratch.still);
        const FrameStillBeam& still = scratch.still;
        tallyStillBeam(worked.still, frame.index, still);
        done.bytes = frameLightBytes(frame, light);
        putFrameLight(dataSpace(done.bytes), frame, light);
        done.name = names.size() - 1;
        done.entry = pageEntryOf(frame, light, still, runs, scratch.runsByLength);
        frames.push_back(done);
    }

    // Each frame's place in the page's blocks, from where the runs before
    // end; gives where this run ends.
    PagePlace place(const PagePlace& before)
    {
        PagePlace after = before;
        std::size_t runsAt = 0;
        std::size_t name = names.size();
        std::size_t number = 0;
        std::size_t dataAt = 0;
        // The entries after the last restart of the index: the run after is
        // coded against the last of them.
        std::optional<std::pair<std::size_t, std::size_t>> last; // the frame, its runs
        for (std::size_t i = 0; i < frames.size(); ++i) {
            PageEntry& entry = frames[i].entry;
            // Most shows name every frame alike: a name is listed again only
            // where the frame before has another.
            if (frames[i].name != name || after.namesHeld == 0) {
                name = frames[i].name;
                if (after.namesHeld == 0 || names[name] != after.lastName) {
                    worked.listed.push_back(names[name]);
                    after.lastName = names[name];
                    ++after.namesHeld;
                }
                number = after.namesHeld - 1;
            }
            entry[PageField::offset] = static_cast<std::int32_t>(after.dataHeld);
            entry[PageField::dataBlock] = static_cast<std::int32_t>(after.dataBlock);
            entry[PageField::name] = static_cast<std::int32_t>(number);
            dataAt += frames[i].bytes;
            after.dataHeld += frames[i].bytes;
            if (after.dataHeld >= pageDataBlockBytes) {
                cutAfter.push_back(i);
                worked.cuts.push_back({dataAt, 0, worked.listed.size(), true});
                ++after.dataBlock;
                after.dataHeld = 0;
            }
            if (++after.frames % pageIndexFrames == 0) {
                cutAfter.push_back(i);
                worked.cuts.push_back({dataAt, 0, worked.listed.size(), false});
                after.coder.restart();
                after.namesHeld = 0;
                last.reset();
            } else {
                last = {i, runsAt};
            }
            runsAt += 2 * static_cast<std::size_t>(entry[PageField::runs]);
        }
        if (last) {
            after.coder.follow(frames[last->first].entry, runs.data() + last->second);
        }
        worked.frames = frames.size();
        return after;
    }

    // The entries, placed, coded against those before.
    void code(PageIndexCoder coder)
    {
        // Room for the most every entry may take, set once.
        worked.index.resize(frames.size() * PageIndexCoder::mostBytes({}) +
                            runs.size() * pageRunBytes);
        char* const start = worked.index.data();
        char* at = start;
        std::size_t runsAt = 0;
        std::size_t cut = 0;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const PageEntry& entry = frames[i].entry;
            at = coder.put(at, entry, runs.data() + runsAt);
            runsAt += 2 * static_cast<std::size_t>(entry[PageField::runs]);
            for (; cut < cutAfter.size() && cutAfter[cut] == i; ++cut) {
                worked.cuts[cut].index = static_cast<std::size_t>(at - start);
                if (!worked.cuts[cut].dataBlock) {
                    coder.restart();
                }
            }
        }
        worked.index.resize(static_cast<std::size_t>(at - start));
        worked.index.shrink_to_fit();
    }

    // The run has about that many frames.
    void expect(std::size_t count) { frames.reserve(count); }

    // The frames' bytes are all given: they keep no more memory than they
    // take, since a block holds many runs' bytes until it is written.
    void read()
    {
        worked.data.resize(dataUsed);
        worked.data.shrink_to_fit();
    }

    PageWriter::Worked worked;

private:
    struct Frame {
        std::size_t bytes = 0;
        std::size_t name = 0;
        PageEntry entry;
    };

    // The flicker, the view's notes and the scanner model's of the frame.
    void addShowFigures(const IldaFrame& frame)
    {
        PageShowFigures& figures = worked.figures;
        if (scanTimeOf(frame.points.size(), scanRate).flickers && figures.flickers++ == 0) {
            figures.firstFlickering = frame.index;
        }
        if (!front) {
            spotsOf(frame.points, view, scratch.spots);
            addViewNotes(figures.viewNotes, viewFindings(frame, scratch.spots, view));
        }
        if (scanner) {
            const std::vector<ScannerFinding> found =
                scannerFindingsOf(frame.points, frame.index, *scanner);
            addToShow(figures.scannerFindings, found);
            if (const std::optional<ScannerInset> inset = scannerInsetOf(frame.points, found)) {
                worked.insets +=
                    (worked.insets.empty() ? "" : ",") + pageInsetJson(frame.index, *inset);
            }
        }
    }

    // Room for bytes more of the frames' data, made in steps of many
    // frames, so that no frame's bytes are set twice.
    char* dataSpace(std::size_t bytes)
    {
        if (dataUsed + bytes > worked.data.size()) {
            constexpr std::size_t step = 1 << 16;
            worked.data.resize(std::max(2 * worked.data.size(), dataUsed + bytes + step));
        }
        char* const at = worked.data.data() + dataUsed;
        dataUsed += bytes;
        return at;
    }

    std::uint32_t scanRate;
    FrameView view;
    bool front; // the view is the front, which notes nothing
    std::optional<ScannerSettings> scanner;
    PageScratch& scratch;
    std::vector<Frame> frames;
    std::vector<std::string> names; // as JSON
    std::string lastName;           // as read, the last of names
    std::vector<std::uint16_t> runs;
    std::vector<std::size_t> cutAfter; // the frame each cut is behind
    std::size_t dataUsed = 0;          // of worked.data, the rest room
};

// A scratch of the pool, lent for a run and given back however it ends.
struct LentScratch {
    explicit LentScratch(ReusePool<PageScratch>& from) : pool(from), scratch(from.take()) {}
    LentScratch(const LentScratch&) = delete;
    LentScratch& operator=(const LentScratch&) = delete;
    LentScratch(LentScratch&&) = delete;
    LentScratch& operator=(LentScratch&&) = delete;
    ~LentScratch() { pool.giveBack(std::move(scratch)); }
    ReusePool<PageScratch>& pool;
    std::unique_ptr<PageScratch> scratch;
};

// Gives the frames of batch, each again with its points, to work.
void feedBatch(const PageWriter::Batch& batch, RunWork& work)
{
    // In memory kept from frame to frame.
    IldaFrame frame;
    std::size_t named = batch.names.size();
    auto points = batch.points.begin();
    for (const PageWriter::Batch::Frame& read : batch.frames) {
        if (read.names != named) {
            named = read.names;
            frame.name = batch.names[named];
        }
        frame.offset = read.offset;
        frame.index = read.index;
        frame.format = read.format;
        frame.number = read.number;
        frame.total = read.total;
        frame.projector = read.projector;
        const auto end = points + static_cast<std::ptrdiff_t>(read.points);
        frame.points.assign(points, end);
        points = end;
        work.frame(frame);
    }
}

// The frame's header, its name where it is new and its points.
void addToBatch(PageWriter::Batch& batch, const IldaFrame& frame)
{
    if (batch.names.empty() || batch.names.back() != frame.name) {
        batch.names.push_back(frame.name);
    }
    batch.frames.push_back({frame.offset, frame.index, frame.format, frame.number, frame.total,
                            frame.projector, batch.names.size() - 1, frame.points.size()});
    batch.points.insert(batch.points.end(), frame.points.begin(), frame.points.end());
}

// A run of frames reaches about as many records and sections as a large
// frame has points: small frames cost more to hand over one by one than to
// work out.
constexpr std::size_t defaultRunWeight = 4096;

} // namespace

// A run of frames in the chain of runs given to the workers. Each is read
// on its own, but placed only once the run before it is: whichever of the
// two comes last, the reading of this run or the placing of the one
// before, places it, so that no worker waits for a run another reads.
struct PageRunLink {
    std::mutex mutex;
    // Where the runs before end, once they are placed; or why they never
    // will be.
    std::optional<PagePlace> before;
    std::exception_ptr failed;
    std::shared_ptr<RunWork> read; // this run, once read and not yet placed
    std::promise<PageWriter::Worked> worked;
    std::shared_ptr<PageRunLink> next; // made before this run is given
};

namespace {

// Tells the run of link, and every run after it that is read, that the
// runs before them failed for why; those still read hear it once read.
void failFrom(std::shared_ptr<PageRunLink> link, const std::exception_ptr& why)
{
    for (; link; link = link->next) {
        {
            const std::lock_guard<std::mutex> lock(link->mutex);
            if (!link->read) {
                link->failed = why;
                return;
            }
            link->read.reset();
        }
        link->worked.set_exception(why);
    }
}

// The run of link failed for why, and so do those after it.
void failRunAndAfter(const std::shared_ptr<PageRunLink>& link, const std::exception_ptr& why)
{
    link->worked.set_exception(why);
    failFrom(link->next, why);
}

// Places the run of link, read in work, after before, hands its end on to
// the run after, and codes its entries. Where the run after is read
// already, it is placed on another worker meanwhile: the placing is all
// that goes in turn.
void placeRun(const std::shared_ptr<PageRunLink>& link, const std::shared_ptr<RunWork>& work,
              const PagePlace& before, WorkerThreads& workers)
{
    PagePlace after;
    try {
        after = work->place(before);
    } catch (...) {
        failRunAndAfter(link, std::current_exception());
        return;
    }
    const std::shared_ptr<PageRunLink> next = link->next;
    std::shared_ptr<RunWork> nextWork;
    {
        const std::lock_guard<std::mutex> lock(next->mutex);
        if (next->read) {
            nextWork = std::move(next->read);
        } else {
            // Moved, not copied: a copy could throw here, leaving this run
            // and those after it with no word.
            static_assert(std::is_nothrow_move_assignable_v<std::optional<PagePlace>>);
            next->before = std::move(after);
        }
    }
    if (nextWork) {
        try {
            static_cast<void>(
                // after is still this run's: it was moved only where no run
                // after was read.
                // NOLINTNEXTLINE(bugprone-use-after-move)
                workers.startFirst([next, nextWork, placed = std::move(after), &workers] {
                    placeRun(next, nextWork, placed, workers);
                }));
        } catch (...) {
            // No memory for the task: the run after hears why, and those
            // after it.
            failRunAndAfter(next, std::current_exception());
        }
    }
    try {
        work->code(before.coder);
    } catch (...) {
        link->worked.set_exception(std::current_exception());
        return;
    }
    link->worked.set_value(std::move(work->worked));
}

// Works a run of frames out: read gives them to a RunWork, then the run is
// placed where the run before it ends, now or once that run is placed.
template <typename Read>
void workOutRun(Read& read, const PageOptions& options, ReusePool<PageScratch>& scratches,
                const std::shared_ptr<PageRunLink>& link, WorkerThreads& workers)
{
    std::shared_ptr<RunWork> work;
    try {
        const LentScratch lent(scratches);
        work = std::make_shared<RunWork>(options, *lent.scratch);
        work->worked.reading = read(*work);
        work->read();
    } catch (...) {
        failRunAndAfter(link, std::current_exception());
        return;
    }
    std::optional<PagePlace> before;
    std::exception_ptr failed;
    {
        const std::lock_guard<std::mutex> lock(link->mutex);
        if (link->before) {
            before = std::move(link->before);
        } else if (link->failed) {
            failed = link->failed;
        } else {
            link->read = std::move(work);
            return;
        }
    }
    if (failed) {
        failRunAndAfter(link, failed);
        return;
    }
    placeRun(link, work, *before, workers);
}

} // namespace

PageWriter::PageWriter(std::FILE* to, PageOptions with)
    : options(std::move(with)), writing(to, pageWaitingLimit)
{
    stillTally.scanRate = options.scanRate;
    // The workers read the frames, work their light out and code the page's
    // blocks; each holds a run of frames, so more would hold more memory for
    // little: on 10 million one-point frames twelve keep pace with the
    // writing of the page, where six set it.
    constexpr std::size_t fewJobs = 12;
    jobs = options.jobs > 0 ? options.jobs : std::min(defaultJobs(), fewJobs);
    // With one job every run is worked out where it is given.
    workers = std::make_unique<WorkerThreads>(jobs > 1 ? jobs : 0);
    nextLink = std::make_shared<PageRunLink>();
    nextLink->before = PagePlace{};
}

template <typename Read>
void PageWriter::handOver(Read read)
{
    while (waiting.size() >= 2 * jobs) {
        putFirstWaiting();
    }
    const std::shared_ptr<PageRunLink> link =
        std::exchange(nextLink, std::make_shared<PageRunLink>());
    link->next = nextLink;
    waiting.push_back(link->worked.get_future());
    // The task's own future says nothing: the run's result is in its link.
    static_cast<void>(workers->start(
        [read = std::move(read), &with = options, &pool = scratches, link,
         &threads = *workers]() mutable { workOutRun(read, with, pool, link, threads); }));
}

IldaReading PageWriter::read(std::FILE* file, IldaInput& input)
{
    const std::size_t weight = options.runWeight > 0 ? options.runWeight : defaultRunWeight;
    return readIldaStarted(file, input, *this, [&](FileMapping& mapping) {
        // However the reading ends, short of memory say, the runs given
        // end before the mapping they read goes.
        struct RunsEnded {
            explicit RunsEnded(std::deque<std::future<Worked>>& given) : runs(given) {}
            RunsEnded(const RunsEnded&) = delete;
            RunsEnded& operator=(const RunsEnded&) = delete;
            RunsEnded(RunsEnded&&) = delete;
            RunsEnded& operator=(RunsEnded&&) = delete;
            ~RunsEnded()
            {
                for (const std::future<Worked>& run : runs) {
                    run.wait();
                }
            }
            std::deque<std::future<Worked>>& runs;
        } const ended(waiting);
        const std::string_view bytes = mapping.bytes();
        IldaPart part;
        do {
            part = nextIldaPart(bytes, part, weight);
            handOver([bytes, part, &mapping](RunWork& work) -> std::optional<IldaPartReading> {
                work.worked.readTo = part.end;
                work.expect(part.frames);
                IldaPartReading read = readIldaPart(bytes, part, work);
                mapping.readThrough(part.begin, part.end);
                return read;
            });
            // The pages of the runs on the page may go.
            mapping.passed(passedOffset);
        } while (!part.last);
        putWaiting();
        return partsRead.reading();
    });
}

void PageWriter::frame(const IldaFrame& frame)
{
    // Small frames go to the workers together, in a batch of about as many
    // points as a large frame.
    constexpr std::size_t batchPoints = 4096;
    constexpr std::size_t batchFrames = 2048;
    if (frame.points.size() >= batchPoints) {
        handOverBatch();
    }
    addToBatch(batch, frame);
    if (batch.points.size() + batch.frames.size() >= batchPoints ||
        batch.frames.size() >= batchFrames) {
        handOverBatch();
    }
}

void PageWriter::handOverBatch()
{
    if (batch.frames.empty()) {
        return;
    }
    // The task holds what it reads.
    auto given = std::make_shared<const Batch>(std::exchange(batch, {}));
    handOver([given](RunWork& work) -> std::optional<IldaPartReading> {
        feedBatch(*given, work);
        return std::nullopt;
    });
}

void PageWriter::putFirstWaiting()
{
    std::future<Worked> first = std::move(waiting.front());
    waiting.pop_front();
    Worked worked = first.get();
    putWorked(worked);
}

void PageWriter::putWaiting()
{
    handOverBatch();
    while (!waiting.empty()) {
        putFirstWaiting();
    }
}

const StillBeamTally& PageWriter::stillBeam()
{
    putWaiting();
    return stillTally;
}

const PageShowFigures& PageWriter::figures()
{
    putWaiting();
    return shown;
}

void PageWriter::putWorked(Worked& worked)
{
    if (worked.reading) {
        partsRead.add(*worked.reading);
        passedOffset = worked.readTo;
    }
    if (worked.frames == 0) {
        return;
    }
    if (!headWritten) {
        writeHead();
    }
    frames += worked.frames;
    addStillBeamTally(stillTally, worked.still);
    addFigures(shown, worked.figures);
    if (!worked.insets.empty()) {
        insets += (insets.empty() ? "" : ",") + worked.insets;
    }
    // Each block ends where the frame it ends with does; a piece taken
    // whole leaves its run's bytes empty.
    const Worked::Cut end{worked.data.size(), worked.index.size(), worked.listed.size(), false};
    Worked::Cut from;
    const auto putTo = [&](const Worked::Cut& to) {
        data.add(worked.data, from.data, to.data - from.data);
        index.add(worked.index, from.index, to.index - from.index);
        for (std::size_t i = from.listed; i < to.listed; ++i) {
            names += named ? "," : "";
            names += worked.listed[i];
            named = true;
        }
        from = to;
    };
    for (const Worked::Cut& cut : worked.cuts) {
        putTo(cut);
        if (cut.dataBlock) {
            writeDataBlock();
        } else {
            writeIndexBlock();
        }
    }
    putTo(end);
}

void PageWriter::finish(const std::vector<PageFinding>& findings)
{
    putWaiting();
    if (!headWritten) {
        writeHead();
    }
    // Every block an entry names is written, the last however small.
    writeDataBlock();
    if (frames % pageIndexFrames != 0) {
        writeIndexBlock();
    }
    const std::string_view html = playerHtml;
    const std::size_t dataEnd = html.find(dataMark) + dataMark.size();
    std::string show = "{\"file\":" + jsonString(options.fileName) +
                       ",\"scanRate\":" + std::to_string(options.scanRate) + ",\"fps\":";
    char fps[32];
    std::snprintf(fps, sizeof fps, "%g", options.framesPerSecond);
    show += fps;
    show += ",\"frames\":" + std::to_string(frames) +
            ",\"indexFrames\":" + std::to_string(pageIndexFrames) +
            ",\"layout\":" + pageLayoutJson() + ",\"drawing\":" + drawingJson() + ",\"findings\":[";
    // Each finding [level, text], and after them, where it is of a frame or
    // the page works it out again, {"frame":K,"place":[x,y]} with
    // "scanner":true for the scanner model's, "flicker":true or
    // "heldStill":true for those of the scan rate, "stillBeam":true for the
    // still beam's others.
    for (std::size_t i = 0; i < findings.size(); ++i) {
        const PageFinding& finding = findings[i];
        show += (i == 0 ? "[" : ",[") + jsonString(finding.level) + "," + jsonString(finding.text);
        std::string where;
        if (finding.frame > 0) {
            where += ",\"frame\":" + std::to_string(finding.frame);
            if (finding.place) {
                where += ",\"place\":[" + std::to_string(finding.place->first) + "," +
                         std::to_string(finding.place->second) + "]";
            }
        }
        if (finding.of != PageFindingOf::file) {
            constexpr std::array<const char*, 5> tags = {
                "", ",\"flicker\":true", ",\"heldStill\":true", ",\"stillBeam\":true",
                ",\"scanner\":true"};
            where += tags[static_cast<std::size_t>(finding.of)];
        }
        if (!where.empty()) {
            show += ",{" + where.substr(1) + "}";
        }
        show += "]";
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
                ",\"tolerance\":" + std::to_string(options.tolerance) +
                ",\"model\":" + scannerModelJson() + ",\"inset\":" + insetJson(insets) + "}";
    }
    // The view the page opens at.
    show += ",\"view\":{\"yaw\":" + jsonNumber(options.view.yaw) +
            ",\"pitch\":" + jsonNumber(options.view.pitch) + "}}";
    write(filledTemplate(html.substr(dataEnd), {{showMark, show},
                                                {"@VIEW@", viewJs},
                                                {"@SCANNER@", scannerJs},
                                                {"@SCRIPT@", std::string(insetJs) + playerJs}}));
}

void PageWriter::write(std::string text)
{
    static_cast<void>(writing.write(std::move(text)));
}

bool PageWriter::failed()
{
    return !writing.written();
}

namespace {

// A data block's element: the block as it stands or as the differences of
// its words, whichever is shorter, with the name of its coding.
std::string dataBlockElement(const std::string& bytes, std::size_t number)
{
    const std::string deltas = wordDeltas(bytes);
    const bool coded = !deltas.empty() && deltas.size() < bytes.size();
    const std::string_view written = coded ? std::string_view(deltas) : bytes;
    std::string text = "<script type=\"application/octet-stream\" id=\"data-" +
                       std::to_string(number) + "\" data-coding=\"" + (coded ? "deltas" : "words") +
                       "\">";
    constexpr std::string_view end = "</script>\n";
    text.reserve(text.size() + (written.size() + 2) / 3 * 4 + end.size());
    base64(written, text);
    text += end;
    return text;
}

// An index block's elements: its names, then its entries.
std::string indexBlockElements(const std::string& entries, const std::string& names,
                               std::size_t number)
{
    return "<script type=\"application/json\" id=\"names-" + std::to_string(number) + "\">[" +
           names + "]</script>\n<script type=\"application/octet-stream\" id=\"index-" +
           std::to_string(number) + "\">" + inBase64(entries) + "</script>\n";
}

} // namespace

void BlockPieces::add(std::string& run, std::size_t from, std::size_t count)
{
    if (count == 0) {
        return;
    }
    if (from == 0 && count == run.size()) {
        pieces.push_back(std::move(run));
    } else {
        pieces.emplace_back(run, from, count);
    }
    held += count;
}

std::string BlockPieces::joined() const
{
    std::string bytes;
    bytes.reserve(held);
    for (const std::string& piece : pieces) {
        bytes += piece;
    }
    return bytes;
}

void PageWriter::writeCoded(std::function<std::string()> coding, std::size_t holds)
{
    // Coded on a worker, written in turn on the writing thread once it is;
    // before the runs of frames waiting, which the writing would wait for.
    auto coded = std::make_shared<std::future<std::string>>(workers->startFirst(std::move(coding)));
    static_cast<void>(writing.write(
        {}, [coded](std::string& bytes) { bytes = coded->get(); }, holds));
}

void PageWriter::writeDataBlock()
{
    const std::size_t holds = data.size();
    writeCoded([pieces = std::exchange(data, {}),
                number = dataBlocks++] { return dataBlockElement(pieces.joined(), number); },
               holds);
}

void PageWriter::writeIndexBlock()
{
    const std::size_t holds = index.size() + names.size();
    writeCoded(
        [pieces = std::exchange(index, {}), list = std::exchange(names, {}),
         number = indexBlocks++] { return indexBlockElements(pieces.joined(), list, number); },
        holds);
    named = false;
}
