#include "pageWriting.hpp"

#include "light/scannerModel.hpp"

#include <algorithm>
#include <cstdio>

namespace {

void appendLittle16(std::string& out, std::uint16_t value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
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

// Every mark in text replaced.
std::string replaced(std::string text, std::string_view mark, std::string_view by)
{
    for (std::size_t at = text.find(mark); at != std::string::npos;
         at = text.find(mark, at + by.size())) {
        text.replace(at, mark.size(), by);
    }
    return text;
}

// How the loop-back shows: 0 not at all (no length, or black), 1 lit, 2 blanked.
int loopBackKind(const FrameLight& light)
{
    if (!light.loopBack) {
        return 0;
    }
    const BeamMove& move = *light.loopBack;
    const bool hasLength = move.fromX != move.toX || move.fromY != move.toY;
    const bool black = move.colour == Rgb{0, 0, 0};
    if (!hasLength || (light.loopBackLit && black)) {
        return 0;
    }
    return light.loopBackLit ? 1 : 2;
}

std::string base64Of(std::string_view bytes)
{
    constexpr const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const unsigned a = static_cast<unsigned char>(bytes[i]);
        const unsigned b = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0U;
        const unsigned c = i + 2 < bytes.size() ? static_cast<unsigned char>(bytes[i + 2]) : 0U;
        out += alphabet[a >> 2];
        out += alphabet[((a & 3) << 4) | (b >> 4)];
        out += i + 1 < bytes.size() ? alphabet[((b & 15) << 2) | (c >> 6)] : '=';
        out += i + 2 < bytes.size() ? alphabet[c & 63] : '=';
    }
    return out;
}

// For the page's scanner model: two bits a point, four points a byte from
// the lowest bits up: lit (1), and giving light, lit and not black (2).
std::string scannerLightOf(const IldaFrame& frame)
{
    std::string bits((frame.points.size() + 3) / 4, '\0');
    for (std::size_t i = 0; i < frame.points.size(); ++i) {
        const IldaPoint& point = frame.points[i];
        const unsigned state = (point.lit() ? 1U : 0U) | (givesLight(point) ? 2U : 0U);
        bits[i / 4] =
            static_cast<char>(static_cast<unsigned char>(bits[i / 4]) | state << (2 * (i % 4)));
    }
    return base64Of(bits);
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

constexpr const char* dataMark = "@DATA@";
constexpr const char* showMark = "@SHOW@";

} // namespace

std::string encodeFrameLight(const IldaFrame& frame, const FrameLight& light)
{
    std::string bytes;
    bytes.reserve(frame.points.size() * pagePointBytes + light.dwells.size() * pageDwellBytes);
    for (std::size_t i = 0; i < frame.points.size(); ++i) {
        const IldaPoint& point = frame.points[i];
        appendLittle16(bytes, static_cast<std::uint16_t>(point.x));
        appendLittle16(bytes, static_cast<std::uint16_t>(point.y));
        appendLittle16(bytes,
                       static_cast<std::uint16_t>(drawnColour(point.colour) |
                                                  static_cast<unsigned>(light.kinds[i]) << 12));
    }
    for (const Dwell& dwell : light.dwells) {
        appendLittle16(bytes, static_cast<std::uint16_t>(dwell.x));
        appendLittle16(bytes, static_cast<std::uint16_t>(dwell.y));
        appendLittle16(bytes, drawnColour(dwell.colour));
        appendLittle16(bytes,
                       static_cast<std::uint16_t>(std::min<std::size_t>(dwell.repeats, 65535)));
    }
    return bytes;
}

PageWriter::PageWriter(std::FILE* to, PageOptions with) : out(to), options(std::move(with)) {}

// The page up to its frame data, once there is a frame to write: a file
// with none gives no page at all.
void PageWriter::writeHead()
{
    std::string head = std::string(playerHtml).substr(0, std::string(playerHtml).find(dataMark));
    head = replaced(head, "@TITLE@", htmlText(options.fileName));
    head = replaced(head, "@STYLE@", playerCss);
    write(head);
}

void PageWriter::frame(const IldaFrame& frame)
{
    if (frames == 0) {
        writeHead();
    }
    const FrameLight light = lightOf(frame.points);
    const std::string bytes = encodeFrameLight(frame, light);
    const int loopKind = loopBackKind(light);
    if (options.scanner != 0) {
        scannerLight += (frames == 0 ? "\"" : ",\"") + scannerLightOf(frame) + "\"";
    }
    const unsigned loopColour = loopKind == 1 ? drawnColour(light.loopBack->colour) : 0;
    index += (frames++ == 0 ? "" : ",") + std::string("[") + std::to_string(offset) + "," +
             std::to_string(frame.points.size()) + "," + std::to_string(light.litPoints) + "," +
             std::to_string(light.dwells.size()) + "," + std::to_string(loopKind) + "," +
             std::to_string(loopColour) + "," + jsonString(frame.name) + "]";
    offset += bytes.size();
    addBase64(bytes);
}

void PageWriter::finish(const std::vector<std::pair<std::string, std::string>>& findings)
{
    if (frames == 0) {
        writeHead();
    }
    flushBase64(true);
    const std::string html = playerHtml;
    const std::size_t dataEnd = html.find(dataMark) + std::string_view(dataMark).size();
    const std::size_t showAt = html.find(showMark);
    write(html.substr(dataEnd, showAt - dataEnd));
    std::string show = "{\"file\":" + jsonString(options.fileName) +
                       ",\"scanRate\":" + std::to_string(options.scanRate) + ",\"fps\":";
    char fps[32];
    std::snprintf(fps, sizeof fps, "%g", options.framesPerSecond);
    show += fps;
    show += ",\"frames\":[" + index + "],\"findings\":[";
    for (std::size_t i = 0; i < findings.size(); ++i) {
        show += (i == 0 ? "[" : ",[") + jsonString(findings[i].first) + "," +
                jsonString(findings[i].second) + "]";
    }
    show += "]";
    if (options.scanner != 0) {
        show += ",\"scanner\":{\"rate\":" + std::to_string(options.scanner) +
                ",\"model\":" + scannerModelJson() + ",\"light\":[" + scannerLight + "]}";
    }
    write(show + "}");
    write(replaced(html.substr(showAt + std::string_view(showMark).size()), "@SCRIPT@",
                   std::string(scannerJs) + playerJs));
}

void PageWriter::write(const std::string& text)
{
    writeFailed = writeFailed || std::fwrite(text.data(), 1, text.size(), out) != text.size();
}

void PageWriter::addBase64(std::string_view bytes)
{
    pending.append(bytes);
    flushBase64(false);
}

void PageWriter::flushBase64(bool last)
{
    constexpr const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::size_t whole = pending.size() / 3 * 3;
    for (std::size_t i = 0; i < whole; i += 3) {
        const unsigned a = static_cast<unsigned char>(pending[i]);
        const unsigned b = static_cast<unsigned char>(pending[i + 1]);
        const unsigned c = static_cast<unsigned char>(pending[i + 2]);
        encoded += alphabet[a >> 2];
        encoded += alphabet[((a & 3) << 4) | (b >> 4)];
        encoded += alphabet[((b & 15) << 2) | (c >> 6)];
        encoded += alphabet[c & 63];
    }
    pending.erase(0, whole);
    if (last && !pending.empty()) {
        const unsigned a = static_cast<unsigned char>(pending[0]);
        const unsigned b = pending.size() > 1 ? static_cast<unsigned char>(pending[1]) : 0U;
        encoded += alphabet[a >> 2];
        encoded += alphabet[((a & 3) << 4) | (b >> 4)];
        encoded += pending.size() > 1 ? alphabet[(b & 15) << 2] : '=';
        encoded += '=';
        pending.clear();
    }
    if (last || encoded.size() >= 65536) {
        write(encoded);
        encoded.clear();
    }
}
