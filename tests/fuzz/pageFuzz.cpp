// Feeds arbitrary bytes to ilda2html's page: every frame's data decodes, as
// the player reads it, to the light it encodes, and the whole page stays one
// document whose text from the file can't end an element.
#include "light/frameLight.hpp"
#include "pageWriting.hpp"
#include "platform/fileOpening.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

std::uint16_t little16(const std::string& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// Decodes the page's data as the player does, and checks it against the light.
void checkPageData(const IldaFrame& frame)
{
    const FrameLight light = lightOf(frame.points);
    const std::string data = encodeFrameLight(frame, light);
    require(data.size() ==
                frame.points.size() * pagePointBytes + light.dwells.size() * pageDwellBytes,
            "the page holds every point and dwell");
    for (std::size_t i = 0; i < frame.points.size(); ++i) {
        const std::size_t at = i * pagePointBytes;
        const std::uint16_t word = little16(data, at + 4);
        require(static_cast<std::int16_t>(little16(data, at)) == frame.points[i].x &&
                    static_cast<std::int16_t>(little16(data, at + 2)) == frame.points[i].y,
                "a point's place");
        require((word & 0xFFF) == drawnColour(frame.points[i].colour), "a point's colour");
        require(static_cast<MoveKind>(word >> 12) == light.kinds[i], "a move's kind");
    }
    for (std::size_t i = 0; i < light.dwells.size(); ++i) {
        const std::size_t at = frame.points.size() * pagePointBytes + i * pageDwellBytes;
        const Dwell& dwell = light.dwells[i];
        require(static_cast<std::int16_t>(little16(data, at)) == dwell.x &&
                    static_cast<std::int16_t>(little16(data, at + 2)) == dwell.y &&
                    little16(data, at + 4) == drawnColour(dwell.colour) &&
                    little16(data, at + 6) == std::min<std::size_t>(dwell.repeats, 65535),
                "a dwell");
    }
}

// Checks each frame's data, and writes it to the page.
struct CheckAndWrite final : IldaSink {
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
    std::vector<std::pair<std::string, std::string>> findings;
    for (const IldaFinding& finding : reading.findings) {
        findings.emplace_back("warning", describe(finding));
    }
    page.finish(findings);
    require(!page.failed(), "the page is written");
    std::string html;
    std::rewind(out);
    char chunk[65536];
    for (std::size_t got = 0; (got = std::fread(chunk, 1, sizeof chunk, out)) > 0;) {
        html.append(chunk, got);
    }
    std::fclose(out);
    require(html.rfind("<!DOCTYPE html>", 0) == 0, "one document");
    require(html.size() > 8 && html.compare(html.size() - 8, 8, "</html>\n") == 0,
            "the document ends as it should");
    require(count(html, "</script>") == 3, "the data, the show and the player: three scripts");
    require(count(html, "<title>") == 1 && count(html, "</title>") == 1, "one title");
    require((html.find("\"scanner\":{\"rate\":") != std::string::npos) == (options.scanner != 0),
            "the scanner's data only for a scanner");
    return 0;
}
